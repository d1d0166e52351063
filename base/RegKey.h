#pragma once
// Registry key handles over the registry store, with the result codes the settings classes expect,
// and RegKey, the owner of one open key.
#include "platform/RegistryStore.h"

#include <QString>
#include <QStringList>

struct RegKeyHandle;
using HKEY = RegKeyHandle*;

// Predefined roots. HKEY_CLASSES_ROOT reads the user's "Software\Classes" first, then the machine's.
extern HKEY const HKEY_CLASSES_ROOT;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

enum : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_WRITE_FAULT = 29,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
};

enum : unsigned long {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

using REGSAM = unsigned long;
enum : REGSAM {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

enum : unsigned long { REG_OPTION_NON_VOLATILE = 0, REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

// The handle functions. Every opened or created handle is closed exactly once with RegCloseKey;
// predefined roots need no closing.
namespace Reg {
long OpenKey(HKEY root, const QString& subKey, REGSAM access, HKEY* result);
long CreateKey(HKEY root, const QString& subKey, REGSAM access, HKEY* result, unsigned long* disposition = nullptr);
long CloseKey(HKEY key);
long QueryValue(HKEY key, const QString& name, platform::RegistryValue* value);
long SetValue(HKEY key, const QString& name, const platform::RegistryValue& value);
long DeleteValue(HKEY key, const QString& name);
// Deletes a subkey. Without recursive a key that still has subkeys is refused (ERROR_ACCESS_DENIED);
// with it the key goes with all its subkeys in one change of the store.
long DeleteKey(HKEY key, const QString& subKey, bool recursive);
bool IsOpenable(HKEY key);
} // namespace Reg

class RegKey
{
public:
    explicit RegKey(HKEY key = nullptr);
    // Creates or opens the key (non-volatile).
    RegKey(HKEY root, const QString& subKey, REGSAM access);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // On success the held key is closed and the new one held; on failure the held key stays.
    long Create(HKEY root, const QString& subKey, REGSAM access, unsigned long options = REG_OPTION_NON_VOLATILE,
        unsigned long* disposition = nullptr);
    long Open(HKEY root, const QString& subKey, REGSAM access);
    void Close();
    HKEY Handle() const { return m_key; }
    bool IsOpen() const { return m_key != nullptr; }

    // Reads a value into a buffer of *size bytes; *size receives the bytes the value needs. The buffer
    // always ends in a zero byte (two for REG_MULTI_SZ), also when the value was cut. With a null buffer
    // only the size and type are reported.
    long QueryString(char* buffer, unsigned long* size, const QString& name, unsigned long* type);
    // The same for text: a string value as text, a multi-string as its first text.
    long QueryString(QString* text, const QString& name, unsigned long* type = nullptr);
    long QueryStringList(QStringList* texts, const QString& name);
    // A number is read only from a value of exactly 4 (8) bytes, whatever its type; a shorter or longer
    // value answers ERROR_MORE_DATA and leaves the number alone.
    long QueryNumber(unsigned long* number, const QString& name, unsigned long* type = nullptr);
    long QueryNumber64(quint64* number, const QString& name, unsigned long* type = nullptr);
    long QueryValue(platform::RegistryValue* value, const QString& name);

    // Writes a text (REG_SZ, REG_EXPAND_SZ); a null text or another type writes a value without data.
    long SetString(const QString& text, const QString& name, unsigned long type = REG_SZ);
    long SetStringList(const QStringList& texts, const QString& name);
    long SetNumber(unsigned long number, const QString& name, unsigned long type = REG_DWORD);
    long SetNumber64(quint64 number, const QString& name, unsigned long type = REG_QWORD);
    long DeleteValue(const QString& name);
    long DeleteSubKey(const QString& subKey, bool recursive = false);

private:
    HKEY m_key = nullptr;
};
