#pragma once
// Small registry helpers. A copied CRegKeyEx shares its key with the original; the key is closed once,
// when the last of them lets go of it.
#include "base/RegKey.h"

#include <QUuid>

#include <memory>

class CRegKeyEx
{
public:
    CRegKeyEx() = default;
    CRegKeyEx(const CRegKeyEx&) = default;
    CRegKeyEx& operator=(const CRegKeyEx&) = default;
    ~CRegKeyEx() = default;

    // Takes ownership of an open key.
    void Attach(HKEY key);
    HKEY Handle() const { return m_key ? m_key.get() : nullptr; }

    static bool ExistsRegistryKey(HKEY root, const QString& subKey, const QString& valueName);
    // Values of 256 bytes or more do not fit the 256-byte buffer and count as missing.
    static bool QueryRegistryKey(HKEY root, const QString& subKey, const QString& valueName, QString& result);
    static QString GetRegistryKey(
        HKEY root, const QString& subKey, const QString& valueName, const QString& defaultValue);
    static bool SetRegistryKey(HKEY root, const QString& subKey, const QString& valueName, const QString& value);
    // Environment references ("%NAME%") in the value are expanded.
    static QString GetRegistryKeyExpanded(
        HKEY root, const QString& subKey, const QString& valueName, const QString& defaultValue);
    static QString GetRegistryInprocServer(const QString& classId);
    static QString GetRegistryInprocServer(const QUuid& classId);

    // Reads a value of the held key into buffer (*size bytes in; bytes of the value out). Never writes
    // beyond *size; ERROR_MORE_DATA when the value is larger.
    long QueryBinaryValue(char* buffer, const QString& valueName, unsigned long* size);

private:
    std::shared_ptr<RegKeyHandle> m_key;
};
