// The network configuration file: reading, the administrator's writes, the backup, and what the programs
// read back.
#include "NetwizardFixture.h"

#include "netwizard/DictNetConfiguration.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace netwizard;

namespace {

QString iniKeyOf(const QString& path, const char* key)
{
    return platform::IniFile(path).value("SETTINGS", key).value_or("<none>");
}

} // namespace

// Gives each test two existing folders and two existing definition files, which are what a valid
// configuration points to.
class ConfigurationTest : public NetwizardTest
{
protected:
    void SetUp() override
    {
        NetwizardTest::SetUp();
        server = folder("server");
        local = folder("local");
        users = file("defs/Users.ini", "[User]\r\n");
        select = file("defs/Select.ini", "[WORK_TYPE]\r\n");
        // Only the path is set here. The tests write the file themselves or have the model create
        // it.
        config = dir->file("NetConfig.ini");
    }
    QString server, local, users, select, config;
};

// Each row is written as a settings section and read through both classes, the plain one and the
// administrator's. They are expected to differ only in the manager value when 4deror is off.
TEST_F(ConfigurationTest, ReadingTheFile)
{
    struct Case
    {
        QByteArray settings;
        // -1 stands for a value that is not set. In the rows below a missing key and the negative
        // number -7 both read as -1, 2 reads as 1, and the text "abc" reads as 0.
        int net, fourDeror, manager, adminManager, edu;
        bool folders, definitionFiles;
    };
    // The settings that make folders and definition files valid. LocalUserDir is left out on
    // purpose: a missing personal folder does no harm to the validity.
    const QByteArray valid = "GlobalUserDir=" + server.toUtf8() + "\nUserIniFile=" + users.toUtf8()
        + "\nSelectIniFile=" + select.toUtf8() + "\n";
    const Case cases[] = {
        {"Net=2\n" + valid, 1, -1, -1, -1, -1, true, true},
        {"Net=-7\nEdu=0\n" + valid, -1, -1, -1, -1, 0, true, true},
        {"4deror=0\n4derorManager=1\n" + valid, -1, 0, -1, 1, -1, true, true},
        {"4deror=1\n4derorManager=5\n" + valid, -1, 1, 1, 1, -1, true, true},
        {"Net=abc\n", 0, -1, -1, -1, -1, false, false},
        // Folders: an empty shared folder is invalid, an empty personal one is not.
        {"GlobalUserDir=\nLocalUserDir=\n", -1, -1, -1, -1, -1, false, false},
        {"GlobalUserDir=<AppData>\nLocalUserDir=<LocalAppData>\n", -1, -1, -1, -1, -1, true, false},
        {"GlobalUserDir=<AppData>/missing\n", -1, -1, -1, -1, -1, false, false},
        {"GlobalUserDir=<Nowhere>\n", -1, -1, -1, -1, -1, false, false},
        {"GlobalUserDir=" + server.toUtf8() + "\nLocalUserDir=" + dir->file("missing").toUtf8() + "\n", -1, -1, -1, -1,
            -1, false, false},
        // One definition file valid is not enough.
        {"GlobalUserDir=" + server.toUtf8() + "\nUserIniFile=" + users.toUtf8() + "\n", -1, -1, -1, -1, -1, true,
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        // The Net=1 in another section must not be picked up: rows without a Net of their own
        // expect -1, not 1. The section is spelled "Settings" here and "SETTINGS" in other tests,
        // so its case must not matter.
        ASSERT_TRUE(testsupport::writeFile(config, "[Other]\nNet=1\n[Settings]\n" + c.settings));
        const CDictNetConfiguration plain(config, true);
        const CAdminDictNetConfiguration admin(config, true, true);
        EXPECT_EQ(plain.GetNet(), c.net);
        EXPECT_EQ(plain.Get4deror(), c.fourDeror);
        // With 4deror=0 and 4derorManager=1 the plain class gives -1, while the administrator
        // still sees the stored 1. With 4deror=1 both give 1, even for a stored 5.
        EXPECT_EQ(plain.Get4derorManager(), c.manager);
        EXPECT_EQ(admin.Get4derorManager(), c.adminManager);
        EXPECT_EQ(plain.GetEdu(), c.edu);
        EXPECT_EQ(plain.AreFoldersValid(), c.folders);
        EXPECT_EQ(plain.AreDefinitionFilesValid(), c.definitionFiles);
        // An invalid pair of folders empties the getter as well. In the row with a good shared
        // folder and a missing personal one, the shared folder is therefore not returned either.
        EXPECT_EQ(plain.GetGlobalUserDir(false).isEmpty(), !c.folders);
        // The user file is returned only when the folders are valid and both definition files are;
        // a valid user file alone gives an empty path.
        EXPECT_EQ(plain.GetUserIniFile().isEmpty(), !(c.folders && c.definitionFiles));
    }

    ASSERT_TRUE(testsupport::writeFile(config, "[SETTINGS]\nGlobalUserDir=<AppData>/sub\nLocalUserDir=\n"));
    folder("config/sub");
    const CDictNetConfiguration expanding(config, true);
    // With false the getter returns the text as stored, with true the placeholder is replaced,
    // here by the test's own "config" folder.
    EXPECT_EQ(expanding.GetGlobalUserDir(false), "<AppData>/sub");
    EXPECT_EQ(expanding.GetGlobalUserDir(true), dir->file("config/sub"));
    EXPECT_EQ(expanding.GetLocalUserDir(true), "");

    // A file that does not exist reads like one without settings: numbers not set, nothing valid.
    const CDictNetConfiguration missing(dir->file("none.ini"), true);
    EXPECT_EQ(missing.GetNet(), -1);
    EXPECT_FALSE(missing.AreFoldersValid());
    EXPECT_FALSE(missing.AreDefinitionFilesValid());
}

TEST_F(ConfigurationTest, PathsOfTwoHundredAndSixtyCharacters)
{
    // The name's length is what remains after the folder's path and one slash. With a path of 20
    // characters it is 259 - 20 - 1 = 238, and 20 + 1 + 238 gives 259 again.
    const QString at259 = folder(QString(259 - dir->path().size() - 1, u'a'));
    const QString at260 = folder(QString(260 - dir->path().size() - 1, u'b'));
    // Confirms the lengths first, as the expectations below depend on a difference of one
    // character.
    ASSERT_EQ(at259.size(), 259);
    ASSERT_EQ(at260.size(), 260);

    CAdminDictNetConfiguration c(config, false, true);
    // An empty personal folder is valid, so from here on the shared folder alone decides.
    c.SetLocalUserDir("");
    c.SetGlobalUserDir(at259);
    EXPECT_EQ(c.GetGlobalUserDir(false), at259);
    EXPECT_TRUE(c.AreFoldersValid());
    // The folder exists, so only its length can be the reason for refusing it. The field becomes
    // empty and does not keep the 259 characters set before.
    c.SetGlobalUserDir(at260);
    EXPECT_EQ(c.GetGlobalUserDir(false), "");
    EXPECT_FALSE(c.AreFoldersValid());

    // Read from a file, a value too long for the field is not cut into another folder's name.
    ASSERT_TRUE(testsupport::writeFile(config, "[SETTINGS]\nGlobalUserDir=" + at260.toUtf8() + "\n"));
    const CAdminDictNetConfiguration read(config, true, true);
    EXPECT_EQ(read.GetGlobalUserDir(false), "");
    EXPECT_FALSE(read.AreFoldersValid());

    // A placeholder whose expansion would not fit a field fails.
    const QString tail = "/" + QString(250, u'c');
    c.SetGlobalUserDir("<AppData>" + tail);
    EXPECT_EQ(c.GetGlobalUserDir(true), "");
    EXPECT_FALSE(c.Write(true));
}

// Each row sets a few values on a new model, writes over the same old file, and then compares the
// result, the listed keys, the untouched parts and the backup.
TEST_F(ConfigurationTest, WritingTheKeys)
{
    struct Case
    {
        const char* name;
        std::function<void(CAdminDictNetConfiguration&)> set;
        bool result;
        // Only the keys named here are compared; a row need not list the others.
        std::map<std::string, QString> keys; // "<none>": removed
    };
    // The old file has a value for most keys, so that a key removed and a key left alone can be
    // told apart. The comment on top and the section at the end belong to others and have to
    // survive each write.
    const QByteArray before
        = "; the network's settings\r\n[SETTINGS]\r\nNet=1\r\n4deror=1\r\n4derorManager=1\r\nEdu=1\r\n"
          "UserIniFile=/old/Users.ini\r\nSelectIniFile=/old/Select.ini\r\n[VESSIKON]\r\nNDIRS=4\r\n";
    // A write without a valid shared folder is refused, so rows that test other keys call this
    // first.
    const auto validFolders = [&](CAdminDictNetConfiguration& c) {
        c.SetGlobalUserDir(server);
        c.SetLocalUserDir(local);
    };
    const std::vector<Case> cases = {
        {"unset numbers are removed",
            [&](auto& c) {
                validFolders(c);
                // Negative numbers mean "not set" and remove the key, whichever negative number it
                // is. Edu=0 is a real value and is written as "0".
                c.SetNet(-1);
                c.Set4deror(-3);
                c.SetEdu(0);
            },
            true, {{"Net", "<none>"}, {"4deror", "<none>"}, {"4derorManager", "<none>"}, {"Edu", "0"}}},
        {"4deror off takes the manager away",
            [&](auto& c) {
                validFolders(c);
                // Net is written as 1 for 7: the number is reduced to on or off.
                c.SetNet(7);
                c.Set4deror(0);
                // Set after 4deror was turned off, and still not written. The old file's
                // 4derorManager=1 has to go too.
                c.Set4derorManager(1);
            },
            true, {{"Net", "1"}, {"4deror", "0"}, {"4derorManager", "<none>"}, {"GlobalUserDir", server}}},
        {"a folder below a special folder that is not here yet",
            [&](auto& c) {
                // A missing folder below a known placeholder is accepted, whereas the row with a
                // plain missing path is refused.
                c.SetGlobalUserDir("<AppData>/not/yet");
                c.SetLocalUserDir("<LocalAppData>/later");
            },
            true, {{"GlobalUserDir", "<AppData>/not/yet"}, {"LocalUserDir", "<LocalAppData>/later"}}},
        {"an unknown placeholder", [&](auto& c) { c.SetGlobalUserDir("<Nowhere>/x"); }, false, {}},
        {"a folder that does not exist", [&](auto& c) { c.SetGlobalUserDir(dir->file("missing")); }, false, {}},
        {"no shared folder", [&](auto& c) { c.SetLocalUserDir(local); }, false, {}},
        {"both definition files empty",
            [&](auto& c) {
                validFolders(c);
                c.SetUserIniFile("");
                c.SetSelectIniFile("");
            },
            true, {{"UserIniFile", ""}, {"SelectIniFile", ""}}},
        {"one definition file valid",
            [&](auto& c) {
                validFolders(c);
                c.SetUserIniFile(users);
                // The definition files are written as a pair. With one of them missing, both old
                // lines stay, yet the write as a whole succeeds.
                c.SetSelectIniFile(dir->file("missing.ini"));
            },
            true, {{"UserIniFile", "/old/Users.ini"}, {"SelectIniFile", "/old/Select.ini"}}},
        {"both definition files valid",
            [&](auto& c) {
                validFolders(c);
                c.SetUserIniFile(users);
                c.SetSelectIniFile(select);
            },
            true, {{"UserIniFile", users}, {"SelectIniFile", select}, {"LocalUserDir", local}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::writeFile(config, before));
        // A backup left by the row before would otherwise pass for this row's.
        QFile::remove(config + ".bak");
        CAdminDictNetConfiguration model(config, false, true);
        c.set(model);
        EXPECT_EQ(model.Write(false), c.result);
        const QByteArray after = testsupport::readFile(config);
        // A refused write must leave no trace: the same bytes in the file and no backup beside it.
        if (!c.result) {
            EXPECT_EQ(after, before); // nothing written
            EXPECT_FALSE(QFileInfo::exists(config + ".bak"));
            continue;
        }
        for (const auto& [key, value] : c.keys) EXPECT_EQ(iniKeyOf(config, key.c_str()), value) << key;
        EXPECT_TRUE(after.startsWith("; the network's settings\r\n"));
        EXPECT_TRUE(after.endsWith("[VESSIKON]\r\nNDIRS=4\r\n"));
        // The backup is the whole file as it was before the write, not only the changed section.
        EXPECT_EQ(testsupport::readFile(config + ".bak"), before);
    }
}

TEST_F(ConfigurationTest, NewFilesBackupsAndTheRightToWrite)
{
    // A new target in a folder chain that does not exist, seeded with the model's own file.
    ASSERT_TRUE(testsupport::writeFile(config, "[VESSIKON]\r\nNDIRS=2\r\n"));
    const QString target = dir->file("a/b/c/Net.ini");
    CAdminDictNetConfiguration c(config, true, true);
    c.SetGlobalUserDir(server);
    // Refused without the right to create, and the check on "a" shows that not even the first
    // folder of the chain was made.
    EXPECT_FALSE(c.Write(false, target)); // not without create
    EXPECT_FALSE(QFileInfo::exists(dir->file("a")));
    ASSERT_TRUE(c.Write(true, target));
    EXPECT_EQ(iniKeyOf(target, "GlobalUserDir"), server);
    // This section stands only in the model's own file, so finding it in the target proves that
    // the content was carried over.
    EXPECT_EQ(platform::IniFile(target).value("VESSIKON", "NDIRS"), "2");
    EXPECT_FALSE(QFileInfo::exists(target + ".bak")); // nothing was there to keep
    // Only the finished file may be left in the folder, with no temporary file beside it.
    EXPECT_EQ(QDir(dir->file("a/b/c")).entryList(QDir::Files), QStringList {"Net.ini"});

    // The next write keeps the file it changes; a write that changes nothing keeps the older backup.
    const QByteArray first = testsupport::readFile(target);
    c.SetNet(1);
    ASSERT_TRUE(c.Write(false, target));
    EXPECT_EQ(testsupport::readFile(target + ".bak"), first);
    // The same values again. If this write renewed the backup, ".bak" would hold the state with
    // Net=1 and the state before it would be lost.
    ASSERT_TRUE(c.Write(false, target));
    EXPECT_EQ(testsupport::readFile(target + ".bak"), first);
    const QByteArray second = testsupport::readFile(target);
    c.SetNet(0);
    ASSERT_TRUE(c.Write(false, target));
    // A write that does change something replaces the backup, which now holds the state with
    // Net=1.
    EXPECT_EQ(testsupport::readFile(target + ".bak"), second);

    // Without the right to write, nothing changes and nothing is written.
    const QByteArray now = testsupport::readFile(target);
    // The third argument is the right to write. Without it the setters have no effect, so the
    // getters still give 0 and the server folder from the last write.
    CAdminDictNetConfiguration reader(target, true, false);
    reader.SetNet(1);
    reader.SetGlobalUserDir(local);
    EXPECT_EQ(reader.GetNet(), 0);
    EXPECT_EQ(reader.GetGlobalUserDir(false), server);
    // Having nothing to write counts as success, so a caller without the right gets true and the
    // file stays as it is.
    EXPECT_TRUE(reader.Write(false));
    EXPECT_EQ(testsupport::readFile(target), now);
    // An empty path fails even with the rights to write and to create.
    EXPECT_FALSE(CAdminDictNetConfiguration(QString(), false, true).Write(true));
}

TEST_F(ConfigurationTest, TheFinishAsRootWritesThroughNoLinkInTheShare)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "another user's link needs root to plant";
    // A file only root reads, and another user's links to it in the share: the configuration and its backup.
    const QString secret = dir->file("root-only"), share = dir->file("share");
    const QByteArray secretText = "[ROOT]\nsecret=1\n";
    ASSERT_TRUE(
        testsupport::writeFile(secret, secretText) && ::chmod(QFile::encodeName(secret).constData(), 0600) == 0);
    // The folder belongs to root and the office group. The leading 2 in 02770 is the set-group-ID
    // bit, which gives new files in it the folder's group.
    ASSERT_TRUE(QDir().mkdir(share) && ::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup) == 0
        && ::chmod(QFile::encodeName(share).constData(), 02770) == 0);
    // Hides the fixture's member of the same name, so the whole test works inside the share.
    const QString config = share + "/NetConfig.ini";
    for (const QString& link : {config, config + ".bak"})
        ASSERT_TRUE(QFile::link(secret, link) && testsupport::giveTo(link, testsupport::kAlice));
    CAdminDictNetConfiguration linked(config, false, true);
    linked.SetGlobalUserDir(server);
    linked.SetLocalUserDir(local);
    linked.SetNet(1);
    // The settings themselves are valid, and the same ones are written without trouble to a real
    // file further down. The refusal therefore comes from the links.
    EXPECT_FALSE(linked.Write(false));
    EXPECT_EQ(testsupport::readFile(secret), secretText);
    // The backup's link must also still be there: it was neither followed nor replaced.
    EXPECT_TRUE(QFileInfo(config + ".bak").isSymLink());

    // A backup of a real file keeps its owner, group and mode.
    ASSERT_TRUE(QFile::remove(config) && QFile::remove(config + ".bak"));
    ASSERT_TRUE(testsupport::writeFile(config, "[VESSIKON]\r\nNDIRS=2\r\n")
        && ::chown(QFile::encodeName(config).constData(), 0, testsupport::kOfficeGroup) == 0
        && ::chmod(QFile::encodeName(config).constData(), 0640) == 0);
    CAdminDictNetConfiguration model(config, false, true);
    model.SetGlobalUserDir(server);
    model.SetLocalUserDir(local);
    model.SetNet(1);
    ASSERT_TRUE(model.Write(false));
    struct stat st;
    // lstat describes the name itself and does not follow a link, so a link in place of the backup
    // would fail the S_ISREG check.
    ASSERT_EQ(::lstat(QFile::encodeName(config + ".bak").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type and keeps the permissions with the set-ID and sticky bits, so
    // 02640 would not pass for 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, testsupport::kOfficeGroup);
}

namespace {
// A user container with fixed answers, standing in for one of the suite's programs. The using
// declaration makes Init callable from the test.
class Container : public CUserContainer
{
public:
    bool IsConfigReadOnly() const override { return true; }
    bool IsFullClient() const override { return false; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    unsigned InitRetrySeconds() const override { return 0; }
    bool IsWorkflowEnabled() const override { return true; }
    using CUserContainer::Init;
};
} // namespace

// Writes with the administrator's model and reads back in two ways: through the container the
// programs use, and through the plain configuration class.
TEST_F(ConfigurationTest, TheProgramsReadWhatTheWizardWrote)
{
    // The folder that "<AppData>/shared" expands to in this test, made beforehand so that the
    // program finds it.
    folder("config/shared");
    CAdminDictNetConfiguration c(config, false, true);
    c.SetNet(1);
    c.SetGlobalUserDir("<AppData>/shared");
    c.SetLocalUserDir(local);
    c.SetUserIniFile(users);
    c.SetSelectIniFile(select);
    // The file does not exist yet, so the write needs the right to create.
    ASSERT_TRUE(c.Write(true));

    platform::RecordingSink sink;
    // In place before Init runs, so that a question Init might ask is recorded and the check for
    // no prompts means something.
    platform::SinkGuard guard(&sink);
    Container program;
    ASSERT_EQ(program.Init(config, true, QString(), false, false, false), 1);
    EXPECT_TRUE(sink.prompts().isEmpty());
    EXPECT_EQ(program.GetIniPath(), config);
    // The program works with the expanded path and ends its folders with a slash, which the
    // wizard's getter does not add.
    EXPECT_EQ(program.GetServerPath(), c.GetGlobalUserDir(true) + "/");
    EXPECT_EQ(program.GetLocalPath(), local + "/");
    EXPECT_EQ(program.GetUserIniPath(), users);
    EXPECT_EQ(program.GetSelectPath(), select);
    // The default 0 differs from the expected 1, so a missing key cannot pass.
    EXPECT_EQ(platform::IniFile(config).integer("Settings", "Net", 0), 1);

    const CDictNetConfiguration back(config, true);
    EXPECT_EQ(back.GetNet(), 1);
    // The file keeps the placeholder as text, so each reader expands it for itself.
    EXPECT_EQ(back.GetGlobalUserDir(false), "<AppData>/shared");
    EXPECT_EQ(back.GetUserIniFile(), users);
    EXPECT_EQ(back.GetSelectIniFile(), select);
}
