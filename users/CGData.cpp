/*
 * Holds the POP3, SMTP and LDAP server settings and stores them as plain entries of a definition
 * file, and converts passwords to and from RC4-encrypted hex text. Passwords take a separate road
 * from the server entries: they are checked, turned into Windows-1252 bytes, encrypted under a key
 * from the registry and written as hex under a key name that carries the version. Cipher failures
 * travel back as a CryptOutcome with a message, while an unknown version throws
 * std::invalid_argument. The fetched cipher is shared by the process; the cipher context and the
 * cached keys belong to each thread.
 */
#include "users/CGData.h"

#include "base/ProfileExchange.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "users/DefinitionFile.h"

#include <QFileDevice>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

using platform::IniFile;

// Default-constructed, so it carries the class's initial values; Read() passes them as fallbacks.
const CGData CGData::def;

namespace {

// RC4 lives in OpenSSL's legacy provider; it is loaded into a library context of its own so the
// process's default context keeps its configuration.
struct Rc4Cipher
{
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* cipher = nullptr;
};

// Set up once for the process and never released. If a step fails, cipher stays null for good, and
// runRc4() reports that on each call.
const Rc4Cipher& rc4()
{
    static Rc4Cipher c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.ctx = OSSL_LIB_CTX_new();
        if (!c.ctx) return;
        OSSL_PROVIDER_load(c.ctx, "legacy");
        // Loading a provider explicitly into a context turns off the automatic loading of the
        // default one, so it is named here as well.
        OSSL_PROVIDER_load(c.ctx, "default");
        c.cipher = EVP_CIPHER_fetch(c.ctx, "RC4", nullptr);
    });
    return c;
}

// Works in place and serves both directions: RC4 combines the data with a key stream by XOR, so a
// second run with the same key restores the input. The length stays the same. An outcome without
// text means success.
CGData::CryptOutcome runRc4(QByteArray& data, const QByteArray& key)
{
    const Rc4Cipher& c = rc4();
    if (!c.cipher) return {QStringLiteral("RC4 is not available (OpenSSL legacy provider)")};
    if (data.isEmpty()) return {};
    // One context per thread, set up again for every key.
    struct Ctx
    {
        EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
        ~Ctx() { EVP_CIPHER_CTX_free(p); }
    };
    thread_local Ctx holder;
    EVP_CIPHER_CTX* ctx = holder.p;
    // The order matters: the first init selects the cipher without a key, then the key length is
    // set, and only then does the second init read key.size() bytes. Given at once, the key would
    // be read with the cipher's default length.
    bool ok = ctx && EVP_CipherInit_ex2(ctx, c.cipher, nullptr, nullptr, 1, nullptr) == 1
        && EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1
        && EVP_CipherInit_ex2(
               ctx, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nullptr, 1, nullptr)
            == 1;
    int outLen = 0;
    if (ok) {
        auto* p = reinterpret_cast<unsigned char*>(data.data());
        ok = EVP_CipherUpdate(ctx, p, &outLen, p, int(data.size())) == 1 && outLen == data.size();
    }
    if (!ok) return {QStringLiteral("RC4 failed")};
    return {};
}

std::optional<QByteArray> lookupMachineKey(const char* name);

// Number of KeyScope objects alive on this thread. The cache below is read and filled only while
// it is above zero.
thread_local int t_keyScopes = 0;
thread_local std::optional<QByteArray> t_cachedKeys[2];

// Inside a KeyScope a key found once is reused, so a registry change shows only after the
// outermost scope ends. A missing key is not remembered: an empty optional fails the test below,
// and the registry is asked again.
std::optional<QByteArray> machineKey(const char* name)
{
    const int slot = std::strcmp(name, CGData::kStoreKeyValue) == 0 ? 0 : 1;
    if (t_keyScopes > 0 && t_cachedKeys[slot]) return t_cachedKeys[slot];
    auto key = lookupMachineKey(name);
    if (t_keyScopes > 0) t_cachedKeys[slot] = key;
    return key;
}

// A missing value, one that is not text and an empty text all count as no key. The key is the
// text's Windows-1252 bytes, not its UTF-16 form.
std::optional<QByteArray> lookupMachineKey(const char* name)
{
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const auto v = store->value(QLatin1String(CGData::kPasswordKeyPath), QLatin1String(name));
    if (!v || (v->type != platform::RegSz && v->type != platform::RegExpandSz) || v->toString().isEmpty())
        return std::nullopt;
    return platform::toWindows1252(v->toString());
}

// RC4 under the machine key name.
CGData::CryptOutcome cryptWithMachineKey(QByteArray& data, const char* name)
{
    const auto key = machineKey(name);
    if (!key) {
        return {QStringLiteral("the password store's key \"%1\" is missing under HKEY_LOCAL_MACHINE\\%2")
                    .arg(QLatin1String(name), QLatin1String(CGData::kPasswordKeyPath))};
    }
    return runRc4(data, *key);
}

