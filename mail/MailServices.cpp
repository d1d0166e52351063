#include "mail/MailServices.h"

#include "mail/Controllers.h"
#include "mail/LdapController.h"
#include "mail/MailComposer.h"
#include "mail/MailModules.h"
#include "platform/ServiceRoot.h"

namespace mail {
namespace {

class MailModules : public IMailModules
{
public:
    std::unique_ptr<CPostwellContainer> CreatePostwellContainer() override { return nullptr; }
    std::unique_ptr<CSMTPController> CreateSmtpController(
        const QString& server, int port, const QString& user, const QString& password, int mode) override
    {
        return std::make_unique<SmtpController>(server, port, user, password, mode);
    }
    std::unique_ptr<CPOP3Controller> CreatePop3Controller(
        const QString& server, int port, const QString& user, const QString& password) override
    {
        return std::make_unique<Pop3Controller>(server, port, user, password);
    }
    std::unique_ptr<CLDAPController> CreateLdapController(
        const QString& server, int port, const QString& user, const QString& password, int mode) override
    {
        return std::make_unique<LdapController>(server, port, user, password, mode);
    }
};

} // namespace

void installDefaults(platform::ServiceRoot& root)
{
    // GMime and libcurl are set up by the first mail that is written, read or sent (initLibraries), not
    // here: a program that never mails does not load them.
    root.install<IMailModules>(std::make_unique<MailModules>());
    // Filled only by a client that holds a MAPI mail object; the import reports 6208 without one.
    root.optional<CPostwellContainer>();
}

} // namespace mail
