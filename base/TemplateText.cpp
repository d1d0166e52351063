/*
 * Copies a text and replaces its conversions in one pass from left to right. The callback form of
 * expand finds each conversion, takes one value for it and lets formatOne write it; the list form
 * just supplies the callback. Inserted values go straight to the output and are not scanned again,
 * so a '%' inside a value stays as it is.
 */
#include "base/TemplateText.h"

namespace TemplateText {

namespace {

bool isConversion(QChar c)
{
    return QStringView(u"sScCdiouxXeEfgGnp").contains(c);
}

QString pad(QString s, int width, bool left, QChar fill)
{
    // Zeros go behind a sign: "-5" at width 4 becomes "-005". Left alignment fills with blanks,
    // whatever fill says.
    if (width > s.size()) {
        const QString filler(width - s.size(), fill);
        if (left)
            s += QString(width - s.size(), u' ');
        else if (fill == u'0' && (s.startsWith(u'-') || s.startsWith(u'+')))
            s.insert(1, filler);
        else
            s.prepend(filler);
    }
    return s;
}

QString formatOne(QChar conv, const QString& pattern, const QVariant& value)
{
    bool left = false, zero = false;
    qsizetype i = 0;
    while (i < pattern.size() && QStringView(u"-+ #0").contains(pattern[i])) {
        if (pattern[i] == u'-') left = true;
        if (pattern[i] == u'0') zero = true;
        ++i;
    }
    // The cap at each digit keeps a long digit run from overflowing int and bounds the padding.
    int width = 0;
    while (i < pattern.size() && pattern[i].isDigit()) width = qMin(width * 10 + pattern[i++].digitValue(), 4096);
    int precision = -1;
    if (i < pattern.size() && pattern[i] == u'.') {
        ++i;
        precision = 0;
        while (i < pattern.size() && pattern[i].isDigit())
            precision = qMin(precision * 10 + pattern[i++].digitValue(), 4096);
    }
    // A QString also counts as convertible to a number, so it is ruled out by its type first.
    const bool numeric = value.typeId() != QMetaType::QString && value.canConvert<qlonglong>();
    QString out;
    // The value is already taken by now, so later conversions keep theirs.
    if (conv == u'n') return {};
    if (conv == u'c' || conv == u'C') {
        const QString s = value.toString();
        out = s.isEmpty() ? QString() : QString(s.at(0));
        return pad(out, width, left, u' ');
    }
    if (numeric) {
        const qlonglong v = value.toLongLong();
        int base = 10;
        if (conv == u'o') base = 8;
        if (conv == u'x' || conv == u'X') base = 16;
        out = base == 10 ? QString::number(v) : QString::number(qulonglong(v), base);
        if (conv == u'X') out = out.toUpper();
        return pad(out, width, left, zero && !left ? u'0' : u' ');
    }
    out = value.toString();
    if (precision >= 0) out.truncate(precision);
    return pad(out, width, left, u' ');
}

} // namespace

QString expand(const QString& text, const std::function<QVariant()>& nextValue)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        // Everything up to the conversion letter is the pattern: "%-8.3s" gives "-8.3", and
        // "Report" becomes "Rep" with five blanks. The l of "%ld" is passed over.
        qsizetype end = i + 1;
        while (end < text.size() && !isConversion(text[end])) ++end;
        if (end >= text.size()) {
            out += text.mid(i);
            break;
        }
        const QVariant value = nextValue ? nextValue() : QVariant();
        out += formatOne(text[end], text.mid(i + 1, end - i - 1), value);
        i = end + 1;
    }
    return out;
}

QString expand(const QString& text, const QVariantList& values)
{
    qsizetype next = 0;
    return expand(text, [&]() -> QVariant { return next < values.size() ? values[next++] : QVariant(QString()); });
}

} // namespace TemplateText
