/*
 * Runs the Python test servers as child processes and makes the certificates they present. The
 * start() of each server class builds a command line; ScriptServer::start() spawns it and waits
 * for the port number on the child's standard output, and ScriptServer::stop() ends it. Results
 * come back through files: mails() and log() read what lies in the server's folder, so they also
 * work after stop().
 */
#include "testsupport/MailServers.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

const QString kScripts = QStringLiteral(ZURUZI_TESTSUPPORT_DIR);

bool openssl(const QStringList& args)
{
    QByteArray out;
    return runProgram(QStringLiteral("openssl"), args, &out, 60000) == 0;
}

bool makeAuthority(const QString& dir, const QString& name)
{
    // The name fixes the file names: "office" gives office-ca.key and office-ca.pem, which
    // makeServerCert() puts together by the same rule.
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + name + " Test CA",
        "-keyout", dir + '/' + name + "-ca.key", "-out", dir + '/' + name + "-ca.pem", "-addext",
        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool makeServerCert(const QString& dir, const QString& ca, const QString& name)
{
    const QString ext = dir + '/' + name + ".ext";
    writeFile(ext, "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
               dir + '/' + name + ".key", "-out", dir + '/' + name + ".csr"})
        && openssl({"x509", "-req", "-in", dir + '/' + name + ".csr", "-CA", dir + '/' + ca + "-ca.pem", "-CAkey",
            dir + '/' + ca + "-ca.key", "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
            dir + '/' + name + ".pem"});
}

} // namespace

MailCertificates::MailCertificates(const QString& folder)
{
    // The chain ends at the first failure, but the paths below are set regardless, so ok has to be
    // checked before the files are used.
    ok = makeAuthority(folder, "office") && makeServerCert(folder, "office", "server")
        && makeAuthority(folder, "stranger") && makeServerCert(folder, "stranger", "stranger");
    caFile = folder + "/office-ca.pem";
    cert = folder + "/server.pem";
    key = folder + "/server.key";
    strangerCert = folder + "/stranger.pem";
    strangerKey = folder + "/stranger.key";
}

bool ScriptServer::start(const QString& script, const QStringList& args)
{
    stop();
    int pipeFds[2];
    // Close-on-exec keeps both ends out of other programs this process starts; a stray copy of the
    // write end would hold the pipe open after the server died. The copy on descriptor 1 loses the
    // flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<QByteArray> storage {QByteArrayLiteral("/usr/bin/python3"), QFile::encodeName(kScripts + '/' + script)};
    for (const QString& a : args) storage.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next, or read() would never see the end of the pipe.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    m_pid = pid;
    // The read end stays open until stop(); closing it earlier would make later prints of the
    // server fail with a broken pipe.
    m_stdout = pipeFds[0];
    // The first line is "PORT n"; a server that cannot start ends and closes the pipe.
    QByteArray line;
    char c = 0;
    // The two minutes limit each wait for a byte, not the whole line.
    pollfd p {m_stdout, POLLIN, 0};
    while (!line.endsWith('\n') && ::poll(&p, 1, 120000) > 0 && ::read(m_stdout, &c, 1) == 1) line += c;
    if (!line.startsWith("PORT ")) {
        stop();
        return false;
    }
    // "PORT 40123\n" gives 40123; text that is no number gives 0 and so false.
    m_port = line.mid(5).trimmed().toInt();
    return m_port > 0;
}

void ScriptServer::stop()
{
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        int status = 0;
        // A server that ignores the request is ended hard after a while, so no test hangs on it.
        for (int i = 0; i < 100 && ::waitpid(pid_t(m_pid), &status, WNOHANG) == 0; ++i) ::usleep(50000);
        if (::waitpid(pid_t(m_pid), &status, WNOHANG) == 0) {
            ::kill(pid_t(m_pid), SIGKILL);
            ::waitpid(pid_t(m_pid), &status, 0);
        }
        m_pid = 0;
    }
    // Reached even without a process; the -1 keeps a second stop() from closing a descriptor that
    // has been reused since.
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdout = -1;
    m_port = 0;
}

// greetingDelayMs and extra are read here, so they take effect only when set before the call.
// Without cert the key is not passed on, and without user neither is the password.
bool SmtpTestServer::start(const QString& mode, const QString& cert, const QString& key, const QString& user,
    const QString& password, const QStringList& refused)
{
    QDir().mkpath(m_folder);
    QStringList args {"--mode", mode, "--out", m_folder};
    if (!cert.isEmpty()) args << "--cert" << cert << "--key" << key;
    if (!user.isEmpty()) args << "--user" << user << "--password" << password;
    for (const QString& r : refused) args << "--refuse" << r;
    if (greetingDelayMs > 0) args << "--greeting-delay" << QString::number(greetingDelayMs);
    args << extra;
    return ScriptServer::start("smtp_server.py", args);
}

std::vector<QJsonObject> SmtpTestServer::mails() const
{
    std::vector<QJsonObject> out;
    // Numbers start at 1 and the first missing file ends the list: with 1, 2 and 4 present, two
    // mails come back.
    for (int n = 1; QFile::exists(m_folder + QStringLiteral("/%1.json").arg(n)); ++n)
        out.push_back(QJsonDocument::fromJson(readFile(m_folder + QStringLiteral("/%1.json").arg(n))).object());
    return out;
}

QStringList SmtpTestServer::log() const
{
    return QString::fromUtf8(readFile(m_folder + "/log")).split(u'\n', Qt::SkipEmptyParts);
}

bool Pop3TestServer::start(const QString& mode, const QString& cert, const QString& key, const QString& user,
    const QString& password, const QString& closeOn, bool offerStls, const QStringList& extra)
{
    QDir().mkpath(m_folder + "/maildrop");
    // With offerStls false the mode asked for is replaced by "plain", while a certificate is still
    // passed on.
    QStringList args {"--mode", offerStls ? mode : QStringLiteral("plain"), "--log", m_folder + "/log", "--maildrop",
        m_folder + "/maildrop", "--user", user, "--password", password};
    if (!cert.isEmpty()) args << "--cert" << cert << "--key" << key;
    if (!closeOn.isEmpty()) args << "--close-on" << closeOn;
    return ScriptServer::start("pop3_server.py", args + extra);
}

QStringList Pop3TestServer::log() const
{
    return QString::fromUtf8(readFile(m_folder + "/log")).split(u'\n', Qt::SkipEmptyParts);
}

bool DelayProxy::start(int targetPort, int delayMs)
{
    return ScriptServer::start(
        "delay_proxy.py", {"--target-port", QString::number(targetPort), "--delay", QString::number(delayMs)});
}

int unusedPort()
{
    // Port 0 lets the system choose. The port is free again on return and another process may take
    // it, so it should be used soon; a result of 0 means failure.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

} // namespace testsupport
