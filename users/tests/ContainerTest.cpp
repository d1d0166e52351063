// The user container in the test process: boxes, send targets, display forms, mail-server data, send
// lists, the group definition file and the folders it makes.
#include "TestContainer.h"
#include "UsersTestSupport.h"

#include "base/FileOpServices.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "users/AbsenceQuestion.h"
#include "users/CViaData.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>

#include <gtest/gtest.h>

using platform::IniFile;

namespace {

// Fixture that gives each test its own temporary folder with a configuration, a selection file and
// a user list, and registers one container for the whole process. It starts without users or a
// login; a test calls init() for both, or leaves them out when it needs only the files.
class Container : public ::testing::Test
{
protected:
    // Must stay the first member: the paths below are initialised from it in declaration order,
    // and it is destroyed after the container that works on its files.
    testsupport::TempDir dir;
    QString server = dir.file(QStringLiteral("server"));
    QString local = dir.file(QStringLiteral("local"));
    QString usersIni = dir.file(QStringLiteral("Users.ini"));
    QString selectIni = dir.file(QStringLiteral("Select.ini"));
    QString configIni = dir.file(QStringLiteral("Config.ini"));
    TestContainer c;
    platform::RecordingSink sink;
    std::unique_ptr<platform::ResourceModule> module;

    // The ASSERT checks end SetUp at the first failure; gtest then skips the test body but still
    // runs TearDown.
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        // Only the server root is made. The local root is not on the disk until a test or the
        // container makes it, so work box paths come back as the user list spells them.
        ASSERT_TRUE(QDir().mkpath(server));
        ASSERT_TRUE(testsupport::writeFile(configIni,
            "[Settings]\r\nGlobalUserDir=" + server.toUtf8() + "\r\nLocalUserDir=" + local.toUtf8() + "\r\nUserIniFile="
                + usersIni.toUtf8() + "\r\nSelectIniFile=" + selectIni.toUtf8() + "\r\n[VESSIKON]\r\nNDIRS=4\r\n"));
        ASSERT_TRUE(testsupport::writeFile(selectIni, "[WORK_TYPE]\r\nLetter\r\n"));
        // The three users differ on purpose. anna is an author with a relative inbox, an absolute
        // outbox and her own limits. tina is no author, is absent with AA as substitute, has two
        // supervised inboxes and has no access or priority key, so the defaults show. pool has
        // just a name and an ident.
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            "[anna]\r\nNAME=Anna "
            "A\r\nIDENT=AA\r\nAUTHOR=1\r\nDESKTOP=work/anna\r\nMAIL_PATH=Inbox7\r\nOUTBOX_PATH=/abs/out\r\n"
            "EMAIL=anna@example\r\nACCESS_LEVEL=4\r\nMAX_PRIO=3\r\n"
            "[tina]\r\nNAME=Tina T\r\nIDENT=TT\r\nAUTHOR=0\r\nDESKTOP=work/tina\r\nMAIL_PATH=InboxTT\r\n"
            "SupervisedInboxes=2\r\nAdditionalInbox1=Shared\r\nSupervisionInbox1=1\r\nAdditionalInbox2=TinaOwn\r\n"
            "SupervisionInbox2=3\r\nAbsence=1\r\nAbsenceIdent=AA\r\n"
            "[pool]\r\nNAME=pool\r\nIDENT=P1\r\n"));
        // The free accessors, the supervised boxes and the absence check take no container
        // argument; they reach this one through the registration.
        users::RegisterUserContainer(&c);
    }
    // A configuration written elsewhere spells the root folders in capitals.
    bool initSpelledInCapitals(TestContainer& container)
    {
        // Writes a second configuration, so the one that c uses stays as it is. The container
        // passed in is not registered and gets no user list here; a test that needs users calls
        // CGUser::Init on it as well.
        const QString other = dir.file(QStringLiteral("Other.ini"));
        return testsupport::writeFile(other,
                   "[Settings]\r\nGlobalUserDir=" + dir.file("SERVER").toUtf8()
                       + "\r\nLocalUserDir=" + dir.file("LOCAL").toUtf8() + "\r\nUserIniFile=" + usersIni.toUtf8()
                       + "\r\nSelectIniFile=" + selectIni.toUtf8() + "\r\n")
            && container.Init(other, true, QString(), false, false, false) == 1;
    }
    void TearDown() override
    {
        // These registrations are plain pointers to members of the fixture. They have to be
        // cleared here, before the members are destroyed, or they would dangle into the next test.
        users::RegisterUserContainer(nullptr);
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }
    // Brings c up in order: the configuration with the folders first, then the user list, then the
    // login. Pass false to stop before the login. It returns void because the ASSERT macros need
    // that.
    void init(bool login = true)
    {
        ASSERT_EQ(c.Init(configIni, true, QString(), false, false, false), 1);
        // The qualified call reaches the base class's own Init, which takes the user list; the
        // call above it takes the configuration.
        ASSERT_TRUE(c.CGUser::Init(usersIni, false, QString(), false));
        if (login) {
            ASSERT_EQ(c.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        }
    }
};

