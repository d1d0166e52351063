// The SMTP controller against a real loopback server: what arrives, the security rule, the result codes.
#include "mail/Controllers.h"
#include "mail/MailResults.h"
#include "mail/ServerAddress.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const QString kSmtpUser = QStringLiteral("diktat");
const QString kSmtpPassword = QStringLiteral("s3cret-Pa55");

void trustOfficeAuthority(const QString& caFile)
{
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    ASSERT_TRUE(store->setValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kCaFileValue),
        platform::RegistryValue::fromString(caFile)));
}

class SmtpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_certs = new MailCertificates(s_dir->path());
    }
    static void TearDownTestSuite()
    {
        delete s_certs;
        delete s_dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_certs->ok);
        trustOfficeAuthority(s_certs->caFile);
        m_module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(m_module);
        platform::ResourceModule::setCurrent(m_module.get());
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // A server in a folder of its own; login required when a user is given.
    std::unique_ptr<SmtpTestServer> server(
        const QString& mode, bool login = true, const QStringList& refused = {}, bool stranger = false)
    {
        auto s = std::make_unique<SmtpTestServer>(m_dir.file(QString::number(++m_servers)));
        const QString cert = mode == "plain" ? QString() : (stranger ? s_certs->strangerCert : s_certs->cert);
        const QString key = mode == "plain" ? QString() : (stranger ? s_certs->strangerKey : s_certs->key);
        EXPECT_TRUE(s->start(mode, cert, key, login ? kSmtpUser : QString(), kSmtpPassword, refused));
        return s;
    }
    static bool sawLoginOrMail(const SmtpTestServer& s)
    {
        for (const QString& line : s.log())
            if (line.startsWith("AUTH") || line.startsWith("MAIL")) return true;
        return false;
    }
    QString file(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.file(name);
        writeFile(path, data);
        return path;
    }
    static int send(const QString& host, int port, const CContacts& to, const QString& subject = "Diktat",
        const CSMTPController::Attachments& files = {}, int mode = CSMTPController::AUTH_LOGIN,
        const QString& password = kSmtpPassword, QString* detail = nullptr)
    {
        mail::SmtpController smtp(host, port, kSmtpUser, password, mode);
        const int rc = smtp.SendEMail({}, "office@example.org", to, {}, subject, "Text", files);
        if (detail) *detail = smtp.LastErrorDetail();
        return rc;
    }

    static TempDir* s_dir;
    static MailCertificates* s_certs;
    std::unique_ptr<platform::ResourceModule> m_module;
    TempDir m_dir;
    int m_servers = 0;
};
TempDir* SmtpTest::s_dir = nullptr;
MailCertificates* SmtpTest::s_certs = nullptr;

QByteArray someBytes(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((unsigned(i) * 131u + unsigned(seed) * 17u + unsigned(i >> 7)) & 0xffu);
    return b;
}

} // namespace

