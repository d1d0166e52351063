/*
 * Checks how CGGlobalData turns the shared ini file into a record and merges a changed record back
 * into it. The fixture's read() puts a text on disk and parses it into a fresh record; the tests
 * then alter fields, call Write and inspect the file through a separate IniFile or a second
 * record. Several tests change the file between a record's read and its write, as another
 * workstation would, and expect both changes to survive. The release states live in a static map
 * shared by all records, so the fixture resets it around each test.
 */
#include "UsersTestSupport.h"

#include "platform/IniFile.h"
#include "platform/ResourceModule.h"
#include "users/CGGlobalData.h"

#include <gtest/gtest.h>

#include <functional>

using platform::IniFile;

namespace {

class GlobalData : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString ini = dir.file(QStringLiteral("Select.ini"));

    std::unique_ptr<platform::ResourceModule> module;

    // The release states' and protest notes' texts come from the language module.
    void SetUp() override
    {
        // The map is static and outlives a test. Without this reset, states loaded by an earlier
        // test in the same process could turn up here.
        CGGlobalData::ResetDocReleaseMap();
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    void TearDown() override
    {
        platform::ResourceModule::setCurrent(nullptr);
        CGGlobalData::ResetDocReleaseMap();
    }
    // Replaces the whole file on each call, so whatever an earlier Write left there is lost. With
    // logging true and no DS_LOGGING key in the text, the record comes back with m_Logging at 1.
    CGGlobalData read(const QByteArray& text, bool logging = false)
    {
        EXPECT_TRUE(testsupport::writeFile(ini, text));
        CGGlobalData g;
        g.Read(ini, logging);
        return g;
    }
};

} // namespace

TEST_F(GlobalData, DaysAndSwitches)
{
    // With APDL_DICT_PRIO=3 the days 2 and 7 both come out as 7, while with 1 they stay 2 and 7.
    // Values out of range are pulled in: 0 becomes 1, 500 becomes 99, 5 finished days become 30
    // and 2000 deleted days become 990. An empty file yields 5, 1, 30 and 30.
    const struct
    {
        QByteArray text;
        int noPrio, withPrio, finished, deleted;
    } cases[] = {
        {"[APPLICATIONS]\r\nAPDL_DICT_PRIO=3\r\nAPDL_DICT_NOPRIO_DAYS=2\r\nAPDL_DICT_WITHPRIO_DAYS=7\r\n", 7, 7, 30,
            30},
        {"[APPLICATIONS]\r\nAPDL_DICT_PRIO=1\r\nAPDL_DICT_NOPRIO_DAYS=2\r\nAPDL_DICT_WITHPRIO_DAYS=7\r\n", 2, 7, 30,
            30},
        {"[APPLICATIONS]\r\nAPDL_DICT_NOPRIO_DAYS=0\r\nAPDL_DICT_WITHPRIO_DAYS=500\r\nDEL_STATUS_FINISHED_DAYS=5\r\n"
         "DEL_STATUS_DELETED_DAYS=2000\r\n",
            1, 99, 30, 990},
        {"", 5, 1, 30, 30},
    };
    for (const auto& c : cases) {
        const CGGlobalData g = read(c.text);
        EXPECT_EQ(g.m_NoPrioDays, c.noPrio) << c.text.constData();
        EXPECT_EQ(g.m_WithPrioDays, c.withPrio) << c.text.constData();
        EXPECT_EQ(g.m_FinishedDays, c.finished) << c.text.constData();
        EXPECT_EQ(g.m_DeletedDays, c.deleted) << c.text.constData();
    }
    // Flag words are split into bits. LOGIN_FLAGS=5 is 4+1, which sets the protest notes and the
    // Windows login and leaves m_LoginFlag1, the bit 2, off. DEL_DICT_STATUS=2 sets deleted but
    // not finished.
    const CGGlobalData g = read("[APPLICATIONS]\r\nLOGIN_FLAGS=5\r\nDEL_DICT_STATUS=2\r\nDS_DOCLOG_FLAGS=3\r\n", true);
    EXPECT_EQ(g.m_Logging, 1);
    EXPECT_EQ(g.m_UseWindowsLogin, 1);
    EXPECT_EQ(g.m_LoginFlag1, 0);
    EXPECT_EQ(g.m_ProtestNotesInUse, 1);
    EXPECT_EQ(g.m_RemoveFinished, 0);
    EXPECT_EQ(g.m_RemoveDeleted, 1);
    EXPECT_EQ(g.m_DocWorkflowActive, 1);
    // The text has no key for this field, so the built-in default shows.
    EXPECT_EQ(g.m_LdapImpName, QStringLiteral("givenName"));
}