// Value of one hex digit in either case, -1 for any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

// Scopes may nest; the count must go up and down on the same thread, so a scope has to end on the
// thread that began it.
CGData::KeyScope::KeyScope()
{
    ++t_keyScopes;
}

CGData::KeyScope::~KeyScope()
{
    // Only the outermost scope drops the keys, so an inner one ending early does not cost the
    // outer its cache.
    if (--t_keyScopes == 0) {
        t_cachedKeys[0].reset();
        t_cachedKeys[1].reset();
    }
}

CGData::CGData() = default;
CGData::~CGData() = default;

void CGData::SetPop3Server(const QString& server, int port)
{
    m_Pop3Server = server;
    m_Pop3Port = port;
}

void CGData::SetSmtpServer(const QString& server, int port, int identify)
{
    m_SmtpServer = server;
    m_SmtpPort = port;
    m_SmtpIdentify = identify;
}

void CGData::SetLdapServer(const QString& server, int port, int identify)
{
    m_LdapServer = server;
    m_LdapPort = port;
    m_LdapIdentify = identify;
}

int CGData::Read(const QString&)
{
    return 1;
}

int CGData::Write(const QString&) const
{
    return 1;
}

// Fallbacks come from def, not from the object's present values, so reading into a used object
// does not mix in its old settings.
int CGData::Read(const QString& section, const QString& ini)
{
    IniFile::Pin pin(*users::definitionFile(ini));
    using ProfileExchange::GetInt;
    using ProfileExchange::GetString;
    m_Pop3Server = GetString(section, QStringLiteral("POP3_SERVER"), def.m_Pop3Server, &ini);
    m_Pop3Port = GetInt(section, QStringLiteral("POP3_PORT"), def.m_Pop3Port, &ini);
    m_SmtpServer = GetString(section, QStringLiteral("SMTP_SERVER"), def.m_SmtpServer, &ini);
    m_SmtpPort = GetInt(section, QStringLiteral("SMTP_PORT"), def.m_SmtpPort, &ini);
    m_SmtpIdentify = GetInt(section, QStringLiteral("SMTP_IDENTIFY"), def.m_SmtpIdentify, &ini);
    m_LdapServer = GetString(section, QStringLiteral("LDAP_SERVER"), def.m_LdapServer, &ini);
    m_LdapPort = GetInt(section, QStringLiteral("LDAP_PORT"), def.m_LdapPort, &ini);
    m_LdapIdentify = GetInt(section, QStringLiteral("LDAP_IDENTIFY"), def.m_LdapIdentify, &ini);
    return 1;
}

// Both writers take their entries from here, so the INI section and the plain file get the same
// keys in the same order. The names must match those in Read().
void CGData::ServerEntries(users::SectionEntries& out) const
{
    out.push_back({QStringLiteral("POP3_SERVER"), m_Pop3Server});
    out.push_back({QStringLiteral("POP3_PORT"), QString::number(m_Pop3Port)});
    out.push_back({QStringLiteral("SMTP_SERVER"), m_SmtpServer});
    out.push_back({QStringLiteral("SMTP_PORT"), QString::number(m_SmtpPort)});
    out.push_back({QStringLiteral("SMTP_IDENTIFY"), QString::number(m_SmtpIdentify)});
    out.push_back({QStringLiteral("LDAP_SERVER"), m_LdapServer});
    out.push_back({QStringLiteral("LDAP_PORT"), QString::number(m_LdapPort)});
    out.push_back({QStringLiteral("LDAP_IDENTIFY"), QString::number(m_LdapIdentify)});
}

int CGData::Write(const QString& section, const QString& ini) const
{
    if (section.isEmpty()) return 0;
    users::SectionEntries entries;
    ServerEntries(entries);
    IniFile::Transaction t(users::definitionFile(ini));
    for (const auto& e : entries) t->setValue(section, e.key, e.value);
    t.commit();
    return 1;
}

// Stops at the first entry that fails; the entries before it have already been handed to the file.
// No section header is written here.
int CGData::Write(QFileDevice& file) const
{
    users::SectionEntries entries;
    ServerEntries(entries);
    for (const auto& e : entries)
        if (!ProfileExchange::PutString(e.key, e.value, file)) return 0;
    return 1;
}

// Accepts only what DecryptPassword() can give back unchanged. A zero character would cut the text
// there, and a character outside Windows-1252 would not survive the way back, which the final
// comparison detects. The limit counts encoded bytes.
bool CGData::IsStorablePassword(const QString& plain)
{
    if (plain.isEmpty()) return true;
    if (plain.contains(QChar(0))) return false;
    const QByteArray bytes = platform::toWindows1252(plain);
    return bytes.size() <= kMaxPasswordBytes && platform::fromWindows1252(bytes) == plain;
}

