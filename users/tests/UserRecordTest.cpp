/*
 * Checks that a user record survives the way from memory to its text section and back, and pins
 * the limits, packed numbers and odd lines the reader has to cope with. Most tests hand a few
 * section lines to Owned or readOne() and look at single fields, while the writing tests start
 * from fullRecord() and compare the key maps built by entryMap(). The last two tests go further:
 * they use real files, the private password file of the running account and the stored form of
 * passwords. That private file lies outside the temporary folders, so what they write there is not
 * confined to one test.
 */
#include "UsersTestSupport.h"

#include "platform/IniFile.h"
#include "users/PrivatePasswords.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using userstest::Users;

namespace {

// The records put into the result are on the heap and belong to the caller, which is why the tests
// wrap them in Owned.
std::vector<CGUserData*> parse(const QByteArray& text)
{
    std::vector<CGUserData*> out;
    CGUser::ParseUsers(text, out);
    return out;
}

// Holds the parsed records for one scope and deletes them at its end. Do not copy an Owned, since
// both copies would delete the same records.
struct Owned
{
    std::vector<CGUserData*> users;
    explicit Owned(const QByteArray& text)
        : users(parse(text))
    { }
    ~Owned()
    {
        for (auto* u : users) delete u;
    }
    // at() throws on a missing record, so a test that got fewer sections than it expected stops
    // there instead of reading past the end.
    CGUserData& operator[](size_t i) { return *users.at(i); }
    size_t size() const { return users.size(); }
};

// One user section with a single key line.
CGUserData readOne(const QByteArray& line)
{
    // The record is returned by value because Owned deletes its own records on leaving this
    // function. The count is checked with EXPECT, as ASSERT only works in functions returning
    // void.
    Owned u("[a]\r\n" + line + "\r\n");
    EXPECT_EQ(u.size(), 1u);
    return u[0];
}

// Turns the ordered entry list into a map, so comparisons ignore the order of keys and a repeated
// key keeps its last value. Tests that care about order must look at Entries() directly.
QMap<QString, QString> entryMap(const CGUserData& u)
{
    users::SectionEntries e;
    EXPECT_TRUE(u.Entries(e));
    QMap<QString, QString> m;
    for (const auto& x : e) m.insert(x.key, x.value);
    return m;
}

// A record with every stored field away from its default.
CGUserData fullRecord()
{
    // This name becomes the section name, which the round trip test expects back as "jdoe".
    const QString name = QStringLiteral("jdoe");
    CGUserData u(&name);
    u.SetPop3Server(QStringLiteral("pop.example"), 995);
    u.SetSmtpServer(QStringLiteral("smtp.example"), 587, 2);
    u.SetLdapServer(QStringLiteral("ldap.example"), 636, 1);
    u.m_Name = QStringLiteral("John D\u00F6e");
    u.m_Telefon = QStringLiteral("+49 30 1234");
    u.m_Ident = QStringLiteral("JD");
    u.m_MailPath = QStringLiteral("InboxJD");
    u.m_Author = 0;
    u.m_UserId = QStringLiteral("u17");
    u.m_Company = QStringLiteral("Firm");
    u.m_Department = QStringLiteral("Law");
    u.m_Desktop = QStringLiteral("C:\\Work");
    u.m_OutboxPath = QStringLiteral("Out");
    u.m_ArchivePath = QStringLiteral("Arch");
    u.m_MaxPrio = QStringLiteral("9");
    u.m_AccessLevel = QStringLiteral("3");
    u.m_PlayerViewMode = 1;
    u.m_WorkMode = 1;
    u.m_Volume = 77;
    u.m_Backspace = 1200;
    u.m_Speed = 33;
    u.m_Tone = -40;
    u.m_SaveListConfig = 0;
    // The bits do not follow the array order: the switch at index 2 is bit 1. These values
    // therefore give 1 + 2 + 8 = 11 in CLOSE_DICT_FLAGS.
    u.m_CloseDictFlags = {1, 0, 1, 1, 0};
    u.m_PlayerButtons = 5;
    u.m_InfoDictBeep = 0;
    u.m_AnnouncesDict = 0;
    u.m_ListenOnWinding = 20;
    u.m_FRewind = 12;
    u.m_PlayInfoDict = 60;
    u.m_PlayerSelfStart = 1;
    // Index 0 is bit 0 and index 1 is bit 1, so this is written as 2.
    u.m_PlayerMinimize = {0, 1};
    u.m_PlaybackChannels = 2;
    u.m_AutoDelete = 1;
    u.m_DeleteDelay = 30;
    u.m_KeepFolder = 0;
    // The first two numbers share one key, the second in the upper 16 bits, and the third is
    // written alone as DELETE_ARCHIVE.
    u.m_DeleteFolders = {7, 3, 9};
    u.m_WriteProg = 2;
    u.m_DefaultWriteProg = QStringLiteral("C:\\edit.exe");
    u.m_HigherExt = QStringLiteral(".doc");
    u.m_TextTemplate = QStringLiteral("t.dot");
    u.m_CreateTextFile = {1, 1, 0};
    u.m_CreatePath = QStringLiteral("Texts");
    u.m_CopyToClipboard = 1;
    u.m_TextConversion = 2;
    u.m_Coder = 7;
    u.m_RecVa = 1;
    u.m_RecInfo1 = 4;
    u.m_RecBegleitz = 5;
    u.m_RecEnde = 3;
    u.m_RecIndex = 8;
    u.m_RecCrypt = 2;
    u.m_PwdDefault = QStringLiteral("defpw");
    // The author name becomes part of the key, as in PWD_AUTHOR_Anna_1, where the last digit is
    // the version of the stored form.
    u.m_AuthorPasswords.insert(QStringLiteral("Anna"), QStringLiteral("a-pw"));
    u.m_AuthorPasswords.insert(QStringLiteral("Bob"), QStringLiteral("b-pw"));
    u.m_RecDssStd = 1;
    u.m_SpeechRecognition = 2;
    u.m_SrPrompt = 0;
    u.m_SrReceiver = QStringLiteral("rcv");
    u.m_SrNoInfos = 1;
    u.m_SrSpeakingUser = QStringLiteral("su");
    u.m_SrSpeakingWs = QStringLiteral("sw");
    u.m_SrSpeakingDynChk = 0;
    u.m_SrFourVoiceUser = QStringLiteral("fu");
    u.m_SrFourVoiceWs = QStringLiteral("fw");
    u.m_FourVoiceManager = 2;
    u.m_SrDragonUser = QStringLiteral("du");
    u.m_SrDragonUserDir = 3;
    u.m_SrCorrection = 0;
    u.m_Email = QStringLiteral("jd@example");
    u.m_Login = QStringLiteral("mapi");
    u.m_Password = QStringLiteral("mailpw");
    u.m_Recipient = QStringLiteral("boss");
    u.m_EmailInCheckMin = 15;
    u.m_EmailInPrompt = 0;
    u.m_ImportFromReadEmails = {1, 1};
    u.m_LastEmailImport = 45000.25;
    // Shares the key EMAIL_INTERFACE with m_UseAdminServer, which takes the upper half: 1 x 65536
    // + 1 = 65537.
    u.m_EmailInterface = 1;
    u.m_UseAdminServer = 1;
    u.m_EmailAutoPrompt = 0;
    u.m_EmailAutoLanOrEmail = 2;
    u.m_EmailAutoToIndex = 1;
    u.m_InboxBeep = 0;
    u.m_InboxGo = 0;
    u.m_InboxShowDlg = 0;
    u.m_DocReleaseMonitoring = 1;
    u.m_DssInfoMonitoring = 1;
    u.m_InboxIntervalSeconds = 60;
    u.m_InboxMonitoringSeconds = 120;
    // The two switches of a box are written as one number, active as 1 and own inbox as 2, so
    // these boxes give 1 and 2. One path is relative and one absolute.
    u.m_SupervisedBoxes = {
        CSupervisedBox(QStringLiteral("InboxX"), true, false), CSupervisedBox(QStringLiteral("/abs/box"), false, true)};
    u.m_ButtonAction = {3, 4, 5};
    u.m_Absence = 1;
    u.m_AbsenceIdent = QStringLiteral("SUB");
    u.m_AbsenceMessage = QStringLiteral("On leave");
    u.m_AbsenceUntil = 46000.5;
    // Bits 0, 2, 4 and 5 are set, which gives 1 + 4 + 16 + 32 = 53.
    u.m_FilterFlags = {1, 0, 1, 0, 1, 1};
    u.m_FilterText
        = {QStringLiteral("w"), QStringLiteral("i"), QStringLiteral("o"), QStringLiteral("a"), QStringLiteral("k")};
    u.m_FilterIdx = {1, 2, 3, 4, 5};
    u.m_CompactFlags = 5;
    u.m_Pop3EmailAddress = QStringLiteral("jd@pop");
    u.m_Pop3Name = QStringLiteral("John");
    u.m_Pop3User = QStringLiteral("popuser");
    u.m_Pop3Password = QStringLiteral("poppw");
    u.m_Pop3LeaveCopy = 0;
    u.m_SmtpUser = QStringLiteral("smtpuser");
    u.m_SmtpPassword = QStringLiteral("smtppw");
    u.m_LdapUser = QStringLiteral("ldapuser");
    u.m_LdapPassword = QStringLiteral("ldappw");
    u.m_FwUpdateDir = QStringLiteral("fw");
    // Bits 1 and 2 are set, which gives 2 + 4 = 6.
    u.m_FwUpdateFlags = {0, 1, 1, 0};
    u.m_ClickTimeMs = 700;
    u.m_CryptAction = {1, 2, 3, 0, 1, 2};
    u.m_EncryptionVersion = 2;
    u.m_CurrentRecDev = QStringLiteral("mic");
    // Bits 0 and 1 are swapped against the array here: only index 0 is off, which clears bit 1 and
    // leaves 31 - 2 = 29.
    u.m_MainFrameViewMode = {0, 1, 1, 1, 1};
    return u;
}

} // namespace

