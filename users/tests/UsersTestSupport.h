#pragma once
// Shared pieces of the users tests: the machine defaults in the test's private machine store, a user
// definition file on disk, and a user list whose protected operations the tests call.
#include "users/CGUser.h"

#include "testsupport/TestSupport.h"

#include <QByteArray>
#include <QString>

namespace userstest {

// Loads the project's default machine settings into the test's machine store (once).
void ensureMachineDefaults();

// Points the machine store at an empty file while it lives (the password store's keys missing).
class NoMachineKeys
{
public:
    NoMachineKeys();
    ~NoMachineKeys();

private:
    testsupport::TempDir m_dir;
    QByteArray m_old;
};

class Users : public CGUser
{
public:
    using CGUser::CanLogin;
    using CGUser::CommitLoggedIn;
    using CGUser::GetLoginString;
    using CGUser::IsDummyAvailable;
    using CGUser::Login;
    using CGUser::LoginCompact;
    using CGUser::Logoff;
    using CGUser::NeedReloadIni;
    using CGUser::Reload;
    using CGUser::RenameUser;
    void MakeInbox(CGUserData* u);
};

// Answers the login dialogs as a test says.
class ScriptedDialogs : public ILoginDialogs
{
public:
    Result next;
    int calls = 0;
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    Result RunPassword(CGUser&, const QString&) override;
    Result RunLoginCompact(CGUser&, const QString&, bool) override;
};

// A section of the user definition file with a work box, so the user may log in.
QByteArray userSection(const QString& name, const QByteArray& extra = {});

} // namespace userstest
