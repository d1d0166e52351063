#pragma once
// Two directory servers with the same entries, in a folder of their own: one offering StartTLS and implicit
// TLS under the tests' certificate authority, one without TLS.
#include "mail/ServerAddress.h"
#include "platform/RegistryStore.h"
#include "testsupport/LdapServer.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

namespace mailtest {

struct LdapServers
{
    explicit LdapServers(const QByteArray& entries)
    {
        started = certs.ok && tls.start(entries, &certs) && plain.start(entries, nullptr);
    }
    // Directory connections trust the tests' certificate authority.
    bool trustCertificates() const
    {
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        return store->setValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kCaFileValue),
            platform::RegistryValue::fromString(certs.caFile));
    }

    testsupport::TempDir dir;
    testsupport::MailCertificates certs {dir.path()};
    testsupport::LdapTestServer tls {dir.file("tls")};
    testsupport::LdapTestServer plain {dir.file("plain")};
    bool started = false;
};

} // namespace mailtest
