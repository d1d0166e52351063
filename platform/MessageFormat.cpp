/*
 * Expands numbered inserts and percent escapes in one pass from left to right. formatMessage finds
 * each insert and its optional conversion, parseConversion checks the conversion against a fixed
 * set, and convert turns the value into text. The result goes straight to the output and is not
 * scanned again, so a percent sign inside an insert has no effect.
 */
#include "platform/MessageFormat.h"

namespace platform {

namespace {

struct Conversion
{
    QString flags;
    int width = -1;
    int precision = -1;
    bool wide64 = false;
    QChar type = u's';
};

// Accepts the pattern only if it is used up to the last character. "04x" gives flags "0", width 4
// and type x.
bool parseConversion(const QString& pattern, Conversion& c)
{
    qsizetype i = 0;
    while (i < pattern.size() && QStringLiteral("-+ #0").contains(pattern[i])) c.flags += pattern[i++];
    // At most four digits are taken, so a width or precision stays at or below 9999; a fifth digit
    // is left over and makes the type check fail.
    auto digits = [&](int& out) {
        const qsizetype start = i;
        while (i < pattern.size() && pattern[i].isDigit() && i - start < 4) ++i;
        if (i > start) out = pattern.mid(start, i - start).toInt();
        return i > start;
    };
    digits(c.width);
    if (i < pattern.size() && pattern[i] == u'.') {
        ++i;
        // A dot without digits means precision 0, as in printf, which differs from -1 for no
        // precision.
        c.precision = 0;
        digits(c.precision);
    }
    const QString rest = pattern.mid(i);
    QString length;
    // "ll" has to come before "l", or "lld" would leave "ld" as the type and be refused.
    for (const char* p : {"I64", "I32", "ll", "h", "l", "w"}) {
        if (rest.startsWith(QLatin1String(p))) {
            length = QLatin1String(p);
            break;
        }
    }
    c.wide64 = length == QLatin1String("I64") || length == QLatin1String("ll");
    const QString type = rest.mid(length.size());
    if (type.size() != 1 || !QStringLiteral("diuxXocsS").contains(type[0])) return false;
    c.type = type[0];
    return true;
}

QString pad(QString text, const Conversion& c)
{
    if (c.width > text.size()) {
        if (c.flags.contains(u'-'))
            text = text.leftJustified(c.width, u' ');
        else
            text = text.rightJustified(c.width, u' ');
    }
    return text;
}

QString convert(const QVariant& value, const Conversion& c)
{
    switch (c.type.unicode()) {
    case 's':
    case 'S': {
        QString text = value.toString();
        if (c.precision >= 0) text.truncate(c.precision);
        return pad(text, c);
    }
    case 'c': return pad(QString(QChar(char16_t(value.toLongLong() & 0xFF))), c);
    default: break;
    }
    // The format is rebuilt from checked parts only. The length is "ll" whatever the pattern said,
    // because the argument passed below is a 64-bit one.
    QByteArray fmt = "%" + c.flags.toLatin1();
    if (c.width >= 0) fmt += QByteArray::number(c.width);
    if (c.precision >= 0) fmt += '.' + QByteArray::number(c.precision);
    fmt += "ll";
    fmt += char(c.type.unicode());
    const qlonglong raw = value.toLongLong();
    const bool isSigned = c.type == u'd' || c.type == u'i';
    if (isSigned) {
        // Without a 64-bit prefix only the low 32 bits count: 4294967295 prints as -1 with d, and
        // -1 prints as ffffffff with x.
        const long long v = c.wide64 ? raw : static_cast<qint32>(raw);
        return QString::asprintf(fmt.constData(), v);
    }
    const unsigned long long v = c.wide64 ? static_cast<unsigned long long>(raw) : static_cast<quint32>(raw);
    return QString::asprintf(fmt.constData(), v);
}

} // namespace

QString formatMessage(const QString& format, const QVariantList& inserts)
{
    QString out;
    out.reserve(format.size());
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = format[i];
        if (ch != u'%' || i + 1 >= n) {
            out += ch;
            continue;
        }
        const QChar next = format[i + 1];
        if (next == u'0') return out;
        if (next.isDigit()) {
            qsizetype j = i + 1;
            // Two digits at most, so "%123" is insert 12 followed by the character 3.
            int number = 0;
            while (j < n && format[j].isDigit() && j - (i + 1) < 2) number = number * 10 + format[j++].digitValue();
            Conversion conv;
            qsizetype end = j;
            bool valid = true;
            if (j < n && format[j] == u'!') {
                // A mark right after the number must open a conversion. "Hi %1!" has no closing
                // mark and stays as written, while "%1%!" gives the insert and then a mark.
                const qsizetype close = format.indexOf(u'!', j + 1);
                if (close < 0 || !parseConversion(format.mid(j + 1, close - j - 1), conv))
                    valid = false;
                else
                    end = close + 1;
            }
            if (valid && number >= 1 && number <= inserts.size()) {
                out += convert(inserts[number - 1], conv);
                i = end - 1;
            } else {
                // No such insert or no allowed conversion: the text stays as written.
                out += format.mid(i, j - i);
                // Only the percent sign and number are copied here; the loop goes on at the mark
                // and copies the rest as ordinary text.
                i = j - 1;
            }
            continue;
        }
        ++i;
        switch (next.unicode()) {
        case 'n': out += QStringLiteral("\r\n"); break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        default: out += next; break; // "%%", "%.", "%!", "% " and any other character
        }
    }
    return out;
}

} // namespace platform