TEST_F(GlobalData, ProtestNotes)
{
    const QByteArray note80(80, 'n');
    CGGlobalData g = read("[PROTESTNOTES]\r\nPROTEST_AUTHOR1=one\r\nPROTEST_AUTHOR3=  three  \r\nPROTEST_AUTHOR7="
        + note80 + "\r\nPROTEST_TYPIST2=t\r\n");
    // Numbers 1, 3 and 7 close up to slots 0, 1 and 2, and the count follows the notes found, not
    // the highest number. Blanks around a note are trimmed, and the 80 characters are cut to 64.
    EXPECT_EQ(g.m_AuthorNoteCount, 3);
    EXPECT_EQ(g.m_AuthorNotes[1], QStringLiteral("three"));
    EXPECT_EQ(g.m_AuthorNotes[2], QString(64, u'n'));
    EXPECT_EQ(g.m_TypistNoteCount, 1);

    {
        // Without the section, the texts come from the language module while both counts stay 0. A
        // count of 0 therefore does not mean that the slots are empty.
        g = read("[ADMIN]\r\nADM_NAME=x\r\n");
        EXPECT_EQ(g.m_AuthorNoteCount, 0);
        EXPECT_EQ(g.m_TypistNoteCount, 0);
        EXPECT_EQ(g.m_AuthorNotes[0], module->string(14513));
        EXPECT_EQ(g.m_TypistNotes[3], module->string(14519));
        EXPECT_FALSE(g.m_TypistNotes[3].isEmpty());
        EXPECT_TRUE(g.m_AuthorNotes[3].isEmpty());
    }

    QByteArray empty = "[PROTESTNOTES]\r\n";
    for (int i = 1; i <= 20; ++i) empty += "PROTEST_AUTHOR" + QByteArray::number(i) + "=\r\n";
    // The section is there but each of its 20 author entries is empty. That counts as a choice of
    // no notes, so the module's defaults are not filled in.
    g = read(empty);
    EXPECT_TRUE(g.m_AuthorNotes[0].isEmpty());
    EXPECT_EQ(g.m_AuthorNoteCount, 0);
}

TEST_F(GlobalData, ReleaseStates)
{
    {
        CGGlobalData g = read("[ADMIN]\r\n");
        // Reading fills the static map as a side effect, which is why it is fetched through the
        // class and not through g.
        const auto& m = CGGlobalData::GetDocReleaseMap(QString());
        ASSERT_EQ(m.size(), 3u);
        for (const unsigned s : {1u, 5u, 10u}) EXPECT_EQ(m.at(s).active, 1) << s;
        ASSERT_EQ(g.Write(ini), 1);
        // State n has bit n-1 in the word: states 1, 5 and 10 give 1 + 16 + 512 = 529.
        EXPECT_EQ(IniFile(ini).value(QStringLiteral("DOC_RELEASE_STEPS"), QStringLiteral("RELEASESTATE_FLAGS")),
            QStringLiteral("529"));
    }
    // Drops the states of the block above, so that the size checked next counts one file's states.
    CGGlobalData::ResetDocReleaseMap();
    {
        read("[DOC_RELEASE_STEPS]\r\nRELEASE_STATUS2=Two\r\nRELEASESTATE_FLAGS=2\r\n");
        const auto& m = CGGlobalData::GetDocReleaseMap(QString());
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m.at(1).active, 1);
        EXPECT_EQ(m.at(2).active, 1);
        // The word 2 names state 2 alone. State 5 goes off because its bit is missing, yet 1 and
        // 10 stay active without theirs: the word cannot switch those two off.
        EXPECT_EQ(m.at(5).active, 0);
        EXPECT_EQ(m.at(10).active, 1);
        EXPECT_EQ(CGGlobalData::GetReleaseStatusOpCode(QStringLiteral("Two")), 2u);
        // Names are compared with letter case, and 0 is the answer for an unknown name, so 0
        // cannot serve as a state's number.
        EXPECT_EQ(CGGlobalData::GetReleaseStatusOpCode(QStringLiteral("two")), 0u);
        EXPECT_EQ(CGGlobalData::GetReleaseStatus(2), QStringLiteral("Two"));
        EXPECT_TRUE(CGGlobalData::GetReleaseStatus(7).isEmpty());
    }
    CGGlobalData::ResetDocReleaseMap();
    {
        // A component that asks for the map before the file is read does not keep the file's states out,
        // so the exit write does not replace them with the defaults.
        CGGlobalData::GetDocReleaseMap(QString());
        CGGlobalData g = read("[DOC_RELEASE_STEPS]\r\nRELEASE_STATUS3=Three\r\nRELEASESTATE_FLAGS=4\r\n");
        EXPECT_EQ(CGGlobalData::GetReleaseStatus(3), QStringLiteral("Three"));
        ASSERT_EQ(g.Write(ini), 1);
        EXPECT_EQ(IniFile(ini).value(QStringLiteral("DOC_RELEASE_STEPS"), QStringLiteral("RELEASE_STATUS3")),
            QStringLiteral("Three"));
    }
}