// Stands in for the question about an absent user. It gives the answer set beforehand and records
// what it was asked, so no dialog is needed.
class ScriptedAbsence : public users::IAbsenceQuestion
{
public:
    users::AbsenceAnswer answer = users::AbsenceAnswer::SendAnyway;
    QString substitute;
    QStringList asked;
    users::AbsenceAnswer Ask(QString& ident, bool lan) override
    {
        // Recorded before ident is overwritten, so the list holds the absent user and not the
        // substitute. The suffix keeps the second argument visible: TT with lan set becomes
        // TT/lan.
        asked << ident + (lan ? "/lan" : "");
        // ident works both ways: it brings in the absent user and carries the substitute back to
        // the caller.
        if (answer == users::AbsenceAnswer::SendToSubstitute) ident = substitute;
        return answer;
    }
};

} // namespace

// Walks through three states: logged in, logged off, and no container registered. The pointer
// accessors answer a missing object with null, and the reference accessors throw CUserException.
TEST_F(Container, AccessorsFindTheRegisteredContainer)
{
    init();
    EXPECT_EQ(AfxGetUserContainerAppPtr(), &c);
    EXPECT_EQ(AfxGetUserDataPtr()->m_Ident, QStringLiteral("AA"));
    EXPECT_EQ(&AfxGetGlobalData(), c.GetGlobalDataPtr());
    EXPECT_EQ(AfxGetUserPtr(), &c.GetUser());
    // The 4 is anna's ACCESS_LEVEL from the user list.
    EXPECT_EQ(FileOpServices::UserAccess()->LoggedInUserAccess(), 4u);
    c.Logoff();
    EXPECT_EQ(AfxGetUserDataPtr(), nullptr);
    EXPECT_THROW(AfxGetUserData(), CUserException);
    // The exception among the reference accessors: without a login it does not throw but yields a
    // record whose section is "default".
    EXPECT_EQ(AfxGetUserDataSafe().m_Section, QStringLiteral("default"));
    users::RegisterUserContainer(nullptr);
    EXPECT_EQ(AfxGetUserContainerAppPtr(), nullptr);
    EXPECT_THROW(AfxGetUserContainerApp(), CUserException);
    EXPECT_EQ(AfxGetGlobalDataPtr(), nullptr);
}

TEST_F(Container, ABoxMadeInAnotherLetterCaseIsFoundWhereItIs)
{
    init();
    // Made on the share by a Windows workstation: other spellings of the same boxes.
    ASSERT_TRUE(QDir().mkpath(server + "/INBOX7"));
    // SetUp did not make the local root, so mkpath creates it together with both parts of tina's
    // work box.
    ASSERT_TRUE(QDir().mkpath(local + "/Work/Tina"));
    const struct
    {
        const char* name;
        // The paths are looked up while the array is filled, so these results show the disk before
        // Inbox7 is added next to INBOX7 further down.
        QString found, expected;
    } cases[] = {
        {"inbox in capitals", c.GetUserInBoxPath(QStringLiteral("AA")), server + "/INBOX7"},
        {"work box, two parts", c.GetUserWorkBoxPath(QStringLiteral("TT")), local + "/Work/Tina"},
        // A part not there in any spelling stays as written, below the folder found.
        {"missing below a found one", c.GetUserWorkBoxPath(QStringLiteral("AA")), local + "/Work/anna"},
        {"absolute, missing", c.GetUserOutBoxPath(QStringLiteral("AA")), QStringLiteral("/abs/out")},
    };
    for (const auto& k : cases) EXPECT_EQ(k.found.toStdString(), k.expected.toStdString()) << k.name;
    // The spelling that exists as written wins over another.
    ASSERT_TRUE(QDir().mkpath(server + "/Inbox7"));
    EXPECT_EQ(c.GetUserInBoxPath(QStringLiteral("AA")), server + "/Inbox7");
    // inbox7 matches neither folder exactly; INBOX7 is the expected one of the two, and the
    // trailing slash is kept. With both spellings side by side, the test needs a file system that
    // tells letter case apart.
    EXPECT_EQ(UserContainer::FindFolderAnyCase(server + "/inbox7/"), server + "/INBOX7/");

    // The root folders as a configuration written elsewhere spells them.
    TestContainer elsewhere;
    ASSERT_TRUE(initSpelledInCapitals(elsewhere));
    // The second container needs its own user list, but no login, because the idents are passed
    // in.
    ASSERT_TRUE(elsewhere.CGUser::Init(usersIni, false, QString(), false));
    EXPECT_EQ(elsewhere.GetUserInBoxPath(QStringLiteral("AA")).toStdString(), (server + "/Inbox7").toStdString());
    // Both levels are resolved here: LOCAL to local for the root, then work/tina to Work/Tina
    // below it.
    EXPECT_EQ(elsewhere.GetUserWorkBoxPath(QStringLiteral("TT")).toStdString(), (local + "/Work/Tina").toStdString());
}