TEST_F(SmtpTest, StartTlsWithLoginDeliversRecipientsHeadersAndAttachments)
{
    auto s = server("starttls");
    const QByteArray a = someBytes(300000, 1), b = someBytes(4097, 2), c = someBytes(0, 3), d = someBytes(77, 4);
    const CSMTPController::Attachments files {{file("one.dss", a), "Diktat vom Montag.dss"},
        {file("two.ds2", b), QString::fromUtf8("Übergabe für Jürgen.ds2")}, {file("Auralo.ex_", d), QString()},
        {file("own name.txt", c), QString()}};
    mail::SmtpController smtp("localhost", s->port(), kSmtpUser, kSmtpPassword, CSMTPController::AUTH_LOGIN);
    const int rc = smtp.SendEMail(QString::fromUtf8("Büro Müller"), "office@example.org",
        {CContact({}, QString::fromUtf8("Jürgen Schreiber"), "typist@example.org")},
        {CContact({}, {}, "author@example.org")}, QString::fromUtf8("Diktat für Jürgen – eilig"), "Hallo", files);
    ASSERT_EQ(rc, mail::Success) << smtp.LastErrorDetail().toStdString();

    const auto mails = s->mails();
    ASSERT_EQ(mails.size(), 1u);
    const QJsonObject m = mails[0];
    EXPECT_EQ(m["mail_from"].toString(), "office@example.org");
    EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray({"typist@example.org", "author@example.org"}));
    EXPECT_EQ(m["subject"].toString(), QString::fromUtf8("Diktat für Jürgen – eilig"));
    EXPECT_EQ(m["to"].toString(), QString::fromUtf8("Jürgen Schreiber <typist@example.org>"));
    EXPECT_EQ(m["cc"].toString(), "author@example.org");
    EXPECT_EQ(m["from"].toString(), QString::fromUtf8("Büro Müller <office@example.org>"));
    EXPECT_EQ(m["text"].toString().trimmed(), "Hallo");
    const QJsonArray atts = m["attachments"].toArray();
    ASSERT_EQ(atts.size(), 4);
    const QStringList names {
        "Diktat vom Montag.dss", QString::fromUtf8("Übergabe für Jürgen.ds2"), "Auralo.ex_", "own name.txt"};
    const QList<QByteArray> bytes {a, b, d, c};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(atts[i].toObject()["filename"].toString(), names[i]);
        EXPECT_EQ(readFile(atts[i].toObject()["file"].toString()), bytes[i]) << i;
    }
    EXPECT_TRUE(s->log().contains("AUTH PLAIN ok") || s->log().contains("AUTH LOGIN ok"));
    EXPECT_TRUE(s->log().contains("MAIL <office@example.org> tls=1 auth=1"));
}

TEST_F(SmtpTest, ImplicitTlsAndPlainTextOnlyWhenTheUserWroteIt)
{
    auto implicit = server("implicit");
    EXPECT_EQ(send("smtps://localhost", implicit->port(), {CContact({}, {}, "a@example.org")}), mail::Success);
    EXPECT_EQ(implicit->mails().size(), 1u);

    auto plain = server("plain");
    EXPECT_EQ(send("smtp://localhost", plain->port(), {CContact({}, {}, "a@example.org")}), mail::Success);
    EXPECT_EQ(plain->mails().size(), 1u);
}

