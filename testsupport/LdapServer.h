#pragma once
// A directory server for the tests: slapd with a slapd.conf in a private folder (mdb, the system's schema
// files, a certificate of the run's test authority), seeded with slapadd, started as the user who runs the
// tests on free loopback ports and stopped by its process id.
#include "testsupport/MailServers.h"

#include <QString>

namespace testsupport {

class LdapTestServer
{
public:
    static constexpr const char* kBase = "dc=office,dc=example";

    explicit LdapTestServer(const QString& folder)
        : m_folder(folder)
    { }
    ~LdapTestServer() { stop(); }
    LdapTestServer(const LdapTestServer&) = delete;
    LdapTestServer& operator=(const LdapTestServer&) = delete;

    // entries: LDIF of the entries under "ou=people,<base>" (the base and that unit are made here).
    // With certs the server speaks StartTLS and listens for implicit TLS too; without, it speaks plain text only.
    bool start(const QByteArray& entries, const MailCertificates* certs);
    void stop();
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    QString log() const;

    // LDIF of one person under "ou=people,<base>"; password empty: none.
    static QByteArray person(const QString& cn, const QString& given, const QString& sn, const QStringList& mails,
        const QString& password = {});
    static QString dnOf(const QString& cn);

private:
    QString m_folder;
    qint64 m_pid = 0;
    int m_port = 0;
    int m_tlsPort = 0;
};

} // namespace testsupport
