#pragma once
// A collaboration client with the program-specific switches answered plainly, for tests, benchmarks
// and fuzzing of the history on real folders.

#include "history/CCollaborationClient.h"

#include <QString>

class PlainCollaborationClient : public CCollaborationClient
{
public:
    bool IsConfigReadOnly() const override { return false; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QString(); }
    bool IsWorkflowEnabled() const override { return false; }
};

// A plain client logging into the history under a folder, with the users of a user definition file.
class UsersCollaborationClient : public PlainCollaborationClient
{
public:
    UsersCollaborationClient(const QString& folder, const QString& usersIni)
    {
        m_GlobalData.m_Logging = 1;
        m_ServerPath = folder + u'/';
        SetBasePath(folder);
        SetIdent("VESSIK");
        CGUser::Init(usersIni, false, QString(), false);
    }
    using CGUser::Login;
    using CGUser::Logoff;
};
