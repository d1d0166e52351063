/*
 * Answers questions to the user with dialogs: messages go on to the message box implementation,
 * passwords to the password dialog. An IAskUser installed in the service root goes before these
 * dialogs, which Ask falls back on.
 */
#include "base/AskUser.h"
#include "dictfile/CryptUi.h"
#include "dictfile/dialogs/CDssPassword.h"
#include "platform/ServiceRoot.h"

namespace DssCryptUi {

namespace {
class DialogAsk final : public IAskUser
{
public:
    int Message(long style, unsigned stringId, const QString& insert) override
    {
        return AskUser::MessageBoxOnly().Message(style, stringId, insert);
    }
    int Detailed(long style, unsigned stringId, const QString& insert, const QString& details) override
    {
        return AskUser::MessageBoxOnly().Detailed(style, stringId, insert, details);
    }
    int Text(long style, const QString& text) override { return MessageBox(unsigned(style), text, 5); }
    int Password(QString& password, const QString& file, bool newPassword, ICryptUserData* user) override
    {
        return CDssPassword::GetCryptPassword(password, file, user, newPassword, false);
    }
};
} // namespace

IAskUser& Dialogs()
{
    // One object for the whole process, built at the first call; callers get a reference and do
    // not own it.
    static DialogAsk ask;
    return ask;
}

IAskUser& Ask()
{
    if (IAskUser* ask = platform::ServiceRoot::get<IAskUser>()) return *ask;
    return Dialogs();
}

} // namespace DssCryptUi