// Nothing is sent and no login is tried over a connection the user did not choose to leave open, or to a
// peer that is not verified.
TEST_F(SmtpTest, UnsafeConnectionsSendNothingAndTryNoLogin)
{
    struct Case
    {
        const char* what;
        QString mode;
        bool stranger;
        QString host;
        int expected;
        QString reason; // what the details tell the user first
    };
    const Case cases[] = {
        {"no STARTTLS offered", "plain", false, "localhost", mail::SmtpNoTls,
            "The server does not offer an encrypted connection (STARTTLS)"},
        {"unknown authority", "starttls", true, "localhost", mail::SmtpCertificate,
            "The server's certificate could not be verified"},
        {"wrong host name", "starttls", false, "127.0.0.1", mail::SmtpCertificate,
            "The server's certificate could not be verified"},
        {"implicit TLS, unknown authority", "implicit", true, "smtps://localhost", mail::SmtpCertificate,
            "The server's certificate could not be verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = server(c.mode, true, {}, c.stranger);
        QString detail;
        EXPECT_EQ(send(c.host, s->port(), {CContact({}, {}, "a@example.org")}, "Diktat", {},
                      CSMTPController::AUTH_LOGIN, kSmtpPassword, &detail),
            c.expected);
        EXPECT_TRUE(detail.startsWith(c.reason)) << detail.toStdString();
        EXPECT_TRUE(s->mails().empty());
        EXPECT_FALSE(sawLoginOrMail(*s));
    }
}

TEST_F(SmtpTest, RefusedLoginAndRecipientsAreFailures)
{
    auto s = server("starttls", true, {"nobody@example.org"});
    QString detail;
    EXPECT_EQ(send("localhost", s->port(), {CContact({}, {}, "a@example.org")}, "x", {}, CSMTPController::AUTH_LOGIN,
                  "wrong-Pa55word", &detail),
        0x4000 | 0x0200);
    EXPECT_FALSE(detail.contains("wrong-Pa55word"));

    // One refused recipient of two: the mail does not count as sent, and nobody gets it.
    EXPECT_EQ(send("localhost", s->port(), {CContact({}, {}, "a@example.org"), CContact({}, {}, "nobody@example.org")}),
        mail::SmtpRecipientRefused);
    EXPECT_TRUE(s->mails().empty());

    // Modes 0 and 1 do not log in, so a server that requires it refuses the mail.
    for (int mode : {CSMTPController::AUTH_NONE, CSMTPController::AUTH_1}) {
        auto fresh = server("starttls");
        EXPECT_NE(send("localhost", fresh->port(), {CContact({}, {}, "a@example.org")}, "x", {}, mode), mail::Success);
        EXPECT_TRUE(fresh->mails().empty());
        EXPECT_FALSE(fresh->log().join('\n').contains("AUTH"));
    }
}

// A MAIL command the server refused names what it said: the mail's size, the sender, or the server's rules.
TEST_F(SmtpTest, ARefusedMailCommandNamesWhatTheServerSaid)
{
    const struct
    {
        const char* what;
        QStringList options;
        int expected;
        unsigned reasonId;
        QString serverLine; // the start of it
    } cases[] = {
        {"too large", {"--size-limit", "2000"}, mail::SmtpTooLarge, 14746, "552 "},
        {"sender refused", {"--refuse-sender", "office@example.org=553 5.1.8 Sender address rejected"},
            mail::SmtpSenderRefused, 14566, "553 5.1.8 Sender address rejected"},
        {"by policy", {"--refuse-sender", "office@example.org=550 5.7.1 Sender not allowed here"},
            mail::SmtpPolicyRefused, 14747, "550 5.7.1 Sender not allowed here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_unique<SmtpTestServer>(m_dir.file(QString::number(++m_servers)));
        s->extra = c.options;
        ASSERT_TRUE(s->start("starttls", s_certs->cert, s_certs->key, kSmtpUser, kSmtpPassword));
        QString detail;
        EXPECT_EQ(
            send("localhost", s->port(), {CContact({}, {}, "a@example.org")}, "Diktat",
                {{file("big.dss", someBytes(20000, 5)), {}}}, CSMTPController::AUTH_LOGIN, kSmtpPassword, &detail),
            c.expected);
        const QStringList lines = detail.split(u'\n');
        EXPECT_EQ(lines.value(0), m_module->string(c.reasonId));
        EXPECT_TRUE(lines.value(1).startsWith(c.serverLine)) << detail.toStdString();
        EXPECT_TRUE(s->mails().empty());
    }
}

// A German user reads the common failures in German; beside the reason stays only what the server itself said,
// never the transport's English line.
TEST_F(SmtpTest, TheCommonFailuresReadInTheUsersLanguage)
{
    const auto german = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource_DE.rcc");
    ASSERT_TRUE(german);
    platform::ResourceModule::setCurrent(german.get());
    const struct
    {
        const char* what;
        QString mode;
        bool stranger;
        QString password;
        int expected;
        unsigned reasonId;
        QString serverLine; // empty: the reason alone
        int silentMs = 0; // the server waits this long before its greeting
    } cases[] = {
        {"login refused", "starttls", false, "wrong-Pa55word", mail::SmtpLoginRefused, 14562, "535 "},
        {"certificate not trusted", "starttls", true, kSmtpPassword, mail::SmtpCertificate, 14560, {}},
        {"no STARTTLS", "plain", false, kSmtpPassword, mail::SmtpNoTls, 14561, {}},
        {"no answer", "starttls", false, kSmtpPassword, mail::SmtpTimeout, 14563, {}, 4000},
    };
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const auto answerTime = [&](int seconds) {
        const QString key = QString::fromLatin1(mail::kMailSettingsKey);
        const QString value = QString::fromLatin1(mail::kAnswerTimeoutValue);
        return seconds ? store->setValue(key, value, platform::RegistryValue::fromDword(quint32(seconds)))
                       : store->deleteValue(key, value);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_unique<SmtpTestServer>(m_dir.file(QString::number(++m_servers)));
        s->greetingDelayMs = c.silentMs;
        ASSERT_TRUE(s->start(c.mode, c.stranger ? s_certs->strangerCert : s_certs->cert,
            c.stranger ? s_certs->strangerKey : s_certs->key, kSmtpUser, kSmtpPassword));
        answerTime(c.silentMs ? 1 : 0);
        QString detail;
        EXPECT_EQ(send("localhost", s->port(), {CContact({}, {}, "a@example.org")}, "x", {},
                      CSMTPController::AUTH_LOGIN, c.password, &detail),
            c.expected);
        answerTime(0);
        const QStringList lines = detail.split(u'\n');
        EXPECT_EQ(lines.value(0), german->string(c.reasonId));
        if (c.serverLine.isEmpty())
            EXPECT_EQ(lines.size(), 1) << detail.toStdString();
        else
            EXPECT_TRUE(lines.value(1).startsWith(c.serverLine)) << detail.toStdString();
    }
}

TEST_F(SmtpTest, LineBreaksNeverStartAHeader)
{
    auto s = server("starttls");
    mail::SmtpController smtp("localhost", s->port(), kSmtpUser, kSmtpPassword, CSMTPController::AUTH_LOGIN);
    ASSERT_EQ(smtp.SendEMail("Eve\r\nBcc: spy@example.org", "office@example.org",
                  {CContact({}, "Name\r\nX-Injected: 1", "a@example.org")}, {},
                  QString("Subject\r\nBcc: spy@example.org") + QChar(0) + "x", "Text", {}),
        mail::Success);
    const auto mails = s->mails();
    ASSERT_EQ(mails.size(), 1u);
    const QJsonArray names = mails[0]["header_names"].toArray();
    EXPECT_FALSE(names.contains("Bcc"));
    EXPECT_FALSE(names.contains("X-Injected"));
    EXPECT_EQ(mails[0]["rcpt_tos"].toArray(), QJsonArray({"a@example.org"}));
    EXPECT_TRUE(mails[0]["subject"].toString().startsWith("Subject  Bcc: spy@example.org"));

    // An address with a line break, a list or angle brackets is refused before anything is sent.
    for (const char* bad :
        {"a@example.org\r\nRCPT TO:<spy@example.org>", "a@example.org, spy@example.org", "<a@example.org>", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            smtp.SendEMail({}, "office@example.org", {CContact({}, {}, bad)}, {}, "s", "t", {}), mail::SmtpBadAddress);
    }
    EXPECT_EQ(s->mails().size(), 1u);
}

TEST_F(SmtpTest, AFileNotReadWholeSendsNothing)
{
    auto s = server("starttls");
    const QString folder = m_dir.file("a folder");
    QDir().mkpath(folder);
    for (const QString& path : {m_dir.file("missing.dss"), folder}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(send("localhost", s->port(), {CContact({}, {}, "a@example.org")}, "s",
                      {{file("good.dss", "abc"), QString()}, {path, QString()}}),
            mail::SmtpFileUnreadable);
    }
    EXPECT_TRUE(s->mails().empty());
    EXPECT_FALSE(sawLoginOrMail(*s));
}

// A mail of more attachments than the process may hold descriptors at once (a card of a thousand dictations
// under a desktop session's limit) carries each one whole.
TEST_F(SmtpTest, AMailOfMoreAttachmentsThanOpenFilesCarriesEachWhole)
{
    auto s = server("starttls");
    // The limit of a desktop session, made small so that the mail stays small wherever the test runs.
    struct rlimit rl
    { };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &rl), 0);
    const struct rlimit before = rl;
    rl.rlim_cur = std::min<rlim_t>(rl.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &rl), 0);
    const std::unique_ptr<const struct rlimit, void (*)(const struct rlimit*)> restore(
        &before, [](const struct rlimit* r) { ::setrlimit(RLIMIT_NOFILE, r); });
    const int count = int(rl.rlim_cur) + 50;
    CSMTPController::Attachments files;
    for (int i = 0; i < count; ++i)
        files.append({file(QStringLiteral("d%1.dss").arg(i), someBytes(i % 7 * 100, i)), {}});
    QString detail;
    ASSERT_EQ(send("localhost", s->port(), {CContact({}, {}, "a@example.org")}, "many", files,
                  CSMTPController::AUTH_LOGIN, kSmtpPassword, &detail),
        mail::Success)
        << detail.toStdString();
    const auto mails = s->mails();
    ASSERT_EQ(mails.size(), 1u);
    const QJsonArray atts = mails[0]["attachments"].toArray();
    ASSERT_EQ(atts.size(), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(atts[i].toObject()["filename"].toString(), QStringLiteral("d%1.dss").arg(i));
        EXPECT_EQ(readFile(atts[i].toObject()["file"].toString()), someBytes(i % 7 * 100, i)) << i;
    }
}

