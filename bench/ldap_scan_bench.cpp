// The address scan of 5,000 directory entries from a loopback slapd (StartTLS, anonymous): the controller's
// whole scan (search, contacts, export file) against a bare ldap_search_ext_s of the same entries over the
// same kind of connection, made anew each round as the scan makes its own.
#include "mail/LdapController.h"
#include "mail/MailResults.h"
#include "mail/ServerAddress.h"
#include "platform/RegistryStore.h"
#include "testsupport/LdapServer.h"
#include "testsupport/MailServers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#define LDAP_DEPRECATED 0
#include <ldap.h>

namespace {

constexpr int kEntries = 5000;

struct Directory
{
    QTemporaryDir dir;
    std::unique_ptr<testsupport::MailCertificates> certs;
    std::unique_ptr<testsupport::LdapTestServer> server;
    bool ok = false;

    Directory()
    {
        // The CA goes into a machine store of this run only.
        qputenv("ZURUZI_REGISTRY_MACHINE", (dir.path() + "/machine.reg").toLocal8Bit());
        certs = std::make_unique<testsupport::MailCertificates>(dir.path());
        QByteArray entries;
        for (int i = 0; i < kEntries; ++i) {
            const QString n = QString::number(i);
            entries += testsupport::LdapTestServer::person(
                "Person " + n, "Given" + n, "Family" + n, {QStringLiteral("person%1@office.example").arg(i)});
        }
        server = std::make_unique<testsupport::LdapTestServer>(dir.path() + "/slapd");
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        ok = certs->ok && server->start(entries, certs.get()) && store
            && store->setValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kCaFileValue),
                platform::RegistryValue::fromString(certs->caFile));
    }
};

Directory& directory()
{
    static Directory d;
    return d;
}

void BM_ScanAddresses(benchmark::State& state)
{
    Directory& d = directory();
    if (!d.ok) {
        state.SkipWithError("no directory server");
        return;
    }
    const QString exportFile = d.dir.path() + "/export/LdapExport.txt";
    qsizetype contacts = 0;
    for (auto _ : state) {
        mail::LdapController ldap("localhost", d.server->port(), {}, {}, CLDAPController::AUTH_ANONYMOUS);
        if (ldap.ScanAddresses(exportFile, QString::fromLatin1(testsupport::LdapTestServer::kBase), false)
            != mail::Success)
            state.SkipWithError("scan failed");
        contacts = ldap.Contacts().size();
    }
    state.counters["contacts"] = double(contacts);
}
BENCHMARK(BM_ScanAddresses)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareSearch(benchmark::State& state)
{
    Directory& d = directory();
    if (!d.ok) {
        state.SkipWithError("no directory server");
        return;
    }
    const QByteArray url = "ldap://localhost:" + QByteArray::number(d.server->port()) + "/";
    const QByteArray ca = d.certs->caFile.toLocal8Bit();
    const char* attrs[]
        = {"givenName", "sn", "cn", "displayName", "company", "department", "telephoneNumber", "uid", "mail", nullptr};
    int entries = 0;
    for (auto _ : state) {
        LDAP* ld = nullptr;
        ldap_initialize(&ld, url.constData());
        const int version = LDAP_VERSION3, demand = LDAP_OPT_X_TLS_DEMAND, isServer = 0;
        ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.constData());
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &isServer);
        LDAPMessage* result = nullptr;
        if (ldap_start_tls_s(ld, nullptr, nullptr) != LDAP_SUCCESS
            || ldap_search_ext_s(ld, testsupport::LdapTestServer::kBase, LDAP_SCOPE_SUBTREE, "(mail=*)",
                   const_cast<char**>(attrs), 0, nullptr, nullptr, nullptr, 10000, &result)
                != LDAP_SUCCESS)
            state.SkipWithError("search failed");
        entries = ldap_count_entries(ld, result);
        ldap_msgfree(result);
        ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_BareSearch)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
