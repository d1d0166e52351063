// The mail server dialog offscreen against real loopback servers: POP3 and SMTP stand-ins and slapd, all
// behind TLS with the run's own authority. What each server test reports, which login it uses, what OK
// stores, and that a typed password reaches the user file only through the password store.
#include "mail/CDlgPop3AndMore.h"
#include "mail/MailServices.h"
#include "mail/ServerAddress.h"
#include "mail/tests/MailTopicFixture.h"
#include "base/UtilsStrings.h"
#include "controls/CPropertyPage.h"
#include "users/PrivatePasswords.h"
#include "testsupport/LdapServer.h"
#include "testsupport/MailServers.h"

#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using mailtest::OpenedDialog;
using testsupport::LdapTestServer;
using testsupport::TempDir;
using D = CDlgPop3AndMore;

namespace {

// The three logins share no password, so a server that demands one of them shows which fields the
// dialog sent. The POP3 and directory passwords are spelled out again as literals in
// OkStoresTheServersAndThePasswordsOnlyEncrypted, so change them in both places.
const QString kPop3User = QStringLiteral("anna");
const QString kPop3Password = QStringLiteral("Pop-pw-31");
const QString kAnnaSmtpUser = QStringLiteral("anna.smtp");
const QString kAnnaSmtpPassword = QStringLiteral("Smtp-pw-77");
const QString kDirectoryPassword = QStringLiteral("Dir-pw-42");

// A port that takes connections and never says a word.
class SilentServer
{
public:
    // Nothing calls accept(): the kernel completes the handshake for a listening socket, so a
    // client connects and then waits for a greeting that does not come. If a step fails, the port
    // stays 0, which the test rules out before using it.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, which asks the kernel for a free one.
        // getsockname() then overwrites the address with the port really bound.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(m_fd, 8) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The certificates and slapd are started once for the suite and shared, while the POP3 server, the
// services and the account's settings are set up afresh for each test. Tests change the account
// through anna() before they open a dialog on it.
class ServerDialogTest : public mailtest::Fixture
{
protected:
    // The order matters: the certificates go into the temporary directory, and slapd is started
    // with them. Without good certificates slapd is not started at all. The outcome is kept in a
    // flag for SetUp to assert.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_certs = new testsupport::MailCertificates(s_dir->path());
        s_ldap = new LdapTestServer(s_dir->file("ldap"));
        s_ldapStarted = s_certs->ok
            && s_ldap->start(
                LdapTestServer::person("Anna Berg", "Anna", "Berg", {"anna@office.example"}, kDirectoryPassword),
                s_certs);
    }
    // Reverse order of creation: slapd goes before the certificates it was started with, and the
    // directory holding the files of both goes last.
    static void TearDownTestSuite()
    {
        delete s_ldap;
        delete s_certs;
        delete s_dir;
    }
    // Gives the account a complete set of settings that work against the local servers, so a test
    // changes only what it is about. The SMTP port is missing here: smtpServer() fills it in,
    // because each test wants a different SMTP login.
    void SetUp() override
    {
        mailtest::Fixture::SetUp();
        // A fatal failure here keeps the test body from running, so a missing slapd shows up with
        // its log and not as a refused directory login.
        ASSERT_TRUE(s_ldapStarted) << s_ldap->log().toStdString();
        services = std::make_unique<platform::ServiceRoot>();
        mail::installDefaults(*services);
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        ASSERT_TRUE(store->setValue(QString::fromLatin1(mail::kMailSettingsKey),
            QString::fromLatin1(mail::kCaFileValue), platform::RegistryValue::fromString(s_certs->caFile)));
        // The server has to be running before its port is copied into the account below.
        ASSERT_TRUE(pop3.start("stls", s_certs->cert, s_certs->key, kPop3User, kPop3Password));
        CGUserData& u = anna();
        u.m_Pop3EmailAddress = QStringLiteral("anna@office.example");
        u.m_Pop3Name = QStringLiteral("Anna Berg");
        u.m_Pop3User = kPop3User;
        u.m_Pop3Password = kPop3Password;
        u.m_Pop3Server = QStringLiteral("localhost");
        u.m_Pop3Port = pop3.port();
        u.m_SmtpServer = QStringLiteral("localhost");
        u.m_SmtpIdentify = 0;
        u.m_SmtpUser = kAnnaSmtpUser;
        u.m_SmtpPassword = kAnnaSmtpPassword;
        u.m_LdapServer = QStringLiteral("localhost");
        u.m_LdapPort = s_ldap->port();
        u.m_LdapIdentify = 0;
        u.m_LdapUser = LdapTestServer::dnOf("Anna Berg");
        u.m_LdapPassword = kDirectoryPassword;
    }
    // Runs even when an assertion ended the test early, so the short timeout set by
    // SilentServerEndsAfterTheTimeOut does not carry over into a later test. The services go
    // before the base fixture, the reverse of SetUp.
    void TearDown() override
    {
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        store->deleteValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kAnswerTimeoutValue));
        services.reset();
        mailtest::Fixture::TearDown();
    }
    // An SMTP stand-in behind STARTTLS; with a user it demands that login.
    std::unique_ptr<testsupport::SmtpTestServer> smtpServer(const QString& user = {}, const QString& password = {})
    {
        // The counter gives each server its own directory, smtp1, smtp2 and so on, since one test
        // may start several.
        auto s = std::make_unique<testsupport::SmtpTestServer>(dir.file(QStringLiteral("smtp%1").arg(++m_smtps)));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(s->start("starttls", s_certs->cert, s_certs->key, user, password));
        // Points the account at this server, so call this before opening the dialog. The caller
        // must hold the returned pointer for as long as the server is needed.
        anna().m_SmtpPort = s->port();
        return s;
    }
    // Reduces each warning to its first line, in the order shown, so the list can be compared with
    // texts built by failure(). Lines after the first are dropped.
    QStringList warnings() const
    {
        QStringList out;
        for (const platform::Prompt& p : sink.boxes("warning")) out << p.text.section(u'\n', 0, 0).trimmed();
        return out;
    }
    bool informed(unsigned id) const
    {
        for (const platform::Prompt& p : sink.boxes("information"))
            if (p.text.section(u'\n', 0, 0).trimmed() == Utils::LoadStringA(id)) return true;
        return false;
    }
    // Builds the expected text from the dialog's own string resources, so the tests do not depend
    // on the wording. The server kind fills the first placeholder and the reason the second.
    static QString failure(unsigned kind, unsigned message)
    {
        return Utils::LoadStringA(D::IDS_TEST_FAILED).arg(Utils::LoadStringA(kind), Utils::LoadStringA(message));
    }
    // Looks at both the text and the details of the prompts the sink holds, so a sink.clear()
    // limits it to what came afterwards. It knows the three fixture passwords, not those a test
    // types itself.
    void checkNoPasswordShown() const
    {
        for (const platform::Prompt& p : sink.prompts())
            for (const QString& pw : {kPop3Password, kAnnaSmtpPassword, kDirectoryPassword}) {
                EXPECT_FALSE(p.text.contains(pw));
                EXPECT_FALSE(p.details.contains(pw));
            }
    }

    static TempDir* s_dir;
    static testsupport::MailCertificates* s_certs;
    static LdapTestServer* s_ldap;
    static bool s_ldapStarted;
    std::unique_ptr<platform::ServiceRoot> services;
    // Can use dir in its initializer because the base fixture is constructed before this class's
    // members.
    testsupport::Pop3TestServer pop3 {dir.file("pop3")};
    int m_smtps = 0;
};
TempDir* ServerDialogTest::s_dir = nullptr;
testsupport::MailCertificates* ServerDialogTest::s_certs = nullptr;
LdapTestServer* ServerDialogTest::s_ldap = nullptr;
bool ServerDialogTest::s_ldapStarted = false;

} // namespace

