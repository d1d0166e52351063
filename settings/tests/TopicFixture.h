/*
 * Puts a test user on disk and in memory, then lets a test change switches and records before it
 * opens a settings window. Container supplies the answers that the topics ask of their user
 * container. A derived SetUp calls TopicFixture::SetUp first, because that logs the user in and
 * sets the base limits which later assignments build on.
 */
#pragma once
// A logged-in user on a real user definition file, the real language module, a prompt sink, and the
// settings topics opened in their hosts and driven the way a user drives them.
#include "controls/tests/OpenedTopic.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "settings/SettingsServices.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"
#include "users/tests/LoggedInFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace settingstest {

class Container : public CUserContainer
{
public:
    // The two answers that tests vary; set them before opening a topic.
    bool readOnly = false;
    bool collaboration = true;

    bool IsConfigReadOnly() const override { return readOnly; }
    bool IsFullClient() const override { return collaboration; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
    using CGUser::Login;
    using CGUser::Logoff;
    void SetServerPath(const QString& path) { m_ServerPath = path; }
    void SetSelectPath(const QString& path) { m_SelectPath = path; }
};

using namespace topictest;

class TopicFixture : public userstest::LoggedInFixture<Container>
{
protected:
    void SetUp() override
    {
        OpenLanguage();
        settings::installDefaults(platform::ServiceRoot::process());
        LogIn("INBOX_BEEP=1\r\nINBOX_GO=1\r\nINBOX_SHOW_DLG=0\r\nINBOX_INTERVAL_SECONDS=0\r\n"
              "DSSINFO_MONITORING=1\r\nDOC_RELEASE_MONITORING=0\r\nINBOX_MONITORING_SECONDS=60\r\n"
              "SupervisedInboxes=2\r\nAdditionalInbox1="
            + inboxOne.toUtf8() + "\r\nSupervisionInbox1=1\r\nAdditionalInbox2=" + inboxTwo.toUtf8()
            + "\r\nSupervisionInbox2=1\r\n");
        // Set in memory, not through the file. 7 and 2 satisfy the day-limit rule even when a test
        // switches both checks on.
        CGGlobalData& global = container.GetGlobalData();
        global.m_CheckNoPrio = 1;
        global.m_CheckWithPrio = 0;
        global.m_NoPrioDays = 7;
        global.m_WithPrioDays = 2;
    }
    // The logged-in user as the file has it.
    void resetUser()
    {
        CGUserData& user = container.GetUserData(QString());
        user.m_InboxBeep = 1;
        user.m_InboxShowDlg = 0;
        user.m_InboxIntervalSeconds = 0;
        user.m_DssInfoMonitoring = 1;
        user.m_InboxMonitoringSeconds = 60;
        for (auto& box : user.m_SupervisedBoxes) box.SetActive(true);
        // m_WithPrioDays is not reset and keeps what the last commit wrote.
        container.GetGlobalData().m_CheckWithPrio = 0;
    }

    QString inboxOne = dir.file(QStringLiteral("inbox1"));
    QString inboxTwo = dir.file(QStringLiteral("inbox2"));
    platform::RecordingSink sink;
    // Declared after the sink it points to, so it is destroyed first.
    platform::SinkGuard sinkGuard {&sink};
};

} // namespace settingstest
