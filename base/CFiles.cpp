/*
 * Keeps names in the order they were added and treats two names as equal when they differ only in
 * case. Single-name insert, lookup and erase share one linear search, whereas the conversions from
 * text and from a double-null array append directly and so keep duplicates.
 */
#include "base/CFiles.h"

#include <QByteArray>

#include <cstring>

namespace {
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

int CFiles::find_index(const QString& name) const
{
    for (size_type i = 0; i < size(); ++i)
        if (sameName((*this)[i], name)) return int(i);
    return -1;
}

CFiles::iterator CFiles::find(const QString& name)
{
    const int i = find_index(name);
    return i < 0 ? end() : begin() + i;
}

CFiles::const_iterator CFiles::find(const QString& name) const
{
    const int i = find_index(name);
    return i < 0 ? end() : begin() + i;
}

bool CFiles::insert(const QString& name)
{
    if (find_index(name) >= 0) return false;
    push_back(name);
    return true;
}

bool CFiles::erase(const QString& name)
{
    const int i = find_index(name);
    if (i < 0) return false;
    Base::erase(begin() + i);
    return true;
}

QString CFiles::AsString(const QString& separator) const
{
    QString out;
    for (const QString& s : *this) {
        if (!out.isEmpty()) out += separator;
        out += s;
    }
    return out;
}

// Empty pieces inside the text are kept, but a separator at its end adds none: with ";" the text
// "a;;b;" gives "a", "" and "b".
int CFiles::FromString(const QString& text, const QString& separator)
{
    if (text.isEmpty()) return 0;
    // An empty separator would be found at every position without moving pos forward, and the loop
    // below would not end.
    if (separator.isEmpty()) {
        push_back(text);
        return 1;
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype hit = text.indexOf(separator, pos, Qt::CaseSensitive);
        if (hit < 0) {
            push_back(text.mid(pos));
            break;
        }
        push_back(text.mid(pos, hit - pos));
        pos = hit + separator.size();
    }
    return int(size());
}

char* CFiles::CFiles2DoubleNullArray(const CFiles& list)
{
    QByteArray buf;
    buf.reserve(10000);
    for (const QString& s : list) {
        buf += s.toUtf8();
        buf += '\0';
    }
    // For an empty list this zero is the whole result, which FromDoubleNullArray reads back as no
    // names.
    buf += '\0';
    char* out = new char[size_t(buf.size())];
    std::memcpy(out, buf.constData(), size_t(buf.size()));
    return out;
}

int CFiles::FromDoubleNullArray(const char* data)
{
    clear();
    if (!data) return 0;
    while (*data) {
        const size_t len = std::strlen(data);
        push_back(QString::fromUtf8(data, qsizetype(len)));
        data += len + 1;
    }
    return int(size());
}
