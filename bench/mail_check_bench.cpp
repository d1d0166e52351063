// The mail server dialog's connection test (POP3, SMTP and the directory at once) against each server's
// test alone, in one run, with three loopback servers that each wait 300 ms before they answer: the POP3
// and SMTP stand-ins delay their greeting, slapd sits behind a delaying proxy. All three behind TLS with
// logins. Counters: the dialog's test, the slowest single test, the three singles one after another, and
// the ratio of the first to the second (the goal is at most 1.3).
#include "base/UtilsStrings.h"
#include "mail/CDlgPop3AndMore.h"
#include "mail/MailModules.h"
#include "mail/MailResults.h"
#include "mail/MailServices.h"
#include "mail/ServerAddress.h"
#include "platform/GuiBridge.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "testsupport/LdapServer.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kDelayMs = 300;
const QString kUser = QStringLiteral("anna");
const QString kPassword = QStringLiteral("Bench-pw-1");

class Container : public CUserContainer
{
public:
    bool IsConfigReadOnly() const override { return false; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
    using CGUser::Login;
};

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Servers
{
    QTemporaryDir dir;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<testsupport::MailCertificates> certs;
    std::unique_ptr<testsupport::Pop3TestServer> pop3;
    std::unique_ptr<testsupport::SmtpTestServer> smtp;
    std::unique_ptr<testsupport::LdapTestServer> ldap;
    testsupport::DelayProxy ldapProxy;
    std::unique_ptr<platform::ResourceModule> module;
    platform::ServiceRoot services;
    platform::RecordingSink sink;
    Container container;
    bool ok = false;
    std::string failed; // what did not start

    Servers()
    {
        // Settings of this run only; widgets on the offscreen platform.
        qputenv("ZURUZI_REGISTRY_MACHINE", (dir.path() + "/machine.reg").toLocal8Bit());
        qputenv("ZURUZI_REGISTRY_USER", (dir.path() + "/user.reg").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "mail_check_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);

        certs = std::make_unique<testsupport::MailCertificates>(dir.path());
        pop3 = std::make_unique<testsupport::Pop3TestServer>(dir.path() + "/pop3");
        smtp = std::make_unique<testsupport::SmtpTestServer>(dir.path() + "/smtp");
        smtp->greetingDelayMs = kDelayMs;
        ldap = std::make_unique<testsupport::LdapTestServer>(dir.path() + "/ldap");
        const QString dn = testsupport::LdapTestServer::dnOf("Anna Berg");
        if (!certs->ok) {
            failed = "certificates";
            return;
        }
        if (!pop3->start("stls", certs->cert, certs->key, kUser, kPassword, {}, true,
                {"--greeting-delay", QString::number(kDelayMs)})) {
            failed = "POP3 server";
            return;
        }
        if (!smtp->start("starttls", certs->cert, certs->key, kUser, kPassword)) {
            failed = "SMTP server";
            return;
        }
        if (!ldap->start(
                testsupport::LdapTestServer::person("Anna Berg", "Anna", "Berg", {"anna@office.example"}, kPassword),
                certs.get())) {
            failed = "slapd: " + ldap->log().toStdString();
            return;
        }
        if (!ldapProxy.start(ldap->port(), kDelayMs)) {
            failed = "the delaying proxy";
            return;
        }

        failed = "the language module";
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        if (!module) return;
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        mail::installDefaults(services);
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        if (!store->setValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kCaFileValue),
                platform::RegistryValue::fromString(certs->caFile)))
            return;
        failed = "the user file";
        if (!store->setValue(QString::fromLatin1(CGData::kPasswordKeyPath), QString::fromLatin1(CGData::kStoreKeyValue),
                platform::RegistryValue::fromString("bench-store-key")))
            return;
        const QString ini = dir.path() + "/Users.ini";
        if (!testsupport::writeFile(
                ini, "[anna]\r\nNAME=Anna Berg\r\nIDENT=AA\r\nDESKTOP=" + QFile::encodeName(dir.path()) + "/work\r\n")
            || !container.CGUser::Init(ini, false, QString(), false)
            || container.Login(kUser, false) != CGUser::LOGIN_OK)
            return;
        users::RegisterUserContainer(&container);
        failed.clear();
        CGUserData& u = container.GetUserData(QString());
        u.m_Pop3EmailAddress = QStringLiteral("anna@office.example");
        u.m_Pop3Name = QStringLiteral("Anna Berg");
        u.m_Pop3User = kUser;
        u.m_Pop3Password = kPassword;
        u.m_Pop3Server = u.m_SmtpServer = u.m_LdapServer = QStringLiteral("localhost");
        u.m_Pop3Port = pop3->port();
        u.m_SmtpPort = smtp->port();
        u.m_SmtpIdentify = 1; // the POP3 login
        u.m_LdapPort = ldapProxy.port();
        u.m_LdapIdentify = 0;
        u.m_LdapUser = dn;
        u.m_LdapPassword = kPassword;
        ok = true;
    }
    ~Servers()
    {
        users::RegisterUserContainer(nullptr);
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }

