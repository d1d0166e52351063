/*
 * Stores column settings, and compares and shortens the cell texts of report lists. A column's
 * format, width and position travel as a 12-byte registry value or come from a section of an ini
 * file. CompareTexts picks its rule by sort type and reads the cells through ReadNumber,
 * ReadInteger or ReadDate, the last of which keeps a cache per thread. The two fitting functions
 * measure with the caller's font metrics and return the text whole when it fits.
 */
#include "controls/ListBase2.h"

#include "base/CIniExchange.h"
#include "base/ProfileExchange.h"
#include "platform/RegistryStore.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTreeWidgetItem>
#include <QtEndian>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ListBase2 {

namespace {

locale_t cLocale()
{
    // Created once and kept for the life of the program. Under a locale with a decimal comma,
    // plain strtod would read "1.5" as 1.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

} // namespace

QByteArray CColumnInfo::ToRegistryValue() const
{
    // Bytes 0 to 3 hold the format, 4 to 7 the width and 8 to 11 the position; a width of 100 is
    // stored as 64 00 00 00.
    QByteArray out(12, char(0));
    auto* d = reinterpret_cast<uchar*>(out.data());
    qToLittleEndian<qint32>(m_nFormat, d);
    qToLittleEndian<qint32>(m_nWidth, d + 4);
    qToLittleEndian<qint32>(m_nPosition, d + 8);
    return out;
}

bool CColumnInfo::FromRegistryValue(const QByteArray& value)
{
    if (value.size() != 12) return false;
    const auto* d = reinterpret_cast<const uchar*>(value.constData());
    m_nFormat = qFromLittleEndian<qint32>(d);
    m_nWidth = qFromLittleEndian<qint32>(d + 4);
    m_nPosition = qFromLittleEndian<qint32>(d + 8);
    return true;
}

bool CColumnInfo::ReadFromRegistry(platform::RegistryStore& store, const QString& key, int column)
{
    const std::optional<platform::RegistryValue> v = store.value(key, QStringLiteral("Column%1").arg(column));
    if (!v || v->type != platform::RegBinary) return false;
    return FromRegistryValue(v->data);
}

bool CColumnInfo::WriteToRegistry(platform::RegistryStore& store, const QString& key, int column) const
{
    return store.setValue(
        key, QStringLiteral("Column%1").arg(column), platform::RegistryValue::fromBinary(ToRegistryValue()));
}

QString CColumnInfo::section(const QString& special, const QString& part)
{
    return CIniExchange::GetSection(special, part);
}

QString CColumnInfo::section(const QString& special, int column)
{
    return section(special, QString::number(column));
}

void CColumnInfo::ReadFromIni(const QString& special, int column, const QString& iniPath)
{
    const QString s = section(special, column);
    m_nFormat = ProfileExchange::GetInt(s, QStringLiteral("Format"), m_nFormat, &iniPath);
    m_nWidth = ProfileExchange::GetInt(s, QStringLiteral("Width"), m_nWidth, &iniPath);
    m_nPosition = ProfileExchange::GetInt(s, QStringLiteral("Position"), m_nPosition, &iniPath);
}

QString CItemInfo::GetColumnString(int column) const
{
    return m_pItem ? m_pItem->text(column) : QString();
}

double ReadNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const double v = strtod_l(bytes.constData(), nullptr, cLocale());
    // NaN is neither less than, equal to nor greater than any number, which would break the order
    // a sort relies on.
    return std::isnan(v) ? 0.0 : v;
}

int ReadInteger(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Reading stops at the first character that does not belong to the number: "12 kg" gives 12,
    // "abc" gives 0.
    const long v = std::strtol(bytes.constData(), nullptr, 10);
    return int(v);
}

namespace {

std::optional<qint64> parseDate(const QString& t, const QLocale& locale);

} // namespace

std::optional<qint64> ReadDate(const QString& text, const QLocale& locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // A sort parses the same texts again and again; parsing in the locale's formats is slow.
    thread_local QHash<QString, std::optional<qint64>> cache;
    thread_local QString cacheLocale;
    // The key is the text alone, so a change of locale must empty the cache; the size limit bounds
    // its memory. Texts that are no date are cached too.
    if (cacheLocale != locale.name() || cache.size() > 100000) {
        cache.clear();
        cacheLocale = locale.name();
    }
    const auto it = cache.constFind(t);
    if (it != cache.constEnd()) return *it;
    const std::optional<qint64> result = parseDate(t, locale);
    cache.insert(t, result);
    return result;
}