// The root folders themselves, as a configuration written elsewhere spells them: each is the folder on the
// disk, spelled as it is there, for what compares paths below them (the clean-up's barred boxes).
TEST_F(Container, TheRootFoldersSpelledInAnotherCaseAreTheFoldersOnTheDisk)
{
    // The local root has to exist before Init, or LOCAL would have no folder on the disk to match.
    ASSERT_TRUE(QDir().mkpath(local));
    TestContainer elsewhere;
    ASSERT_TRUE(initSpelledInCapitals(elsewhere));
    // The root paths come back with a trailing slash, and they need only the configuration, not
    // the user list.
    EXPECT_EQ(elsewhere.GetServerPath(), server + "/");
    EXPECT_EQ(elsewhere.GetLocalPath(), local + "/");
}

TEST_F(Container, BoxesAndRights)
{
    init();
    bool relative = false;
    // Idents are found in any letter case. MAIL_PATH is the relative Inbox7, so it is joined to
    // the server root and the flag is set.
    EXPECT_EQ(c.GetUserInBoxPath(QStringLiteral("aa"), &relative), server + "/Inbox7");
    EXPECT_TRUE(relative);
    // An empty ident means the logged-in user. The flag still holds true from the call above, so
    // this also shows that an absolute path resets it.
    EXPECT_EQ(c.GetUserOutBoxPath(QString(), &relative), QStringLiteral("/abs/out"));
    EXPECT_FALSE(relative);
    EXPECT_EQ(c.GetUserWorkBoxPath(QStringLiteral("TT")), local + "/work/tina");
    // anna has no archive path. The result must then be empty and not the bare root folder, and
    // the same goes for the path of an unknown user.
    EXPECT_TRUE(c.GetUserArchivePath(QStringLiteral("AA")).isEmpty());
    EXPECT_TRUE(c.GetUserInBoxPath(QStringLiteral("nobody")).isEmpty());
    // AA shows the values from the user list. TT has neither limit there and gets priority 1 and
    // access 12. The unknown xx gets priority 1 and access 15 and is no author.
    const struct
    {
        QString ident;
        int prio, access;
        bool author;
    } cases[] = {
        {QStringLiteral("AA"), 3, 4, true}, {QStringLiteral("TT"), 1, 12, false}, {QStringLiteral("xx"), 1, 15, false}};
    for (const auto& r : cases) {
        EXPECT_EQ(c.GetUserMaxPrio(r.ident), r.prio) << qPrintable(r.ident);
        EXPECT_EQ(c.GetUserMaxAccess(r.ident), r.access) << qPrintable(r.ident);
        EXPECT_EQ(c.IsAutor(r.ident), r.author) << qPrintable(r.ident);
    }
    EXPECT_EQ(c.GetPoolIdent(), QStringLiteral("P1"));
    EXPECT_EQ(c.GetIdent(), QStringLiteral("AA"));
    // Supervised boxes are made absolute under the registered container's global user folder.
    const CSupervisedBox rel(QStringLiteral("Inbox7"), true, false), abs(QStringLiteral("/srv/box"), true, false);
    EXPECT_EQ(rel.GetPath(), server + "/Inbox7");
    EXPECT_EQ(abs.GetPath(), QStringLiteral("/srv/box"));
}

TEST_F(Container, SendTargets)
{
    init();
    // The target for TT is neither her MAIL_PATH InboxTT nor the first supervised box Shared,
    // whose supervision value is 1, but TinaOwn with the value 3. Targets that lead to no user
    // give an empty path and an empty address instead of an exception.
    const struct
    {
        QString target;
        QString path;
        QString email;
    } cases[] = {
        {QStringLiteral("<self>"), server + "/Inbox7", QStringLiteral("anna@example")},
        {QStringLiteral("<SELF>"), server + "/Inbox7", QStringLiteral("anna@example")},
        {QStringLiteral("TT"), server + "/TinaOwn", QString()}, // a typist: the own supervised inbox
        {QStringLiteral("AA"), server + "/Inbox7", QStringLiteral("anna@example")},
        {QStringLiteral("<Author>"), QString(), QString()}, // no dictation
        {QStringLiteral("ghost"), QString(), QString()},
    };
    for (const auto& r : cases) {
        EXPECT_EQ(c.GetSendPath(r.target, QString()), r.path) << qPrintable(r.target);
        EXPECT_EQ(c.GetEmail(r.target, QString()), r.email) << qPrintable(r.target);
    }
    // Placeholders are matched in any letter case, but the angle brackets belong to the name:
    // Typist without them is not found and gives -1.
    EXPECT_EQ(CUserContainer::GetIndexOfSend(QStringLiteral("<typist>")), 2);
    EXPECT_EQ(CUserContainer::GetIndexOfSend(QStringLiteral("Typist")), -1);
}