    // The three tests alone, as the dialog would run them; seconds each, negative when one failed.
    double pop3Alone() const
    {
        const double t0 = seconds();
        auto c = IMailModules::Get()->CreatePop3Controller("localhost", pop3->port(), kUser, kPassword);
        return c->TestServer() == mail::Success ? seconds() - t0 : -1.0;
    }
    double smtpAlone() const
    {
        const double t0 = seconds();
        auto c = IMailModules::Get()->CreateSmtpController(
            "localhost", smtp->port(), kUser, kPassword, CSMTPController::AUTH_LOGIN);
        const int r = c->TestServer("Anna Berg", "anna@office.example",
            Utils::LoadStringA(CDlgPop3AndMore::IDS_TEST_SUBJECT), Utils::LoadStringA(CDlgPop3AndMore::IDS_TEST_TEXT));
        return r == mail::Success ? seconds() - t0 : -1.0;
    }
    double ldapAlone() const
    {
        const double t0 = seconds();
        auto c = IMailModules::Get()->CreateLdapController("localhost", ldapProxy.port(),
            testsupport::LdapTestServer::dnOf("Anna Berg"), kPassword, CLDAPController::AUTH_SIMPLE);
        return c->TestServer() == mail::Success ? seconds() - t0 : -1.0;
    }
};

Servers& servers()
{
    static Servers s;
    return s;
}

void BM_ConnectionTestAgainstSingleTests(benchmark::State& state)
{
    Servers& s = servers();
    if (!s.ok) {
        std::string asked;
        for (const platform::Prompt& p : s.sink.prompts()) asked += " / " + p.text.toStdString();
        state.SkipWithError(("did not start: " + s.failed + asked).c_str());
        return;
    }
    CDlgPop3AndMore dialog;
    if (!dialog.Create()) {
        state.SkipWithError("no dialog template");
        return;
    }
    dialog.show();
    auto* check = dialog.findChild<QAbstractButton*>(QString::number(CDlgPop3AndMore::IDC_CHECK_CONNECTION));
    if (!check) {
        state.SkipWithError("no test button");
        return;
    }
    const QString allAnswered = Utils::LoadStringA(CDlgPop3AndMore::IDS_ALL_ANSWERED);
    double together = 0.0, slowest = 0.0, oneAfterAnother = 0.0;
    for (auto _ : state) {
        s.sink.clear();
        const double t0 = seconds();
        check->click();
        together += seconds() - t0;
        if (s.sink.prompts().size() != 1 || !s.sink.last().text.contains(allAnswered)) {
            state.SkipWithError("a server did not answer the dialog's test");
            return;
        }
        const double singles[] = {s.pop3Alone(), s.smtpAlone(), s.ldapAlone()};
        if (*std::min_element(std::begin(singles), std::end(singles)) < 0) {
            state.SkipWithError("a single test failed");
            return;
        }
        slowest += *std::max_element(std::begin(singles), std::end(singles));
        oneAfterAnother += singles[0] + singles[1] + singles[2];
    }
    const double n = double(state.iterations());
    state.counters["together_ms"] = together / n * 1000;
    state.counters["slowest_single_ms"] = slowest / n * 1000;
    state.counters["sequential_ms"] = oneAfterAnother / n * 1000;
    state.counters["ratio"] = together / slowest;
}
BENCHMARK(BM_ConnectionTestAgainstSingleTests)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