TEST_F(GlobalData, Subfolders)
{
    CGGlobalData g = read("[KORVO7]\r\nSUBFOLDER_A=b\r\nSUBFOLDER_B=A\r\nSUBFOLDER_C=a\r\nSUBFOLDER_D=  \r\n");
    // Four keys give two names: the blank one is dropped, "a" repeats "A" when case is ignored and
    // the first spelling stays, and the rest is sorted without regard to case.
    EXPECT_EQ(g.GetSubfolders().GetAll(), (CFiles {QStringLiteral("A"), QStringLiteral("b")}));
    // Unchanged names are not written: the section keeps its lines.
    const QStringList before = IniFile(ini).sectionLines(QStringLiteral("KORVO7"));
    ASSERT_EQ(g.Write(ini), 1);
    EXPECT_EQ(IniFile(ini).sectionLines(QStringLiteral("KORVO7")), before);
    // A change writes the whole set in its order, once each.
    ASSERT_TRUE(g.GetSubfolders().Add(QStringLiteral("c")));
    // The letters are dealt out anew in sorted order, A, b and c, and the SUBFOLDER_D key that is
    // no longer needed is removed.
    ASSERT_EQ(g.Write(ini), 1);
    IniFile f(ini);
    EXPECT_EQ(f.value(QStringLiteral("KORVO7"), QStringLiteral("SUBFOLDER_A")), QStringLiteral("A"));
    EXPECT_EQ(f.value(QStringLiteral("KORVO7"), QStringLiteral("SUBFOLDER_B")), QStringLiteral("b"));
    EXPECT_EQ(f.value(QStringLiteral("KORVO7"), QStringLiteral("SUBFOLDER_C")), QStringLiteral("c"));
    EXPECT_FALSE(f.value(QStringLiteral("KORVO7"), QStringLiteral("SUBFOLDER_D")).has_value());
}

