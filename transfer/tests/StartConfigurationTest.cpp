// Which configuration a start takes and keeps, in the test process on private registries and folders: the
// option's file becomes the user's, a network file that cannot be read yet stays the user's, a default is
// written only for a user without one; and on a network the inbox of working alone gives way.
#include "base/AppProfile.h"
#include "platform/RegistryStore.h"
#include "testsupport/TestSupport.h"
#include "transfer/CVessikonApp.h"
#include "transfer/CVessikonData.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("Software\\Halvorn Systems GmbH\\Vessikon\\Settings");

class StartConfigurationTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    QString appName, company;

    void SetUp() override
    {
        QDir().mkpath(dir.file("home"));
        env.set("HOME", dir.file("home").toUtf8());
        env.set("XDG_CONFIG_HOME", dir.file("home/.config").toUtf8());
        env.set("XDG_DATA_HOME", dir.file("home/.local/share").toUtf8());
        env.set("XDG_DOCUMENTS_DIR", dir.file("home/Documents").toUtf8());
        env.set("ZURUZI_REGISTRY_USER", dir.file("user.reg").toUtf8());
        env.set("ZURUZI_REGISTRY_MACHINE", dir.file("machine.reg").toUtf8());
        appName = AppProfile::AppName();
        company = AppProfile::RegistryKey();
        AppProfile::SetAppName("Vessikon");
        AppProfile::SetRegistryKey("Halvorn Systems GmbH");
    }
    void TearDown() override
    {
        AppProfile::SetAppName(appName);
        AppProfile::SetRegistryKey(company);
    }
    static std::shared_ptr<platform::RegistryStore> user()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
    }
    static QString registered()
    {
        const auto value = user()->value(kKey, "Configuration");
        return value ? value->toString() : QString();
    }
};

} // namespace

TEST_F(StartConfigurationTest, TheConfigurationJoinedIsKeptAndADefaultIsWrittenOnlyForAUserWithoutOne)
{
    QDir().mkpath(dir.file("share"));
    const QString network = dir.file("share/NetConfig.ini");
    ASSERT_TRUE(testsupport::writeFile(network, "[Settings]\r\nNet=1\r\n"));
    const QString unmounted = dir.file("office/NetConfig.ini"); // a share not mounted yet at login
    const QString own = CVessikonApp::ConfigFolder() + "/Config.ini";
    struct Case
    {
        const char* name;
        QString before; // the user's "Configuration"
        QString option; // -c
        QString chosen;
        bool fresh;
        QString after;
    };
    const Case cases[] = {
        {"the option's file becomes the user's", own, network, network, false, network},
        {"an option naming nothing is not kept", QString(), dir.file("none.ini"), dir.file("none.ini"), false, {}},
        {"the user's network", network, {}, network, false, network},
        {"the user's network, not reachable yet", unmounted, {}, unmounted, false, unmounted},
        {"the program's own file, gone, is written anew", own, {}, own, true, own},
        {"none: a first start", QString(), {}, own, true, own},
        // Leaving the network: the program's own file named, though it is gone.
        {"the option naming the program's own file, gone", network, own, own, true, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user()->deleteKey("Software\\Halvorn Systems GmbH");
        QFile::remove(own);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(user()->setValue(kKey, "Configuration", platform::RegistryValue::fromString(c.before)));
        }
        bool fresh = !c.fresh;
        EXPECT_EQ(CVessikonApp::ChooseConfiguration(c.option, fresh).toStdString(), c.chosen.toStdString());
        EXPECT_EQ(fresh, c.fresh);
        EXPECT_EQ(registered().toStdString(), c.after.toStdString());
        EXPECT_EQ(QFileInfo::exists(own), c.fresh);
    }
}

TEST_F(StartConfigurationTest, OnANetworkTheInboxOfWorkingAloneGivesWayToTheAuthorsInbox)
{
    const QString alone = CVessikonApp::AloneInbox();
    ASSERT_TRUE(alone.startsWith(dir.file("home/Documents/")));
    struct Case
    {
        const char* name;
        QString path;
        int defDest;
        QString pathAfter;
        int defDestAfter;
    };
    const Case cases[] = {
        {"the inbox of working alone", alone, 1, {}, 0},
        {"the same, spelled with a trailing separator", alone + "/", 1, {}, 0},
        {"a folder the user chose", dir.file("mine"), 1, dir.file("mine"), 1},
        {"the typist's inbox the user chose", {}, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVessikonData data;
        data.Reset();
        data.SetDefaultDest(0, c.defDest);
        if (!c.path.isEmpty()) data.SetDestPath(0, c.path);
        EXPECT_EQ(CVessikonApp::FollowNetworkDestination(data), c.pathAfter != c.path && !c.path.isEmpty());
        EXPECT_EQ(data.GetDestPath(0).toStdString(), c.pathAfter.toStdString());
        EXPECT_EQ(data.GetDefDest(0), c.defDestAfter);
    }
}

// Joining a network makes the author's inbox on the shared folder: never through a link another user of the
// office put in the place of the author's folder, to a folder of hers.
TEST_F(StartConfigurationTest, JoiningMakesNoInboxThroughAnotherUsersLink)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root gives a link to another user of the office";
    const QString share = dir.file("share"), trap = dir.file("trap"), config = share + "/NetConfig.ini";
    ASSERT_TRUE(QDir().mkpath(share) && QDir().mkpath(trap));
    ASSERT_TRUE(testsupport::writeFile(share + "/Users.ini", "[anna]\r\nNAME=anna\r\nIDENT=anna\r\n"));
    ASSERT_TRUE(testsupport::writeFile(config,
        "[Settings]\r\nGlobalUserDir=" + QFile::encodeName(share) + "\r\nUserIniFile=" + QFile::encodeName(share)
            + "/Users.ini\r\n"));
    ASSERT_EQ(::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 02770), 0);
    ASSERT_TRUE(QFile::link(trap, share + "/nina"));
    ASSERT_TRUE(
        testsupport::giveTo(trap, testsupport::kAlice) && testsupport::giveTo(share + "/nina", testsupport::kAlice));
    CVessikonApp::JoinConfiguration(config, "nina");
    EXPECT_TRUE(QDir(trap).isEmpty());
    // Where nobody stands in the way, the author's inbox is made and the author listed.
    CVessikonApp::JoinConfiguration(config, "olaf");
    EXPECT_TRUE(QFileInfo(share + "/olaf/Inbox").isDir());
    EXPECT_TRUE(testsupport::readFile(share + "/Users.ini").contains("[olaf]"));
}
