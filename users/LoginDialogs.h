#pragma once
// The two login dialogs as the user list needs them: the password dialog (a login name typed in) and the
// compact login dialog (a user picked from the list). The library's own dialogs (CPassword,
// CLoginCompact) answer while nothing else is installed; they ask through the GUI bridge, so a run
// without a user or an answering sink counts as cancelled.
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
// Not owned; null puts the library's own dialogs back.
void SetLoginDialogs(ILoginDialogs* dialogs);
ILoginDialogs* LoginDialogs();
ILoginDialogs* BuiltinLoginDialogs();
} // namespace users
