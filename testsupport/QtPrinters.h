#pragma once
// Readable failure messages for Qt's texts and lists: a failing comparison prints the texts, not their
// bytes. Every test source sees these (the tests' compile options include this header first), so each
// value prints the same way throughout a test program.
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(QStringView s, std::ostream* os)
{
    PrintTo(s.toString(), os);
}
inline void PrintTo(const QChar& c, std::ostream* os)
{
    *os << '\'' << QString(c).toStdString() << "' (U+" << QByteArray::number(c.unicode(), 16).toUpper().toStdString()
        << ')';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        *os << (i ? ", " : " ");
        PrintTo(l[i], os);
    }
    *os << (l.isEmpty() ? "}" : " }");
}
// Bytes as text where they are printable, the others escaped; a long array by its first bytes.
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    constexpr qsizetype kShown = 256;
    *os << '"';
    for (const char ch : b.left(kShown)) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\')
            *os << '\\' << ch;
        else if (u >= 0x20 && u < 0x7f)
            *os << ch;
        else
            *os << "\\x"
                << "0123456789abcdef"[u >> 4] << "0123456789abcdef"[u & 15];
    }
    *os << (b.size() > kShown ? "\"... (" : "\" (") << b.size() << " bytes)";
}
inline void PrintTo(const QUrl& u, std::ostream* os)
{
    *os << u.toString().toStdString();
}