// Covers both directions: from an ident to the text shown, and from a shown or typed text back to
// an ident or text.
TEST_F(Container, DisplayForms)
{
    init();
    EXPECT_EQ(c.GetDisplayName(QString(), false, false, false), module->string(10179));
    EXPECT_EQ(c.GetDisplayName(QStringLiteral("<Author>"), false, false, false), module->string(10355));
    EXPECT_EQ(c.GetDisplayName(QStringLiteral("aa"), false, false, false), QStringLiteral("Anna A"));
    EXPECT_EQ(c.GetDisplayName(QStringLiteral("AA"), true, false, true), QStringLiteral("[AA]"));
    // This call and the next differ only in the last flag, which decides whether an unknown ident
    // is shown in brackets.
    EXPECT_EQ(c.GetDisplayName(QStringLiteral("zz"), false, false, true), QStringLiteral("[zz]"));
    EXPECT_EQ(c.GetDisplayName(QStringLiteral("zz"), false, false, false), QStringLiteral("zz"));
    // Brackets are taken off in two of the modes, while OF_DISPLAY_NO_BRACKETS turns a bracketed
    // text down and returns the default. A name gives the ident in name mode and stays a name in
    // text mode. The text shown for an empty ident counts as empty on the way back, so it gives
    // the default too.
    const struct
    {
        QString shown;
        CUserContainer::OF_DISPLAY mode;
        QString expected;
    } cases[] = {
        {QStringLiteral("[zz]"), CUserContainer::OF_DISPLAY_NAME, QStringLiteral("zz")},
        {QStringLiteral("[zz]"), CUserContainer::OF_DISPLAY_TEXT, QStringLiteral("zz")},
        {QStringLiteral("[zz]"), CUserContainer::OF_DISPLAY_NO_BRACKETS, QStringLiteral("dflt")},
        {QStringLiteral("[]"), CUserContainer::OF_DISPLAY_TEXT, QStringLiteral("dflt")},
        {QStringLiteral("anna a"), CUserContainer::OF_DISPLAY_NAME, QStringLiteral("AA")},
        {QStringLiteral("Anna A"), CUserContainer::OF_DISPLAY_TEXT, QStringLiteral("Anna A")},
        {QString(), CUserContainer::OF_DISPLAY_TEXT, QStringLiteral("dflt")},
        {module->string(10179), CUserContainer::OF_DISPLAY_TEXT, QStringLiteral("dflt")},
    };
    for (const auto& r : cases)
        EXPECT_EQ(c.GetOfDisplay(r.shown, QStringLiteral("dflt"), r.mode), r.expected) << qPrintable(r.shown);
}

TEST_F(Container, MailServerData)
{
    init();
    c.GetGlobalData().SetSmtpServer(QStringLiteral("admin.smtp"), 587, 1);
    // Must be a reference: the settings below, and the flag changed later, have to reach the
    // container's own record.
    CGUserData& anna = c.GetUserData(QStringLiteral("AA"));
    anna.SetSmtpServer(QStringLiteral("own.smtp"), 25, 0);
    anna.SetSmtpUser(QStringLiteral("anna"), QStringLiteral("pw"));
    anna.SetPop3Name(QStringLiteral("a@pop"), QStringLiteral("Anna"));
    // The admin source replaces server and port, while user, password and names still come from
    // the user's record: admin.smtp and 587, but anna and pw.
    const auto admin
        = c.GetMailServerData(CMailServerData::SERVER_SMTP, CMailServerData::SOURCE_ADMIN, QStringLiteral("AA"));
    EXPECT_EQ(admin.Server(), QStringLiteral("admin.smtp"));
    EXPECT_EQ(admin.Port(), 587);
    EXPECT_EQ(admin.User(), QStringLiteral("anna"));
    EXPECT_EQ(admin.Password(), QStringLiteral("pw"));
    // Only the POP3 name was set. Without an argument, Name() uses the type the object was made
    // for, here SMTP, and so is empty.
    EXPECT_EQ(admin.Name(), QString());
    EXPECT_EQ(admin.Name(CMailServerData::SERVER_POP3), QStringLiteral("Anna"));
    EXPECT_EQ(admin.LeaveCopy(CMailServerData::SERVER_SMTP), 1);
    const auto byUser = c.GetMailServerData(CMailServerData::SERVER_SMTP, CMailServerData::SOURCE_BY_USER, QString());
    EXPECT_EQ(byUser.Server(), QStringLiteral("own.smtp"));
    // The flag changes after byUser was fetched, and byUser answers differently from then on. It
    // therefore reads the live user record at each call and does not keep a copy of the settings.
    anna.m_UseAdminServer = 1;
    EXPECT_EQ(byUser.Server(), QStringLiteral("admin.smtp"));
    EXPECT_EQ(byUser.UseAdminSettings(), 1);
    // A type outside the enumeration does not throw. It gives an object of type -1 with an empty
    // server, port 0 and LeaveCopy at 1.
    const auto invalid = c.GetMailServerData(CMailServerData::ServerType(7), CMailServerData::SOURCE_USER, QString());
    EXPECT_EQ(invalid.Type(), -1);
    EXPECT_TRUE(invalid.Server().isEmpty());
    EXPECT_EQ(invalid.Port(), 0);
    EXPECT_EQ(invalid.LeaveCopy(), 1);
    // The admin source can name its server without a user record, so an unknown ident is accepted;
    // the same ident with the user source throws.
    EXPECT_EQ(c.GetMailServerData(CMailServerData::SERVER_SMTP, CMailServerData::SOURCE_ADMIN, QStringLiteral("ghost"))
                  .Server(),
        QStringLiteral("admin.smtp"));
    EXPECT_THROW(
        c.GetMailServerData(CMailServerData::SERVER_SMTP, CMailServerData::SOURCE_USER, QStringLiteral("ghost")),
        CUserException);
}