// A mail without a sender the typist could answer (the null sender, no From header) is refused or junked by
// servers: a sender that is no address sends nothing and says why, before any connection.
TEST_F(SmtpTest, ASenderThatIsNoAddressSendsNothing)
{
    auto s = server("starttls");
    mail::SmtpController smtp("localhost", s->port(), kSmtpUser, kSmtpPassword, CSMTPController::AUTH_LOGIN);
    for (const QString& sender : {kSmtpUser, QString(), QStringLiteral("x@y\r\nBcc: spy@example.org")}) {
        EXPECT_EQ(
            smtp.SendEMail({}, sender, {CContact({}, {}, "a@example.org")}, {}, "s", "t", {}), mail::SmtpNoSender);
        EXPECT_FALSE(smtp.LastErrorDetail().isEmpty());
    }
    EXPECT_TRUE(s->mails().empty());
    EXPECT_FALSE(sawLoginOrMail(*s));
}

// What older mail readers need: the Message-ID on the sender's domain, and each attachment's name also as
// Content-Type's plain "name" parameter (RFC 2047), next to the RFC 2231 form of the disposition.
TEST_F(SmtpTest, MessageIdOnTheSendersDomainAndNamesOlderReadersShow)
{
    auto s = server("starttls");
    const CSMTPController::Attachments files {{file("one.dss", "abc"), QString::fromUtf8("Übergabe Jürgen.dss")},
        {file("two.dss", "def"), QString("plain.dss")}};
    mail::SmtpController smtp("localhost", s->port(), kSmtpUser, kSmtpPassword, CSMTPController::AUTH_LOGIN);
    ASSERT_EQ(smtp.SendEMail(
                  "Office", "office@praxis-nord.example", {CContact({}, {}, "a@example.org")}, {}, "s", "t", files),
        mail::Success);
    QByteArray raw = readFile(s->folder() + "/1.eml");
    raw.replace("\r\n\t", " ").replace("\r\n ", " ");
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    EXPECT_TRUE(QRegularExpression(R"((?im)^Message-Id: <[^@>\s]+@praxis-nord\.example>\r?$)")
                    .match(QString::fromLatin1(head))
                    .hasMatch())
        << head.toStdString();
    EXPECT_TRUE(raw.contains("name=\"=?")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("filename*=")) << raw.toStdString();
    EXPECT_TRUE(raw.contains("name=plain.dss") || raw.contains("name=\"plain.dss\""));
    const auto mails = s->mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["attachments"].toArray()[0].toObject()["filename"].toString(),
        QString::fromUtf8("Übergabe Jürgen.dss"));
}

