#pragma once
// The application object of the device-configuration tests: a QApplication that is a collaboration
// client, with the users and group lists a test gives it.
#include "history/tests/PlainClient.h"

#include <QApplication>
#include <QString>

class DevconfigApp : public QApplication, public PlainCollaborationClient
{
public:
    DevconfigApp(int& argc, char** argv)
        : QApplication(argc, argv)
    { }
    // The user definition file and the group definition file (work types, groups).
    bool loadUsers(const QString& usersIni, const QString& selectIni)
    {
        m_SelectPath = selectIni;
        return CGUser::Init(usersIni, false, QString(), false);
    }
    int ExitInstance() override
    {
        ++exitCalls;
        return PlainCollaborationClient::ExitInstance();
    }
    using CGUser::Login;
    using CGUser::Logoff;
    int exitCalls = 0;
    // A program that never saves the global record.
    bool configReadOnly = false;
    bool IsConfigReadOnly() const override { return configReadOnly; }
};

DevconfigApp& devconfigApp();