// The list is used without init(), so adding and filtering here run with no users loaded.
TEST_F(Container, SendLists)
{
    CViaData v;
    v.Add(QStringLiteral("AA"), CViaData::SEND_LAN);
    // The same ident in another letter case and sent the same way is a duplicate and is dropped.
    // AA is accepted again below because it goes by mail there.
    v.Add(QStringLiteral("aa"), CViaData::SEND_LAN);
    EXPECT_EQ(v.GetSize(), 1);
    v.Add(QStringLiteral("x@y"), CViaData::SEND_EMAIL_ADDRESS);
    v.Add(QStringLiteral("TT"), CViaData::SEND_LAN);
    v.Add(QStringLiteral("AA"), CViaData::SEND_EMAIL_USER);
    v.Add(QString(), CViaData::SEND_LAN);
    v.m_From = QStringLiteral("me@here");
    // Six calls to Add leave four entries, as the duplicate and the empty ident are dropped. The
    // first mail target becomes TO and the later one CC; LAN entries do not count for this, so x@y
    // is TO although it is second in the list.
    const std::vector<CViaData::VIA> ways {
        CViaData::VIA_LAN, CViaData::VIA_EMAIL_ADDRESS_TO, CViaData::VIA_LAN, CViaData::VIA_EMAIL_USER_CC};
    EXPECT_EQ(v.GetViaArray(), ways);
    EXPECT_EQ(v.FirstTo(), QStringLiteral("AA"));
    EXPECT_EQ(v.FirstEmailTo(), QStringLiteral("x@y"));
    // Restricting changes the list itself, so it is done on copies and v stays complete for the
    // LAN case at the end.
    CViaData email = v;
    // Returns the number of entries left: x@y and AA by mail. The sender is kept.
    EXPECT_EQ(email.RestrictEmail(), 2);
    EXPECT_EQ(email.m_From, QStringLiteral("me@here"));
    EXPECT_EQ(email.RestrictLan(), 0); // no LAN target: unchanged
    EXPECT_EQ(email.GetSize(), 2);
    CViaData cc;
    cc.Add(QStringLiteral("AA"), CViaData::SEND_LAN);
    cc.Add(QStringLiteral("b@c"), CViaData::VIA_EMAIL_ADDRESS_CC);
    EXPECT_EQ(cc.FirstEmailTo(), QStringLiteral("AA")); // only copies: the first of the whole list
    CViaData lan = v;
    EXPECT_EQ(lan.RestrictLan(), 2);
    EXPECT_FALSE(lan.HasEmail());
}

