// The office directory against a real slapd on loopback: TLS as the server address asks, binds, the codes,
// directory values that must not reach a contact's line, and the export file.
#include "mail/LdapController.h"
#include "mail/MailResults.h"
#include "mail/ServerAddress.h"
#include "platform/RegistryStore.h"
#include "mail/tests/LdapServers.h"
#include "platform/ResourceModule.h"
#include "testsupport/LdapServer.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::LdapTestServer;
using testsupport::TempDir;

namespace {

// Anna's entry is seeded with this password and the binds that should succeed use it, so it also
// serves as the string that LastErrorDetail() is checked not to contain.
const QString kAnnaPassword = QStringLiteral("Anna-pw-17");

// The scan test depends on this set: Anna gives a plain contact, Bert has to be taken by his
// second address, Cora's first name holds a line break, Dirk's only address carries a second line,
// and Emil has none. Five entries thus give three contacts; a person added here changes that
// test's list and its count of lines.
QByteArray seed()
{
    return LdapTestServer::person("Anna Berg", "Anna", "Berg", {"anna@office.example"}, kAnnaPassword)
        + LdapTestServer::person("Bert Kahl", "Bert", "Kahl", {"not an address", "bert@office.example"})
        + LdapTestServer::person("Cora Line", "Cora\nInjected <evil@x.example>", "Line", {"cora@office.example"})
        + LdapTestServer::person("Dirk Bad", "Dirk", "Bad", {"dirk@office.example\r\nBcc: evil@x.example"})
        + LdapTestServer::person("Emil Nomail", "Emil", "Nomail", {});
}

class LdapTest : public ::testing::Test
{
protected:
    // Started once for the suite, so the servers' logs grow across tests.
    // ConnectionsFollowTheServerRule counts binds in the plain server's log, so another test that
    // binds there could change its count.
    static void SetUpTestSuite() { s_servers = new mailtest::LdapServers(seed()); }
    static void TearDownTestSuite()
    {
        delete s_servers;
        s_servers = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. The flag covers the
        // certificates and both servers, though the log printed is that of the TLS server.
        ASSERT_TRUE(s_servers->started) << s_servers->tls.log().toStdString();
        ASSERT_TRUE(s_servers->trustCertificates());
    }

    static QString base() { return QString::fromLatin1(LdapTestServer::kBase); }
    static QStringList lines(const CContacts& contacts)
    {
        QStringList out;
        for (const CContact& c : contacts) out << c.GetFormatted(-1);
        return out;
    }

    static mailtest::LdapServers* s_servers;
    // gtest builds a new fixture object for each test, so export files do not carry over from one
    // test to the next, unlike the shared servers.
    TempDir dir;
};
mailtest::LdapServers* LdapTest::s_servers = nullptr;

} // namespace

