#pragma once
// The common base of the settings records: the mail-server block (POP3, SMTP and LDAP server, port and
// identify mode) and the password store that every stored password goes through.
//
// Stored passwords live under a key whose name ends in the crypt version ("PWD1"): version 0 is plain
// text, version 1 is RC4 written as hexadecimal text. The plain bytes are Windows-1252, as other
// workstations and the recorders decrypt them. The RC4 keys are machine settings (kPasswordKeyPath);
// without them nothing is encrypted or decrypted and the store reports an error.
#include "users/SectionChanges.h"

#include <QByteArray>
#include <QString>

class QFileDevice;
class CGUser;

class CGData
{
public:
    // Where the password store's keys live in the machine store.
    static constexpr const char* kPasswordKeyPath = "Software\\Halvorn Systems GmbH\\Passwords";
    static constexpr const char* kStoreKeyValue = "StoreKey"; // the key of crypt version 1
    static constexpr const char* kDefaultKeyValue = "DefaultKey"; // the key Crypt uses for an empty key
    // Longest password the store keeps: its text must read back through a 255-character value.
    static constexpr int kMaxPasswordBytes = 127;

    CGData();
    CGData(const CGData&) = default;
    CGData& operator=(const CGData&) = default;
    virtual ~CGData();

    void SetPop3Server(const QString& server, int port);
    void SetSmtpServer(const QString& server, int port, int identify);
    void SetLdapServer(const QString& server, int port, int identify);

    virtual int Read(const QString& ini);
    virtual int Write(const QString& ini) const;

    static bool IsFlagSet(quint32 flags, quint32 mask) { return (flags & mask) != 0; }

    // True when the password can be stored and read back unchanged: Windows-1252 text without NUL of
    // at most kMaxPasswordBytes bytes (an empty password always).
    static bool IsStorablePassword(const QString& plain);
    // What the password store answers: done, or why not.
    struct CryptOutcome
    {
        QString error; // empty when done
        bool ok() const { return error.isEmpty(); }
        explicit operator bool() const { return ok(); }
    };
    // Version 0: the text itself. Version 1: RC4 under the store key as lower-case hex (upper case
    // reads too). Fails (stored/plain emptied) when the password cannot be stored or the key is
    // missing; throws std::invalid_argument("Not supported crypt version") for other versions.
    static CryptOutcome EncryptPassword(const QString& plain, QString& stored, int version);
    static CryptOutcome DecryptPassword(const QString& stored, QString& plain, int version);

    // While one lives on a thread, the password store reads its keys from the machine store once (for
    // a loop over many passwords).
    class KeyScope
    {
    public:
        KeyScope();
        ~KeyScope();
        KeyScope(const KeyScope&) = delete;
        KeyScope& operator=(const KeyScope&) = delete;
    };

    // The key name of a key format for a version: "PWD%i" gives "PWD1". A format that does not end in
    // "%i" is the name itself.
    static QString KeyForVersion(const QString& keyFormat, int version);

    QString m_Pop3Server;
    int m_Pop3Port = 110;
    QString m_SmtpServer;
    int m_SmtpPort = 25;
    int m_SmtpIdentify = 0;
    QString m_LdapServer;
    int m_LdapPort = 389;
    int m_LdapIdentify = 0;

    static const CGData def;

protected:
    int Read(const QString& section, const QString& ini);
    int Write(const QString& section, const QString& ini) const;
    int Write(QFileDevice& file) const;
    void ServerEntries(users::SectionEntries& out) const;

    // RC4 in place; the version's key, or the given key (empty: the default key).
    static CryptOutcome Crypt(QByteArray& buffer, int version);
    static CryptOutcome Crypt(QByteArray& buffer, const QByteArray& key);

    static QString GetCrypted(
        const QString& section, const QString& keyFormat, const QString& defaultValue, const QString* ini);
    // One write: the version-1 key set, the version-0 key removed. 0 when refused or not written.
    static int PutCrypted(const QString& section, const QString& keyFormat, const QString& value, const QString* ini);
    static int PutCrypted(const QString& keyFormat, const QString& value, QFileDevice& file);

    friend class CGUser;
};