// tina is the only absent user, so she is the one the question is about. Three users and one
// address go in each round, and the unknown ghost drops out whatever the answer is.
TEST_F(Container, AbsentUsers)
{
    init();
    ScriptedAbsence question;
    // With the substitute, TT turns into AA, which is already in the list by LAN, so the two
    // become one entry and two remain. Sending anyway keeps three, and not sending removes TT.
    const struct
    {
        users::AbsenceAnswer answer;
        QStringList expected;
    } cases[] = {
        {users::AbsenceAnswer::SendAnyway, {QStringLiteral("TT"), QStringLiteral("AA"), QStringLiteral("x@y")}},
        {users::AbsenceAnswer::SendToSubstitute, {QStringLiteral("AA"), QStringLiteral("x@y")}},
        {users::AbsenceAnswer::DoNotSend, {QStringLiteral("AA"), QStringLiteral("x@y")}},
    };
    for (const auto& r : cases) {
        users::SetAbsenceQuestion(&question);
        question.answer = r.answer;
        question.substitute = QStringLiteral("AA");
        // A new list for each round, because CheckAbsense changes the one it is called on.
        CViaData v;
        v.Add(QStringLiteral("TT"), CViaData::SEND_LAN);
        v.Add(QStringLiteral("AA"), CViaData::SEND_LAN);
        v.Add(QStringLiteral("ghost"), CViaData::SEND_LAN); // no such user: dropped
        v.Add(QStringLiteral("x@y"), CViaData::SEND_EMAIL_ADDRESS);
        EXPECT_EQ(v.CheckAbsense(true, true), r.expected.size());
        EXPECT_EQ(QStringList(v.GetToArray().begin(), v.GetToArray().end()), r.expected);
    }
    EXPECT_EQ(question.asked.first(), QStringLiteral("TT/lan"));
    // The installed pointer refers to a local object, so it has to be taken out before the test
    // ends. Doing it here also sets up the next case.
    users::SetAbsenceQuestion(nullptr);
    CViaData v; // without the question installed an absent user is kept
    v.Add(QStringLiteral("TT"), CViaData::SEND_LAN);
    EXPECT_EQ(v.CheckAbsense(false, true), 1);
    users::RegisterUserContainer(nullptr);
    EXPECT_EQ(v.CheckAbsense(false, true), 1); // no user list: unchanged
}

TEST_F(Container, FoldersOnDisk)
{
    init();
    c.readOnly = false;
    // Checking another user offers the default archive to that user, not to the one logged in.
    sink.clear();
    c.CheckUserDirs(true, QStringLiteral("TT"));
    const CGUserData& tina = c.GetUserData(QStringLiteral("TT"));
    // tina has no archive path in the user list, so the name is the default that was offered. It
    // is stored as a relative path and its folder is made below the local root.
    EXPECT_EQ(tina.m_ArchivePath, QStringLiteral("Archive"));
    EXPECT_TRUE(c.GetUserData(QStringLiteral("AA")).m_ArchivePath.isEmpty());
    EXPECT_TRUE(QFileInfo(server + "/InboxTT").isDir());
    EXPECT_TRUE(QFileInfo(local + "/work/tina").isDir());
    EXPECT_TRUE(QFileInfo(local + "/Archive").isDir());
    // The sink was cleared just before the check, so this counts only the prompts from
    // CheckUserDirs: one, for the archive.
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().kind, QStringLiteral("warning"));

    // One folder fewer than NDIRS is made, named from A on and ending at F. So 4 gives A to C, 0
    // and 1 give none, and 9 and 100000 both stop at six folders.
    const struct
    {
        int ndirs;
        QStringList folders;
    } cases[] = {{0, {}}, {1, {}}, {4, {"A", "B", "C"}}, {9, {"A", "B", "C", "D", "E", "F"}},
        {100000, {"A", "B", "C", "D", "E", "F"}}};
    const QString work = c.GetUserWorkBoxPath(QString());
    for (const auto& r : cases) {
        // Folders left from the round before would be counted again, so the work box is emptied
        // and made anew.
        QDir(work).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(work));
        ASSERT_TRUE(
            IniFile(configIni).setValue(QStringLiteral("VESSIKON"), QStringLiteral("NDIRS"), QString::number(r.ndirs)));
        c.CheckCompatibleMmcLocalFolders(configIni);
        // entryList sorts by name by default, so the result can be compared in order.
        QStringList got = QDir(work).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_EQ(got, r.folders) << r.ndirs;
    }
}

TEST_F(Container, DefaultUser)
{
    // No login: a default user is made while nobody is logged in.
    init(false);
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion");
    const QString common = dir.file(QStringLiteral("common"));
    ASSERT_TRUE(store->setValue(key, QStringLiteral("CommonFilesDir"), platform::RegistryValue::fromString(common)));
    EXPECT_EQ(UserContainer::GetDefaultCommonDir(QStringLiteral("Halvorn")), common + "/Halvorn");
    ASSERT_TRUE(QDir().mkpath(common + "/Halvorn"));
    // Used as a folder name, this ident would lead out of the parent folder. It is refused with -1
    // before a folder is made.
    EXPECT_EQ(c.CreateDefaultUser(QStringLiteral("../x"), QString()), -1); // not an ident: nothing created
    EXPECT_FALSE(QFileInfo::exists(common + "/Halvorn/Workbox"));
    EXPECT_EQ(c.CreateDefaultUser(QStringLiteral("solo"), server), 0);
    const CGUserData* solo = c.GetUserDataPtr(QStringLiteral("solo"));
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(solo->m_Section, QStringLiteral("solo"));
    // The second argument is the parent of the new inbox: the server root plus solo. The folder is
    // made, and the user is written to the user list as a section of its own.
    EXPECT_EQ(solo->m_MailPath, server + "/solo");
    EXPECT_TRUE(QFileInfo(server + "/solo").isDir());
    EXPECT_TRUE(IniFile(usersIni).hasSection(QStringLiteral("solo")));
    // Taken out so that the last two checks see the fallback used without a registry value, and so
    // that the value does not stay in the store.
    store->deleteValue(key, QStringLiteral("CommonFilesDir"));
    EXPECT_FALSE(UserContainer::GetDefaultCommonDir(QString()).isEmpty());
    EXPECT_FALSE(UserContainer::GetDefaultCommonDir(QString()).contains(QLatin1String("Programme")));
}

