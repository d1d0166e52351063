#pragma once
// Loopback mail servers for the tests, each a Python program of this folder started on a free port and
// stopped by its process id, and the certificates they present, made with openssl per run.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace testsupport {

// A CA and a server certificate it signed for "localhost" only (so 127.0.0.1 is the wrong host name),
// and a second, unknown CA's certificate for "localhost".
struct MailCertificates
{
    explicit MailCertificates(const QString& folder);
    bool ok = false;
    QString caFile;
    QString cert;
    QString key;
    QString strangerCert; // signed by an authority nobody trusts
    QString strangerKey;
};

class ScriptServer
{
public:
    ScriptServer() = default;
    ~ScriptServer() { stop(); }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;
    // True when the server printed its port.
    bool start(const QString& script, const QStringList& args);
    void stop();
    int port() const { return m_port; }

private:
    qint64 m_pid = 0;
    int m_port = 0;
    int m_stdout = -1;
};

// SMTP ("plain", "starttls", "implicit"); options: user and password (login required), refused recipients.
class SmtpTestServer : public ScriptServer
{
public:
    explicit SmtpTestServer(const QString& folder)
        : m_folder(folder)
    { }
    int greetingDelayMs = 0; // a slow server: each connection waits this long before the greeting
    QStringList extra; // further options of smtp_server.py ("--size-limit N", "--refuse-sender ADDRESS=LINE")
    bool start(const QString& mode, const QString& cert = {}, const QString& key = {}, const QString& user = {},
        const QString& password = {}, const QStringList& refused = {});
    // The mails taken so far, in order: the JSON the server wrote for each.
    std::vector<QJsonObject> mails() const;
    QStringList log() const;
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

// POP3 ("plain", "stls", "implicit"); a maildrop folder of .eml files; closeOn drops the connection.
// extra: further options of pop3_server.py ("--close-once", "--cut-retr N", "--no-uidl", "--greeting-delay MS",
// "--endless-retr N", "--user-any-case", "--user-domain D", "--also-listen ADDRESS").
class Pop3TestServer : public ScriptServer
{
public:
    explicit Pop3TestServer(const QString& folder)
        : m_folder(folder)
    { }
    bool start(const QString& mode, const QString& cert, const QString& key, const QString& user,
        const QString& password, const QString& closeOn = {}, bool offerStls = true, const QStringList& extra = {});
    QStringList log() const;
    QString maildrop() const { return m_folder + "/maildrop"; }

private:
    QString m_folder;
};

// A loopback proxy in front of targetPort whose connections each wait delayMs before they reach it.
class DelayProxy : public ScriptServer
{
public:
    bool start(int targetPort, int delayMs);
};

// A port nothing listens on (bound and released at once).
int unusedPort();

} // namespace testsupport
