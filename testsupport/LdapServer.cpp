/*
 * Runs a private slapd for the tests: start() empties the folder, writes the configuration and
 * seed entries, loads them with slapadd, then forks the server and polls its ports until they
 * accept connections. stop() ends the process and clears the ports; start() calls it first, so one
 * object can be started again. person() and dnOf() produce text that fits the entries start()
 * expects.
 */
#include "testsupport/LdapServer.h"

#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHostInfo>
#include <QProcess>
#include <QTcpSocket>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

bool runOpenssl(const QStringList& args)
{
    return runProgram(QStringLiteral("openssl"), args, nullptr, 60000) == 0;
}

// libldap checks "localhost" against the machine's own name, so the certificate names both.
bool makeCertificate(const QString& folder, const MailCertificates& certs)
{
    // MailCertificates has no field for the authority's key, so the path is derived:
    // "office-ca.pem" gives "office-ca.key" beside it.
    const QString caKey = QString(certs.caFile).replace(QStringLiteral(".pem"), QStringLiteral(".key"));
    const QString ext = folder + "/ldap.ext";
    writeFile(ext,
        "subjectAltName=DNS:localhost,DNS:" + QHostInfo::localHostName().toUtf8()
            + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    return runOpenssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
               folder + "/ldap.key", "-out", folder + "/ldap.csr"})
        && runOpenssl({"x509", "-req", "-in", folder + "/ldap.csr", "-CA", certs.caFile, "-CAkey", caKey,
            "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", folder + "/ldap.pem"});
}

bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(200);
}

} // namespace

QString LdapTestServer::dnOf(const QString& cn)
{
    return QStringLiteral("cn=%1,ou=people,%2").arg(cn, QString::fromLatin1(kBase));
}

QByteArray LdapTestServer::person(
    const QString& cn, const QString& given, const QString& sn, const QStringList& mails, const QString& password)
{
    QByteArray out = "dn: " + dnOf(cn).toUtf8() + "\nobjectClass: inetOrgPerson\ncn: " + cn.toUtf8()
        + "\nsn: " + sn.toUtf8() + "\n";
    // A value with a line break or another control character travels base64-encoded, as LDIF requires.
    auto attribute = [&out](const char* name, const QString& value) {
        const QByteArray v = value.toUtf8();
        bool safe = true;
        // Without the cast a signed char would make UTF-8 bytes from 0x80 up negative, and they
        // would count as control characters. The mail "a\nb" contains 0x0A and becomes "mail::
        // YQpi".
        for (const char c : v) safe = safe && uchar(c) >= 0x20;
        out += QByteArray(name) + (safe ? ": " + v : ":: " + v.toBase64()) + "\n";
    };
    if (!given.isEmpty()) attribute("givenName", given);
    for (const QString& m : mails) attribute("mail", m);
    if (!password.isEmpty()) out += "userPassword: " + password.toUtf8() + "\n";
    // The blank line ends the record, so results can be joined and passed to start() as they are.
    return out + "\n";
}