TEST_F(Container, SelectSections)
{
    // Built to be awkward: a line before the first section, blanks around a header, an empty line,
    // an entry that is too long, and the same section three times, once in small letters.
    const QByteArray original = "junk\r\n  [WORK_TYPE]  \r\n Letter  "
                                "\r\n\r\nAVeryLongWorkTypeNameOfMoreThan32Bytes\r\n[work_type]\r\nlower\r\n"
                                "[GROUP]\r\nG1\r\n[WORK_TYPE]\r\nsecond\r\n[ADMIN]\r\nADM_NAME=boss\r\n; comment\r\n"
                                "[CATEGORY]\r\nKaese\r\n";
    // The replacement works on a copy, so original stays unchanged for the byte comparison further
    // down.
    ASSERT_TRUE(testsupport::writeFile(selectIni, QByteArray(original).replace("Kaese", "K\xE4se")));
    CFiles list;
    // Only the first matching section is read, so lower and second do not appear. Its header may
    // have blanks around it, the empty line is skipped, entries lose trailing blanks but keep
    // leading ones, and the long name is cut to 32 characters.
    EXPECT_EQ(CUserContainer::GetSelectSection(selectIni, CUserContainer::SELECT_WORK_TYPE, list), 2u);
    EXPECT_EQ(list, (CFiles {QStringLiteral(" Letter"), QStringLiteral("AVeryLongWorkTypeNameOfMoreThan3")}));
    list.clear();
    CUserContainer::GetSelectSection(selectIni, CUserContainer::SELECT_CATEGORY, list);
    EXPECT_EQ(list, (CFiles {QStringLiteral("K\u00E4se")})); // Windows-1252 from an older workstation
    list.clear();
    EXPECT_EQ(UserContainer::GetSelectSection(QString(), QStringLiteral("GROUP"), list, 0), 0u);
    EXPECT_EQ(
        UserContainer::GetSelectSection(dir.file(QStringLiteral("none.ini")), QStringLiteral("GROUP"), list, 0), 0u);

    // Rewriting one section keeps every other byte of the file: unknown lines, doubled sections and
    // comments included.
    ASSERT_TRUE(testsupport::writeFile(selectIni, original));
    EXPECT_TRUE(CUserContainer::PutSelectSection(
        selectIni, CUserContainer::SELECT_GROUP, {QStringLiteral("G2"), QStringLiteral("G3")}));
    list.clear();
    CUserContainer::GetSelectSection(selectIni, CUserContainer::SELECT_GROUP, list);
    EXPECT_EQ(list, (CFiles {QStringLiteral("G2"), QStringLiteral("G3")}));
    list.clear();
    CUserContainer::GetSelectSection(selectIni, CUserContainer::SELECT_WORK_TYPE, list);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(IniFile(selectIni).value(QStringLiteral("ADMIN"), QStringLiteral("ADM_NAME")), QStringLiteral("boss"));
    // Compares the raw bytes: the only difference from the original is that the one line G1 has
    // become the two lines G2 and G3.
    EXPECT_EQ(testsupport::readFile(selectIni), QByteArray(original).replace("G1\r\n", "G2\r\nG3\r\n"));

    // A box without items leaves an empty section.
    init(false);
    QComboBox empty;
    EXPECT_TRUE(c.StoreBox(CUserContainer::SELECT_GROUP, empty));
    list.clear();
    EXPECT_EQ(c.GetSelectSection(CUserContainer::SELECT_GROUP, list), 0u);
    QListWidget items;
    // The empty item is not stored, so two of the three come back. They keep the order of the list
    // and are not sorted: b, then a.
    items.addItems({QStringLiteral("b"), QString(), QStringLiteral("a")});
    EXPECT_TRUE(c.StoreBox(CUserContainer::SELECT_CATEGORY, items));
    QComboBox filled;
    c.FillBox(CUserContainer::SELECT_CATEGORY, filled);
    ASSERT_EQ(filled.count(), 2);
    EXPECT_EQ(filled.itemText(1), QStringLiteral("a"));

    EXPECT_TRUE(c.SetDocTemplate(QStringLiteral("Letter"), QStringLiteral("letter.dot")));
    // Stored as Letter and looked up as letter: the work type is found in any letter case.
    EXPECT_EQ(c.GetDocTemplate(QStringLiteral("letter")), QStringLiteral("letter.dot"));
    // The default comes back as long as no caption is stored. The next call stores one, and
    // reading the file directly shows where it went.
    EXPECT_EQ(c.LoadCategoryCaption(QStringLiteral("CAT"), QStringLiteral("dflt"), 1), QStringLiteral("dflt"));
    EXPECT_TRUE(c.StoreCategoryCaption(QStringLiteral("CAT"), QStringLiteral("Cases"), 1));
    EXPECT_EQ(IniFile(selectIni).value(QStringLiteral("KORVO7"), QStringLiteral("CAT")), QStringLiteral("Cases"));
}