// Two workstations read the same names; each adds or removes one and writes: the file has both changes.
TEST_F(GlobalData, SubfolderChangesOfTwoRecordsMerge)
{
    // CATEGORY and the comment line share the section with the subfolders. They must outlast the
    // rewrite of the SUBFOLDER keys.
    const QByteArray start = "[KORVO7]\r\nCATEGORY=Case\r\nSUBFOLDER_A=Mail\r\nSUBFOLDER_B=Post\r\n; kept\r\n";
    struct Case
    {
        const char* name;
        std::function<void(CGGlobalData::CSubfolders&)> first, second;
        QStringList expected;
    };
    auto add = [](const char* n) { return [n](CGGlobalData::CSubfolders& s) { s.Add(QString::fromLatin1(n)); }; };
    // Removal is a rebuild: copy the names, clear the set, add back all but the one given. The
    // copy has to come before Clear, which empties the set it is taken from.
    auto remove = [](const char* n) {
        return [n](CGGlobalData::CSubfolders& s) {
            const CFiles all = s.GetAll();
            s.Clear();
            for (const QString& x : all)
                if (x.compare(QLatin1String(n), Qt::CaseInsensitive) != 0) s.Add(x);
        };
    };
    // In the second case the file holds Alpha, Mail and Post after the first write. The second
    // record has dropped Post from the Mail and Post it read, so just that removal is applied,
    // leaving Alpha and Mail. In the third case the spelling written first wins.
    const Case cases[] = {
        {"two additions", add("Alpha"), add("Zulu"), {"Alpha", "Mail", "Post", "Zulu"}},
        {"addition and removal", add("Alpha"), remove("post"), {"Alpha", "Mail"}},
        {"the same name in two spellings", add("Memo"), add("MEMO"), {"Mail", "Memo", "Post"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(ini, start));
        // Both records are read before either writes. read() rewrites the file, so a read after
        // the first Write would wipe out that change.
        CGGlobalData one = read(start), two = read(start);
        c.first(one.GetSubfolders());
        c.second(two.GetSubfolders());
        ASSERT_EQ(one.Write(ini), 1) << c.name;
        ASSERT_EQ(two.Write(ini), 1) << c.name;
        // Passes the file's own bytes back in, so the helper's rewrite leaves the content as the
        // two writes made it.
        CGGlobalData after = read(testsupport::readFile(ini));
        CFiles expected;
        for (const QString& n : c.expected) expected.push_back(n);
        EXPECT_EQ(after.GetSubfolders().GetAll(), expected) << c.name;
        EXPECT_EQ(two.GetSubfolders().GetAll(), expected) << c.name; // the writer knows the merged set
        const QByteArray text = testsupport::readFile(ini);
        EXPECT_TRUE(text.contains("CATEGORY=Case\r\n")) << c.name;
        EXPECT_TRUE(text.contains("; kept\r\n")) << c.name;
    }
}

TEST_F(GlobalData, WriteKeepsOtherWorkstationsChanges)
{
    CGGlobalData g = read("[ADMIN]\r\nADM_NAME=admin\r\nADM_PWD0=plain\r\n[APPLICATIONS]\r\nDS_LOGGING=0\r\n");
    EXPECT_EQ(g.m_AdminPassword, QStringLiteral("plain"));
    ASSERT_EQ(g.Write(ini), 1); // first write: migrates the password
    // From here the file says "theirs" while g still holds "admin" in memory. Since g did not
    // change the name itself, its next Write must not send the old one.
    IniFile(ini).setValue(QStringLiteral("ADMIN"), QStringLiteral("ADM_NAME"), QStringLiteral("theirs"));
    g.m_Logging = 1;
    ASSERT_EQ(g.Write(ini), 1);
    IniFile f(ini);
    EXPECT_EQ(f.value(QStringLiteral("ADMIN"), QStringLiteral("ADM_NAME")), QStringLiteral("theirs"));
    EXPECT_EQ(f.value(QStringLiteral("APPLICATIONS"), QStringLiteral("DS_LOGGING")), QStringLiteral("1"));
    // The plain-text key is gone, yet the fresh record below still reads the same password, so it
    // has moved to another entry.
    EXPECT_FALSE(f.value(QStringLiteral("ADMIN"), QStringLiteral("ADM_PWD0")).has_value());
    CGGlobalData back;
    back.Read(ini, false);
    EXPECT_EQ(back.m_AdminPassword, QStringLiteral("plain"));

    // A password of 128 characters makes Write fail. The file must then be byte for byte the same,
    // with no part of the record written before the refusal.
    g.m_AdminPassword = QString(128, u'x');
    const QByteArray before = testsupport::readFile(ini);
    EXPECT_EQ(g.Write(ini), 0);
    EXPECT_EQ(testsupport::readFile(ini), before);
}

TEST_F(GlobalData, FlagWordsCarryOnlyTheBitsThisRecordChanged)
{
    // read: the file as this record read it; meanwhile: the word another workstation wrote since (empty:
    // the key removed); change: applied to the record; expected: the word after this record's write.
    const struct
    {
        const char* read;
        const char* meanwhile;
        std::function<void(CGGlobalData&)> change;
        const char* key;
        const char* expected;
    } cases[] = {
        {"LOGIN_FLAGS=2", "3", [](CGGlobalData& g) { g.m_ProtestNotesInUse = 1; }, "LOGIN_FLAGS", "7"},
        {"LOGIN_FLAGS=7", "5", [](CGGlobalData& g) { g.m_UseWindowsLogin = 0; }, "LOGIN_FLAGS", "4"},
        {"LOGIN_FLAGS=1", "0", [](CGGlobalData& g) { g.m_Logging = 1; }, "LOGIN_FLAGS", "0"},
        {"LOGIN_FLAGS=9", "9", [](CGGlobalData& g) { g.m_LoginFlag1 = 1; }, "LOGIN_FLAGS", "11"},
        {"APDL_DICT_PRIO=1", "0", [](CGGlobalData& g) { g.m_CheckWithPrio = 1; }, "APDL_DICT_PRIO", "2"},
        {"DEL_DICT_STATUS=0", "2", [](CGGlobalData& g) { g.m_RemoveFinished = 1; }, "DEL_DICT_STATUS", "3"},
        {"DS_DOCLOG_FLAGS=3", "1", [](CGGlobalData& g) { g.m_RemoveDocLogs = 0; }, "DS_DOCLOG_FLAGS", "1"},
        {"DS_LOGGING=0", "2", [](CGGlobalData& g) { g.m_DocWorkflowActive = 1; }, "DS_DOCLOG_FLAGS", "3"},
        {"DS_LOGGING=0", "", [](CGGlobalData& g) { g.m_CheckNoPrio = 1; }, "APDL_DICT_PRIO", "1"},
    };
    // First case: read 2, the record adds bit 4, the file meanwhile says 3, and the result is 3 +
    // 4 = 7. Second: bit 1 is cleared in a file that now says 5, giving 4. Third: m_Logging is not
    // part of LOGIN_FLAGS, so the other's 0 stands although the record still holds 1. Fourth: bit
    // 8, which the tests tie to no field, is carried along, 9 + 2 = 11.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.read) + " / " + c.meanwhile + " -> " + c.expected);
        CGGlobalData g = read(QByteArray("[APPLICATIONS]\r\n") + c.read + "\r\n");
        // With an empty word nothing is written in between; in that case the key was not in the
        // text read either, and Write has to create it.
        if (*c.meanwhile)
            IniFile(ini).setValue(QStringLiteral("APPLICATIONS"), QLatin1String(c.key), QLatin1String(c.meanwhile));
        c.change(g);
        ASSERT_EQ(g.Write(ini), 1);
        EXPECT_EQ(
            IniFile(ini).value(QStringLiteral("APPLICATIONS"), QLatin1String(c.key)), QString::fromLatin1(c.expected));
    }

    // After its write the record's own bits are its baseline: a later write sends nothing it did not change.
    CGGlobalData g = read("[APPLICATIONS]\r\nLOGIN_FLAGS=0\r\n");
    g.m_UseWindowsLogin = 1;
    ASSERT_EQ(g.Write(ini), 1);
    IniFile(ini).setValue(QStringLiteral("APPLICATIONS"), QStringLiteral("LOGIN_FLAGS"), QStringLiteral("5"));
    // Traced: 0 becomes 1 by the first write, the other workstation makes it 5, and bit 2 is added
    // to give 7. Bit 4, unknown to this record, survives.
    g.m_LoginFlag1 = 1;
    ASSERT_EQ(g.Write(ini), 1);
    EXPECT_EQ(IniFile(ini).value(QStringLiteral("APPLICATIONS"), QStringLiteral("LOGIN_FLAGS")), QStringLiteral("7"));
}

TEST_F(GlobalData, WorkstationWithoutTheStoresKeysKeepsTheAdminPassword)
{
    QString stored;
    ASSERT_TRUE(CGData::EncryptPassword(QStringLiteral("Admin-pw-4"), stored, 1));
    ASSERT_TRUE(testsupport::writeFile(
        ini, "[ADMIN]\r\nADM_NAME=admin\r\nADM_PWD1=" + stored.toLatin1() + "\r\n[APPLICATIONS]\r\nDS_LOGGING=0\r\n"));
    {
        // The record in this block works without the machine keys. The block has to end before the
        // password is checked, because that read must decrypt it again.
        userstest::NoMachineKeys none;
        CGGlobalData g;
        g.Read(ini, false);
        g.m_Logging = 1;
        ASSERT_EQ(g.Write(ini), 1);
    }
    CGGlobalData back;
    back.Read(ini, false);
    // Shows that the write without keys did take effect, so the password below was left alone by a
    // real write and not by a skipped one.
    EXPECT_EQ(back.m_Logging, 1);
    EXPECT_EQ(back.m_AdminPassword, QStringLiteral("Admin-pw-4"));
}
