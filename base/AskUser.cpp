/*
 * Picks who answers a job's question: the interface the caller supplied, else the one in the
 * service root, else a message box built on CGErrBox.
 */
#include "base/AskUser.h"

#include "base/CGErrBox.h"
#include "platform/MessageCodes.h"
#include "platform/ServiceRoot.h"

namespace AskUser {

namespace {
class ErrBoxAsk final : public IAskUser
{
public:
    int Message(long style, unsigned stringId, const QString& insert) override
    {
        if (insert.isEmpty()) return CGErrBox::GetErrBox().ErrBox(style, 0, 0, stringId);
        return CGErrBox::GetErrBox().ErrBox(style, stringId, {insert});
    }
    int Detailed(long style, unsigned stringId, const QString& insert, const QString& details) override
    {
        // Handed over before Message, which returns only the user's answer and takes no details
        // itself.
        if (!details.isEmpty()) CGErrBox::GetErrBox().ErrDetailsDirect(details);
        return Message(style, stringId, insert);
    }
    int Text(long style, const QString& text) override
    {
        // The caller's text goes in as the insert of a bare %1, so it is not itself used as the
        // format.
        return CGErrBox::GetErrBox().ErrBox(style, 0, 0, QStringLiteral("%1"), {text});
    }
    int Password(QString& password, const QString&, bool, ICryptUserData*) override
    {
        // Emptied so that a value the caller passed in does not outlive the refusal.
        password.clear();
        return platform::IDCANCEL;
    }
};
} // namespace

IAskUser& MessageBoxOnly()
{
    static ErrBoxAsk ask;
    return ask;
}

void Set(IAskUser* ask)
{
    platform::ServiceRoot::process().install(ask);
}

IAskUser& Get()
{
    if (IAskUser* ask = platform::ServiceRoot::get<IAskUser>()) return *ask;
    return MessageBoxOnly();
}

IAskUser& Of(IAskUser* supplied)
{
    return supplied ? *supplied : Get();
}

} // namespace AskUser