// Only a trailing "%i" is replaced: "PASSWORD%i" with version 1 gives "PASSWORD1". Any other
// format is returned as it is, for every version.
QString CGData::KeyForVersion(const QString& keyFormat, int version)
{
    if (!keyFormat.endsWith(QLatin1String("%i"))) return keyFormat;
    return keyFormat.left(keyFormat.size() - 2) + QString::number(version);
}

// Version 0 leaves the buffer as it is; version 1 runs RC4 under the store key.
CGData::CryptOutcome CGData::Crypt(QByteArray& buffer, int version)
{
    if (version == 0) return {};
    if (version != 1) throw std::invalid_argument("Not supported crypt version");
    return cryptWithMachineKey(buffer, kStoreKeyValue);
}

// An empty key selects the machine's default key, a different registry value from the store key
// used by the version overload.
CGData::CryptOutcome CGData::Crypt(QByteArray& buffer, const QByteArray& key)
{
    if (!key.isEmpty()) return runRc4(buffer, key);
    return cryptWithMachineKey(buffer, kDefaultKeyValue);
}

// On failure stored is left empty, so an old value cannot be mistaken for the result. Each
// encrypted byte becomes two hex digits: a password of 5 characters is stored as 10.
CGData::CryptOutcome CGData::EncryptPassword(const QString& plain, QString& stored, int version)
{
    if (version != 0 && version != 1) throw std::invalid_argument("Not supported crypt version");
    if (plain.isEmpty() || version == 0) {
        stored = plain;
        return {};
    }
    stored.clear();
    if (!IsStorablePassword(plain)) {
        return {QStringLiteral("the password cannot be stored (Windows-1252 text of at most %1 bytes)")
                    .arg(kMaxPasswordBytes)};
    }
    QByteArray bytes = platform::toWindows1252(plain);
    if (CryptOutcome r = Crypt(bytes, version); !r) return r;
    stored = QString::fromLatin1(bytes.toHex());
    return {};
}

CGData::CryptOutcome CGData::DecryptPassword(const QString& stored, QString& plain, int version)
{
    if (version != 0 && version != 1) throw std::invalid_argument("Not supported crypt version");
    if (stored.isEmpty() || version == 0) {
        plain = stored;
        return {};
    }
    plain.clear();
    // With an odd length the last character is ignored: 7 characters give 3 bytes.
    const qsizetype n = stored.size() / 2;
    QByteArray bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        // A pair that is not hex gives its leading hex digits' value.
        const int hi = hexDigit(stored.at(2 * i));
        int value = 0;
        if (hi >= 0) {
            const int lo = hexDigit(stored.at(2 * i + 1));
            value = lo >= 0 ? hi * 16 + lo : hi;
        }
        bytes[i] = char(value);
    }
    if (CryptOutcome r = Crypt(bytes, version); !r) return r;
    // The password ends at the first zero byte of the decrypted data.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    plain = platform::fromWindows1252(bytes);
    return {};
}

// Tries the version 1 name before version 0, passing over absent and blank entries. The first
// entry with text decides: if it cannot be decrypted, the default is returned without a look at
// the older one.
QString CGData::GetCrypted(
    const QString& section, const QString& keyFormat, const QString& defaultValue, const QString* ini)
{
    if (!ini) throw std::invalid_argument("GetCrypted needs an INI file");
    auto file = users::definitionFile(*ini);
    IniFile::Pin pin(*file);
    const QStringList keys = file->keys(section);
    for (int v = 1; v >= 0; --v) {
        const QString name = KeyForVersion(keyFormat, v);
        if (!keys.contains(name, Qt::CaseInsensitive)) continue;
        const QString value = ProfileExchange::GetString(section, name, QString(), ini).trimmed();
        // A blank entry counts as absent, so the search goes on.
        if (value.isEmpty()) continue;
        // A name without a version placeholder is version 1.
        const int version = keyFormat.endsWith(QLatin1String("%i")) ? v : 1;
        QString plain;
        if (!DecryptPassword(value, plain, version)) return defaultValue;
        return plain;
    }
    return defaultValue;
}

int CGData::PutCrypted(const QString& section, const QString& keyFormat, const QString& value, const QString* ini)
{
    if (!ini) return 0;
    QString stored;
    // Encrypted before the transaction opens, so a password that cannot be stored or a missing key
    // leaves the file untouched.
    if (!EncryptPassword(value, stored, 1)) return 0;
    IniFile::Transaction t(users::definitionFile(*ini));
    if (!t.isActive()) return 0;
    if (!t->setValue(section, KeyForVersion(keyFormat, 1), stored)) return 0;
    if (!t->removeKey(section, KeyForVersion(keyFormat, 0))) return 0;
    return t.commit() ? 1 : 0;
}

// Writes the version 1 entry only; a password that cannot be encrypted writes nothing and returns
// 0.
int CGData::PutCrypted(const QString& keyFormat, const QString& value, QFileDevice& file)
{
    QString stored;
    if (!EncryptPassword(value, stored, 1)) return 0;
    return ProfileExchange::PutString(KeyForVersion(keyFormat, 1), stored, file);
}
