// The POP3 controller's server test against the loopback server, and the factory's wiring.
#include "mail/Controllers.h"
#include "mail/MailResults.h"
#include "mail/MailServices.h"
#include "mail/ServerAddress.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Each row runs TestServer against a fresh loopback server, then compares the result code, the
// error detail and the server's own log. The log shows whether a login was really sent, which the
// result code alone cannot prove.
TEST(Pop3Test, TestServerLogsInOnlyOverAVerifiedEncryptedConnection)
{
    TempDir dir;
    MailCertificates certs(dir.path());
    ASSERT_TRUE(certs.ok);
    const auto module = platform::ResourceModule::open(binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    // The current module is set as a raw pointer while the unique owner stays in this scope, so it
    // must be replaced or cleared before that owner goes.
    platform::ResourceModule::setCurrent(module.get());
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    ASSERT_TRUE(store->setValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kCaFileValue),
        platform::RegistryValue::fromString(certs.caFile)));

    struct Case
    {
        const char* what;
        QString mode;
        bool offerStls;
        QString host;
        QString password;
        int expected;
        // False marks the rows that must fail before any password leaves the client.
        bool loginSeen;
        // A row that leaves this out passes the prefix check with whatever detail it gets.
        QString reason = QString(); // how the detail begins
    };
    const Case cases[] = {
        {"STLS", "stls", true, "localhost", "pw", mail::Success, true},
        {"implicit TLS", "implicit", true, "pop3s://localhost", "pw", mail::Success, true},
        {"plain by the user's choice", "plain", true, "pop3://localhost", "pw", mail::Success, true},
        {"wrong password", "stls", true, "localhost", "bad", 0x8000 | 0x0200, true},
        // POP3's switch is STLS, and no mail was to be sent.
        {"no STLS offered", "stls", false, "localhost", "pw", mail::Pop3NoTls, false,
            "The server does not offer an encrypted connection (STLS), so the login was not sent to it and no mail "
            "was fetched."},
        {"wrong host name", "stls", true, "127.0.0.1", "pw", mail::Pop3Certificate, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pop3TestServer server(dir.file(QString::number(++n)));
        // The server accepts "pw" in every row, so the "bad" row gets through encryption and fails
        // only at the login.
        ASSERT_TRUE(server.start(c.mode, certs.cert, certs.key, "diktat", "pw", {}, c.offerStls));
        mail::Pop3Controller pop3(c.host, server.port(), "diktat", c.password);
        EXPECT_EQ(pop3.TestServer(), c.expected) << pop3.LastErrorDetail().toStdString();
        // The log is matched by whole entries, so "PASS" does not find "PASS tls" and both forms
        // have to be asked for.
        EXPECT_EQ(server.log().contains("PASS") || server.log().contains("PASS tls"), c.loginSeen);
        EXPECT_FALSE(pop3.LastErrorDetail().contains(c.password));
        EXPECT_TRUE(pop3.LastErrorDetail().startsWith(c.reason)) << pop3.LastErrorDetail().toStdString();
        server.stop();
        // A login is only ever seen encrypted, unless the user wrote pop3://.
        for (const QString& line : server.log()) {
            if (line.startsWith("USER") && !c.host.startsWith("pop3://")) {
                EXPECT_TRUE(line.endsWith(" tls")) << line.toStdString();
            }
        }
    }
    mail::Pop3Controller nobody("localhost", unusedPort(), "diktat", "pw");
    EXPECT_EQ(nobody.TestServer(), mail::Pop3ConnectFailed);

    // A German user reads the refused login in German, with the server's own line beside it and nothing of the
    // transport's English.
    const auto german = platform::ResourceModule::open(binaryDir() + "/Resource_DE.rcc");
    ASSERT_TRUE(german);
    platform::ResourceModule::setCurrent(german.get());
    Pop3TestServer server(dir.file("german"));
    ASSERT_TRUE(server.start("stls", certs.cert, certs.key, "diktat", "pw"));
    mail::Pop3Controller refused("localhost", server.port(), "diktat", "bad");
    // These are the inputs of the wrong password row, so the constant has to equal that row's
    // 0x8000 | 0x0200, which is 0x8200.
    EXPECT_EQ(refused.TestServer(), mail::Pop3LoginRefused);
    EXPECT_EQ(refused.LastErrorDetail(), german->string(14562) + "\n-ERR [AUTH] invalid login");
    // Cleared while both modules are still alive, so no later test finds a pointer to a destroyed
    // one.
    platform::ResourceModule::setCurrent(nullptr);
}

TEST(MailModulesTest, InstallDefaultsPutsTheRealFactoryInTheSlot)
{
    platform::ServiceGuard<IMailModules> keep(nullptr);
    platform::ServiceRoot root;
    mail::installDefaults(root);
    IMailModules* modules = IMailModules::Get();
    ASSERT_NE(modules, nullptr);
    // There is no MAPI client here.
    EXPECT_EQ(modules->CreatePostwellContainer(), nullptr);
    EXPECT_EQ(CPostwellUtils::MailClientSupportsAddressBook(-1, ""), 0);
    // The cast yields null for a missing controller as well as for another type, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<mail::SmtpController*>(modules->CreateSmtpController("localhost", 25, "u", "p", 2).get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<mail::Pop3Controller*>(modules->CreatePop3Controller("localhost", 110, "u", "p").get()), nullptr);
}