// A new stored field should also get a non-default value in fullRecord(), otherwise a key the
// reader ignores would still compare equal here.
TEST(UserRecord, EveryKeyThroughWriterAndReader)
{
    const CGUserData u = fullRecord();
    QByteArray text;
    ASSERT_TRUE(u.AppendSection(text));
    Owned back(text);
    // Has to stop the test on failure, because the lines below use the first record.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].m_Section, QStringLiteral("jdoe"));
    // Compares only what Entries() returns. The mail password is not among it, so WrittenForms
    // checks that one through PrivatePasswordTexts().
    EXPECT_EQ(entryMap(back[0]), entryMap(u));
    EXPECT_EQ(back[0].m_AuthorPasswords, u.m_AuthorPasswords);
    EXPECT_EQ(back[0].m_SupervisedBoxes, u.m_SupervisedBoxes);

    // And through the section write into a real file, read by the list.
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Users.ini"));
    ASSERT_EQ(u.Write(ini), 1);
    Users list;
    // The result is the number of records read, not just a success flag.
    ASSERT_EQ(list.ReadAllUsers(ini), 1);
    EXPECT_EQ(entryMap(*list.GetUserDataByIndex(0)), entryMap(u));
}

// Compares with literal texts, because a round trip cannot notice a writer and a reader that
// changed their format in the same way. Files already on disk depend on these forms.
TEST(UserRecord, WrittenForms)
{
    const QMap<QString, QString> m = entryMap(fullRecord());
    const struct
    {
        const char* key;
        const char* value;
    } cases[] = {
        {"CLOSE_DICT_FLAGS", "11"}, // switches 1, 3, 4: bits 0, 1, 3
        {"MAINFRM_VIEWMODE", "29"}, // switch 1 is bit 1
        {"DELETE_FOLDERS", "196615"}, // 3 x 65536 + 7
        {"DELETE_ARCHIVE", "9"},
        {"EMAIL_INTERFACE", "65537"},
        {"PLAYER_MINIMIZE", "2"},
        {"FW_UPDATE_FLAGS", "6"},
        {"FilterFlags", "53"},
        {"LAST_EMAIL_IMPORT", "45000.250000"},
        {"AbsenceUntil", "46000.500000"},
        {"SupervisedInboxes", "2"},
        {"SupervisionInbox1", "1"},
        {"SupervisionInbox2", "2"},
        {"PWD_AUTHOR_Anna_1", "ff730d6c"},
    };
    // value() gives an empty string for a missing key, and no expected text is empty, so a key
    // that is not written fails here too.
    for (const auto& c : cases) EXPECT_EQ(m.value(QLatin1String(c.key)), QLatin1String(c.value)) << c.key;
    // The mail password goes to the account's private file, not into the shared one.
    EXPECT_FALSE(m.contains(QStringLiteral("PWD1")));
    QMap<QString, QString> own;
    // A fixed text can be expected because the same password gives the same stored text on every
    // run.
    ASSERT_TRUE(fullRecord().PrivatePasswordTexts(own));
    EXPECT_EQ(own.value(QStringLiteral("PWD1")), QStringLiteral("f33f1477e006"));

    // A record built without a name calls itself "default", unlike the one from
    // CGUserData::Default(), whose section name is empty. Its view mode 31 means that all five
    // switches are on.
    CGUserData d;
    const QMap<QString, QString> dm = entryMap(d);
    EXPECT_EQ(dm.value(QStringLiteral("LAST_EMAIL_IMPORT")), QStringLiteral("0.000000"));
    EXPECT_FALSE(dm.contains(QStringLiteral("AUTHOR"))); // -1 is not written
    EXPECT_EQ(dm.value(QStringLiteral("MAINFRM_VIEWMODE")), QStringLiteral("31"));
    EXPECT_EQ(dm.value(QStringLiteral("PLAYER_MINIMIZE")), QStringLiteral("1"));
    EXPECT_EQ(dm.value(QStringLiteral("FW_UPDATE_FLAGS")), QStringLiteral("1"));
    EXPECT_EQ(d.m_Section, QStringLiteral("default"));
    EXPECT_EQ(d.m_Ident, QStringLiteral("default"));

    // Key order follows the table: the server block first, PLAYBACKCHANNELS after MAINFRM_VIEWMODE.
    users::SectionEntries e;
    // Index 8 for NAME means that eight entries come before it, so adding or removing a key in
    // that block moves the positions checked here.
    ASSERT_TRUE(d.Entries(e));
    EXPECT_EQ(e.front().key, QStringLiteral("POP3_SERVER"));
    EXPECT_EQ(e[8].key, QStringLiteral("NAME"));
    EXPECT_EQ(e.back().key, QStringLiteral("FilterKorvoIdx"));
}