TEST_F(Container, EntryLimitsNeverSplitACharacter)
{
    // 31 letters and a character outside the basic plane: 32 characters, kept whole.
    const QString longType = QString(31, u'a') + QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");
    ASSERT_TRUE(testsupport::writeFile(selectIni, "[WORK_TYPE]\r\n" + longType.toUtf8() + "\r\n"));
    CFiles list;
    CUserContainer::GetSelectSection(selectIni, CUserContainer::SELECT_WORK_TYPE, list);
    ASSERT_EQ(list.size(), 1u);
    // QString counts UTF-16 units, and the last character takes two of them: 31 + 2 = 33 units for
    // 32 characters. A cut after 32 units would leave half a character.
    EXPECT_EQ(list[0], longType.left(33));
    ASSERT_TRUE(CUserContainer::PutSelectSection(selectIni, CUserContainer::SELECT_WORK_TYPE, {longType}));
    list.clear();
    CUserContainer::GetSelectSection(selectIni, CUserContainer::SELECT_WORK_TYPE, list);
    EXPECT_EQ(list, (CFiles {longType.left(33)}));
}

TEST_F(Container, UnreadableGroupFileIsLeftAlone)
{
    // A folder where the file should be: it cannot be read, so nothing is written.
    const QString bad = dir.file(QStringLiteral("Dir.ini"));
    ASSERT_TRUE(QDir().mkpath(bad));
    // The failure has to be reported, not taken for an empty file, and the folder must still be
    // there afterwards.
    EXPECT_FALSE(CUserContainer::PutSelectSection(bad, CUserContainer::SELECT_GROUP, {QStringLiteral("G")}));
    EXPECT_TRUE(QFileInfo(bad).isDir());
}

TEST_F(Container, LinesAndSeparators)
{
    // The split is at the first separator, so a::b::c gives a and b::c, and both sides are
    // trimmed. Without a separator in it, the whole line goes to the left side and the result is
    // false. An empty separator is a failure that leaves both sides empty.
    const struct
    {
        QString line, sep;
        bool ok;
        QString left, right;
    } cases[] = {
        {QStringLiteral(" key = value "), QStringLiteral("="), true, QStringLiteral("key"), QStringLiteral("value")},
        {QStringLiteral("key ="), QStringLiteral("="), true, QStringLiteral("key"), QString()},
        {QStringLiteral("no separator"), QStringLiteral("="), false, QStringLiteral("no separator"), QString()},
        {QString(), QStringLiteral("="), false, QString(), QString()},
        {QStringLiteral("a=b"), QString(), false, QString(), QString()},
        {QStringLiteral("a::b::c"), QStringLiteral("::"), true, QStringLiteral("a"), QStringLiteral("b::c")},
    };
    for (const auto& r : cases) {
        // Both start with a value, so the checks show that SplitLine sets them in the failing
        // cases too.
        QString left = QStringLiteral("x"), right = QStringLiteral("y");
        EXPECT_EQ(UserContainer::SplitLine(r.line, left, right, r.sep), r.ok) << qPrintable(r.line);
        EXPECT_EQ(left, r.left) << qPrintable(r.line);
        EXPECT_EQ(right, r.right) << qPrintable(r.line);
    }
    // Two empty sides give an empty line and not a lone separator. A key without a value keeps its
    // separator, so SplitLine can read it back.
    EXPECT_EQ(UserContainer::ConcatLine(QString(), QString(), u'='), QString());
    EXPECT_EQ(UserContainer::ConcatLine(QStringLiteral("a"), QString(), u'='), QStringLiteral("a="));
}

TEST_F(Container, LogOffAndAgain)
{
    init();
    // Supplies the login answers in place of a real dialog; next has to be set before each
    // log-off.
    userstest::ScriptedDialogs dialogs;
    dialogs.next = {false, false, QString(), nullptr};
    EXPECT_EQ(c.OnUserLogOFF(), CGUser::LOGIN_CANCELLED);
    EXPECT_EQ(c.GetIdent(), QStringLiteral("AA")); // the previous user is back
    // The login takes the section name tina, whereas GetIdent returns the IDENT value of that
    // section, TT.
    dialogs.next = {true, true, QStringLiteral("tina"), nullptr};
    EXPECT_EQ(c.OnUserLogOFF(), CGUser::LOGIN_OK);
    EXPECT_EQ(c.GetIdent(), QStringLiteral("TT"));
}
