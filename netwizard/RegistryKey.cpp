/*
 * Puts Qt types on top of base's RegKey, which holds the open key, and passes its error codes on
 * to the caller. Multi-strings cross this layer in their NUL-separated form: reads build it with
 * JoinMultiString and writes take it apart with SplitMultiString, so the two must stay exact
 * counterparts. MakeValueNameW uses the same pair to number the last text of a list.
 */
#include "netwizard/RegistryKey.h"

namespace netwizard {

QString MakeValueNameW(const QString& base, unsigned index, bool multiString)
{
    // "Path" with index 3 becomes "Path3". In multi-string form, "a\0b\0\0" with index 2 becomes
    // "a\0b2\0\0".
    if (!multiString) return index ? base + QString::number(index) : base;
    QStringList texts = SplitMultiString(base);
    if (index) {
        // An empty list has no last text to extend, so the number goes onto a new empty one.
        if (texts.isEmpty()) texts.append(QString());
        texts.last() += QString::number(index);
    }
    return JoinMultiString(texts);
}

QStringList SplitMultiString(const QString& multi)
{
    QStringList texts;
    qsizetype start = 0;
    while (start < multi.size()) {
        const qsizetype end = multi.indexOf(QChar(0), start);
        // A last text without its NUL still counts and runs to the end of the input.
        const qsizetype stop = end < 0 ? multi.size() : end;
        // An empty text can't be held inside a list: "a\0\0b" yields only "a".
        if (stop == start) break; // the empty text that ends the list
        texts.append(multi.mid(start, stop - start));
        start = stop + 1;
    }
    return texts;
}

QString JoinMultiString(const QStringList& texts)
{
    QString out;
    for (const QString& t : texts) out += t + QChar(0);
    out += QChar(0);
    // The loop adds no NUL for an empty list, so a second one is needed for the result to end in
    // two.
    if (texts.isEmpty()) out += QChar(0);
    return out;
}

RegistryKey::RegistryKey(HKEY key)
    : m_key(key)
{ }

RegistryKey::RegistryKey(HKEY parent, const QString& subKey, REGSAM access)
{
    // The error code is lost here; callers find out through IsOpen().
    Create(parent, subKey, access);
}

RegistryKey::~RegistryKey() = default;

long RegistryKey::Create(HKEY parent, const QString& subKey, REGSAM access, unsigned long* disposition)
{
    return m_key.Create(parent, subKey, access, REG_OPTION_NON_VOLATILE, disposition);
}

long RegistryKey::Open(HKEY parent, const QString& subKey, REGSAM access)
{
    return m_key.Open(parent, subKey, access);
}

long RegistryKey::Close()
{
    // Reports success even when no key was held.
    m_key.Close();
    return ERROR_SUCCESS;
}

long RegistryKey::DeleteSubKey(const QString& subKey, bool recursive)
{
    return m_key.DeleteSubKey(subKey, recursive);
}

long RegistryKey::QueryStringValue(QString* text, const QString& name, unsigned long* type, unsigned long* bytes)
{
    platform::RegistryValue v;
    const long rc = m_key.QueryValue(&v, name);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    QString value;
    if (v.type == REG_MULTI_SZ)
        value = JoinMultiString(v.toStringList());
    else
        value = v.toString();
    // The joined form already contains its NULs, while plain text needs one added: "abc" counts (3
    // + 1) * 2 = 8 bytes, "a\0b\0\0" counts 5 * 2 = 10.
    if (bytes) {
        const qsizetype ends = v.type == REG_MULTI_SZ ? 0 : 1;
        *bytes = static_cast<unsigned long>((value.size() + ends) * 2);
    }
    if (text) *text = value;
    return ERROR_SUCCESS;
}

long RegistryKey::QueryDWORDValue(quint32* value, const QString& name, unsigned long* type)
{
    // unsigned long can be wider than 32 bits, so the number is read into a local and narrowed.
    // The caller's value stays untouched on failure, which RegSettingDWORD relies on.
    unsigned long number = 0;
    const long rc = m_key.QueryNumber(&number, name, type);
    if (rc == ERROR_SUCCESS) *value = quint32(number);
    return rc;
}

long RegistryKey::QueryQWORDValue(quint64* value, const QString& name, unsigned long* type)
{
    return m_key.QueryNumber64(value, name, type);
}

long RegistryKey::QueryBinaryValue(QByteArray* data, const QString& name, unsigned long* type)
{
    platform::RegistryValue v;
    const long rc = m_key.QueryValue(&v, name);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    *data = v.data;
    return ERROR_SUCCESS;
}

// A value of any type counts, even one that the typed queries would refuse.
bool RegistryKey::HasValue(const QString& name)
{
    platform::RegistryValue v;
    return m_key.QueryValue(&v, name) == ERROR_SUCCESS;
}

long RegistryKey::WriteValue(const QString& text, const QString& name, unsigned long type)
{
    // Null and empty differ here: an empty, non-null text writes a list without texts, while a
    // null one falls through and writes the type without data.
    if (type == REG_MULTI_SZ && !text.isNull()) return m_key.SetStringList(SplitMultiString(text), name);
    return m_key.SetString(type == REG_MULTI_SZ ? QString() : text, name, type);
}

long RegistryKey::SetDWORDValue(quint32 value, const QString& name, unsigned long type)
{
    return m_key.SetNumber(value, name, type);
}

long RegistryKey::SetQWORDValue(quint64 value, const QString& name, unsigned long type)
{
    return m_key.SetNumber64(value, name, type);
}

long RegistryKey::SetBinaryValue(const QByteArray& data, const QString& name, unsigned long type)
{
    platform::RegistryValue v;
    v.type = quint32(type);
    v.data = data;
    return Reg::SetValue(Handle(), name, v);
}

long RegistryKey::DeleteValue(const QString& name)
{
    const long rc = m_key.DeleteValue(name);
    // A missing value already is the wanted state, so deleting twice succeeds; other errors are
    // passed on.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

} // namespace netwizard
