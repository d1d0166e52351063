/*
 * Gives registry-style key handles and result codes over the per-user and per-machine stores of
 * platform::RegistryStore. A handle holds none of the key's data, only a store and a path: resolve
 * turns a root or an open handle plus a subkey name into that pair, and the value functions go
 * back to the store with it on each call. OpenKey and CreateKey allocate a handle on success,
 * which CloseKey has to free. RegKey wraps these functions and owns one handle, so a key must be
 * opened or created before its values can be read or written.
 */
#include "base/RegKey.h"

#include <cstring>
#include <memory>

using platform::RegistryStore;
using platform::RegistryValue;

// The shared pointer lets an open handle keep its store alive by itself. For the three roots it
// stays null, and resolve fetches the store anew at each use.
struct RegKeyHandle
{
    enum Kind { ClassesRoot, UserRoot, MachineRoot, Opened } kind;
    std::shared_ptr<RegistryStore> store; // opened keys: the store they were opened in
    QString path;
    bool writable = false;
};

namespace {
RegKeyHandle g_classesRoot {RegKeyHandle::ClassesRoot, nullptr, QString(), true};
RegKeyHandle g_userRoot {RegKeyHandle::UserRoot, nullptr, QString(), true};
RegKeyHandle g_machineRoot {RegKeyHandle::MachineRoot, nullptr, QString(), true};

bool isPredefined(HKEY key)
{
    return key == &g_classesRoot || key == &g_userRoot || key == &g_machineRoot;
}

// An empty side adds no backslash: "A" and "" give "A", so an empty subkey name stands for the key
// itself.
QString joinKeyPath(const QString& a, const QString& b)
{
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a + u'\\' + b;
}

// The store and path that a key plus a subkey name stand for; for the classes root, the user's
// classes when the key exists there, else the machine's.
bool resolve(HKEY key, const QString& subKey, bool forCreate, std::shared_ptr<RegistryStore>* store, QString* path)
{
    if (!key) return false;
    switch (key->kind) {
    case RegKeyHandle::UserRoot:
        *store = RegistryStore::instance(RegistryStore::Root::CurrentUser);
        *path = subKey;
        return true;
    case RegKeyHandle::MachineRoot:
        *store = RegistryStore::instance(RegistryStore::Root::LocalMachine);
        *path = subKey;
        return true;
    case RegKeyHandle::ClassesRoot: {
        const QString classes = joinKeyPath(QStringLiteral("Software\\Classes"), subKey);
        auto user = RegistryStore::instance(RegistryStore::Root::CurrentUser);
        // Creation goes to the user's store even when only the machine has the key: creating
        // ".txt" makes "Software\Classes\.txt" for the user. A lookup that finds the key in
        // neither store ends at the machine's, where OpenKey then reports ERROR_FILE_NOT_FOUND.
        if (forCreate || user->keyExists(classes)) {
            *store = user;
        } else {
            *store = RegistryStore::instance(RegistryStore::Root::LocalMachine);
        }
        *path = classes;
        return true;
    }
    case RegKeyHandle::Opened:
        *store = key->store;
        *path = joinKeyPath(key->path, subKey);
        return true;
    }
    return false;
}

bool target(HKEY key, std::shared_ptr<RegistryStore>* store, QString* path)
{
    if (!key || isPredefined(key)) return false; // values live in keys below the roots
    *store = key->store;
    *path = key->path;
    return true;
}

// The target of a value change: ERROR_SUCCESS, or why the key takes no changes.
long writeTarget(HKEY key, std::shared_ptr<RegistryStore>* store, QString* path)
{
    if (!target(key, store, path)) return ERROR_INVALID_HANDLE;
    return key->writable ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool allowsWrite(REGSAM access)
{
    // Either bit is enough for all changes through the handle: KEY_WRITE (0x20006) & 0x0006 leaves
    // 0x0006, while KEY_READ (0x20019) leaves 0.
    return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}

} // namespace

HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;
HKEY const HKEY_CURRENT_USER = &g_userRoot;
HKEY const HKEY_LOCAL_MACHINE = &g_machineRoot;

namespace Reg {

long OpenKey(HKEY root, const QString& subKey, REGSAM access, HKEY* result)
{
    *result = nullptr;
    std::shared_ptr<RegistryStore> store;
    QString path;
    if (!resolve(root, subKey, false, &store, &path)) return ERROR_INVALID_HANDLE;
    if (!store->keyExists(path)) return ERROR_FILE_NOT_FOUND;
    *result = new RegKeyHandle {RegKeyHandle::Opened, store, path, allowsWrite(access)};
    return ERROR_SUCCESS;
}

long CreateKey(HKEY root, const QString& subKey, REGSAM access, HKEY* result, unsigned long* disposition)
{
    *result = nullptr;
    std::shared_ptr<RegistryStore> store;
    QString path;
    if (!resolve(root, subKey, true, &store, &path)) return ERROR_INVALID_HANDLE;
    const bool existed = store->keyExists(path);
    // The store's refusal carries no reason, so the path is checked afterwards: a malformed one is
    // an invalid parameter, any other failure counts as denied access. In both cases the result
    // stays null and the disposition is not written.
    if (!existed && !store->createKey(path))
        return RegistryStore::validKeyPath(path) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = new RegKeyHandle {RegKeyHandle::Opened, store, path, allowsWrite(access)};
    return ERROR_SUCCESS;
}

long CloseKey(HKEY key)
{
    if (!key) return ERROR_INVALID_HANDLE;
    // The roots are static objects and must never reach delete; closing one succeeds and does
    // nothing.
    if (!isPredefined(key)) delete key;
    return ERROR_SUCCESS;
}

long QueryValue(HKEY key, const QString& name, RegistryValue* value)
{
    std::shared_ptr<RegistryStore> store;
    QString path;
    if (!target(key, &store, &path)) return ERROR_INVALID_HANDLE;
    const auto v = store->value(path, name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    *value = *v;
    return ERROR_SUCCESS;
}

long SetValue(HKEY key, const QString& name, const RegistryValue& value)
{
    std::shared_ptr<RegistryStore> store;
    QString path;
    if (const long error = writeTarget(key, &store, &path); error != ERROR_SUCCESS) return error;
    if (!RegistryStore::validValueName(name)) return ERROR_INVALID_PARAMETER;
    return store->setValue(path, name, value) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

long DeleteValue(HKEY key, const QString& name)
{
    std::shared_ptr<RegistryStore> store;
    QString path;
    if (const long error = writeTarget(key, &store, &path); error != ERROR_SUCCESS) return error;
    // Looked up first so that a missing value is told apart from a store that fails to write.
    if (!store->value(path, name)) return ERROR_FILE_NOT_FOUND;
    return store->deleteValue(path, name) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

// Below HKEY_CLASSES_ROOT the user's key is taken first; once it is gone, the same name resolves
// to the machine's, so a second call addresses that one.
long DeleteKey(HKEY key, const QString& subKey, bool recursive)
{
    std::shared_ptr<RegistryStore> store;
    QString path;
    if (!key || (key->kind == RegKeyHandle::Opened && !key->writable))
        return key ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    // A root itself is never deleted.
    if (subKey.isEmpty() || !resolve(key, subKey, false, &store, &path)) return ERROR_INVALID_PARAMETER;
    if (!store->keyExists(path)) return ERROR_FILE_NOT_FOUND;
    if (!recursive && !store->subKeys(path).isEmpty()) return ERROR_ACCESS_DENIED;
    return store->deleteKey(path) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

bool IsOpenable(HKEY key)
{
    return key != nullptr;
}

} // namespace Reg

// ---- RegKey ---------------------------------------------------------------------------------------

RegKey::RegKey(HKEY key)
    : m_key(key)
{ }

// The result code is dropped here, so callers have to ask IsOpen afterwards.
RegKey::RegKey(HKEY root, const QString& subKey, REGSAM access)
{
    Create(root, subKey, access);
}

RegKey::~RegKey()
{
    Close();
}

long RegKey::Create(HKEY root, const QString& subKey, REGSAM access, unsigned long, unsigned long* disposition)
{
    // A local handle is used because Reg::CreateKey nulls its result first, which would lose the
    // held key on failure. Closing the old key only after success also lets root be the handle
    // this object holds, as when stepping from a key into its own subkey.
    HKEY key = nullptr;
    const long rc = Reg::CreateKey(root, subKey, access, &key, disposition);
    if (rc == ERROR_SUCCESS) {
        Close();
        m_key = key;
    }
    return rc;
}

long RegKey::Open(HKEY root, const QString& subKey, REGSAM access)
{
    HKEY key = nullptr;
    const long rc = Reg::OpenKey(root, subKey, access, &key);
    if (rc == ERROR_SUCCESS) {
        Close();
        m_key = key;
    }
    return rc;
}

// Nulling the handle makes a second Close, or the destructor after it, do nothing instead of
// freeing the handle twice.
void RegKey::Close()
{
    if (m_key) {
        Reg::CloseKey(m_key);
        m_key = nullptr;
    }
}

long RegKey::QueryValue(RegistryValue* value, const QString& name)
{
    return Reg::QueryValue(m_key, name, value);
}

// The value is first read whole, so its type and full size are reported even when the copy is cut.
// With the 6 bytes "abcdef" and *size 4, the caller gets "abc" and a zero byte, *size becomes 6
// and the answer is ERROR_MORE_DATA.
long RegKey::QueryString(char* buffer, unsigned long* size, const QString& name, unsigned long* type)
{
    RegistryValue v;
    const long rc = Reg::QueryValue(m_key, name, &v);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    const unsigned long need = static_cast<unsigned long>(v.data.size());
    const unsigned long have = size ? *size : 0;
    if (size) *size = need;
    if (!buffer) return ERROR_SUCCESS;
    const unsigned long copy = std::min(need, have);
    if (copy) std::memcpy(buffer, v.data.constData(), copy);
    if (have == 0) return ERROR_MORE_DATA;
    // Always terminated inside the buffer, whatever the value held.
    if (copy < have) std::memset(buffer + copy, 0, have - copy);
    buffer[have - 1] = '\0';
    if (v.type == REG_MULTI_SZ && have >= 2) buffer[have - 2] = '\0';
    return need > have ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

long RegKey::QueryString(QString* text, const QString& name, unsigned long* type)
{
    RegistryValue v;
    const long rc = Reg::QueryValue(m_key, name, &v);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    *text = v.toString();
    return ERROR_SUCCESS;
}

long RegKey::QueryStringList(QStringList* texts, const QString& name)
{
    RegistryValue v;
    const long rc = Reg::QueryValue(m_key, name, &v);
    // The list changes only on success, so a caller may fill it with defaults first.
    if (rc == ERROR_SUCCESS) *texts = v.toStringList();
    return rc;
}

long RegKey::QueryNumber(unsigned long* number, const QString& name, unsigned long* type)
{
    RegistryValue v;
    const long rc = Reg::QueryValue(m_key, name, &v);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    // The type has been reported by now, so after ERROR_MORE_DATA a caller can still see what the
    // value is.
    if (v.data.size() != 4) return ERROR_MORE_DATA;
    *number = v.toDword();
    return ERROR_SUCCESS;
}

long RegKey::QueryNumber64(quint64* number, const QString& name, unsigned long* type)
{
    RegistryValue v;
    const long rc = Reg::QueryValue(m_key, name, &v);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    if (v.data.size() != 8) return ERROR_MORE_DATA;
    *number = v.toQword();
    return ERROR_SUCCESS;
}

long RegKey::SetString(const QString& text, const QString& name, unsigned long type)
{
    RegistryValue v;
    // Tested with isNull, not isEmpty: an empty but non-null text still goes through fromString,
    // and a null one leaves the data out.
    if (!text.isNull() && (type == REG_SZ || type == REG_EXPAND_SZ))
        v = RegistryValue::fromString(text, quint32(type));
    else
        v.type = quint32(type);
    return Reg::SetValue(m_key, name, v);
}

long RegKey::SetStringList(const QStringList& texts, const QString& name)
{
    return Reg::SetValue(m_key, name, RegistryValue::fromStringList(texts));
}

long RegKey::SetNumber(unsigned long number, const QString& name, unsigned long type)
{
    RegistryValue v = RegistryValue::fromDword(quint32(number));
    // The type only relabels the four bytes made above; QueryNumber goes by their count and reads
    // them back under any type.
    v.type = quint32(type);
    return Reg::SetValue(m_key, name, v);
}

long RegKey::SetNumber64(quint64 number, const QString& name, unsigned long type)
{
    RegistryValue v = RegistryValue::fromQword(number);
    v.type = quint32(type);
    return Reg::SetValue(m_key, name, v);
}

long RegKey::DeleteValue(const QString& name)
{
    return Reg::DeleteValue(m_key, name);
}

long RegKey::DeleteSubKey(const QString& subKey, bool recursive)
{
    return Reg::DeleteKey(m_key, subKey, recursive);
}