namespace {

std::optional<qint64> parseDate(const QString& t, const QLocale& locale)
{
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        for (const QString& format : {locale.dateTimeFormat(type), locale.dateFormat(type)}) {
            QDateTime dt = locale.toDateTime(t, format);
            // A format such as "dd.MM.yy" rejects "05.03.2024", so it is tried again with the year
            // widened to "yyyy".
            if (!dt.isValid() && format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"))) {
                QString wide = format;
                wide.replace(QLatin1String("yy"), QLatin1String("yyyy"));
                dt = locale.toDateTime(t, wide);
            }
            if (dt.isValid()) return dt.toSecsSinceEpoch();
        }
    }
    // The time without seconds, as lists show it.
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString format = locale.dateFormat(type) + QLatin1Char(' ') + QStringLiteral("H:mm");
        QDateTime dt = locale.toDateTime(t, format);
        if (!dt.isValid()) {
            QString wide = format;
            // Without this check a "yyyy" in the format would be doubled to eight letters.
            if (!wide.contains(QLatin1String("yyyy"))) wide.replace(QLatin1String("yy"), QLatin1String("yyyy"));
            dt = locale.toDateTime(t, wide);
        }
        if (dt.isValid()) return dt.toSecsSinceEpoch();
    }
    return std::nullopt;
}

} // namespace

int CompareTexts(const QString& a, const QString& b, int sortType, const QLocale& locale)
{
    auto order = [](auto x, auto y) { return x == y ? 0 : (x < y ? -1 : 1); };
    switch (sortType) {
    case CColumnInfo::SORT_NUMBER: {
        QString ca = a, cb = b;
        // A colon becomes a zero so that times compare as numbers: "1:59" reads as 1059 and "2:00"
        // as 2000, which keeps their order.
        ca.replace(u':', u'0');
        cb.replace(u':', u'0');
        return order(ReadNumber(ca), ReadNumber(cb));
    }
    case CColumnInfo::SORT_DATE: {
        const std::optional<qint64> da = ReadDate(a, locale), db = ReadDate(b, locale);
        // Texts that are no date come first, then the dates from newest to oldest because of the
        // negation.
        if (!da && !db) return 0;
        if (!da) return -1;
        if (!db) return 1;
        return -order(*da, *db);
    }
    case CColumnInfo::SORT_INTEGER: {
        int ia = ReadInteger(a), ib = ReadInteger(b);
        // The order is descending and 0, or no number at all, counts as the largest: 0 comes
        // first, then 5, then 3.
        if (ia == 0) ia = std::numeric_limits<int>::max();
        if (ib == 0) ib = std::numeric_limits<int>::max();
        return -order(ia, ib);
    }
    default: {
        // Numbers come first and ascend, so "9" goes before "10" and "10" before "abc". Texts that
        // hold a colon or read as 0 are compared as text, first ignoring case, then by case to
        // settle ties.
        const double na = a.contains(u':') ? 0.0 : ReadNumber(a);
        const double nb = b.contains(u':') ? 0.0 : ReadNumber(b);
        if (na != 0 && nb != 0) return order(na, nb);
        if (na != 0) return -1;
        if (nb != 0) return 1;
        const int ci = QString::compare(a, b, Qt::CaseInsensitive);
        if (ci != 0) return ci < 0 ? -1 : 1;
        const int cs = QString::compare(a, b, Qt::CaseSensitive);
        return cs == 0 ? 0 : (cs < 0 ? -1 : 1);
    }
    }
}

QString FitTextToWidth(const QFontMetrics& metrics, const QString& text, int width)
{
    const qsizetype n = text.size();
    if (n == 0 || metrics.horizontalAdvance(text) <= width) return text;
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    // Tries the longest prefix first: with ten characters of 8 pixels, dots of 9 and a width of
    // 50, six characters need 57 and five need 49, so five stay.
    for (qsizetype k = n - 1; k >= 1; --k) {
        if (metrics.horizontalAdvance(text.left(k)) + dots <= width) return text.left(k) + QStringLiteral("...");
    }
    const QString first = text.left(1);
    if (metrics.horizontalAdvance(first + QStringLiteral("..")) <= width) return first + QStringLiteral("..");
    if (metrics.horizontalAdvance(first + QStringLiteral(".")) <= width) return first + QStringLiteral(".");
    return first;
}

QString ElideMiddle(const QFontMetrics& metrics, const QString& text, int width)
{
    if (metrics.horizontalAdvance(text) <= width) return text;
    const qsizetype slash = text.lastIndexOf(u'/');
    // A slash at position 0 leaves no folder to shorten. In "/usr/share/docs/report.txt" the name
    // is "/report.txt" and the folder gets the remaining room; if that cannot hold even an
    // ellipsis and a slash, the whole text is elided.
    if (slash > 0) {
        const QString name = text.mid(slash);
        const int room = width - metrics.horizontalAdvance(name);
        if (room >= metrics.horizontalAdvance(QStringLiteral("\u2026/")))
            return metrics.elidedText(text.left(slash), Qt::ElideMiddle, room) + name;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

} // namespace ListBase2
