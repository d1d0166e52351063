// The rules of the settings pages as tables: which controls each page enables, and what it stores.
#include "controls/PasswordMask.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsRules.h"

#include <gtest/gtest.h>

#include <set>

using namespace SettingsRules;

namespace {
// The tests feed plain values to the rule functions of the settings pages and compare the results
// with tables, with no page or widget involved. Enable functions return a map from control id to
// flag, which is reduced here to the ids that are on, so one set describes a whole page. Commit
// functions write a values struct into a CVessikonData, whose getters are then read back. The case
// loops over commits create new data in each pass, so no row depends on the one before.
std::set<int> enabled(const EnableMap& map)
{
    std::set<int> on;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value()) on.insert(it.key());
    }
    return on;
}
// The left operand is taken by value, so the shared base sets stay unchanged when rows are put
// together from them.
std::set<int> operator+(std::set<int> a, const std::set<int>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}
} // namespace

TEST(SettingsRules, SourcePageEnableTable)
{
    const std::set<int> folder {1192, 1191, 2851, 2852, 1194, 2572, 2566, 1279, 2712};
    const std::set<int> defaults {1479, 1481};
    const std::set<int> wave {2569, 2568};
    const std::set<int> mail {1092, 2855, 2853, 2854};
    struct Case
    {
        const char* name;
        SourceState state; // S T D W F dss
        std::set<int> on;
    };
    // The state is initialised by position, so reordering the fields of SourceState changes the
    // meaning of every row. The folder group needs both S and T, while the mail group does without
    // S. With T false, D and W have no effect: the row sent by mail has both true, yet defaults
    // and wave stay off.
    const Case cases[] = {
        {"no source, to a folder", {false, true, true, true, false, true}, {}},
        {"all on, to a folder", {true, true, true, true, false, true}, std::set<int> {1193} + folder + defaults + wave},
        {"no default destination, no conversion", {true, true, false, false, false, true},
            std::set<int> {1193} + folder},
        {"sent by mail", {true, false, true, true, false, true}, std::set<int> {1193, 2571} + mail},
        {"fallback without DSS mail", {true, true, true, false, true, false},
            std::set<int> {1193} + folder + defaults + mail},
        {"fallback with DSS mail", {true, true, false, false, true, true}, std::set<int> {1193, 2571} + folder + mail},
        {"mail without a source", {false, false, true, true, false, true}, std::set<int> {2571} + mail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnableMap map = SourceEnable(c.state);
        // enabled() drops a missing id just like a disabled one, so the size is checked too. The
        // 20 are 9 folder, 2 defaults, 2 wave and 4 mail controls plus 1193, 2571 and 1190.
        EXPECT_EQ(map.size(), 20) << "every control of the table has a state";
        // The default of true makes a missing 1190 fail as well.
        EXPECT_FALSE(map.value(1190, true)) << "the source chooser is never enabled";
        EXPECT_EQ(enabled(map), c.on);
    }
}

TEST(SettingsRules, SourceCommit)
{
    struct Case
    {
        const char* name;
        int moveMode, fallback;
        QString converter;
        QString address; // stored
        int exportToWave; // stored
    };
    const Case cases[] = {
        {"mail only keeps the address", 1, 0, "convwav.so", "a@b.example", 1},
        {"move then mail keeps it", 0, 1, "convwav.so", "a@b.example", 1},
        {"move only empties it", 0, 0, "convwav.so", QString(), 1},
        {"no converter exports nothing", 1, 1, QString(), "a@b.example", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVessikonData d;
        // Starting from ReadSource gives the fields not assigned below the values of the entry
        // itself.
        SourceValues v = ReadSource(d, 14);
        v.moveMode = c.moveMode;
        v.emailFallback = c.fallback;
        v.converter = c.converter;
        v.exportToWave = v.dictOnly = 1;
        // Every row enters the same address and both export flags as 1, so an empty address or a 0
        // read back is the work of CommitSource. The address survives if moveMode or fallback is
        // 1; the flags survive only with a converter.
        v.emailAddress = QStringLiteral("a@b.example");
        v.srcActive = 1;
        v.copyMode = 0;
        v.defDest = 0;
        v.otherFilesDestPath = QStringLiteral("/srv/other");
        CommitSource(d, 14, v);
        EXPECT_EQ(d.GetEmailAddress(14), c.address);
        EXPECT_EQ(d.GetExportToWave(14), c.exportToWave);
        EXPECT_EQ(d.GetDictOnly(14), c.exportToWave);
        EXPECT_EQ(d.GetWaveConverter(14), c.converter);
        EXPECT_EQ(d.GetMoveMode(14), c.moveMode);
        EXPECT_EQ(d.GetEmailFallback(14), c.fallback);
        EXPECT_EQ(d.GetCopyMode(14), 0);
        EXPECT_EQ(d.GetDefDest(14), 0);
        EXPECT_EQ(d.GetOtherFilesDestPath(14), QStringLiteral("/srv/other"));
        const SourceValues back = ReadSource(d, 14);
        EXPECT_EQ(back.moveMode, c.moveMode);
    }
}

TEST(SettingsRules, TakeOverGivesEveryEntryEntryZerosValues)
{
    CVessikonData d;
    d.SetDirCount(15);
    // The trailing slash is deliberate: the other entries are expected to hold the path without
    // it.
    d.SetDestPath(0, QStringLiteral("/srv/in/"));
    SourceValues v = ReadSource(d, 0);
    v.copyMode = 0;
    v.xmlExport = 1;
    v.emailAddress = QStringLiteral("x@y.example");
    TakeOverToAll(d, v);
    // A count of 15 covers the indices 0 to 14, so 14 is the last entry to receive the values and
    // 15 the first to be left alone.
    for (int i : {1, 6, 14}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.GetDestPath(i), QStringLiteral("/srv/in"));
        EXPECT_EQ(d.GetCopyMode(i), 0);
        EXPECT_EQ(d.GetXmlExport(i), 1);
        EXPECT_EQ(d.GetEmailAddress(i), QStringLiteral("x@y.example"));
    }
    EXPECT_TRUE(d.GetDestPath(15).isEmpty()) << "entries beyond NDIRS stay";
}

TEST(SettingsRules, CopyPageTableAndCommit)
{
    // The second argument counts only when the first is 1: a 2 there adds 2565, 2573 and 2709. The
    // extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(enabled(CopyEnable(0, 2, 0)), (std::set<int> {}));
    EXPECT_EQ(enabled(CopyEnable(1, 0, 0)), (std::set<int> {2632, 2633, 2717}));
    EXPECT_EQ(enabled(CopyEnable(1, 2, 0)), (std::set<int> {2632, 2633, 2717, 2565, 2573, 2709}));
    EXPECT_EQ(enabled(CopyEnable(0, 0, 1)), (std::set<int> {1308, 2567, 2575, 2707}));

    struct Case
    {
        int save, mail;
    };
    for (const Case c : {Case {0, 0}, Case {1, 0}, Case {0, 1}, Case {1, 1}}) {
        SCOPED_TRACE(testing::Message() << "save " << c.save << " mail " << c.mail);
        CVessikonData d;
        CopyValues v;
        v.saveCopy = c.save;
        v.saveEmailCopy = c.mail;
        // The dependent options are all entered as 1, so each 0 read back shows that its main
        // switch cleared it. With save 1 and mail 0, keepCopy is stored as 1 and keepLast100Email
        // as 0.
        v.keepCopy = v.keepLast100Ntw = v.keepLast100Email = v.keepFolderStructureEmail = 1;
        v.target = 2;
        v.chosenCopyPath = QStringLiteral("/srv/copies/");
        v.emailSavePath = QStringLiteral("/srv/mailed");
        CommitCopy(d, v);
        EXPECT_EQ(d.GetSaveCopy(), c.save);
        EXPECT_EQ(d.GetKeepCopy(), c.save);
        EXPECT_EQ(d.GetKeepLast100CopyNtw(), c.save);
        EXPECT_EQ(d.GetKeepLast100CopyEmail(), c.mail);
        EXPECT_EQ(d.GetKeepFolderStructureEmail(), c.mail);
        // The target and both paths are stored whatever the switches say, even with both at 0.
        EXPECT_EQ(d.m_nSaveCopyTarget, 2);
        EXPECT_EQ(d.GetSaveCopyPath(0), QStringLiteral("/srv/copies"));
        EXPECT_EQ(d.GetEmailSavePath(0), QStringLiteral("/srv/mailed"));
    }
}

TEST(SettingsRules, MailPageTableCommitAndMask)
{
    const std::set<int> smtp {2780, 2528, 2781, 2785}; // 2785: the sender address
    // The arguments build on each other: 0 in the first turns everything off, and the third
    // matters only if the second is 1.
    EXPECT_EQ(enabled(MailEnable(0, 1, 1)), (std::set<int> {})) << "MAPI";
    EXPECT_EQ(enabled(MailEnable(1, 0, 1)), smtp) << "no authentication: login check and fields off";
    EXPECT_EQ(enabled(MailEnable(1, 1, 0)), (smtp + std::set<int> {2782}));
    EXPECT_EQ(enabled(MailEnable(1, 1, 1)), (smtp + std::set<int> {2782, 2783, 2784}));

    CVessikonData d;
    MailValues v;
    v.mailInterface = 1;
    v.server = QStringLiteral("  smtp.example  ");
    // Above the highest TCP port, so the commit has to limit it to 65535. The blanks around the
    // texts must go too, those of the password included.
    v.port = 70000;
    v.userName = QStringLiteral(" me ");
    v.password = QStringLiteral(" s3cret ");
    v.sender = QStringLiteral(" office@praxis.example ");
    CommitMail(d, v);
    EXPECT_EQ(d.m_strSmtpServer, QStringLiteral("smtp.example"));
    EXPECT_EQ(d.m_nSmtpPort, 65535);
    EXPECT_EQ(d.m_strUserName, QStringLiteral("me"));
    EXPECT_EQ(d.m_strPassword, QStringLiteral("s3cret"));
    EXPECT_EQ(d.m_strSenderAddress, QStringLiteral("office@praxis.example"));

    EXPECT_TRUE(controls::PasswordMask(QString()).isEmpty());
    EXPECT_FALSE(controls::PasswordMask(QStringLiteral("s3cret")).isEmpty());
    // The two passwords differ in length as well, 6 and 5 characters, so the mask must not reveal
    // that either.
    EXPECT_EQ(controls::PasswordMask(QStringLiteral("s3cret")), controls::PasswordMask(QStringLiteral("other")))
        << "says nothing about it";
}

TEST(SettingsRules, RecorderPageTable)
{
    struct Case
    {
        const char* name;
        bool source, toFolder, override0, fallback;
        std::set<int> on;
    };
    // Unlike on the source page, 1192, 1194 and 2712 need no source here, only toFolder. 1279
    // needs both, and 1092 is on when mail is the route or the fallback.
    const Case cases[] = {
        {"no recorder, to a folder", false, true, false, false, {1192, 1194, 2712}},
        {"recorder, to a folder", true, true, false, false, {1193, 1279, 1192, 1194, 2712}},
        {"recorder, entry 0 moved, fallback", true, true, true, true, {1193, 1277, 1279, 1192, 1194, 2712, 1092}},
        {"recorder, mailed", true, false, false, false, {1193, 1092}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enabled(RecorderEnable(c.source, c.toFolder, c.override0, c.fallback)), c.on);
    }
}

TEST(SettingsRules, FolderLabels)
{
    const QStringList siblings {QStringLiteral("A"), QStringLiteral("Smith")};
    struct Case
    {
        QString name;
        // 0 accepts the name, -1 refuses an empty one, and other values are the number of the
        // message to show.
        int result;
    };
    const Case cases[] = {
        {QString(), -1},
        {QStringLiteral("."), 11086},
        {QStringLiteral(".."), 11086},
        {QStringLiteral("a/b"), 11086},
        {QStringLiteral("a\\b"), 11086},
        {QStringLiteral("x:y"), 11086},
        {QStringLiteral("what?"), 11086},
        {QStringLiteral("SMITH"), 11098},
        {QStringLiteral("Smith"), 11098},
        {QStringLiteral("Jones"), 0},
        {QStringLiteral("Jones.2026"), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckFolderLabel(c.name, siblings), c.result) << qPrintable(c.name);

    // The plain name is used if it is free; otherwise the first free number from 1 is added. Case
    // is ignored, so "NEW FOLDER" already takes the name.
    EXPECT_EQ(NewFolderName(QStringLiteral("New folder"), {}), QStringLiteral("New folder"));
    EXPECT_EQ(
        NewFolderName(QStringLiteral("New folder"), {QStringLiteral("NEW FOLDER")}), QStringLiteral("New folder (1)"));
    EXPECT_EQ(
        NewFolderName(QStringLiteral("New folder"), {QStringLiteral("New folder"), QStringLiteral("New folder (1)")}),
        QStringLiteral("New folder (2)"));
}

TEST(SettingsRules, ShownRefreshTime)
{
    // The shown value is held between 3 and 3600.
    EXPECT_EQ(ShownRefreshTime(1), 3);
    EXPECT_EQ(ShownRefreshTime(15), 15);
    EXPECT_EQ(ShownRefreshTime(7200), 3600);
    EXPECT_FALSE(FeedbackChosen(0, 0, 0));
    EXPECT_TRUE(FeedbackChosen(0, 0, 1));
}
