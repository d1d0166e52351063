/*
 * Concrete container whose overridden queries mostly read public fields, so a test changes an
 * answer by assigning the field before the next call; the other queries return a fixed false. The
 * using-declarations republish inherited login, logoff, set-up and folder-check methods as public,
 * which lets test bodies call them directly on the object instead of through a further subclass.
 */
#pragma once
// A small application class answering the user container's pure slots, as the tests need them.
#include "users/UserContainer.h"

class TestContainer : public CUserContainer
{
public:
    bool readOnly = true;
    bool fullClient = true;
    unsigned retry = 0;
    bool workflow = true;
    QString commonDir = QStringLiteral("Halvorn");

    bool IsConfigReadOnly() const override { return readOnly; }
    bool IsFullClient() const override { return fullClient; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return commonDir; }
    unsigned InitRetrySeconds() const override { return retry; }
    bool IsWorkflowEnabled() const override { return workflow; }

    using CGUser::Login;
    using CGUser::LoginCompact;
    using CGUser::Logoff;
    using CUserContainer::CheckCompatibleMmcLocalFolders;
    using CUserContainer::CheckUserDirs;
    using CUserContainer::CreateDefaultUser;
    using CUserContainer::Init;
    using CUserContainer::OnUserLogOFF;
};