// ---- the connection test ----

TEST_F(ServerDialogTest, AllThreeAnswer)
{
    auto smtp = smtpServer(kAnnaSmtpUser, kAnnaSmtpPassword); // identify kind 0: the SMTP user's own login
    anna().m_LdapIdentify = 0; // a ticked box binds as the user
    OpenedDialog<D> form;
    form.click(D::IDC_CHECK_CONNECTION);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
    EXPECT_TRUE(informed(D::IDS_ALL_ANSWERED));
    ASSERT_EQ(smtp->mails().size(), 1u) << "the SMTP test mails the sender";
    checkNoPasswordShown();
}

// The cases run in one test against the same POP3 server and slapd. Each one prepares the account,
// opens the dialog, edits fields, and compares the complete list of warnings.
TEST_F(ServerDialogTest, EachFailedServerIsNamedWithItsReason)
{
    struct Case
    {
        const char* name;
        // Runs before the dialog opens, because it changes the account the dialog loads. The edit
        // step runs afterwards, because it types into the open form.
        std::function<std::unique_ptr<testsupport::SmtpTestServer>()> smtp;
        std::function<void(OpenedDialog<D>&)> edit;
        QStringList expected;
    } cases[] = {
        {"SMTP down, directory up",
            [&] {
                // No server is started for this case, so the connection itself fails and the
                // reason is IDS_FAILED, not a refused login.
                anna().m_SmtpPort = testsupport::unusedPort();
                return nullptr;
            },
            [](OpenedDialog<D>&) {}, {failure(D::IDS_SMTP, D::IDS_FAILED)}},
        {"SMTP login refused",
            [&] {
                anna().m_SmtpIdentify = 0;
                anna().m_SmtpPassword = QStringLiteral("wrong");
                return smtpServer(kAnnaSmtpUser, kAnnaSmtpPassword);
            },
            [](OpenedDialog<D>&) {}, {failure(D::IDS_SMTP, D::IDS_LOGIN_REFUSED)}},
        {"all three refused, in order",
            [&] {
                anna().m_SmtpIdentify = 0;
                // The mismatch is made on the server's side here: the account keeps its right
                // password and the server demands another.
                return smtpServer(kAnnaSmtpUser, "other");
            },
            [](OpenedDialog<D>& f) {
                // The account still holds the right POP3 and directory passwords, so these two
                // refusals also show that the test uses what is typed in the fields, not what is
                // stored.
                f.setText(D::IDC_POP3_PASSWORD, "wrong");
                f.setText(D::IDC_LDAP_PASSWORD, "wrong");
            },
            {failure(D::IDS_POP3, D::IDS_LOGIN_REFUSED), failure(D::IDS_SMTP, D::IDS_LOGIN_REFUSED),
                failure(D::IDS_LDAP, D::IDS_LOGIN_REFUSED)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier case left behind: the second one stores "wrong" as the SMTP
        // password, which would otherwise stay for the third.
        anna().m_SmtpPassword = kAnnaSmtpPassword;
        anna().m_LdapIdentify = 0;
        // Held until the end of the iteration so the server is still there when the button is
        // clicked.
        auto smtp = c.smtp();
        sink.clear();
        OpenedDialog<D> form;
        c.edit(form);
        form.click(D::IDC_CHECK_CONNECTION);
        // Compares the whole list, so an extra warning or a different order fails too. With one
        // SMTP entry expected, the first two cases also show that POP3 and the directory gave no
        // warning.
        EXPECT_EQ(warnings(), c.expected);
        EXPECT_FALSE(informed(D::IDS_ALL_ANSWERED));
        for (const platform::Prompt& p : sink.boxes("warning")) EXPECT_FALSE(p.details.isEmpty()) << "the reason";
        checkNoPasswordShown();
    }
}

TEST_F(ServerDialogTest, SmtpIdentifyKindChoosesTheLogin)
{
    {
        SCOPED_TRACE("kind 1: the POP3 user and password");
        // The account still has its own SMTP login, anna.smtp, which this server would refuse.
        // Success therefore means the POP3 login was sent.
        auto smtp = smtpServer(kPop3User, kPop3Password);
        anna().m_SmtpIdentify = 1;
        OpenedDialog<D> form;
        EXPECT_TRUE(form.checked(D::IDC_SMTP_KIND1));
        form.click(D::IDC_CHECK_CONNECTION);
        EXPECT_TRUE(informed(D::IDS_ALL_ANSWERED)) << warnings().join('\n').toStdString();
        EXPECT_TRUE(smtp->log().filter("AUTH").join(' ').contains("ok"));
    }
    {
        SCOPED_TRACE("kind 2: no login at the SMTP server");
        // Without this, informed() would find the success message left by the first block and pass
        // whatever happens here.
        sink.clear();
        auto smtp = smtpServer();
        anna().m_SmtpIdentify = 2;
        OpenedDialog<D> form;
        form.click(D::IDC_CHECK_CONNECTION);
        EXPECT_TRUE(informed(D::IDS_ALL_ANSWERED)) << warnings().join('\n').toStdString();
        // Success alone would not prove that no login was tried, so the server's log is checked:
        // no AUTH line, and the mail was taken from a session marked auth=0.
        EXPECT_TRUE(smtp->log().filter("AUTH").isEmpty());
        EXPECT_TRUE(smtp->log().filter("MAIL").join(' ').contains("auth=0"));
    }
}

TEST_F(ServerDialogTest, SilentServerEndsAfterTheTimeOut)
{
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    // Must be stored before CheckPop3 runs. It shortens the wait for an answer so that the test
    // ends soon.
    ASSERT_TRUE(store->setValue(QString::fromLatin1(mail::kMailSettingsKey),
        QString::fromLatin1(mail::kAnswerTimeoutValue), platform::RegistryValue::fromDword(1)));
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    int messageId = 0;
    // Called directly, without a dialog. The call returns false, hands back the reason through
    // messageId, and also raises the warning box itself, as the last check shows.
    EXPECT_FALSE(D::CheckPop3("localhost", unsigned(silent.port()), kPop3User, kPop3Password, messageId));
    EXPECT_EQ(messageId, int(D::IDS_FAILED));
    EXPECT_EQ(warnings(), QStringList {failure(D::IDS_POP3, D::IDS_FAILED)});
}

// ---- what OK stores ----

TEST_F(ServerDialogTest, OkStoresTheServersAndThePasswordsOnlyEncrypted)
{
    // With -1 kept, the directory box opens unticked, so the single click further down ticks it.
    // OK must then turn -1 into 0, not write the old value back.
    anna().m_SmtpIdentify = -1;
    anna().m_LdapIdentify = -1;
    {
        OpenedDialog<D> form;
        EXPECT_FALSE(form.checked(D::IDC_LDAP_IDENTIFY));
        form.setText(D::IDC_SMTP_SERVER, "smtp.office.example");
        form.setText(D::IDC_SMTP_PORT, "587");
        form.click(D::IDC_SMTP_IDENTIFY);
        form.click(D::IDC_SMTP_KIND0);
        form.setText(D::IDC_SMTP_PASSWORD, "Typed-smtp-9");
        form.click(D::IDC_LDAP_IDENTIFY); // kept value -1: a tick means a login
        form.commit();
        EXPECT_FALSE(form.shown());
        EXPECT_EQ(form.dialog.result(), int(platform::IDOK));
    }
    const CGUserData& u = anna();
    EXPECT_EQ(u.m_SmtpServer, "smtp.office.example");
    EXPECT_EQ(u.m_SmtpPort, 587);
    EXPECT_EQ(u.m_SmtpIdentify, 0);
    EXPECT_EQ(u.m_SmtpPassword, "Typed-smtp-9");
    EXPECT_EQ(u.m_LdapIdentify, 0);
    EXPECT_EQ(u.m_MailTestState, 1) << "the POP3 server answered";

    // Writes the account out; the files are read only after this, since the checks above looked at
    // the record in memory.
    ASSERT_TRUE(container.UpdateUser(&u));
    const QByteArray file = testsupport::readFile(usersIni);
    EXPECT_FALSE(file.contains("SMTP_PWD")) << file.constData(); // in the account's private file
    EXPECT_TRUE(testsupport::readFile(users::PrivatePasswords::Path()).contains("SMTP_PWD1="));
    // Covers the password typed in this test and the two that SetUp put in the account and the
    // dialog left alone.
    for (const char* clear : {"Typed-smtp-9", "Pop-pw-31", "Dir-pw-42"}) EXPECT_FALSE(file.contains(clear)) << clear;
}

// A port above 65535, here 70000, in any one of the three fields must stop OK. The valid change to
// the SMTP server is there to show that nothing is stored in part: the account still says
// localhost.
TEST_F(ServerDialogTest, PortsOutOfRangeKeepTheDialogOpen)
{
    for (int id : {D::IDC_POP3_PORT, D::IDC_SMTP_PORT, D::IDC_LDAP_PORT}) {
        SCOPED_TRACE(id);
        const int before = anna().m_SmtpPort;
        OpenedDialog<D> form;
        form.setText(D::IDC_SMTP_SERVER, "changed.example");
        form.setText(id, "70000");
        form.commit();
        EXPECT_TRUE(form.shown());
        EXPECT_EQ(anna().m_SmtpServer, "localhost");
        EXPECT_EQ(anna().m_SmtpPort, before);
    }
}

TEST_F(ServerDialogTest, AdministratorSettings)
{
    // The administrator's values differ from the account's, so the text in a field tells which set
    // was loaded. Names under .example are reserved and do not resolve, so the POP3 test that OK
    // makes must fail here.
    CGGlobalData& global = container.GetGlobalData();
    global.m_Pop3Server = QStringLiteral("pop.admin.example");
    global.m_Pop3Port = 995;
    global.m_SmtpServer = QStringLiteral("smtp.admin.example");
    global.m_SmtpPort = 465;
    global.m_SmtpIdentify = 1;
    global.m_LdapServer = QStringLiteral("ldap.admin.example");
    global.m_LdapPort = 636;
    global.m_LdapIdentify = -1;
    anna().m_UseAdminServer = 1;
    anna().m_Pop3Port = testsupport::unusedPort(); // the user's own, not used while following
    {
        OpenedDialog<D> form;
        EXPECT_TRUE(form.checked(D::IDC_USE_ADMIN));
        EXPECT_EQ(form.text(D::IDC_SMTP_SERVER), "smtp.admin.example");
        EXPECT_EQ(form.text(D::IDC_LDAP_PORT), "636");
        EXPECT_TRUE(form.checked(D::IDC_SMTP_KIND1));
        // Server and port fields are read-only, while the boxes, copy buttons and login kind
        // checked next are disabled.
        for (int id : {D::IDC_POP3_SERVER, D::IDC_POP3_PORT, D::IDC_SMTP_SERVER, D::IDC_SMTP_PORT, D::IDC_LDAP_SERVER,
                 D::IDC_LDAP_PORT})
            EXPECT_TRUE(form.control<QLineEdit>(id)->isReadOnly()) << id;
        for (int id :
            {D::IDC_SMTP_IDENTIFY, D::IDC_LDAP_IDENTIFY, D::IDC_NAME2SMTP, D::IDC_NAME2LDAP, D::IDC_SMTP_KIND0})
            EXPECT_FALSE(form.enabled(id)) << id;
        EXPECT_TRUE(form.enabled(D::IDC_SMTP_USER)) << "the user may still be entered";

        // Clearing the box reloads the user's own servers; typed server edits are gone.
        form.setText(D::IDC_SMTP_SERVER, "typed.example");
        form.click(D::IDC_USE_ADMIN);
        EXPECT_EQ(form.text(D::IDC_SMTP_SERVER), "localhost");
        EXPECT_FALSE(form.control<QLineEdit>(D::IDC_SMTP_SERVER)->isReadOnly());
        form.setText(D::IDC_SMTP_SERVER, "typed.example");
        // Ticking the box again discards the typed server as well: the field goes from
        // typed.example to the administrator's value, not back to localhost.
        form.click(D::IDC_USE_ADMIN);
        EXPECT_EQ(form.text(D::IDC_SMTP_SERVER), "smtp.admin.example");

        form.setText(D::IDC_SENDER_NAME, "Anna B.");
        form.setText(D::IDC_POP3_PASSWORD, "New-pop-5");
        // Set directly rather than clicked, so the result does not depend on how the box started.
        form.control<QAbstractButton>(D::IDC_LEAVE_COPY)->setChecked(false);
        form.setText(D::IDC_SMTP_USER, "not stored");
        form.commit();
        EXPECT_FALSE(form.shown());
    }
    // While the administrator's servers are followed, OK takes over the sender name, the POP3
    // password and the leave-copy choice. The account's own SMTP server and user keep their old
    // values, although the form showed others.
    const CGUserData& u = anna();
    EXPECT_EQ(u.m_UseAdminServer, 1);
    EXPECT_EQ(u.m_Pop3Name, "Anna B.");
    EXPECT_EQ(u.m_Pop3Password, "New-pop-5");
    EXPECT_EQ(u.m_Pop3LeaveCopy, 0);
    EXPECT_EQ(u.m_SmtpServer, "localhost") << "the user's servers stay";
    EXPECT_EQ(u.m_SmtpUser, kAnnaSmtpUser);
    EXPECT_EQ(u.m_MailTestState, 0) << "the POP3 test of OK failed, and OK still closed";
}

// ---- buttons and caption ----

TEST_F(ServerDialogTest, CopyButtonsTakeTheFirstEnabledSource)
{
    struct Case
    {
        const char* name;
        int button;
        QList<int> disabled;
        int target;
        QString expected;
    } cases[] = {
        {"server to SMTP", D::IDC_NAME2SMTP, {}, D::IDC_SMTP_SERVER, "pop.example"},
        {"server to LDAP from SMTP", D::IDC_NAME2LDAP, {}, D::IDC_LDAP_SERVER, "smtp.example"},
        {"server to LDAP, SMTP disabled", D::IDC_NAME2LDAP, {D::IDC_SMTP_SERVER}, D::IDC_LDAP_SERVER, "pop.example"},
        {"LDAP target disabled", D::IDC_NAME2LDAP, {D::IDC_LDAP_SERVER}, D::IDC_LDAP_SERVER, "ldap.example"},
        {"user to LDAP, SMTP user disabled", D::IDC_USER2LDAP, {D::IDC_SMTP_USER}, D::IDC_LDAP_USER, "pop-user"},
        {"password to SMTP", D::IDC_PWD2SMTP, {}, D::IDC_SMTP_PASSWORD, "pop-pw"},
        {"password to LDAP from SMTP", D::IDC_PWD2LDAP, {}, D::IDC_LDAP_PASSWORD, "smtp-pw"},
        {"no source enabled", D::IDC_PWD2LDAP, {D::IDC_SMTP_PASSWORD, D::IDC_POP3_PASSWORD}, D::IDC_LDAP_PASSWORD,
            "ldap-pw"},
    };
    anna().m_SmtpIdentify = 0; // own login: SMTP user and password fields enabled
    anna().m_LdapIdentify = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedDialog<D> form;
        // Nine different texts, so the target's content names the field it was copied from.
        const std::pair<int, const char*> texts[] = {{D::IDC_POP3_SERVER, "pop.example"},
            {D::IDC_SMTP_SERVER, "smtp.example"}, {D::IDC_LDAP_SERVER, "ldap.example"}, {D::IDC_POP3_USER, "pop-user"},
            {D::IDC_SMTP_USER, "smtp-user"}, {D::IDC_LDAP_USER, "ldap-user"}, {D::IDC_POP3_PASSWORD, "pop-pw"},
            {D::IDC_SMTP_PASSWORD, "smtp-pw"}, {D::IDC_LDAP_PASSWORD, "ldap-pw"}};
        for (const auto& [id, text] : texts) form.setText(id, text);
        for (int id : c.disabled) form.control(id)->setEnabled(false);
        // Done after the fields are disabled, so the click reaches the button whatever state the
        // dialog had given it.
        form.control(c.button)->setEnabled(true);
        form.click(c.button);
        EXPECT_EQ(form.text(c.target), c.expected);
        EXPECT_EQ(form.dialog.m_LdapPassword, kDirectoryPassword) << "the members change only when read";
    }
}

TEST_F(ServerDialogTest, CaptionAndPasswordEcho)
{
    // The template's caption holds a placeholder for the title. The expected " profile-1" has a
    // leading space, while an untitled dialog gets an empty string and so no stray blank.
    const QString plain = CUIDialog::LastCaptionLevel(ReadDialogTemplateInfo(D::IDD).title);
    {
        OpenedDialog<D> form(nullptr, QStringLiteral("profile-1"));
        EXPECT_EQ(form.dialog.windowTitle(), QString(plain).arg(" profile-1"));
        for (int id : {D::IDC_POP3_PASSWORD, D::IDC_SMTP_PASSWORD, D::IDC_LDAP_PASSWORD})
            EXPECT_EQ(form.control<QLineEdit>(id)->echoMode(), QLineEdit::Password) << id;
    }
    OpenedDialog<D> untitled;
    EXPECT_EQ(untitled.dialog.windowTitle(), QString(plain).arg(QString()));
}

TEST_F(ServerDialogTest, PasswordButtonsAskAndKeepOnCancel)
{
    anna().m_SmtpIdentify = 0;
    anna().m_LdapIdentify = 0;
    OpenedDialog<D> form;
    // Cancelled: nothing changes.
    sink.answerWith = [](const platform::Prompt& p) {
        // Only the password dialog is cancelled; other prompts get their default button.
        return p.source == QLatin1String("CDssPassword") ? int(platform::IDCANCEL) : p.defaultButton;
    };
    form.click(D::IDC_CHANGE_PWD_SMTP);
    EXPECT_EQ(form.text(D::IDC_SMTP_PASSWORD), kAnnaSmtpPassword);
    form.click(D::IDC_CHANGE_PWD_LDAP);
    EXPECT_EQ(form.text(D::IDC_LDAP_PASSWORD), kDirectoryPassword);
    // One local list, so that begin() and end() below belong to the same container.
    const auto prompts = sink.prompts();
    // Unchanged fields would also result from buttons that do nothing. The count of two proves
    // that each click really asked.
    EXPECT_EQ(std::count_if(prompts.begin(), prompts.end(),
                  [](const platform::Prompt& p) { return p.source == QLatin1String("CDssPassword"); }),
        2);
}

TEST_F(ServerDialogTest, PasswordButtonChangesThePasswordThroughTheRealDialog)
{
    anna().m_SmtpIdentify = 0;
    const QString title = Utils::LoadStringA(D::IDS_PASSWORD_FOR).arg(Utils::LoadStringA(D::IDS_SMTP));
    {
        // The first try's fields differ and OK is refused; the second is taken.
        mailtest::PasswordTyper typer(sink, {{"New-smtp-1", "New-smtp-X"}, {"New-smtp-1", "New-smtp-1"}});
        OpenedDialog<D> form;
        form.click(D::IDC_CHANGE_PWD_SMTP);
        // Two captions, because the refused first try leads to a second one under the same title.
        EXPECT_EQ(typer.captions, QStringList(2, title));
        EXPECT_EQ(typer.cancelled, 0);
        EXPECT_TRUE(typer.firstFieldEditable) << "the old password is not locked in for confirmation";
        EXPECT_TRUE(typer.firstFieldOnEntry.isEmpty()) << "the old password is not shown";
        EXPECT_EQ(form.text(D::IDC_SMTP_PASSWORD), "New-smtp-1");
        // The new password is so far only in the dialog's field; the account changes with the
        // commit() below.
        EXPECT_EQ(anna().m_SmtpPassword, kAnnaSmtpPassword) << "stored on OK only";
        form.commit();
        EXPECT_FALSE(form.shown());
    }
    EXPECT_EQ(anna().m_SmtpPassword, "New-smtp-1");
    // As in the OK test, the account must be written out before the files can show where the
    // password went: its key is in the private file, and neither key nor clear text is in the user
    // file.
    ASSERT_TRUE(container.UpdateUser(&anna()));
    const QByteArray file = testsupport::readFile(usersIni);
    EXPECT_FALSE(file.contains("SMTP_PWD"));
    EXPECT_TRUE(testsupport::readFile(users::PrivatePasswords::Path()).contains("SMTP_PWD1="));
    EXPECT_FALSE(file.contains("New-smtp-1"));
    checkNoPasswordShown();
}