// An empty section name means there is no section to write to: Write() returns 0 and
// AppendSection() false, where a named record gives 1 and true.
TEST(UserRecord, DefaultHasEmptyNamesAndWritesNothing)
{
    const CGUserData d = CGUserData::Default();
    EXPECT_TRUE(d.m_Section.isEmpty());
    testsupport::TempDir dir;
    EXPECT_EQ(d.Write(dir.file(QStringLiteral("Users.ini"))), 0);
    QByteArray text;
    EXPECT_FALSE(d.AppendSection(text));
}

TEST(UserRecord, Rights)
{
    // One record serves all rows, so a row starts with what the row before it stored. The order
    // matters: the last row leaves access level 7, which is checked again after the loop.
    CGUserData u;
    const struct
    {
        std::function<void(CGUserData&)> set;
        // A pointer to member lets one table cover both text fields. The setters take numbers or
        // text, but the rights are stored as text.
        QString CGUserData::*field;
        const char* stored;
    } cases[] = {
        {[](CGUserData& r) { r.SetMaxPrio(20u); }, &CGUserData::m_MaxPrio, "16"},
        {[](CGUserData& r) { r.SetMaxPrio(QStringLiteral("-3")); }, &CGUserData::m_MaxPrio, "16"},
        {[](CGUserData& r) { r.SetMaxPrio(QStringLiteral("4")); }, &CGUserData::m_MaxPrio, "4"},
        {[](CGUserData& r) { r.SetAccess(15u); }, &CGUserData::m_AccessLevel, "15"},
        {[](CGUserData& r) { r.SetAccess(16u); }, &CGUserData::m_AccessLevel, "15"},
        {[](CGUserData& r) { r.SetAccess(QStringLiteral("7")); }, &CGUserData::m_AccessLevel, "7"},
    };
    for (const auto& c : cases) {
        c.set(u);
        EXPECT_EQ(u.*c.field, QLatin1String(c.stored));
    }
    // Text that is not a number counts as priority 0 when read through the getter, even though the
    // setters would not have stored it in this form.
    u.m_MaxPrio = QStringLiteral("x");
    EXPECT_EQ(u.GetMaxPrio(), 0u);
    EXPECT_EQ(u.GetAccess(), 7u);
    // Only 0 takes the author right away. The unset value -1, which is not written to the file,
    // counts as an author.
    for (const auto& [author, isAuthor] : {std::pair {-1, true}, std::pair {1, true}, std::pair {0, false}}) {
        u.m_Author = author;
        EXPECT_EQ(u.IsAuthor(), isAuthor) << author;
    }
}

