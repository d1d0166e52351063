#pragma once
// The wizard's registry values: an owner of one open key over base's RegKey, and the names of indexed
// values. Strings are QString; a multi-string is held as its texts each ended by a NUL, followed by one
// more NUL ("a\0b\0\0").
#include "base/RegKey.h"

#include <QByteArray>
#include <QString>

namespace netwizard {

enum : unsigned long {
    REG_DWORD_BIG_ENDIAN = 5,
    REG_RESOURCE_LIST = 8,
    REG_FULL_RESOURCE_DESCRIPTOR = 9,
    REG_RESOURCE_REQUIREMENTS_LIST = 10,
};

// The value name for an entry index: the base name for 0, else the base name followed by the index in
// decimal. For a multi-string the index goes onto its last text and the result ends in two NULs.
QString MakeValueNameW(const QString& base, unsigned index, bool multiString = false);

// Multi-strings between their NUL-separated form and lists of texts.
QStringList SplitMultiString(const QString& multi);
QString JoinMultiString(const QStringList& texts);

class RegistryKey
{
public:
    // Takes over the handle (which may be null) without opening anything.
    explicit RegistryKey(HKEY key = nullptr);
    // Creates or opens the key; on failure the object holds none.
    RegistryKey(HKEY parent, const QString& subKey, REGSAM access);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Each answers a Windows error code, ERROR_SUCCESS (0) on success. A new key replaces the held one
    // only once it was obtained.
    long Create(HKEY parent, const QString& subKey, REGSAM access, unsigned long* disposition = nullptr);
    long Open(HKEY parent, const QString& subKey, REGSAM access);
    long Close();
    long DeleteSubKey(const QString& subKey, bool recursive);
    // Every change is on disk when its call returns.
    long Flush() { return IsOpen() ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

    // A string value: REG_SZ and REG_EXPAND_SZ as their text, REG_MULTI_SZ in the NUL-separated form,
    // any other type as its bytes read as UTF-8 up to the first NUL. text null: only the type and the
    // size in bytes of the value as Windows stores it (UTF-16 with its terminating NULs).
    long QueryStringValue(QString* text, const QString& name, unsigned long* type, unsigned long* bytes = nullptr);
    // Numbers only from values of exactly 4 and 8 bytes, whatever their type; a shorter value is missing.
    long QueryDWORDValue(quint32* value, const QString& name, unsigned long* type = nullptr);
    long QueryQWORDValue(quint64* value, const QString& name, unsigned long* type = nullptr);
    long QueryBinaryValue(QByteArray* data, const QString& name, unsigned long* type = nullptr);
    bool HasValue(const QString& name);

    // REG_SZ and REG_EXPAND_SZ write the text, REG_MULTI_SZ the texts of the NUL-separated form; a null
    // text or another type writes the type without data.
    long WriteValue(const QString& text, const QString& name, unsigned long type);
    long SetDWORDValue(quint32 value, const QString& name, unsigned long type = REG_DWORD);
    long SetQWORDValue(quint64 value, const QString& name, unsigned long type = REG_QWORD);
    long SetBinaryValue(const QByteArray& data, const QString& name, unsigned long type = REG_BINARY);
    // Succeeds also when the value was not there.
    long DeleteValue(const QString& name);

    HKEY Handle() const { return m_key.Handle(); }
    bool IsOpen() const { return m_key.IsOpen(); }

private:
    RegKey m_key;
};

} // namespace netwizard