bool LdapTestServer::start(const QByteArray& entries, const MailCertificates* certs)
{
    stop();
    QDir(m_folder).removeRecursively();
    if (!QDir().mkpath(m_folder + "/db")) return false;
    // The files certs names must lie outside m_folder, which was just emptied.
    if (certs && !makeCertificate(m_folder, *certs)) return false;
    QByteArray conf = "include /etc/ldap/schema/core.schema\n"
                      "include /etc/ldap/schema/cosine.schema\n"
                      "include /etc/ldap/schema/inetorgperson.schema\n"
                      "modulepath /usr/lib/ldap\n"
                      "moduleload back_mdb\n"
                      "pidfile "
        + m_folder.toUtf8() + "/slapd.pid\n";
    if (certs)
        conf += "TLSCertificateFile " + m_folder.toUtf8() + "/ldap.pem\nTLSCertificateKeyFile " + m_folder.toUtf8()
            + "/ldap.key\n";
    // The "database" line ends the global section, so the TLS lines have to come before it. The
    // sizelimit lifts slapd's default of 500 results per search.
    conf += "sizelimit unlimited\ndatabase mdb\nsuffix \"" + QByteArray(kBase) + "\"\nrootdn \"cn=admin,"
        + QByteArray(kBase) + "\"\ndirectory " + m_folder.toUtf8() + "/db\nmaxsize 268435456\n";
    writeFile(m_folder + "/slapd.conf", conf);
    // Parents come before children: the base, the unit, then the caller's entries.
    writeFile(m_folder + "/seed.ldif",
        "dn: " + QByteArray(kBase)
            + "\nobjectClass: dcObject\nobjectClass: organization\no: Office\ndc: office\n\n"
              "dn: ou=people,"
            + QByteArray(kBase) + "\nobjectClass: organizationalUnit\nou: people\n\n" + entries);
    QByteArray out;
    if (runProgram(QStringLiteral("/usr/sbin/slapadd"),
            {"-q", "-f", m_folder + "/slapd.conf", "-l", m_folder + "/seed.ldif"}, &out)
        != 0) {
        writeFile(m_folder + "/slapadd.log", out);
        return false;
    }

    m_port = unusedPort();
    m_tlsPort = certs ? unusedPort() : 0;
    QByteArray urls = "ldap://127.0.0.1:" + QByteArray::number(m_port) + "/";
    if (certs) urls += " ldaps://127.0.0.1:" + QByteArray::number(m_tlsPort) + "/";
    const QByteArray logFile = QFile::encodeName(m_folder + "/log");
    // argv will point into these buffers, so storage must not change once it is filled. -d keeps
    // slapd in the foreground, so the forked pid stays the server's.
    std::vector<QByteArray> storage {
        "/usr/sbin/slapd", "-f", QFile::encodeName(m_folder + "/slapd.conf"), "-h", urls, "-d", "256"};
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The server ends with the test process even when that is killed, so no slapd outlives a run.
    const pid_t parent = ::getpid();
    // Whatever allocates is done before this point, as a lock held by another thread at fork()
    // stays locked in the child. The death signal set there follows the forking thread, so call
    // start() on one that outlives the server.
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Had the parent died before prctl() took effect, no signal would ever come; a changed
        // parent pid shows that.
        if (::getppid() != parent) ::_exit(127);
        const int log = ::open(logFile.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // The copies dup2() makes on 1 and 2 lack close-on-exec, so they survive execve() while
        // log and null are closed by it.
        if (log < 0 || null < 0 || ::dup2(log, 2) < 0 || ::dup2(null, 1) < 0) ::_exit(127);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    m_pid = pid;
    // Bounded only against hanging: slapd starts slowly on a loaded machine.
    for (QDeadlineTimer deadline(120000); !deadline.hasExpired();) {
        int status = 0;
        // An early exit is reaped here, and m_pid is cleared so that stop() cannot signal a pid
        // the system may have reused.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = 0;
            return false;
        }
        if (listening(m_port) && (!certs || listening(m_tlsPort))) return true;
        ::usleep(100000);
    }
    stop();
    return false;
}

void LdapTestServer::stop()
{
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), SIGTERM);
        int status = 0;
        // Waits up to 100 x 50 ms, five seconds. Once the loop has reaped the child, the next
        // waitpid() returns -1, not 0, and SIGKILL is skipped.
        for (int i = 0; i < 100 && ::waitpid(pid_t(m_pid), &status, WNOHANG) == 0; ++i) ::usleep(50000);
        if (::waitpid(pid_t(m_pid), &status, WNOHANG) == 0) {
            ::kill(pid_t(m_pid), SIGKILL);
            ::waitpid(pid_t(m_pid), &status, 0);
        }
        m_pid = 0;
    }
    m_port = m_tlsPort = 0;
}

QString LdapTestServer::log() const
{
    return QString::fromUtf8(readFile(m_folder + "/log"));
}

} // namespace testsupport
