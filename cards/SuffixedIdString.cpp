/*
 * Cuts a serial number by fixed positions into id, marker and suffix without rejecting anything.
 * Validity is judged later, as strictly as the caller's flags ask, and Format joins the parts
 * again.
 */
#include "cards/SuffixedIdString.h"

#include "base/Gs1CheckDigit.h"

namespace {
bool isDigit(QChar c)
{
    // QChar::isDigit would also accept the digits of other scripts.
    return c >= u'0' && c <= u'9';
}
} // namespace

SuffixedIdString::SuffixedIdString(const QString& text)
{
    if (text.isNull()) return;
    // A text ends at its first NUL, as the recorder's C string did.
    const qsizetype nul = text.indexOf(QChar(0));
    const QString t = nul >= 0 ? text.left(nul) : text;
    m_id = t.left(ID_LENGTH);
    m_marker = t.size() > ID_LENGTH && t.mid(ID_LENGTH, 2).compare(QLatin1String("-i"), Qt::CaseInsensitive) == 0;
    // Kept even when the marker is wrong, so that IsValid can refuse it. Anything after character
    // 26 (18 + 2 + 6) is dropped.
    if (t.size() > ID_LENGTH + 2) m_suffix = t.mid(ID_LENGTH + 2, SUFFIX_LENGTH);
}

void SuffixedIdString::Reset()
{
    m_id.clear();
    m_marker = false;
    m_suffix.clear();
}

bool SuffixedIdString::CheckDigits(int flags) const
{
    for (int i = 0; i < ID_LENGTH; ++i) {
        const QChar c = i < m_id.size() ? m_id[i] : QChar(0);
        if ((flags & PRESENT) && c.isNull()) return false;
        if (!isDigit(c)) {
            if (flags & (DIGITS | CHECK_DIGIT)) return false;
            // Without the digit flags a non-digit passes, so flags of 0 accept even an empty id.
            continue;
        }
        // With CHECK_DIGIT every earlier position was a digit, so the first 17 characters are the data.
        if (i == ID_LENGTH - 1 && (flags & CHECK_DIGIT))
            return c.unicode() - u'0' == Utils::Gs1CheckDigit(QStringView(m_id).left(ID_LENGTH - 1));
    }
    return true;
}

bool SuffixedIdString::IsValid(int flags) const
{
    if (!CheckDigits(flags)) return false;
    if (m_suffix.isEmpty()) return true;
    if (!m_marker) return false;
    if (!(flags & SUFFIX)) return true;
    for (int i = 0; i < SUFFIX_LENGTH; ++i) {
        // All six positions count: "123" fails PRESENT or DIGITS at index 3.
        const QChar c = i < m_suffix.size() ? m_suffix[i] : QChar(0);
        if ((flags & PRESENT) && c.isNull()) return false;
        if ((flags & DIGITS) && !isDigit(c)) return false;
    }
    return true;
}

QString SuffixedIdString::Format() const
{
    if (!m_marker) return m_id;
    return m_id + QStringLiteral("-i") + m_suffix;
}
