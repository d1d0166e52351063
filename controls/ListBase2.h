#pragma once
// The column and row records of the report lists, and the comparison and text fitting they share.
#include <QFontMetrics>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

class QTreeWidgetItem;
namespace platform {
class RegistryStore;
}

namespace ListBase2 {

class CColumnInfo
{
public:
    enum SORT_TYPE { SORT_AUTO = 0, SORT_NUMBER = 1, SORT_DATE = 2, SORT_INTEGER = 3 };

    CColumnInfo(const QString& caption = QString(), int format = -1, int width = -1, int position = -1,
        SORT_TYPE sortType = SORT_AUTO)
        : m_strCaption(caption)
        , m_nFormat(format)
        , m_nWidth(width)
        , m_nPosition(position)
        , m_eSortType(sortType)
    { }

    // "Column%i": format, width and display position as three little-endian 32-bit integers.
    QByteArray ToRegistryValue() const;
    // Takes format, width and position from a value of exactly 12 bytes; false leaves the record alone.
    bool FromRegistryValue(const QByteArray& value);
    bool ReadFromRegistry(platform::RegistryStore& store, const QString& key, int column);
    bool WriteToRegistry(platform::RegistryStore& store, const QString& key, int column) const;
    // From the section of the column in the read-only "ColumnInfo.ini"; the record's values are the defaults.
    void ReadFromIni(const QString& special, int column, const QString& iniPath);
    void WriteToIni() const { }
    static QString section(const QString& special, int column);
    static QString section(const QString& special, const QString& part);
    static QString inibase() { return QStringLiteral("ColumnInfo.ini"); }

    QString m_strCaption;
    int m_nFormat;
    int m_nWidth;
    int m_nPosition;
    SORT_TYPE m_eSortType;
};

// The record of one row: the caller's data word and the row's index at the last refresh.
class CItemInfo
{
public:
    quint32 GetUserData() const { return m_dwUserData; }
    int GetIndex() const { return m_nIndex; }
    QTreeWidgetItem* GetItem() const { return m_pItem; }
    QString GetColumnString(int column) const;

    quint32 m_dwUserData = 0;
    int m_nIndex = -1;

private:
    friend class ItemInfoFactory;
    CItemInfo() = default;
    QTreeWidgetItem* m_pItem = nullptr;
};

// Only the lists create and bind row records.
class ItemInfoFactory
{
public:
    static CItemInfo* make(QTreeWidgetItem* item)
    {
        auto* info = new CItemInfo;
        info->m_pItem = item;
        return info;
    }
    static void bind(CItemInfo* info, QTreeWidgetItem* item) { info->m_pItem = item; }
};

enum { EXCHANGE_STORE = 1, EXCHANGE_RESTORE = 2 };

// How two cell texts of a sort type compare: -1 a first, 1 b first, 0 equal. A strict weak ordering for
// every type: two non-dates are equal, a number that reads as "nan" is 0.
// Dates are read in locale (the user's own by default).
int CompareTexts(const QString& a, const QString& b, int sortType, const QLocale& locale = QLocale::system());
// The number at the start of a text as the C library's atof reads it in the "C" locale; 0 for none or NaN.
double ReadNumber(const QString& text);
// The integer at the start of a text as atoi reads it.
int ReadInteger(const QString& text);
// A date and time in the user's locale (short and long formats, with and without time).
std::optional<qint64> ReadDate(const QString& text, const QLocale& locale = QLocale::system());
// Shortens text so that it fits width: "...", then "..", "." after the first character, or that alone.
QString FitTextToWidth(const QFontMetrics& metrics, const QString& text, int width);
// Shortens text in the middle so that it fits width; a path keeps its file name whole while its folder
// can give way.
QString ElideMiddle(const QFontMetrics& metrics, const QString& text, int width);

} // namespace ListBase2