TEST_F(SmtpTest, TestServerMailsTheSenderTheTwoTexts)
{
    auto s = server("starttls");
    mail::SmtpController smtp("localhost", s->port(), kSmtpUser, kSmtpPassword, CSMTPController::AUTH_LOGIN);
    ASSERT_EQ(smtp.TestServer("Office", "office@example.org", "Test subject", "Test body"), mail::Success);
    const auto mails = s->mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["rcpt_tos"].toArray(), QJsonArray({"office@example.org"}));
    EXPECT_EQ(mails[0]["subject"].toString(), "Test subject");
    EXPECT_EQ(mails[0]["text"].toString().trimmed(), "Test body");
}

TEST_F(SmtpTest, ServerNamesThatAreNoHostAndNothingListening)
{
    for (const char* bad :
        {"user:pw@localhost", "localhost/path", "localhost:25", "ftp://localhost", "local host", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(send(bad, 25, {CContact({}, {}, "a@example.org")}), mail::SmtpBadServer);
    }
    EXPECT_EQ(send("localhost", unusedPort(), {CContact({}, {}, "a@example.org")}), mail::SmtpConnectFailed);
}

TEST_F(SmtpTest, FourControllersSendAtOnce)
{
    auto s = server("starttls");
    const QByteArray data = someBytes(200000, 9);
    const QString path = file("shared.dss", data);
    int results[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            results[i] = send("localhost", s->port(), {CContact({}, {}, QStringLiteral("t%1@example.org").arg(i))},
                QStringLiteral("mail %1").arg(i), {{path, QString()}});
        });
    for (auto& t : threads) t.join();
    for (int r : results) EXPECT_EQ(r, mail::Success);
    const auto mails = s->mails();
    ASSERT_EQ(mails.size(), 4u);
    for (const QJsonObject& m : mails)
        EXPECT_EQ(readFile(m["attachments"].toArray()[0].toObject()["file"].toString()), data);
}

