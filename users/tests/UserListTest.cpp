/*
 * Runs the user list against a real ini file in a temporary directory, covering login, search,
 * dummies, editing, reordering and reloading. A test usually writes the file, calls Init on a
 * list, acts on the list or its records, and reads the result back from disk. Init has to come
 * first, because it fills the list and fixes the file that later writes go to. Changes by another
 * workstation are imitated by writing to the file directly between the list's read and its own
 * write. Record pointers taken from a list are reused across later calls, so several tests also
 * depend on records keeping their address.
 */
#include "UsersTestSupport.h"

#include "platform/IniFile.h"
#include "platform/SharedTextFile.h"

#include <QFile>

#include <gtest/gtest.h>

using platform::IniFile;
using userstest::ScriptedDialogs;
using userstest::Users;
using userstest::userSection;

namespace {

// Every test gets its own directory and file. dir is declared first because ini is initialised
// from it.
class UserList : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString ini = dir.file(QStringLiteral("Users.ini"));

    // A failing ASSERT here leaves only this helper; the test body goes on with the failure
    // recorded.
    void write(const QByteArray& text) { ASSERT_TRUE(testsupport::writeFile(ini, text)); }
    // Reads the file afresh each time, so a value held only in a record does not pass for a stored
    // one.
    QString value(const QString& section, const QString& key)
    {
        return IniFile(ini).value(section, key).value_or(QStringLiteral("<missing>"));
    }
};

} // namespace