TEST(UserRecord, Idents)
{
    // The limit is 16 characters, so 16 pass and 17 fail. A dot is allowed inside but not at
    // either end, the reserved word is refused in any mix of case, and German umlauts pass while
    // another accented letter does not. An empty ident is valid.
    const struct
    {
        QString ident;
        bool valid;
    } cases[] = {
        {QStringLiteral("abc-1.x@y_z#'+"), true},
        {QStringLiteral("M\u00FCller"), true},
        {QStringLiteral("\u00C4\u00D6\u00DC\u00DF"), true},
        {QString(16, u'a'), true},
        {QString(17, u'a'), false},
        {QStringLiteral(".ab"), false},
        {QStringLiteral("ab."), false},
        {QStringLiteral("DiCt"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("\u00E9"), false},
        {QString(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(CGUserData::IsValidIdent(c.ident), c.valid) << qPrintable(c.ident);
}

TEST(UserRecord, ReaderRangesAndRules)
{
    const CGUserData& d = CGUserData::def;
    // A number outside its range falls back to the default and is not moved to the nearest limit:
    // VOLUME=101 gives 50, not 100. Digits at the start of a text still count, so SPEED=12abc
    // gives 12. Packed keys are split before the check: 65538 is 65536 + 2, so the admin switch
    // reads 1 while the interface value 2 is refused and becomes 0.
    const struct
    {
        const char* line;
        // Rows that check two fields fold them into one decimal number. DELETE_FOLDERS=196615
        // holds 7 in the lower half and 3 in the upper one, so 7 x 100 + 3 = 703 is expected.
        std::function<int(const CGUserData&)> get;
        int expected;
    } cases[] = {
        {"CODER=3", [](auto& u) { return u.m_Coder; }, d.m_Coder},
        {"CODER=7", [](auto& u) { return u.m_Coder; }, 7},
        {"CODER=1", [](auto& u) { return u.m_Coder; }, 1},
        {"SPEECHRECOGNITION_DRAGON_USERDIR=2", [](auto& u) { return u.m_SrDragonUserDir; }, 2},
        {"SPEECHRECOGNITION_DRAGON_USERDIR=5", [](auto& u) { return u.m_SrDragonUserDir; }, d.m_SrDragonUserDir},
        {"AUTHOR=2", [](auto& u) { return u.m_Author; }, -1},
        {"AUTHOR=0", [](auto& u) { return u.m_Author; }, 0},
        {"VOLUME=101", [](auto& u) { return u.m_Volume; }, 50},
        {"VOLUME=100", [](auto& u) { return u.m_Volume; }, 100},
        {"TONE=-100", [](auto& u) { return u.m_Tone; }, -100},
        {"TONE=-101", [](auto& u) { return u.m_Tone; }, 0},
        {"FREWIND=0", [](auto& u) { return u.m_FRewind; }, 6},
        {"PlayInfoDict=4", [](auto& u) { return u.m_PlayInfoDict; }, 10},
        {"DELETE_DELAY=3650", [](auto& u) { return u.m_DeleteDelay; }, 3650},
        {"WriteProg=4", [](auto& u) { return u.m_WriteProg; }, 4},
        {"WriteProg=3", [](auto& u) { return u.m_WriteProg; }, 3},
        {"EMAIL_IN_CHECK_MIN=0", [](auto& u) { return u.m_EmailInCheckMin; }, 0},
        {"EMAIL_IN_CHECK_MIN=2000", [](auto& u) { return u.m_EmailInCheckMin; }, 2000},
        {"INBOX_INTERVAL_SECONDS=4", [](auto& u) { return u.m_InboxIntervalSeconds; }, 30},
        {"INBOX_MONITORING_SECONDS=3600", [](auto& u) { return u.m_InboxMonitoringSeconds; }, 3600},
        {"ClickTimeMS=2001", [](auto& u) { return u.m_ClickTimeMs; }, 1000},
        {"CryptAction5=3", [](auto& u) { return u.m_CryptAction[5]; }, 3},
        {"CryptAction0=4", [](auto& u) { return u.m_CryptAction[0]; }, 0},
        {"EncryptionVersion=2", [](auto& u) { return int(u.m_EncryptionVersion); }, 2},
        {"EncryptionVersion=65537", [](auto& u) { return int(u.m_EncryptionVersion); }, 1}, // 16 bits: 1
        {"EncryptionVersion=3", [](auto& u) { return int(u.m_EncryptionVersion); }, 1},
        {"REC_INDEX=0", [](auto& u) { return u.m_RecIndex; }, 1},
        {"REC_INDEX=x", [](auto& u) { return u.m_RecIndex; }, 1},
        {"REC_INDEX=12", [](auto& u) { return u.m_RecIndex; }, 12},
        {"InfoDictBeep=7", [](auto& u) { return u.m_InfoDictBeep; }, 1},
        {"REC_VA=-2", [](auto& u) { return u.m_RecVa; }, 1},
        {"SPEED=12abc", [](auto& u) { return u.m_Speed; }, 12},
        {"PLAYER_BUTTONS=abc", [](auto& u) { return u.m_PlayerButtons; }, 0},
        {"vOlUmE=70", [](auto& u) { return u.m_Volume; }, 70},
        {"EMAIL_INTERFACE=65538", [](auto& u) { return u.m_EmailInterface * 10 + u.m_UseAdminServer; }, 1},
        {"EMAIL_INTERFACE=1", [](auto& u) { return u.m_EmailInterface * 10 + u.m_UseAdminServer; }, 10},
        {"DELETE_FOLDERS=196615", [](auto& u) { return int(u.m_DeleteFolders[0] * 100 + u.m_DeleteFolders[1]); }, 703},
        {"DELETE_ARCHIVE=65545", [](auto& u) { return int(u.m_DeleteFolders[2]); }, 9},
        {"CLOSE_DICT_FLAGS=2", [](auto& u) { return u.m_CloseDictFlags[2]; }, 1},
        {"MAINFRM_VIEWMODE=1", [](auto& u) { return u.m_MainFrameViewMode[1] * 10 + u.m_MainFrameViewMode[0]; }, 10},
    };
    // A fresh record is parsed for each row, so no row sees the values of another and their order
    // is free.
    for (const auto& c : cases) EXPECT_EQ(c.get(readOne(c.line)), c.expected) << c.line;

    // Only one trailing separator is cut from a path, so two slashes leave one. Whether case
    // matters depends on the key: name= is accepted, but telefon= and the pwd_author_ prefix in
    // lower case are not.
    const struct
    {
        const char* line;
        // The author in a password key is what stands between the prefix and the last underscore,
        // so PWD_AUTHOR_a_b_1 belongs to "a_b". The ending 1 marks an encoded text and 0 a plain
        // one. The last row checks the size of the map, since looking up a missing author would
        // only give an empty string.
        std::function<QString(const CGUserData&)> get;
        QString expected;
    } texts[] = {
        {"MAIL_PATH=Inbox\\", [](auto& u) { return u.m_MailPath; }, QStringLiteral("Inbox")},
        {"DESKTOP=C:\\Work//", [](auto& u) { return u.m_Desktop; }, QStringLiteral("C:\\Work/")},
        {"MAX_PRIO=", [](auto& u) { return u.m_MaxPrio; }, QStringLiteral("1")},
        {"ACCESS_LEVEL=", [](auto& u) { return u.m_AccessLevel; }, QStringLiteral("12")},
        {"TELEFON=123", [](auto& u) { return u.m_Telefon; }, QStringLiteral("123")},
        {"telefon=123", [](auto& u) { return u.m_Telefon; }, QString()},
        {"name=Low", [](auto& u) { return u.m_Name; }, QStringLiteral("Low")},
        {"  NAME  =  spaced  ", [](auto& u) { return u.m_Name; }, QStringLiteral("spaced")},
        {"LAST_EMAIL_IMPORT=-1.5", [](auto& u) { return QString::number(u.m_LastEmailImport); }, QStringLiteral("0")},
        {"LAST_EMAIL_IMPORT=44927.75", [](auto& u) { return QString::number(u.m_LastEmailImport, 'f', 2); },
            QStringLiteral("44927.75")},
        {"AbsenceUntil=", [](auto& u) { return QString::number(u.m_AbsenceUntil); }, QStringLiteral("0")},
        {"PWR_AGXAPVN6=bd0w5y04g626", [](auto& u) { return u.m_PwdDefault; }, QStringLiteral("secret")},
        {"pwk_ywnsfvg0=RY5Y7V75N221", [](auto& u) { return u.m_PwdDefault; }, QStringLiteral("secret")},
        {"PWD_AUTHOR_Bob_1=ed3b1e69f505", [](auto& u) { return u.m_AuthorPasswords.value(QStringLiteral("Bob")); },
            QStringLiteral("secret")},
        {"PWD_AUTHOR_a_b_1=ed3b1e69f505", [](auto& u) { return u.m_AuthorPasswords.value(QStringLiteral("a_b")); },
            QStringLiteral("secret")},
        {"PWD_AUTHOR_Bob_0=plain", [](auto& u) { return u.m_AuthorPasswords.value(QStringLiteral("Bob")); },
            QStringLiteral("plain")},
        {"pwd_author_Bob_1=ed3b1e69f505", [](auto& u) { return QString::number(u.m_AuthorPasswords.size()); },
            QStringLiteral("0")},
    };
    for (const auto& c : texts) EXPECT_EQ(c.get(readOne(c.line)), c.expected) << c.line;
}

TEST(UserRecord, LoginPasswordKeysInEitherOrder)
{
    // PWD1 wins over the form without a version, whichever comes first.
    for (const QByteArray& body :
        {QByteArray("PWD=e53b\r\nPWD1=ed3b1e69f505\r\n"), QByteArray("PWD1=ed3b1e69f505\r\nPWD=e53b\r\n")}) {
        Owned u("[a]\r\n" + body);
        EXPECT_EQ(u[0].m_Password, QStringLiteral("secret")) << body.constData();
    }
    // Without PWD1 the key without a version is used, and its text is decoded in the same way.
    Owned only("[a]\r\nPWD=ed3b1e69f505\r\n");
    EXPECT_EQ(only[0].m_Password, QStringLiteral("secret"));
}

TEST(UserRecord, ReaderOddLines)
{
    {
        // Key lines before the first section belong to the first user; a first section without NAME and
        // IDENT is "default", a later one empty.
        Owned u("NAME=early\r\n; comment\r\n\r\n[first]\r\nnot a key line\r\n[second]\r\nTELEFON=1\r\n");
        // The line without an equals sign is skipped and does not end the section or create a
        // record.
        ASSERT_EQ(u.size(), 2u);
        EXPECT_EQ(u[0].m_Section, QStringLiteral("first"));
        EXPECT_EQ(u[0].m_Name, QStringLiteral("early"));
        EXPECT_EQ(u[0].m_Ident, QStringLiteral("default"));
        EXPECT_TRUE(u[1].m_Name.isEmpty());
        EXPECT_TRUE(u[1].m_Ident.isEmpty());
    }
    // Only a section header creates a record, so keys without one are dropped.
    EXPECT_EQ(Owned("NAME=x\r\nIDENT=y\r\n").size(), 0u);
    {
        // A header without its closing bracket still starts a record, but with an empty name.
        // Behind a closing bracket the rest of the line is ignored, while blanks inside the
        // brackets stay part of the name.
        Owned u("[open\r\nNAME=n\r\n[ spaced ]tail\r\n");
        ASSERT_EQ(u.size(), 2u);
        EXPECT_TRUE(u[0].m_Section.isEmpty());
        EXPECT_EQ(u[1].m_Section, QStringLiteral(" spaced "));
    }
    {
        // The byte order mark must be skipped before the first line is examined, or the bracket
        // would not be its first character and the header would be missed.
        Owned u(QByteArray("\xEF\xBB\xBF[bom]\r\nNAME=n\r\n"));
        ASSERT_EQ(u.size(), 1u);
        EXPECT_EQ(u[0].m_Section, QStringLiteral("bom"));
    }
    {
        // Bare LF line ends and Windows-1252 bytes from an older workstation.
        Owned u(QByteArray("[a]\nNAME=M\xFCller\n"));
        ASSERT_EQ(u.size(), 1u);
        EXPECT_EQ(u[0].m_Name, QStringLiteral("M\u00FCller"));
    }
}

TEST(UserRecord, SupervisedInboxes)
{
    // SupervisedInboxes limits the box numbers that are looked at, starting from 1. Gaps are
    // closed: with a limit of 3 and no box 2, box 3 becomes the second in the list. Without the
    // limit no box is read, and the numbers 0 and -1 are ignored.
    const struct
    {
        QByteArray body;
        QStringList folders;
    } cases[] = {
        {"SupervisedInboxes=3\r\nAdditionalInbox1=A\\\r\nAdditionalInbox2=B\r\nSupervisionInbox1="
         "1\r\nSupervisionInbox2=2\r\n",
            {QStringLiteral("A"), QStringLiteral("B")}},
        {"SupervisedInboxes=3\r\nAdditionalInbox1=A\r\nAdditionalInbox3=C\r\nSupervisionInbox1=1\r\nSupervisionInbox2="
         "0\r\n"
         "SupervisionInbox3=3\r\n",
            {QStringLiteral("A"), QStringLiteral("C")}},
        {"AdditionalInbox1=A\r\nSupervisionInbox1=1\r\n", {}},
        {"SupervisedInboxes=2\r\nAdditionalInbox0=Z\r\nAdditionalInbox-1=Y\r\nSupervisionInbox0=1\r\nadditionalinbox1="
         "a\r\n"
         "SUPERVISIONINBOX1=259\r\n",
            {QStringLiteral("a")}},
    };
    for (const auto& c : cases) {
        Owned u("[a]\r\n" + c.body);
        QStringList got;
        for (const auto& b : u[0].m_SupervisedBoxes) got << b.GetPathRaw();
        EXPECT_EQ(got, c.folders) << c.body.constData();
    }
    // Rows are reused by index here and below, so new rows belong at the end of the table. Entry 1
    // of this list is box 3, whose value 3 sets both switches.
    Owned u("[a]\r\n" + cases[1].body);
    EXPECT_TRUE(u[0].m_SupervisedBoxes[1].GetActive());
    EXPECT_TRUE(u[0].m_SupervisedBoxes[1].GetIsOwnInBox());
    EXPECT_TRUE(u[0].m_SupervisedBoxes[0].GetActive());
    EXPECT_FALSE(u[0].m_SupervisedBoxes[0].GetIsOwnInBox());
    Owned flags("[a]\r\n" + cases[3].body);
    EXPECT_TRUE(flags[0].m_SupervisedBoxes[0].GetActive()); // 259 & 0xFF = 3
    EXPECT_TRUE(flags[0].m_SupervisedBoxes[0].GetIsOwnInBox());
}

TEST(UserRecord, CopiesAndVirtualEquality)
{
    const CGUserData full = fullRecord();
    CGUserData copy;
    copy = full;
    EXPECT_EQ(entryMap(copy), entryMap(full));
    CGUserData v;
    // Copies only part of a record: the volume stays at its default 50 although the source has 77.
    // The author switch is in the compared part, so changing it alone breaks equality.
    v.CopyVirtualFrom(full);
    EXPECT_TRUE(v.IsVirtualEqual(full));
    EXPECT_EQ(v.m_Volume, 50);
    v.m_Author = 1;
    EXPECT_FALSE(v.IsVirtualEqual(full));
}

TEST(UserRecord, PasswordsLeaveTheSharedFileForTheAccountsOwn)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "the other user of the share needs root to run as";
    // The share as an office has it, and this account's record ("root") with every password in the old place.
    testsupport::TempDir dir;
    const QString share = dir.file(QStringLiteral("share")), ini = share + QStringLiteral("/Users.ini");
    // Mode 0755 lets the other account pass through the temporary folder. In the share, 02770
    // gives the office group full access, and its setgid bit hands that group on to files created
    // there later. Without these rights the search at the end would fail for the wrong reason.
    ASSERT_TRUE(QDir().mkdir(share) && ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0
        && ::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup) == 0
        && ::chmod(QFile::encodeName(share).constData(), 02770) == 0);
    QString stored, anna;
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Mail-pw-7"), stored, 1));
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Anna-pw-3"), anna, 1));
    QByteArray old = "[root]\r\nNAME=Root\r\n";
    // The brackets are needed: they join the character to the QByteArray first. Adding '='
    // directly to key would only move the pointer.
    for (const char* key : {"PWD1", "POP3_PWD1", "SMTP_PWD1", "LDAP_PWD1"})
        old += key + ('=' + stored.toLatin1()) + "\r\n";
    old += "[anna]\r\nNAME=Anna\r\nSMTP_PWD1=" + anna.toLatin1() + "\r\n";
    ASSERT_TRUE(testsupport::writeFile(ini, old) && ::chmod(QFile::encodeName(ini).constData(), 0664) == 0);

    {
        Users list;
        ASSERT_EQ(list.ReadAllUsers(ini), 2);
        CGUserData* me = list.GetUserDataByIndex(0);
        EXPECT_EQ(me->m_SmtpPassword, QStringLiteral("Mail-pw-7")); // read once from the old place
        // Writing one's own record moves the passwords to the private file and drops them from the
        // shared one. The next line writes another user's record, whose password must stay, as
        // this account cannot put it into her private file.
        ASSERT_EQ(me->Write(ini), 1);
        ASSERT_EQ(list.GetUserDataByIndex(1)->Write(ini), 1); // another user's: left for her own next write
    }
    const QByteArray now = testsupport::readFile(ini);
    EXPECT_FALSE(now.contains(stored.toLatin1())) << now.constData();
    EXPECT_TRUE(now.contains("SMTP_PWD1=" + anna.toLatin1())) << now.constData();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(users::PrivatePasswords::Path()).constData(), &st), 0);
    // Only the owner may read or write the private file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        // A new list starts without the passwords held by the first one. As the shared file no
        // longer has them, they can only come from the private file.
        Users list;
        ASSERT_EQ(list.ReadAllUsers(ini), 2);
        const CGUserData* me = list.GetUserDataByIndex(0);
        for (const QString* p : {&me->m_Password, &me->m_Pop3Password, &me->m_SmtpPassword, &me->m_LdapPassword})
            EXPECT_EQ(*p, QStringLiteral("Mail-pw-7"));
    }
    // Another user of the office finds none of this account's passwords in any file of the share.
    QByteArray out;
    // The "--" keeps a stored text that starts with a dash from being taken as an option.
    const QStringList grep {QStringLiteral("grep"), QStringLiteral("-rl"), QStringLiteral("--"), stored, share};
    const QStringList as = testsupport::asAccount(testsupport::kAlice);
    // grep returns 0 for a match, 1 for none and 2 for an error. Asking for exactly 1 also fails
    // the test if the other account could not read the share at all.
    EXPECT_EQ(testsupport::runProgram(as.first(), as.mid(1) + grep, &out), 1) << out.constData(); // none found
}

