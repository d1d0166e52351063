#pragma once
// An application's user container as the speech engines see it: a user definition file (whose folder
// holds the answer folder), the global record's server folders and one logged-in user.
#include "users/UserContainer.h"

#include <QString>

class SpeechContainer : public CUserContainer
{
public:
    // Reads the users of usersIni and logs in ident (none when empty).
    SpeechContainer(const QString& usersIni, const QString& ident)
    {
        m_UserIniPath = usersIni;
        CGUser::Init(usersIni, false, QString(), false);
        if (!ident.isEmpty()) m_loggedIn = Login(ident, false) == CGUser::LOGIN_OK;
        users::RegisterUserContainer(this);
    }
    ~SpeechContainer() override { users::RegisterUserContainer(nullptr); }
    SpeechContainer(const SpeechContainer&) = delete;
    SpeechContainer& operator=(const SpeechContainer&) = delete;

    bool loggedIn() const { return m_loggedIn; }

    bool IsConfigReadOnly() const override { return true; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QString(); }
    bool IsWorkflowEnabled() const override { return false; }
    bool IsInvalidAccess(const CDssHeader&) const override { return denyAccess; }

    bool denyAccess = false;

private:
    bool m_loggedIn = false;
};