TEST_F(UserList, LoginRules)
{
    // Four sections but only two normal logins: nowork lacks the entries userSection supplies and
    // is limited to the compact login, and dummy is excluded by its CompactFlags.
    write(userSection("anna") + userSection("bob") + "[nowork]\r\nIDENT=nw\r\n"
        + userSection("dummy", "CompactFlags=2\r\n"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    EXPECT_EQ(u.GetUserCount(), 4u);
    EXPECT_EQ(u.GetLoginUserCount(), 2u);
    EXPECT_TRUE(u.CanLogin(QStringLiteral("ANNA")));
    EXPECT_FALSE(u.CanLogin(QStringLiteral("dummy")));

    const struct
    {
        QString name;
        bool compact;
        CGUser::LOGIN_RESULTS result;
        // Expected login name afterwards, in the spelling of the file and not as typed: "Anna"
        // logs in "anna". Empty after a refusal.
        QString loggedIn;
    } cases[] = {
        {QStringLiteral("Anna"), false, CGUser::LOGIN_OK, QStringLiteral("anna")},
        {QStringLiteral("nowork"), false, CGUser::LOGIN_NOT_ALLOWED, QString()},
        {QStringLiteral("nowork"), true, CGUser::LOGIN_OK, QStringLiteral("nowork")},
        {QStringLiteral("ghost"), false, CGUser::LOGIN_UNKNOWN, QString()},
        {QStringLiteral("ghost"), true, CGUser::LOGIN_UNKNOWN, QString()},
    };
    for (const auto& c : cases) {
        // Starts every case with nobody logged in; otherwise the name left by the case before
        // would show up where an empty one is expected.
        u.Logoff();
        const auto r = c.compact ? u.LoginCompact(c.name, false, false) : u.Login(c.name, false);
        EXPECT_EQ(r, c.result) << qPrintable(c.name);
        EXPECT_EQ(u.GetLoginString(), c.loggedIn) << qPrintable(c.name);
    }
    // The same name again is answered at once; another name logs the first off.
    u.Logoff();
    ASSERT_EQ(u.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    EXPECT_EQ(u.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    EXPECT_EQ(u.Login(QStringLiteral("bob"), false), CGUser::LOGIN_OK);
    EXPECT_EQ(u.GetLoginString(), QStringLiteral("bob"));
}

TEST_F(UserList, LoginDialogs)
{
    write(userSection("anna") + userSection("bob") + "[nowork]\r\nIDENT=nw\r\n");
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    {
        // Without an installed dialog a login that needs one counts as cancelled.
        EXPECT_EQ(u.LoginCompact(QString(), false, false), CGUser::LOGIN_CANCELLED);
    }
    ScriptedDialogs dialogs;
    const struct
    {
        ILoginDialogs::Result answer;
        // Result expected from Login when it gets no name and takes it from the dialog's answer.
        CGUser::LOGIN_RESULTS password;
    } cases[] = {
        {{false, false, QString(), nullptr}, CGUser::LOGIN_CANCELLED},
        {{true, false, QStringLiteral("bob"), nullptr}, CGUser::LOGIN_UNKNOWN},
        {{true, true, QString(), nullptr}, CGUser::LOGIN_CANCELLED},
        {{true, true, QStringLiteral("BOB"), nullptr}, CGUser::LOGIN_OK},
        {{true, true, QStringLiteral("ghost"), nullptr}, CGUser::LOGIN_UNKNOWN},
        {{true, true, QStringLiteral("nowork"), nullptr}, CGUser::LOGIN_NOT_ALLOWED},
    };
    for (const auto& c : cases) {
        u.Logoff();
        dialogs.next = c.answer;
        EXPECT_EQ(u.Login(QString(), true), c.password) << qPrintable(c.answer.name);
    }
    u.Logoff();
    CGUserData* nowork = u.GetUserDataBySearchWhat(QStringLiteral("nw"), CGUser::SEARCH_IDENT);
    CGUserData* anna = u.GetUserDataBySearchWhat(QStringLiteral("anna"), CGUser::SEARCH_SECTION);
    // The compact dialog answers with a record instead of a name. nowork is refused on this path
    // although LoginCompact accepts it when given by name, and a confirmed answer without a record
    // is unknown.
    dialogs.next = {true, true, QString(), nowork};
    EXPECT_EQ(u.LoginCompact(QString(), false, false), CGUser::LOGIN_NOT_ALLOWED);
    dialogs.next = {true, true, QString(), nullptr};
    EXPECT_EQ(u.LoginCompact(QString(), false, false), CGUser::LOGIN_UNKNOWN);
    dialogs.next = {true, true, QString(), anna};
    // The record chosen in the dialog decides: anna is logged in although the name passed was
    // ghost.
    EXPECT_EQ(u.LoginCompact(QStringLiteral("ghost"), true, false), CGUser::LOGIN_OK);
    EXPECT_EQ(u.GetLoggedInUserData(), anna);
    // Init with several users runs the compact dialog.
    Users again;
    dialogs.next = {false, false, QString(), nullptr};
    // The logins above have already used the dialogs, so the count is cleared to measure this Init
    // alone.
    dialogs.calls = 0;
    EXPECT_FALSE(again.Init(ini, true, QString(), false)); // cancelled: no message
    EXPECT_EQ(dialogs.calls, 1);
}

TEST_F(UserList, InitModes)
{
    Users noFile;
    // Without a file the list still provides one logged-in user, "default", but no user can be
    // added. The same call with a login demanded, below, fails.
    ASSERT_TRUE(noFile.Init(QString(), false, QString(), false));
    ASSERT_NE(noFile.GetLoggedInUserData(), nullptr);
    EXPECT_EQ(noFile.GetLoggedInUserData()->m_Section, QStringLiteral("default"));
    EXPECT_EQ(noFile.AddUser(), nullptr);
    Users refused;
    EXPECT_FALSE(refused.Init(QString(), true, QString(), false));

    // Two sections, but only solo is allowed to log in, so Init logs solo in without having to
    // ask.
    write(userSection("solo") + "[nowork]\r\n");
    Users one;
    ASSERT_TRUE(one.Init(ini, true, QString(), false));
    EXPECT_EQ(one.GetLoginString(), QStringLiteral("solo"));
    // A second read on a filled list does nothing.
    EXPECT_EQ(one.ReadAllUsers(ini), 0);
    EXPECT_EQ(one.GetUserCount(), 2u);
}

TEST_F(UserList, DummiesAndCompactCounts)
{
    // The expectations separate three flag values. a2 (3) is the first dummy because a1 (1) lacks
    // the 2. t1 (7) and x (5) carry the 4 and are counted as external, not as plain users. ea (6)
    // lacks the 1, so GetNextDummy finds it while the compact counts leave it out.
    write(userSection("a1", "AUTHOR=1\r\nCompactFlags=1\r\nIDENT=Author_1\r\n")
        + userSection("a2", "AUTHOR=1\r\nCompactFlags=3\r\nIDENT=author_2\r\n")
        + userSection("t1", "AUTHOR=0\r\nCompactFlags=7\r\n") + userSection("x", "CompactFlags=5\r\n")
        + userSection("ea", "AUTHOR=1\r\nCompactFlags=6\r\n"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    EXPECT_EQ(u.GetNextDummy(CGUser::DUMMY_ANY)->m_Section, QStringLiteral("a2"));
    EXPECT_EQ(u.GetNextDummy(CGUser::DUMMY_AUTHOR)->m_Section, QStringLiteral("a2"));
    EXPECT_EQ(u.GetNextDummy(CGUser::DUMMY_TYPIST), nullptr);
    EXPECT_EQ(u.GetNextDummy(CGUser::DUMMY_EXT_TYPIST)->m_Section, QStringLiteral("t1"));
    EXPECT_EQ(u.GetNextDummy(CGUser::DUMMY_EXT_AUTHOR)->m_Section, QStringLiteral("ea"));
    // A value outside the enumeration yields no record instead of falling back to some dummy.
    EXPECT_EQ(u.GetNextDummy(CGUser::S_DUMMY_TYPE(9)), nullptr);
    const std::pair<CGUser::S_COMPACTUSER_TYPE, unsigned> counts[] = {{CGUser::COMPACT_AUTHOR, 2},
        {CGUser::COMPACT_TYPIST, 0}, {CGUser::COMPACT_EXT_AUTHOR, 1}, {CGUser::COMPACT_EXT_TYPIST, 1},
        {CGUser::COMPACT_EXT_DUMMY_AUTHOR, 0}, {CGUser::COMPACT_EXT_DUMMY_TYPIST, 1}};
    for (const auto& [type, n] : counts)
        EXPECT_EQ(u.GetUserCountCompact(type), n) << type; // x: unset AUTHOR counts as author
    // Author_1 and author_2 are both taken, the second despite its small letter, so 3 is the first
    // free number. No ident uses the ExtTypist form yet, so that series starts at 1. The dummy
    // kinds have no series and give an empty text.
    EXPECT_EQ(u.GetFreeDummyID(CGUser::COMPACT_AUTHOR), QStringLiteral("Author_3"));
    EXPECT_EQ(u.GetFreeDummyID(CGUser::COMPACT_EXT_TYPIST), QStringLiteral("ExtTypist_1"));
    EXPECT_TRUE(u.GetFreeDummyID(CGUser::COMPACT_EXT_DUMMY_AUTHOR).isEmpty());
}

TEST_F(UserList, SearchesAndInboxNames)
{
    // "ab" is the ident of the first record and the name of the second, so the index returned
    // shows which field was searched first: 1 for name before ident, 0 for ident before name.
    write(userSection("s1", "IDENT=ab\r\nMAIL_PATH=Inboxab\r\n")
        + userSection("s2", "NAME=ab\r\nIDENT=cd\r\nMAIL_PATH=INBOXAB0\r\n"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    EXPECT_EQ(u.GetIndexBySearchWhat(QStringLiteral("AB"), CGUser::SEARCH_IDENT, false), 0);
    // The last argument asks for an exact letter case, so "AB" no longer finds "ab".
    EXPECT_EQ(u.GetIndexBySearchWhat(QStringLiteral("AB"), CGUser::SEARCH_IDENT, true), -1);
    EXPECT_EQ(u.GetIndexBySearchWhat(QStringLiteral("ab"), CGUser::SEARCH_NAME_OR_IDENT, false), 1);
    EXPECT_EQ(u.GetIndexBySearchWhat(QStringLiteral("ab"), CGUser::SEARCH_IDENT_OR_NAME, false), 0);
    // An empty text finds nobody, and so does an unknown kind of search further down; both give
    // -1.
    EXPECT_EQ(u.GetIndexBySearchWhat(QString(), CGUser::SEARCH_NAME, false), -1);
    EXPECT_EQ(u.GetIndexBySearchWhat(QStringLiteral("c:\\work\\s2"), CGUser::SEARCH_WORKBOX, false), 1);
    EXPECT_EQ(u.GetIndexBySearchWhat(QStringLiteral("ab"), CGUser::SEARCH_WHAT(42), false), -1);

    CGUserData fresh;
    fresh.m_Ident = QStringLiteral("ab");
    // Inboxab is taken by s1 and INBOXAB0 by s2, compared without letter case, so the first free
    // name is Inboxab1.
    u.MakeInbox(&fresh);
    EXPECT_EQ(fresh.m_MailPath, QStringLiteral("Inboxab1"));
    // An ident that cannot be a folder name gives no inbox.
    for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QString()}) {
        CGUserData r;
        r.m_Ident = bad;
        // Emptied first, so that an empty path afterwards shows MakeInbox assigned none.
        r.m_MailPath.clear();
        u.MakeInbox(&r);
        EXPECT_TRUE(r.m_MailPath.isEmpty()) << qPrintable(bad);
    }
    EXPECT_TRUE(u.ExchangeUsers(0, 1));
    EXPECT_EQ(u.GetUserDataByIndex(0ul)->m_Section, QStringLiteral("s2"));
    // With two records index 2 is out of range and refused, while exchanging a record with itself
    // succeeds.
    EXPECT_FALSE(u.ExchangeUsers(0, 2));
    EXPECT_TRUE(u.ExchangeUsers(1, 1));
}

TEST_F(UserList, SectionWriteSendsOnlyChanges)
{
    // Mixes keys the record changes below with an old password key, numbered lists, a comment and
    // a key the test never touches, so that one write shows what is replaced, removed and left
    // alone.
    write(userSection("a",
        "VOLUME=50\r\nACCESS_LEVEL=12\r\nPWD_AUTHOR_Old_1=ed3b1e69f505\r\nPWD0=legacy\r\n"
        "SupervisedInboxes=2\r\nAdditionalInbox1=X\r\nSupervisionInbox1=1\r\nAdditionalInbox2=Y\r\n"
        "SupervisionInbox2=1\r\n; keep me\r\nUnknown=kept\r\n"));
    Users u;
    ASSERT_TRUE(u.Init(ini, true, QString(), false));
    CGUserData* me = u.GetLoggedInUserData();
    ASSERT_NE(me, nullptr);
    // The author's name is cut out of the key: PWD_AUTHOR_Old_1 is found under "Old".
    EXPECT_EQ(me->m_AuthorPasswords.value(QStringLiteral("Old")), QStringLiteral("secret"));

    // Another workstation changes ACCESS_LEVEL meanwhile.
    ASSERT_TRUE(IniFile(ini).setValue(QStringLiteral("a"), QStringLiteral("ACCESS_LEVEL"), QStringLiteral("3")));
    // Three changes against the state read. ACCESS_LEVEL is not among them: the record still holds
    // the 12 it read, so the 3 now in the file must not be overwritten.
    me->m_Volume = 80;
    me->m_AuthorPasswords.remove(QStringLiteral("Old"));
    me->m_SupervisedBoxes.removeLast();
    // Logoff writes the record before it lets go of the user, and returns the section it logged
    // off.
    EXPECT_EQ(u.Logoff(), QStringLiteral("a"));
    EXPECT_EQ(value("a", "VOLUME"), QStringLiteral("80"));
    EXPECT_EQ(value("a", "ACCESS_LEVEL"), QStringLiteral("3"));
    EXPECT_EQ(value("a", "PWD_AUTHOR_Old_1"), QStringLiteral("<missing>")); // a removed author stays removed
    EXPECT_EQ(value("a", "PWD0"), QStringLiteral("<missing>"));
    // The count drops from 2 to 1 and the second entry's numbered key goes with it; a leftover key
    // would no longer match the count.
    EXPECT_EQ(value("a", "SupervisedInboxes"), QStringLiteral("1"));
    EXPECT_EQ(value("a", "AdditionalInbox2"), QStringLiteral("<missing>"));
    EXPECT_EQ(value("a", "Unknown"), QStringLiteral("kept"));
    EXPECT_TRUE(testsupport::readFile(ini).contains("; keep me"));

    // A key the file lacked is written only while it is still missing.
    ASSERT_EQ(u.Login(QStringLiteral("a"), false), CGUser::LOGIN_OK);
    // Fetched again after the new login instead of relying on the pointer from before Logoff.
    me = u.GetLoggedInUserData();
    IniFile(ini).setValue(QStringLiteral("a"), QStringLiteral("FW_UPDATE_DIR"), QStringLiteral("theirs"));
    EXPECT_TRUE(u.CommitLoggedIn());
    EXPECT_EQ(value("a", "FW_UPDATE_DIR"), QStringLiteral("theirs"));
}

// A key the file lacked when it was read that another workstation added since: theirs stays unless this
// record changed it.
TEST_F(UserList, KeyAddedMeanwhileStaysUnlessChangedHere)
{
    write(userSection("a"));
    Users u;
    ASSERT_TRUE(u.Init(ini, true, QString(), false));
    CGUserData* me = u.GetLoggedInUserData();
    ASSERT_NE(me, nullptr);
    for (const char* key : {"AbsenceIdent", "POP3_NAME"})
        ASSERT_TRUE(IniFile(ini).setValue(QStringLiteral("a"), QLatin1String(key), QStringLiteral("theirs")));
    // Only one of the two added keys is changed here. The commit writes it over theirs, while
    // POP3_NAME still equals what was read and is therefore not sent.
    me->m_AbsenceIdent = QStringLiteral("mine");
    EXPECT_TRUE(u.CommitLoggedIn());
    EXPECT_EQ(value("a", "AbsenceIdent"), QStringLiteral("mine"));
    EXPECT_EQ(value("a", "POP3_NAME"), QStringLiteral("theirs"));
}

TEST_F(UserList, AddDeleteUpdateRename)
{
    write(userSection("anna") + userSection("bob"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    ASSERT_EQ(u.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);

    // Another workstation added "carl" meanwhile: adding carl here fails and leaves theirs.
    ASSERT_TRUE(IniFile(ini).setValue(QStringLiteral("carl"), QStringLiteral("NAME"), QStringLiteral("theirs")));
    const QString carl = QStringLiteral("carl");
    CGUserData c(&carl);
    // The list does not know carl, only the file does, so the refusal shows that adding checks the
    // file's present state and not just the records in memory.
    EXPECT_EQ(u.AddUser(&c), nullptr);
    EXPECT_EQ(value("carl", "NAME"), QStringLiteral("theirs"));
    const QString dora = QStringLiteral("dora");
    CGUserData d(&dora);
    CGUserData* added = u.AddUser(&d);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(value("dora", "IDENT"), QStringLiteral("dora"));
    EXPECT_EQ(u.GetUserCount(), 3u);

    // The logged-in user cannot be deleted. An unknown one, next, counts as success because there
    // is nothing left to remove.
    EXPECT_FALSE(u.DeleteUser(QStringLiteral("anna"), CGUser::SEARCH_SECTION)); // logged in
    EXPECT_TRUE(IniFile(ini).hasSection(QStringLiteral("anna")));
    EXPECT_TRUE(u.DeleteUser(QStringLiteral("ghost"), CGUser::SEARCH_SECTION));
    EXPECT_TRUE(u.DeleteUser(QStringLiteral("BOB"), CGUser::SEARCH_IDENT));
    EXPECT_FALSE(IniFile(ini).hasSection(QStringLiteral("bob")));
    EXPECT_EQ(u.GetUserCount(), 2u);

    // UpdateUser with an old ident: the section of the old ident goes, the new one is written, in one
    // replace of the file.
    CGUserData edited = *added;
    edited.m_Ident = QStringLiteral("dd");
    edited.m_Section = QStringLiteral("dd");
    // The edited copy already carries dd in both ident and section, so the former ident has to be
    // passed separately for the old section to be found.
    const QString old = QStringLiteral("dora");
    // The counter is static and grows over the whole run, so only the difference around the call
    // means anything.
    const quint64 before = platform::SharedTextFile::replacements();
    EXPECT_TRUE(u.UpdateUser(&edited, &old));
    EXPECT_EQ(platform::SharedTextFile::replacements() - before, 1u);
    EXPECT_FALSE(IniFile(ini).hasSection(QStringLiteral("dora")));
    EXPECT_EQ(value("dd", "IDENT"), QStringLiteral("dd"));
    // The list's own record took over the edited values at its old address, so added stays usable
    // below.
    EXPECT_EQ(added->m_Ident, QStringLiteral("dd"));

    // RenameUser never writes into another user's section.
    added->m_Ident = QStringLiteral("anna");
    EXPECT_FALSE(u.RenameUser(added));
    EXPECT_EQ(value("anna", "IDENT"), QStringLiteral("anna"));
    EXPECT_TRUE(IniFile(ini).hasSection(QStringLiteral("dd")));

    // RenameUser: the section takes the IDENT's name, whole.
    added->m_Ident = QStringLiteral("dx");
    EXPECT_TRUE(u.RenameUser(added));
    EXPECT_FALSE(IniFile(ini).hasSection(QStringLiteral("dd")));
    EXPECT_EQ(value("dx", "VOLUME"), QStringLiteral("50"));
}

TEST_F(UserList, ReorderKeepsLongSectionsWhole)
{
    QByteArray big;
    // Each line has at least 29 characters, so 3000 of them come to over 87,000, far beyond the
    // 32,767 checked below. Extra2999 stands last and would be the first to be lost.
    for (int i = 0; i < 3000; ++i) big += "Extra" + QByteArray::number(i) + "=" + QByteArray(20, 'v') + "\r\n";
    write(userSection("long", big) + userSection("tail"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    // Puts tail at index 0 and long at 1; the write that follows gives the sections in the file
    // this order.
    ASSERT_TRUE(u.ExchangeUsers(0, 1));
    u.WriteAllUsersOld(true);
    const QByteArray after = testsupport::readFile(ini);
    EXPECT_LT(after.indexOf("[tail]"), after.indexOf("[long]")); // long moved to the end
    EXPECT_EQ(value("long", "Extra2999"), QString(20, u'v')); // nothing cut at 32,767 characters
}

TEST_F(UserList, ReloadUpdatesRecordsInPlace)
{
    write(userSection("anna", "VOLUME=10\r\n") + userSection("bob", "VOLUME=20\r\n"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    ASSERT_EQ(u.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    CGUserData* anna = u.GetLoggedInUserData();
    CGUserData* bob = u.GetUserDataBySearchWhat(QStringLiteral("bob"), CGUser::SEARCH_SECTION);
    // Must survive the reload: the file will say 11 for anna, but the logged-in user's record
    // keeps its 99. bob has no such protection and moves from 20 to 21.
    anna->m_Volume = 99; // unsaved change of the logged-in user
    EXPECT_FALSE(u.NeedReloadIni());

    // The same size, another content: the identity of the file tells.
    write(userSection("anna", "VOLUME=11\r\n") + userSection("bob", "VOLUME=21\r\n"));
    u.Reload();
    EXPECT_EQ(u.GetLoggedInUserData(), anna);
    EXPECT_EQ(anna->m_Volume, 99);
    EXPECT_EQ(u.GetUserDataBySearchWhat(QStringLiteral("bob"), CGUser::SEARCH_SECTION), bob);
    EXPECT_EQ(bob->m_Volume, 21);

    // A user that left the file: the record stays valid for whoever holds it; the logged-in one stays listed.
    write(userSection("carl"));
    u.Reload();
    // bob is no longer listed, but the pointer held here still reads the last value loaded. The
    // count of 2 is carl from the file plus anna, who is kept because she is logged in.
    EXPECT_EQ(bob->m_Volume, 21);
    EXPECT_EQ(u.GetUserCount(), 2u);
    EXPECT_NE(u.GetUserDataBySearchWhat(QStringLiteral("anna"), CGUser::SEARCH_SECTION), nullptr);
    EXPECT_EQ(u.GetUserDataBySearchWhat(QStringLiteral("bob"), CGUser::SEARCH_SECTION), nullptr);
}

TEST_F(UserList, WriteAllUsersOnlyOverTheVersionRead)
{
    write(userSection("anna") + "; comment\r\n" + userSection("bob"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    // Unlike the section write, this builds the file from the records alone, which is why the
    // comment between the sections disappears. A return of 1 means written, 0 refused.
    EXPECT_EQ(u.WriteAllUsers(), 1);
    QByteArray text = testsupport::readFile(ini);
    EXPECT_FALSE(text.contains("; comment"));
    EXPECT_TRUE(text.startsWith("[anna]"));
    EXPECT_EQ(u.WriteAllUsers(), 1); // its own write is the version it knows

    // This foreign change makes the file differ from the version the list knows, so the next write
    // is refused and leaves the bytes as they are.
    IniFile(ini).setValue(QStringLiteral("bob"), QStringLiteral("VOLUME"), QStringLiteral("1"));
    text = testsupport::readFile(ini);
    EXPECT_EQ(u.WriteAllUsers(), 0);
    EXPECT_EQ(testsupport::readFile(ini), text);

    Users failed;
    // Init succeeds although the file does not exist, but nothing was read, so WriteAllUsers
    // returns 0 and does not create the file.
    ASSERT_TRUE(failed.Init(dir.file(QStringLiteral("missing.ini")), false, QString(), false));
    EXPECT_EQ(failed.WriteAllUsers(), 0);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("missing.ini"))));
}

TEST_F(UserList, RefusedPasswordIsNotStored)
{
    write(userSection("anna", "VOLUME=10\r\n"));
    Users u;
    ASSERT_TRUE(u.Init(ini, true, QString(), false));
    CGUserData* me = u.GetLoggedInUserData();
    me->m_Volume = 20;
    // This password cannot be stored and holds back the whole record: the valid VOLUME change is
    // not written either, and WriteAllUsers refuses as well.
    me->m_SmtpPassword = QString(200, u'p');
    EXPECT_FALSE(u.CommitLoggedIn());
    EXPECT_EQ(value("anna", "VOLUME"), QStringLiteral("10"));
    EXPECT_EQ(u.WriteAllUsers(), 0);
    // The refused commit lost nothing. Once the password is acceptable, the pending 20 goes out
    // with it.
    me->m_SmtpPassword = QStringLiteral("ok");
    EXPECT_TRUE(u.CommitLoggedIn());
    EXPECT_EQ(value("anna", "VOLUME"), QStringLiteral("20"));
}

TEST_F(UserList, RenameKeepsWhatTheRecordDidNotChange)
{
    write(userSection("anna", "VOLUME=10\r\nWinOnlyKey=7\r\n") + userSection("bob"));
    Users u;
    ASSERT_TRUE(u.Init(ini, false, QString(), false));
    CGUserData* anna = u.GetUserDataBySearchWhat(QStringLiteral("anna"), CGUser::SEARCH_SECTION);
    ASSERT_TRUE(anna);
    // Another workstation changes her record meanwhile.
    ASSERT_TRUE(IniFile(ini).setValue(QStringLiteral("anna"), QStringLiteral("ACCESS_LEVEL"), QStringLiteral("5")));
    // The copy still names section anna, which tells RenameUser where the stored record is, while
    // its new ident gives the target section ax.
    CGUserData copy(*anna);
    copy.m_Ident = QStringLiteral("ax");
    copy.m_Name = QStringLiteral("Anna X");
    // The new section is the old one as it now stands in the file, with the record's changes on
    // top: NAME comes from the copy, WinOnlyKey=7 is carried along, and ACCESS_LEVEL is the other
    // workstation's 5, not the value read at Init.
    ASSERT_TRUE(u.RenameUser(&copy));
    EXPECT_FALSE(IniFile(ini).hasSection(QStringLiteral("anna")));
    EXPECT_EQ(value("ax", "NAME"), QStringLiteral("Anna X"));
    EXPECT_EQ(value("ax", "VOLUME"), QStringLiteral("10"));
    EXPECT_EQ(value("ax", "WinOnlyKey"), QStringLiteral("7"));
    EXPECT_EQ(value("ax", "ACCESS_LEVEL"), QStringLiteral("5"));
}
