#pragma once
// The two login dialogs as the user list needs them: the password dialog (a login name typed in) and the
// compact login dialog (a user picked from the list). The login-dialog component installs its
// implementation; without one every dialog counts as cancelled.
#include <QString>

class CGUser;
class CGUserData;

class ILoginDialogs
{
public:
    struct Result
    {
        bool ok = false; // closed with OK
        bool confirmed = false; // an entry was confirmed
        QString name; // the login name entered (password dialog)
        CGUserData* selected = nullptr; // the record picked (compact dialog)
    };
    virtual ~ILoginDialogs() = default;
    virtual Result RunPassword(CGUser& users, const QString& name) = 0;
    virtual Result RunLoginCompact(CGUser& users, const QString& name, bool dummy) = 0;
};

namespace users {
// Not owned; null removes it.
void SetLoginDialogs(ILoginDialogs* dialogs);
ILoginDialogs* LoginDialogs();
} // namespace users