namespace {

// A server on loopback for one connection that stalls where a case needs: at its greeting (silent), inside
// the mail's text (reading no more for a while) or after the mail's end (its answer held back), each time
// until the client has been asked to cancel a few times; then it goes on as a server does.
class StallingServer
{
public:
    enum class Stall { Greeting, InsideText, AfterEnd };

    explicit StallingServer(Stall stall)
        : m_stall(stall)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StallingServer()
    {
        finish();
        if (m_listen >= 0) ::close(m_listen);
    }
    // Waits for the connection's end.
    void finish()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    int port() const { return m_port; }

    // The client's cancel: counts the questions, and says yes once the server stalls.
    bool cancel()
    {
        ++m_asked;
        if (m_stalled) m_told = true;
        return m_stalled.load();
    }
    // After finish: whether the client closed the connection without the answer to its goodbye.
    bool goodbyeCut() const { return m_goodbyeCut; }
    // After finish: whether the mail's end came.
    bool sawEnd() const { return m_received.contains("\r\n.\r\n"); }

private:
    static bool closed(int c)
    {
        char b;
        return ::recv(c, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    void serve()
    {
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        const auto say = [c](const char* line) { ::send(c, line, strlen(line), MSG_NOSIGNAL); };
        char buf[65536];
        // Until the client was told to cancel (after the mail's end: asked a few times, its chances to cut the
        // connection, or gone), or a while passed, for a client that never asks.
        const auto stall = [&] {
            m_stalled = true;
            const int from = m_asked.load();
            const auto over = [&] {
                // A client that gave up says goodbye or closes the connection.
                if (m_stall == Stall::AfterEnd)
                    return m_asked.load() >= from + 3 || ::recv(c, buf, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
                return m_told.load();
            };
            for (int i = 0; i < 2000 && !over(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        if (m_stall == Stall::Greeting) {
            stall();
            while (::recv(c, buf, sizeof buf, 0) > 0) { }
            ::close(c);
            return;
        }
        say("220 stalling\r\n");
        QByteArray commands;
        bool inText = false;
        for (;;) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (inText) {
                m_received.append(buf, n);
                // Reads no more for a while: the client's writes fill the connection.
                if (m_stall == Stall::InsideText && !m_stalled) stall();
                if (!sawEnd()) continue;
                if (m_stall == Stall::AfterEnd) stall();
                say("250 taken\r\n");
                inText = false;
                continue;
            }
            commands.append(buf, n);
            qsizetype eol;
            while ((eol = commands.indexOf("\r\n")) >= 0) {
                const QByteArray cmd = commands.left(eol).toUpper();
                commands.remove(0, eol + 2);
                if (cmd.startsWith("EHLO") || cmd.startsWith("HELO"))
                    say("250 stalling\r\n");
                else if (cmd.startsWith("MAIL") || cmd.startsWith("RCPT"))
                    say("250 ok\r\n");
                else if (cmd == "DATA") {
                    say("354 go on\r\n");
                    inText = true;
                } else if (cmd == "QUIT") {
                    // The goodbye is held back too: a client told to cancel need not wait for it.
                    m_stalled = true;
                    const int from = m_asked.load();
                    for (int i = 0; i < 2000 && m_asked.load() < from + 3 && !closed(c); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    m_goodbyeCut = closed(c);
                    say("221 bye\r\n");
                }
            }
        }
        ::close(c);
    }

    Stall m_stall;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_asked {0};
    std::atomic<bool> m_stalled {false};
    std::atomic<bool> m_told {false};
    bool m_goodbyeCut = false;
    QByteArray m_received;
};

} // namespace

// Quitting, a mail stops only while its end has not gone to the server, which then delivers nothing; after
// the end the server may have taken it, and its answer is waited for (the office's answer time, as for every
// answer); the goodbye after it is not.
TEST_F(SmtpTest, ACancelStopsAMailOnlyBeforeItsEndWentOut)
{
    // Larger than what the connection holds unread, so the text is still going out when the server stalls.
    const QString big = file("big.dss", someBytes(48 << 20, 3));
    const QString small = file("small.dss", someBytes(2000, 4));
    const struct
    {
        const char* what;
        StallingServer::Stall stall;
        QString attachment;
        int expected;
        int answerSeconds = 0; // the office's answer time; 0: the default, a minute
    } cases[] = {
        {"silent from the greeting", StallingServer::Stall::Greeting, small, mail::SmtpCancelled},
        {"stalled inside the text", StallingServer::Stall::InsideText, big, mail::SmtpCancelled},
        {"silent after the end", StallingServer::Stall::AfterEnd, small, mail::Success},
        // The answer to the mail's end gets the office's time, as every other answer does.
        {"silent after the end past the answer time", StallingServer::Stall::AfterEnd, small, mail::SmtpTimeout, 1},
    };
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const QString key = QString::fromLatin1(mail::kMailSettingsKey);
    const QString value = QString::fromLatin1(mail::kAnswerTimeoutValue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answerSeconds) {
            ASSERT_TRUE(store->setValue(key, value, platform::RegistryValue::fromDword(quint32(c.answerSeconds))));
        }
        StallingServer s(c.stall);
        ASSERT_GT(s.port(), 0);
        mail::SmtpController smtp(QStringLiteral("smtp://127.0.0.1"), s.port(), {}, {}, CSMTPController::AUTH_NONE);
        smtp.SetCancel([&s] { return s.cancel(); });
        EXPECT_EQ(smtp.SendEMail({}, "office@example.org", {CContact({}, {}, "a@example.org")}, {}, "x", "Text",
                      {{c.attachment, QString()}}),
            c.expected)
            << smtp.LastErrorDetail().toStdString();
        s.finish();
        EXPECT_EQ(s.sawEnd(), c.expected != mail::SmtpCancelled);
        EXPECT_EQ(s.goodbyeCut(), c.expected != mail::SmtpCancelled);
        if (c.answerSeconds) store->deleteValue(key, value);
    }
}