TEST(UserRecord, WorkstationWithoutTheStoresKeysKeepsThePasswordsItCannotRead)
{
    // Stored by workstations that have the keys: in the shared file, and in this account's own file.
    QString mail, author, fallback, pop;
    // The stored texts have to be made first, while the keys can still be found.
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Mail-pw-7"), mail, 1));
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Author-pw-1"), author, 1));
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Default-pw"), fallback, 1));
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Pop-pw-2"), pop, 1));
    // The strings in pw point into this buffer, so it must live until the account name has been
    // copied.
    std::vector<char> buffer(16384);
    struct passwd pw, *found = nullptr;
    // getpwuid_r also returns 0 when there is no such account, and then leaves found null, so both
    // are checked.
    ASSERT_TRUE(::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found);
    const QString me = QString::fromLocal8Bit(found->pw_name);
    // Only POP3_PWD1 gets a text here, while PWD1 goes into the shared file below, so a password
    // from either place has to survive.
    ASSERT_TRUE(users::PrivatePasswords::Write(me,
        {{QStringLiteral("PWD1"), QString()}, {QStringLiteral("POP3_PWD1"), pop},
            {QStringLiteral("SMTP_PWD1"), QString()}, {QStringLiteral("LDAP_PWD1"), QString()}},
        nullptr));
    testsupport::TempDir dir;
    const QString ini = dir.file(QStringLiteral("Users.ini"));
    const QByteArray secrets
        = "PWD_DEFAULT1=" + fallback.toLatin1() + "\r\nPWD_AUTHOR_BOB_1=" + author.toLatin1() + "\r\n";
    ASSERT_TRUE(testsupport::writeFile(ini,
        '[' + me.toUtf8() + "]\r\nNAME=Me\r\nPWD1=" + mail.toLatin1() + "\r\n" + secrets
            + "[anna]\r\nNAME=Anna\r\nSMTP_PWD1=" + mail.toLatin1() + "\r\n" + secrets));

    {
        // This workstation rewrites the whole file, then writes each record.
        userstest::NoMachineKeys none;
        Users whole;
        ASSERT_TRUE(whole.Init(ini, false, QString(), false));
        ASSERT_EQ(whole.WriteAllUsers(), 1);
        Users list;
        ASSERT_TRUE(list.Init(ini, false, QString(), false));
        ASSERT_EQ(list.GetUserCount(), 2u);
        for (unsigned long i = 0; i < 2; ++i) {
            // A changed volume shows later that the records were really written, and that the
            // passwords did not survive merely because nothing was saved.
            list.GetUserDataByIndex(i)->m_Volume = 33;
            ASSERT_EQ(list.GetUserDataByIndex(i)->Write(ini), 1);
        }
    }

    // With the keys back, the passwords can be decoded again. Had a write stored an empty or
    // altered text for one it could not read, it would show here.
    Users list;
    ASSERT_EQ(list.ReadAllUsers(ini), 2);
    for (unsigned long i = 0; i < 2; ++i) {
        const CGUserData* u = list.GetUserDataByIndex(i);
        EXPECT_EQ(u->m_Volume, 33);
        EXPECT_EQ(u->m_PwdDefault, QStringLiteral("Default-pw")) << qPrintable(u->m_Section);
        QString bob;
        EXPECT_TRUE(u->GetAuthorPassword(QStringLiteral("BOB"), bob)) << qPrintable(u->m_Section);
        EXPECT_EQ(bob, QStringLiteral("Author-pw-1"));
    }
    const CGUserData* mine = list.GetUserDataByIndex(0);
    EXPECT_EQ(mine->m_Password, QStringLiteral("Mail-pw-7"));
    EXPECT_EQ(mine->m_Pop3Password, QStringLiteral("Pop-pw-2"));
    EXPECT_EQ(list.GetUserDataByIndex(1)->m_SmtpPassword, QStringLiteral("Mail-pw-7"));
}
