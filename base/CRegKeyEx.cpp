/*
 * Offers static helpers that open a key and read or write one value, beside an object that holds a
 * shared key for binary reads. The static readers report failure as false or as the caller's
 * default, while QueryBinaryValue returns the registry's error code. The server lookups run
 * through GetRegistryKey and so share the size limit of QueryRegistryKey; the expanding reader
 * does not have that limit.
 */
#include "base/CRegKeyEx.h"

#include <QRegularExpression>

#include <cstring>

namespace {
constexpr qsizetype kValueBuffer = 256;

// Copies the text between matches and replaces each reference that is set. An unset one stays with
// its percent signs: if A is "x" and B is unset, "%A%;%B%" becomes "x;%B%". Inserted text is not
// searched again, since matching runs on the original.
QString expandEnvironment(QString text)
{
    static const QRegularExpression ref(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QByteArray name = m.captured(1).toLocal8Bit();
        out += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData()) : m.captured(0);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}
} // namespace

void CRegKeyEx::Attach(HKEY key)
{
    // A key held before is let go here, and closed if no copy still shares it.
    m_key.reset(key, [](HKEY k) { Reg::CloseKey(k); });
}

bool CRegKeyEx::ExistsRegistryKey(HKEY root, const QString& subKey, const QString& valueName)
{
    RegKey key;
    if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS) return false;
    // An empty value name asks only for the key, so this cannot tell whether the key's default
    // value is set.
    if (valueName.isEmpty()) return true;
    platform::RegistryValue v;
    return key.QueryValue(&v, valueName) == ERROR_SUCCESS;
}

bool CRegKeyEx::QueryRegistryKey(HKEY root, const QString& subKey, const QString& valueName, QString& result)
{
    result.clear();
    RegKey key;
    if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS) return false;
    platform::RegistryValue v;
    if (key.QueryValue(&v, valueName) != ERROR_SUCCESS) return false;
    QByteArray bytes = v.data;
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
        // Cutting text at its first NUL makes the size check below count only the text. Of a
        // multi-string, only the first string remains.
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0) bytes.truncate(nul);
    }
    // Text of 255 bytes passes and 256 fails. Other types are measured in full before the cut
    // below, so 300 binary bytes fail even with an early NUL.
    if (bytes.size() >= kValueBuffer) return false; // does not fit with its terminator
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    result = QString::fromUtf8(bytes);
    return true;
}

QString CRegKeyEx::GetRegistryKey(
    HKEY root, const QString& subKey, const QString& valueName, const QString& defaultValue)
{
    QString result;
    // The default stands in for a failed query only; a value that exists but is empty gives an
    // empty string.
    return QueryRegistryKey(root, subKey, valueName, result) ? result : defaultValue;
}

bool CRegKeyEx::SetRegistryKey(HKEY root, const QString& subKey, const QString& valueName, const QString& value)
{
    RegKey key;
    // Creating is tried only after opening has failed.
    if (key.Open(root, subKey, KEY_ALL_ACCESS) != ERROR_SUCCESS
        && key.Create(root, subKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    return key.SetString(value.isNull() ? QStringLiteral("") : value, valueName, REG_SZ) == ERROR_SUCCESS;
}

QString CRegKeyEx::GetRegistryKeyExpanded(
    HKEY root, const QString& subKey, const QString& valueName, const QString& defaultValue)
{
    RegKey key;
    if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS) return defaultValue;
    platform::RegistryValue v;
    if (key.QueryValue(&v, valueName) != ERROR_SUCCESS || (v.type != REG_SZ && v.type != REG_EXPAND_SZ))
        return defaultValue;
    return expandEnvironment(v.toString());
}

QString CRegKeyEx::GetRegistryInprocServer(const QString& classId)
{
    // Accepts the class id with or without braces; both forms lead to the same key.
    const QString key = classId.startsWith(u'{') ? QStringLiteral("CLSID\\%1\\InprocServer32").arg(classId)
                                                 : QStringLiteral("CLSID\\{%1}\\InprocServer32").arg(classId);
    return GetRegistryKey(HKEY_CLASSES_ROOT, key, QString(), QString());
}

QString CRegKeyEx::GetRegistryInprocServer(const QUuid& classId)
{
    return GetRegistryInprocServer(classId.toString(QUuid::WithBraces).toUpper());
}

long CRegKeyEx::QueryBinaryValue(char* buffer, const QString& valueName, unsigned long* size)
{
    if (!m_key) return ERROR_INVALID_HANDLE;
    platform::RegistryValue v;
    const long rc = Reg::QueryValue(m_key.get(), valueName, &v);
    if (rc != ERROR_SUCCESS) return rc;
    const unsigned long need = static_cast<unsigned long>(v.data.size());
    const unsigned long have = size ? *size : 0;
    // The needed size is reported before the checks, so a null buffer serves as a size query, and
    // a caller with 4 bytes for a 10-byte value gets ERROR_MORE_DATA and 10 in *size. With size
    // null the room counts as 0.
    if (size) *size = need;
    if (!buffer) return ERROR_SUCCESS;
    if (need > have) return ERROR_MORE_DATA;
    std::memcpy(buffer, v.data.constData(), need);
    return ERROR_SUCCESS;
}