TEST_F(LdapTest, ConnectionsFollowTheServerRule)
{
    const QString anna = LdapTestServer::dnOf("Anna Berg");
    struct Case
    {
        const char* name;
        QString server;
        int port;
        QString user, password;
        // LDAP lets a server answer a simple bind that has a DN but an empty password as an
        // anonymous success, so that row expects LdapLoginRefused: such an answer must not count
        // as a login.
        int mode;
        int expected;
    } cases[] = {
        {"StartTLS, anonymous", "localhost", s_servers->tls.port(), "", "", CLDAPController::AUTH_ANONYMOUS,
            mail::Success},
        {"StartTLS, bound", "localhost", s_servers->tls.port(), anna, kAnnaPassword, CLDAPController::AUTH_SIMPLE,
            mail::Success},
        {"implicit TLS by ldaps://", "ldaps://localhost", s_servers->tls.tlsPort(), anna, kAnnaPassword,
            CLDAPController::AUTH_SIMPLE, mail::Success},
        {"wrong password", "localhost", s_servers->tls.port(), anna, "wrong", CLDAPController::AUTH_SIMPLE,
            mail::LdapLoginRefused},
        {"bind without a password is no login", "localhost", s_servers->tls.port(), anna, "",
            CLDAPController::AUTH_SIMPLE, mail::LdapLoginRefused},
        {"host name not in the certificate", "127.0.0.1", s_servers->tls.port(), "", "",
            CLDAPController::AUTH_ANONYMOUS, mail::LdapCertificate},
        {"plain server, bare name: refused", "localhost", s_servers->plain.port(), anna, kAnnaPassword,
            CLDAPController::AUTH_SIMPLE, mail::LdapNoTls},
        {"plain server, written ldap://", "ldap://localhost", s_servers->plain.port(), anna, kAnnaPassword,
            CLDAPController::AUTH_SIMPLE, mail::Success},
        {"nothing listens", "localhost", testsupport::unusedPort(), "", "", CLDAPController::AUTH_ANONYMOUS,
            mail::LdapConnectFailed},
        {"a server name with a path", "localhost/x", s_servers->tls.port(), "", "", CLDAPController::AUTH_ANONYMOUS,
            mail::LdapBadServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mail::LdapController ldap(c.server, c.port, c.user, c.password, c.mode);
        EXPECT_EQ(ldap.TestServer(), c.expected) << ldap.LastErrorDetail().toStdString();
        EXPECT_FALSE(ldap.LastErrorDetail().contains(kAnnaPassword));
    }
    // The refused plain server never saw a bind: the password did not cross in clear text.
    EXPECT_EQ(s_servers->plain.log().count("method=128"), 1) << s_servers->plain.log().toStdString();
}

// The details behind the message name what the user can act on, not libldap's "Connect error" alone.
TEST_F(LdapTest, FailuresNameTheirReason)
{
    // The reasons are texts of the current resource module, so one has to be set before the first
    // failure is read.
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    const QString anna = LdapTestServer::dnOf("Anna Berg");
    const struct
    {
        const char* name;
        QString server;
        int port;
        QString password;
        QString reason;
        // Left empty where no further detail is asked for: contains() of an empty string is true,
        // so those rows pass that check.
        QString diagnostic = QString(); // what the detail names below the reason
    } cases[] = {
        // The TLS library's own reason, as the docs promise, not "Connect error: (unknown error code)".
        {"host name not in the certificate", "127.0.0.1", s_servers->tls.port(), kAnnaPassword,
            "The server's certificate could not be verified", "Connect error: IP address mismatch"},
        {"StartTLS refused", "localhost", s_servers->plain.port(), kAnnaPassword,
            "The directory server does not offer an encrypted connection (StartTLS), so the login was not sent to "
            "it.\n"},
        {"wrong password", "localhost", s_servers->tls.port(), "wrong", "The server refused the login"},
        {"nothing listens", "localhost", testsupport::unusedPort(), kAnnaPassword, "The server could not be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs through TestServer() and through ScanAddresses(), with a fresh controller
        // each time, so a reason that just one of the two fills in fails here.
        for (const bool scan : {false, true}) {
            mail::LdapController ldap(c.server, c.port, anna, c.password, CLDAPController::AUTH_SIMPLE);
            EXPECT_NE(scan ? ldap.ScanAddresses({}, base(), false) : ldap.TestServer(), mail::Success);
            EXPECT_TRUE(ldap.LastErrorDetail().startsWith(c.reason)) << ldap.LastErrorDetail().toStdString();
            EXPECT_TRUE(ldap.LastErrorDetail().contains(c.diagnostic)) << ldap.LastErrorDetail().toStdString();
            EXPECT_FALSE(ldap.LastErrorDetail().contains("unknown error code")) << ldap.LastErrorDetail().toStdString();
        }
    }
    // A German user reads the refused bind in German, without the library's English "Invalid credentials".
    const auto german = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource_DE.rcc");
    ASSERT_TRUE(german);
    platform::ResourceModule::setCurrent(german.get());
    mail::LdapController wrong("localhost", s_servers->tls.port(), anna, "wrong", CLDAPController::AUTH_SIMPLE);
    EXPECT_EQ(wrong.TestServer(), mail::LdapLoginRefused);
    // Compared whole, where the English rows use startsWith(): a library diagnostic added below
    // the German text would fail here.
    EXPECT_EQ(wrong.LastErrorDetail(), german->string(14562));
    // setCurrent() was given bare pointers and both modules end with this test, so the current one
    // is cleared first.
    platform::ResourceModule::setCurrent(nullptr);
}

TEST_F(LdapTest, ScanGivesOneCleanContactPerUsableAddressAndAPrivateExport)
{
    const QString exportFile = dir.file("Scrivo/prog/LdapExport.txt");
    // The file starts with other contents and mode 0644, so the checks at the end can tell a
    // replaced file from one that was appended to or kept its permissions.
    testsupport::writeFile(dir.file("Scrivo/prog/LdapExport.txt"), "old contents\n");
    ::chmod(QFile::encodeName(exportFile).constData(), 0644);
    mail::LdapController ldap("localhost", s_servers->tls.port(), LdapTestServer::dnOf("Anna Berg"), kAnnaPassword,
        CLDAPController::AUTH_SIMPLE);
    ASSERT_EQ(ldap.ScanAddresses(exportFile, base(), false), mail::Success) << ldap.LastErrorDetail().toStdString();

    // LDAP promises no order of entries, so the lines are sorted before they are compared.
    QStringList got = lines(ldap.Contacts());
    got.sort();
    // Bert's first value is no address, his second is; Cora's name loses its line break; Dirk's only address
    // carries a header line and Emil has none: neither gives a contact.
    EXPECT_EQ(got,
        QStringList({"Anna Berg <anna@office.example>", "Bert Kahl <bert@office.example>",
            "Cora Injected <evil@x.example> Line <cora@office.example>"}));
    for (const CContact& c : ldap.Contacts()) {
        for (const QChar ch : c.GetFormatted(-1)) EXPECT_GE(ch.unicode(), 0x20);
    }

    const QByteArray text = testsupport::readFile(exportFile);
    // One line for each contact, 3 in all; a break left in Cora's name would make it 4.
    EXPECT_EQ(text.count('\n'), 3);
    EXPECT_TRUE(text.contains("anna@office.example"));
    EXPECT_FALSE(text.contains("old contents"));
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(exportFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LdapTest, ScanCodes)
{
    struct Case
    {
        const char* name;
        QString base;
        int mode;
        QString password;
        int expected;
    } cases[] = {
        {"the people unit", QStringLiteral("ou=people,") + base(), CLDAPController::AUTH_ANONYMOUS, "", mail::Success},
        {"base not in the directory", QStringLiteral("ou=nowhere,") + base(), CLDAPController::AUTH_ANONYMOUS, "",
            mail::LdapNothingFound},
        {"wrong password", base(), CLDAPController::AUTH_SIMPLE, "wrong", mail::LdapLoginRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The DN is passed in the anonymous rows too, with an empty password. They still expect
        // the search to run, so AUTH_ANONYMOUS must not turn the DN into a login.
        mail::LdapController ldap(
            "localhost", s_servers->tls.port(), LdapTestServer::dnOf("Anna Berg"), c.password, c.mode);
        // "the people unit" gives the_people_unit.txt: a file of its own for each row, so the
        // existence check cannot be met by an earlier row's export.
        const QString exportFile = dir.file(QString("%1.txt").arg(c.name).replace(' ', '_'));
        EXPECT_EQ(ldap.ScanAddresses(exportFile, c.base, false), c.expected);
        EXPECT_EQ(QFileInfo::exists(exportFile), c.expected == mail::Success);
    }

    // A unit that holds only entries without an address finds nothing.
    LdapTestServer empty(dir.file("empty"));
    // The shared entries hold usable addresses, so this needs a server of its own. It takes the
    // shared certificates, which SetUp has already made trusted.
    ASSERT_TRUE(empty.start(LdapTestServer::person("Emil Nomail", "Emil", "Nomail", {}), &s_servers->certs));
    mail::LdapController ldap("localhost", empty.port(), "", "", CLDAPController::AUTH_ANONYMOUS);
    EXPECT_EQ(ldap.ScanAddresses(dir.file("none.txt"), base(), false), mail::LdapNothingFound);
    EXPECT_TRUE(ldap.Contacts().isEmpty());
}

TEST(LdapValues, DirectoryValuesAndAttributeNames)
{
    // The line break and tab between the words shrink to one blank, and the DEL and the outer
    // blanks go.
    EXPECT_EQ(mail::directoryValue(QStringLiteral("  Anna\r\n\tBerg\x7f ")), QStringLiteral("Anna Berg"));
    // U+2028 is a line separator above the ASCII range, so a check for characters below 0x20 alone
    // would let it through.
    EXPECT_EQ(mail::directoryValue(QString(QChar(0x2028)) + "x"), QStringLiteral("x"));
    for (const char* good : {"mail", "givenName", "telephoneNumber", "cn;lang-de", "0.9.2342.19200300.100.1.3"})
        EXPECT_TRUE(mail::isAttributeName(QString::fromLatin1(good))) << good;
    // Parentheses and the star have a meaning in an LDAP search filter, so a name holding them
    // could change the filter it is put into. "1.2.x" begins as a dotted number and must then stay
    // one.
    for (const char* bad : {"", "mail)(uid=*", "ma il", "mail*", "1.2.x"})
        EXPECT_FALSE(mail::isAttributeName(QString::fromLatin1(bad))) << bad;
}
