/*
 * Checks how CVessikonData, and in the last test CVessikonSettings, move settings between memory
 * and the INI file and derive folder paths from them. The two main routes are writing INI text,
 * loading it and asking the accessors, or setting values, saving and reading the raw keys back.
 * Entries are addressed by index: 0 is the card's DSS folder, 1 to 6 are its folders A to F, 7 to
 * 12 take their names from the group definition file, and user folders start at 13. Each test gets
 * a new fixture, whose temporary folder, card path and prompt sink it shares with the objects
 * under test.
 */
#include "VessikonTestSupport.h"

#include "cards/CMMCContainer.h"
#include "platform/IniFile.h"
#include "transfer/CVessikonSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace {

using platform::IniFile;

// Parses the file afresh on each call, so it sees what is on disk and not what a settings object
// holds. The marker text keeps an absent key apart from a key with an empty value.
QString iniValue(const QString& file, const QString& section, const QString& key)
{
    auto ini = IniFile::fromBytes(testsupport::readFile(file));
    return ini->value(section, key).value_or(QStringLiteral("<missing>"));
}

// Gives the permission bits without the file type, so the result compares directly with 0600. A
// file that cannot be examined yields 0, which fails such a comparison.
mode_t fileMode(const QString& path)
{
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

} // namespace

// ---- defaults and accessors ----

TEST_F(VessikonTest, EmptyFileGivesTheDefaults)
{
    // A default destination of -1 has to be set before Load, which then leaves it alone; the third
    // case depends on this. Otherwise an absent DEFDEST gives 1.
    struct Case
    {
        const char* name;
        bool userList;
        bool fileExists;
        int defDest;
    };
    const Case cases[] = {
        {"no file", true, false, 1},
        {"empty file", true, true, 1},
        {"without a user list", false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so an earlier case's file must go before "no file" or "empty
        // file" means what it says.
        QFile::remove(settings);
        if (c.fileExists) {
            ASSERT_TRUE(testsupport::writeFile(settings, ""));
        }
        CVessikonData d;
        if (!c.userList) {
            for (int i = 0; i < 7; ++i) d.SetDefDest(i, -1);
        }
        d.Load(&settings);
        // 18 is 16 + 2. Bit 2 is the progress display and bit 32, the timed run, is clear, which
        // agrees with the flag checks at the end of the loop.
        EXPECT_EQ(d.m_nShowCopy, 18);
        EXPECT_EQ(d.GetRefreshTime(), 15);
        EXPECT_EQ(d.GetDirCount(), 7);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(d.GetSrcActive(i), 1) << i;
            EXPECT_EQ(d.GetCopyMode(i), 1) << i;
            EXPECT_EQ(d.GetDefDest(i), c.defDest) << i;
            EXPECT_EQ(d.GetEmailFilesDss(i), 1) << i;
        }
        for (int i = 7; i < 13; ++i) EXPECT_EQ(d.GetSrcActive(i), 0) << "no group file: no recorder folder " << i;
        EXPECT_TRUE(d.IsShowProgress());
        EXPECT_TRUE(d.IsMapiShowMail());
        EXPECT_FALSE(d.IsTimedRun());
    }
}

TEST_F(VessikonTest, SettersKeepTheirRules)
{
    CVessikonData d;
    // The accepted range is 1 to 256. Anything outside it, below as well as above, becomes 256 and
    // not the nearer end: 0 and -3 both give 256.
    for (auto [given, stored] : {std::pair {0, 256}, {257, 256}, {1, 1}, {256, 256}, {-3, 256}}) {
        d.SetDirCount(given);
        EXPECT_EQ(d.GetDirCount(), stored) << given;
    }
    d.SetAutoEject(7);
    EXPECT_EQ(d.GetAutoEject(), 1);
    // Starting from zero leaves only the bits that the following setters put in.
    d.m_nShowCopy = 0;
    d.SetShowProgress(2); // any nonzero value
    d.SetBeepOn(2); // bit 0 of the argument only
    d.SetTimedRun(1);
    // Progress gives 2 and the timed run gives 32. The beep adds nothing, because its argument 2
    // has bit 0 clear.
    EXPECT_EQ(d.m_nShowCopy, 2 | 32);
    d.SetDestPath(3, QStringLiteral("/srv/dest/"));
    EXPECT_EQ(d.GetDestPath(3), QStringLiteral("/srv/dest"));
    d.SetSaveCopyPath(QStringLiteral("/srv/copies/"));
    EXPECT_EQ(d.GetSaveCopyPath(0), QStringLiteral("/srv/copies"));
    // The index picks a subfolder below the common copy path: 0 stays at the top and 2 adds B. The
    // trailing slash is already gone, so no double slash appears.
    EXPECT_EQ(d.GetSaveCopyPath(2), QStringLiteral("/srv/copies/B"));
    // Choosing a default destination this way also empties the path set above. The text shown then
    // comes from the default: 0 is the author, 1 the typist and -1 gives no text.
    d.SetDefaultDest(3, 0);
    EXPECT_TRUE(d.IsDestPathEmpty(3));
    EXPECT_EQ(d.GetDestPathText(3), QStringLiteral("<Author of the dictation>"));
    d.SetDefDest(3, 1);
    EXPECT_EQ(d.GetDestPathText(3), QStringLiteral("<Typist of the dictation>"));
    d.SetDefDest(3, -1);
    EXPECT_EQ(d.GetDestPathText(3), QString());
    EXPECT_EQ(d.GetCopyMode(nullptr), 1) << "the other makers' recorders always move";
    // The field holds the raw 5 while the getter reports 1, so code that needs a plain yes or no
    // should ask the getter.
    d.NonHVS().m_bEmailFallback = 5;
    EXPECT_EQ(d.GetEmailFallback(nullptr), 1);
}

TEST_F(VessikonTest, CopiesTakeTheSettingsOnly)
{
    const QString copies = dir.file(QStringLiteral("copies"));
    touch(copies + "/a.dss");
    CVessikonData d;
    d.SetRefreshTime(60);
    d.SetFolderName(13, QStringLiteral("Smith"));
    d.m_strPassword = QStringLiteral("secret");
    // The name is stored at device position 0, yet the later query uses entry 13. They meet
    // through the folder name, which is the same for both.
    d.SetDeviceSubfolderName(0, QStringLiteral("Smith"));
    ASSERT_TRUE(d.AddNetworkCopies({copies + "/a.dss"}));

    // Copy construction brings the settings, password included, but starts with empty job lists.
    // Assignment differs in that it keeps the lists the target already has, so both directions
    // need checking.
    CVessikonData copy(d);
    EXPECT_EQ(copy.GetRefreshTime(), 60);
    EXPECT_EQ(copy.GetFolderName(13), QStringLiteral("Smith"));
    EXPECT_EQ(copy.m_strPassword, QStringLiteral("secret"));
    EXPECT_TRUE(copy.GetNetworkCopies().empty());
    EXPECT_FALSE(copy.IsDeviceSubfolderName(13));

    copy.SetRefreshTime(90);
    d = copy; // the sheet's copy comes back; the job's lists stay
    EXPECT_EQ(d.GetRefreshTime(), 90);
    EXPECT_EQ(d.GetNetworkCopies().size(), 1u);
    EXPECT_TRUE(d.IsDeviceSubfolderName(13));
}

// ---- the settings file ----

TEST_F(VessikonTest, UserFoldersSaveAndLoadInOrder)
{
    CVessikonData d;
    const QStringList names {QStringLiteral("Smith"), QStringLiteral("Jones"), QStringLiteral("Meyer")};
    for (int k = 0; k < 3; ++k) {
        // User folders start at index 13, so k = 0, 1, 2 fills entries 13, 14 and 15.
        d.SetFolderName(13 + k, names[k]);
        d.SetDestPath(13 + k, QStringLiteral("/dest/") + names[k]);
    }
    ASSERT_TRUE(d.Save(&settings));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(iniValue(settings, QStringLiteral("USERFOLDER"), QStringLiteral("USERFOLDER%1").arg(k)), names[k]);
    // The key repeats the folder's number after the colon. Numbers count from 0 within the user
    // folders, so entry 14 is number 1.
    EXPECT_EQ(iniValue(settings, QStringLiteral("USERFOLDER"), QStringLiteral("DEST_PATHUSERFOLDER1:1")),
        QStringLiteral("/dest/Jones"));

    CVessikonData loaded;
    loaded.Load(&settings);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(loaded.GetFolderName(13 + k), names[k]);
        EXPECT_EQ(loaded.GetDestPath(13 + k), QStringLiteral("/dest/") + names[k]);
    }
    // 13 fixed entries plus 3 user folders make 16.
    EXPECT_EQ(loaded.GetDirCount(), 16);
}

TEST_F(VessikonTest, AGapInTheUserFoldersEndsThem)
{
    // Number 1 is absent, so reading stops after number 0. The folder and path stored under number
    // 2 are not taken up, neither at entry 14 nor at 15, and the count is 13 + 1 = 14.
    ASSERT_TRUE(testsupport::writeFile(
        settings, "[USERFOLDER]\r\nUSERFOLDER0=Smith\r\nUSERFOLDER2=Meyer\r\nDEST_PATHUSERFOLDER2:2=/m\r\n"));
    CVessikonData d;
    d.Load(&settings);
    EXPECT_EQ(d.GetFolderName(13), QStringLiteral("Smith"));
    EXPECT_EQ(d.GetFolderName(14), QString());
    EXPECT_EQ(d.GetDirCount(), 14);
}

TEST_F(VessikonTest, SaveCopyValueComposes)
{
    struct Case
    {
        int stored, save, target, written;
    };
    // Bit 0 of the stored value is the switch and the rest is the target: 5 is 1 + 2 * 2, so save
    // is 1 and target 2. Target 3 is read from 7 but written back as none, leaving 1. The target
    // survives with the switch off, as 4 shows.
    for (const Case c : {Case {5, 1, 2, 5}, Case {7, 1, 3, 1}, Case {3, 1, 1, 3}, Case {4, 0, 2, 4}}) {
        ASSERT_TRUE(testsupport::writeFile(settings, "[VESSIKON]\nSAVECOPY=" + QByteArray::number(c.stored) + "\n"));
        CVessikonData d;
        d.Load(&settings);
        EXPECT_EQ(d.GetSaveCopy(), c.save) << c.stored;
        EXPECT_EQ(d.m_nSaveCopyTarget, c.target) << c.stored;
        ASSERT_TRUE(d.Save(&settings));
        EXPECT_EQ(
            iniValue(settings, QStringLiteral("VESSIKON"), QStringLiteral("SAVECOPY")), QString::number(c.written))
            << c.stored;
    }
}

TEST_F(VessikonTest, EntryValuesAsSaved)
{
    CVessikonData d;
    // Entry 1 has the key suffix A, 2 has B and 3 has C; entry 0 has no suffix. Entries 1 and 2
    // get the same two switches, so the converter alone accounts for the different results.
    d.SetDestPath(1, QStringLiteral("/dest/a/"));
    d.SetExportToWave(1, 1); // no converter: saved as 0
    d.SetDictOnly(1, 1);
    d.SetWaveConverter(2, QStringLiteral("convwav.so"));
    d.SetExportToWave(2, 1);
    d.SetDictOnly(2, 1);
    d.SetDefDest(3, -1); // neither read nor written
    ASSERT_TRUE(d.Save(&settings));
    const QString v = QStringLiteral("VESSIKON");
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("DEST_PATHA")), QStringLiteral("/dest/a"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("EXPORT_TO_WAVEA")), QStringLiteral("0"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("DICT_ONLYA")), QStringLiteral("0"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("EXPORT_TO_WAVEB")), QStringLiteral("1"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("DICT_ONLYB")), QStringLiteral("1"));
    // Entry 0 keeps its default of 1 and is written, while the -1 of entry 3 leaves its key out
    // altogether.
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("DEFDESTC")), QStringLiteral("<missing>"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("DEFDEST")), QStringLiteral("1"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("SRC_ACTIVE_NONHVS")), QStringLiteral("0"));
    EXPECT_EQ(iniValue(settings, v, QStringLiteral("COPYMODEG")), QStringLiteral("<missing>"))
        << "no entries beyond F without a group file";
}

TEST_F(VessikonTest, LaterEntriesTakeEntryZerosConversionDefaults)
{
    // Values given only for entry 0 fall into two groups. The default destination, XML export and
    // conversion values are inherited by entries without a key of their own; the copy mode and
    // mail address are not. WAVE_CONVERTERC is present but empty, which is enough to stop
    // inheritance for entry 3.
    ASSERT_TRUE(testsupport::writeFile(settings,
        "[VESSIKON]\nCOPYMODE=0\nDEFDEST=0\nXML_EXPORT=1\nWAVE_CONVERTER=convwav.so\nEXPORT_TO_WAVE=1\n"
        "DICT_ONLY=1\nEMAILADDRESSE=card@example\nWAVE_CONVERTERC=\n"));
    CVessikonData d;
    d.Load(&settings);
    EXPECT_EQ(d.GetCopyMode(0), 0);
    EXPECT_EQ(d.GetCopyMode(1), 1) << "COPYMODE falls back to the entry's own value";
    EXPECT_EQ(d.GetEmailAddress(1), QString());
    EXPECT_EQ(d.GetDefDest(1), 0);
    EXPECT_EQ(d.GetXmlExport(1), 1);
    EXPECT_EQ(d.GetWaveConverter(1), QStringLiteral("convwav.so"));
    EXPECT_EQ(d.GetExportToWave(1), 1);
    EXPECT_EQ(d.GetDictOnly(1), 1);
    EXPECT_EQ(d.GetWaveConverter(3), QString()) << "an empty value is a value";
    // The switch inherited from entry 0 would be 1, but without a converter it reads as 0.
    EXPECT_EQ(d.GetExportToWave(3), 0);
}

TEST_F(VessikonTest, HandWrittenFileLoadsAndSavedFileHasTheLayout)
{
    // The letter fixes the index: SUBFOLDER_A is entry 7 and SUBFOLDER_C is entry 9. The missing B
    // leaves entry 8 inactive and does not move C down, unlike a gap among the user folders.
    ASSERT_TRUE(testsupport::writeFile(selectIni, "[KORVO7]\r\nSUBFOLDER_A=Letters\r\nSUBFOLDER_C=Memos\r\n"));
    // Keys of recorder folders end in the folder's name, as in DEST_PATHLetters, and not in a
    // letter. Renaming such a folder in the group file therefore changes which keys belong to it.
    ASSERT_TRUE(testsupport::writeFile(settings,
        "[VESSIKON]\r\nSHOWCOPY=39\r\nREFRESHTIME=120\r\nAUTOEJECT=1\r\nNDIRS=20\r\nSAVECOPY=5\r\n"
        "SAVECOPYPATH=/srv/copies/\r\nMAIL_INTERFACE=1\r\nSMTP_SERVER=mail.example\r\nSMTP_PORT=587\r\n"
        "Smtp_Authen_Required=1\r\nUSERNAME=office\r\nDEST_PATHA=/srv/a\r\nSRC_ACTIVEB=0\r\n"
        "DEST_PATHLetters=/srv/letters\r\nMOVEMODEMemos=1\r\nSRC_ACTIVE_NONHVS=1\r\nDEST_PATH_NONHVS=/srv/other\r\n"
        "MOVEMODE_NONHVS=3\r\n"
        "[USERFOLDER]\r\nUSERFOLDER0=Smith\r\nSRC_ACTIVEUSERFOLDER0:0=1\r\nCOPYMODEUSERFOLDER0:0=1\r\n"));
    CVessikonData d;
    d.Load(&settings);
    // 39 is 32 + 4 + 2 + 1, so the timed run bit is among those set.
    EXPECT_EQ(d.m_nShowCopy, 39);
    EXPECT_TRUE(d.IsBeepOn());
    EXPECT_TRUE(d.IsTimedRun());
    EXPECT_EQ(d.GetRefreshTime(), 120);
    EXPECT_EQ(d.GetAutoEject(), 1);
    EXPECT_EQ(d.GetSaveCopyPath(0), QStringLiteral("/srv/copies"));
    EXPECT_EQ(d.GetMailInterface(), 1);
    EXPECT_EQ(d.m_strSmtpServer, QStringLiteral("mail.example"));
    EXPECT_EQ(d.m_nSmtpPort, 587);
    EXPECT_EQ(d.m_bSmtpAuthenRequired, 1);
    EXPECT_EQ(d.m_strUserName, QStringLiteral("office"));
    EXPECT_EQ(d.GetDestPath(1), QStringLiteral("/srv/a"));
    EXPECT_EQ(d.GetSrcActive(2), 0);
    EXPECT_EQ(d.GetEntryFolderName(7), QStringLiteral("Letters"));
    EXPECT_EQ(d.GetDestPath(7), QStringLiteral("/srv/letters"));
    EXPECT_EQ(d.GetSrcActive(8), 0) << "SUBFOLDER_B has no name";
    EXPECT_EQ(d.GetMoveMode(9), 1);
    EXPECT_EQ(d.GetFolderName(13), QStringLiteral("Smith"));
    EXPECT_EQ(d.GetCopyMode(13), 1);
    // NDIRS=20 does not decide the count. The one user folder found does: 13 + 1 = 14.
    EXPECT_EQ(d.GetDirCount(), 14);
    EXPECT_EQ(d.NonHVS().m_bSrcActive, 1);
    EXPECT_EQ(d.NonHVS().m_bMoveMode, 3) << "the set keeps its values as read";
    EXPECT_EQ(d.GetDestPath(nullptr), QStringLiteral("/srv/other"));
    EXPECT_EQ(d.GetSourcePath(7), card + "/DSS/Letters");

    d.m_strPassword = QStringLiteral("p\u00e4ss word");
    ASSERT_TRUE(d.Save(&settings));
    auto ini = IniFile::fromBytes(testsupport::readFile(settings));
    // The comparison covers order as well as names, so a new or moved section fails here.
    EXPECT_EQ(ini->sectionNames(), (QStringList {QStringLiteral("VESSIKON"), QStringLiteral("USERFOLDER")}));
    for (const char* key : {"SHOWCOPY", "REFRESHTIME", "AUTOEJECT", "NDIRS", "SAVEEMAILCOPY",
             "KEEPFOLDERSTRUCTURE_EMAIL", "KEEPLAST100COPYEMAIL", "KEEPLAST100COPYNTW", "Smtp_Authen_Required",
             "Smtp_Login", "SMTP_PORT", "SAVECOPY", "KEEPCOPY", "MAIL_INTERFACE", "SAVECOPYPATH", "EMAIL_SAVE_PATH",
             "SMTP_SERVER", "USERNAME", "SMTP_PWD1", "COPYMODE", "DEFDEST", "SRC_ACTIVE", "DEST_PATHLetters",
             "MOVEMODEMemos", "EMAILFILESDSSF", "MOVEMODE_NONHVS", "EMAILFALLBACKOPTION_NONHVS", "SRC_ACTIVE_NONHVS",
             "EMAILADDRESSE_NONHVS", "DEST_PATH_NONHVS"})
        EXPECT_TRUE(ini->value(QStringLiteral("VESSIKON"), QString::fromLatin1(key))) << key;
    // Values of a user folder go to the USERFOLDER section only; the same key under VESSIKON must
    // be absent.
    EXPECT_FALSE(ini->value(QStringLiteral("VESSIKON"), QStringLiteral("COPYMODEUSERFOLDER0:0")));
    EXPECT_EQ(ini->value(QStringLiteral("USERFOLDER"), QStringLiteral("COPYMODEUSERFOLDER0:0")), QStringLiteral("1"));
    const QString stored = ini->string(QStringLiteral("VESSIKON"), QStringLiteral("SMTP_PWD1"), QString());
    EXPECT_FALSE(stored.isEmpty());
    // The search uses the plain ASCII tail of the password, so it finds readable text whatever
    // encoding the accented letter would have had.
    EXPECT_FALSE(testsupport::readFile(settings).contains("ss word")) << "never in the clear";
    EXPECT_FALSE(ini->value(QStringLiteral("VESSIKON"), QStringLiteral("SMTP_PWD0")));

    CVessikonData again;
    again.Load(&settings);
    EXPECT_EQ(again.m_strPassword, QStringLiteral("p\u00e4ss word"));
    EXPECT_EQ(again.GetDirCount(), 14);
    EXPECT_EQ(again.GetDestPath(7), QStringLiteral("/srv/letters"));
}

TEST_F(VessikonTest, SettingsAndCopyListAreTheUsersOnly)
{
    CVessikonData d;
    d.m_strPassword = QStringLiteral("secret");
    ASSERT_TRUE(d.Save(&settings));
    EXPECT_EQ(fileMode(settings), 0600u);
    touch(dir.file(QStringLiteral("copies/x.dss")));
    // This sets where the list is kept, and the added copy then brings the file into being.
    // Without a file, fileMode would return 0 and the mode check below would fail.
    d.LocateCopyPathsFile();
    ASSERT_TRUE(d.AddNetworkCopies({dir.file(QStringLiteral("copies/x.dss"))}));
    EXPECT_EQ(d.GetCopyPathsFile(), copyPathsFile());
    EXPECT_EQ(fileMode(copyPathsFile()), 0600u);
    ASSERT_TRUE(d.Save(&settings));
    EXPECT_EQ(fileMode(settings), 0600u) << "a rewrite keeps the mode";
}

// An older settings file others could read, from any umask: the save that puts the password in makes it
// the user's alone.
TEST_F(VessikonTest, AnEarlierSettingsFileOpenToOthersBecomesTheUsersOnly)
{
    for (const mode_t mask : {mode_t(000), mode_t(002), mode_t(022)}) {
        SCOPED_TRACE(mask);
        QFile::remove(settings);
        ASSERT_TRUE(testsupport::writeFile(settings, "[VESSIKON]\r\nSHOWCOPY=18\r\n"));
        // The mode is set explicitly because file creation depends on the umask of whoever runs
        // the test. The three masks give 0666, 0664 and 0644.
        ASSERT_EQ(::chmod(QFile::encodeName(settings).constData(), 0666 & ~mask), 0);
        const mode_t was = ::umask(mask);
        CVessikonData d;
        d.m_strPassword = QStringLiteral("secret");
        // The result is kept and asserted only after the old umask is back. A failed ASSERT
        // returns from the test at once and would leave the changed mask to the rest of the
        // process.
        const bool saved = d.Save(&settings);
        ::umask(was);
        ASSERT_TRUE(saved);
        EXPECT_EQ(fileMode(settings), 0600u);
    }
}

// A workstation without the password store's keys (no machine settings) reads no mail password; what it
// saves, also through the settings sheet's copy, keeps the one stored.
TEST_F(VessikonTest, ASaveWithoutTheStoresKeysKeepsTheMailPassword)
{
    CVessikonData d;
    d.m_strSmtpServer = QStringLiteral("mail.example");
    d.m_strPassword = QStringLiteral("s3cret-Pa55");
    ASSERT_TRUE(d.Save(&settings));
    {
        // The guard covers this block only. The load after it needs the keys again to read the
        // password back.
        testsupport::EnvGuard keyless;
        keyless.set("ZURUZI_REGISTRY_MACHINE", dir.file(QStringLiteral("empty.reg")).toLocal8Bit());
        CVessikonData read;
        read.Load(&settings);
        // Everything below rests on this: if the password had been read here, the save would
        // merely write it again and prove nothing about keeping the stored one.
        ASSERT_TRUE(read.m_strPassword.isEmpty());
        // The unread password has to survive both copying to the sheet and assigning back, since
        // the object that saves has been through both.
        CVessikonData sheet(read);
        sheet.m_strSmtpServer = QStringLiteral("mail2.example");
        read = sheet;
        ASSERT_TRUE(read.Save(&settings));
    }
    CVessikonData back;
    back.Load(&settings);
    // The changed server name proves that the keyless save did write the file, so the password was
    // kept through a real rewrite.
    EXPECT_EQ(back.m_strSmtpServer, QStringLiteral("mail2.example"));
    EXPECT_EQ(back.m_strPassword, QStringLiteral("s3cret-Pa55"));
}

TEST_F(VessikonTest, ASaveThatCannotBeWrittenLeavesTheFile)
{
    CVessikonData d;
    d.SetFolderName(13, QStringLiteral("Smith"));
    ASSERT_TRUE(d.Save(&settings));
    const QByteArray before = testsupport::readFile(settings);
    d.SetFolderName(14, QStringLiteral("two\nlines")); // cannot be an INI value
    // A valid folder follows the bad one, so a save that skipped the bad value and went on would
    // change the file and be noticed.
    d.SetFolderName(15, QStringLiteral("Meyer"));
    EXPECT_FALSE(d.Save(&settings));
    EXPECT_EQ(testsupport::readFile(settings), before);
}

// ---- names from shared files reach no path ----

TEST_F(VessikonTest, UnsafeFolderNamesReachNoPath)
{
    ASSERT_TRUE(testsupport::writeFile(selectIni, "[KORVO7]\r\nSUBFOLDER_A=..\r\nSUBFOLDER_B=Letters\r\n"));
    // The five names take entries 13 to 17, and the good name after them takes 18. Its inner dot
    // shows that only names consisting of dots are refused, not names containing one.
    const QStringList unsafe {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"),
        QStringLiteral("x") + QChar(0) + QStringLiteral("y")};
    CVessikonData d;
    for (int k = 0; k < unsafe.size(); ++k) d.SetFolderName(13 + k, unsafe[k]);
    d.SetFolderName(13 + int(unsafe.size()), QStringLiteral("Smith.2024"));
    for (int k = 0; k < unsafe.size(); ++k) {
        // An unusable name yields an empty path and not the parent folder. Callers must treat
        // empty as "no folder" and not append to it.
        EXPECT_EQ(d.GetSourcePath(13 + k), QString()) << qPrintable(unsafe[k]);
        EXPECT_EQ(d.GetEntryCopyFolder(QStringLiteral("/srv/copies"), 13 + k), QString()) << qPrintable(unsafe[k]);
    }
    EXPECT_EQ(d.GetSourcePath(7), QString()) << "the recorder subfolder \"..\"";
    EXPECT_EQ(d.GetEntryCopyFolder(QStringLiteral("/srv/copies"), 7), QString());
    EXPECT_EQ(d.GetSourcePath(8), card + "/DSS/Letters");
    EXPECT_EQ(d.GetSourcePath(18), card + "/DSS/Smith.2024");
    EXPECT_EQ(d.GetEntryCopyFolder(QStringLiteral("/srv/copies"), 18), QStringLiteral("/srv/copies/Smith.2024"));
    EXPECT_EQ(d.GetEntryCopyFolder(QStringLiteral("/srv/copies"), 2), QStringLiteral("/srv/copies/B"));
    EXPECT_EQ(d.GetEntryCopyFolder(QStringLiteral("/srv/copies"), 0), QStringLiteral("/srv/copies"));

    // The stored settings stay: the names that INI text can hold come back (a NUL it cannot).
    d.SetFolderName(17, QStringLiteral("x y"));
    ASSERT_TRUE(d.Save(&settings));
    CVessikonData loaded;
    loaded.Load(&settings);
    // Only the first four names are compared, because entry 17 was given another name before the
    // save.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(loaded.GetFolderName(13 + k), unsafe[k]);
    EXPECT_TRUE(loaded.Validate(false));
}

TEST_F(VessikonTest, SourcePaths)
{
    ASSERT_TRUE(testsupport::writeFile(selectIni, "[KORVO7]\r\nSUBFOLDER_A=Letters\r\n"));
    CVessikonData d;
    d.SetFolderName(13, QStringLiteral("Smith"));
    EXPECT_EQ(d.GetSourcePath(0), card + "/DSS");
    EXPECT_EQ(d.GetSourcePath(1), card + "/DSS/A");
    EXPECT_EQ(d.GetSourcePath(7), card + "/DSS/Letters");
    EXPECT_EQ(d.GetSourcePath(13), card + "/DSS/Smith");
    EXPECT_EQ(d.GetSourceText(1), "Memory card - " + card + "/DSS/A");
    // An override on a single entry is taken relative to the card's DSS folder, with its outer
    // slashes removed.
    d.SetSourceOverride(2, QStringLiteral("/Sub/"));
    EXPECT_EQ(d.GetSourcePath(2), card + "/DSS/Sub");
    // An override on entry 0 moves the base for the others too: entry 1 becomes /local/dss/A. The
    // "Memory card" label goes with it.
    d.SetSourceOverride(0, QStringLiteral("/local/dss/"));
    EXPECT_EQ(d.GetSourcePath(1), QStringLiteral("/local/dss/A"));
    EXPECT_EQ(d.GetSourceText(1), QStringLiteral("/local/dss/A")) << "not on the card";
    d.ClearSourceOverride(0);
    // With neither override nor card there is no base, so the paths come out empty and not as
    // "/DSS" or "/A".
    CMMCContainer::SetPathMMC(QString());
    EXPECT_EQ(d.GetSourcePath(0), QString());
    EXPECT_EQ(d.GetSourcePath(1), QString());
    EXPECT_EQ(d.GetSourceText(1), QString());
}

// ---- validation ----

TEST_F(VessikonTest, ValidateFindsOverlaps)
{
    struct Case
    {
        const char* name;
        std::function<void(CVessikonData&)> change;
        int message; // 0: valid
        QString text;
    };
    const QString dss = card + "/DSS";
    // Message 11129 means an entry's destination equals its own source, 11128 that it lies
    // elsewhere inside the card folder, and 11526 that two entries share a source. For example,
    // overriding entry 3 with /B gives it the source of entry 2, so the message names B and C.
    const Case cases[] = {
        {"defaults", [](CVessikonData&) {}, 0, {}},
        {"destination is its own source", [&](CVessikonData& d) { d.SetDestPath(2, dss + "/B/"); }, 11129, {}},
        {"two card folders alike", [](CVessikonData& d) { d.SetSourceOverride(3, QStringLiteral("/B")); }, 11526,
            QStringLiteral("B C")},
        {"destination inside the card", [&](CVessikonData& d) { d.SetDestPath(4, dss + "/out"); }, 11128,
            QStringLiteral("D ") + dss},
        {"destination is the card folder", [&](CVessikonData& d) { d.SetDestPath(0, dss); }, 11129, {}},
        {"destination elsewhere", [](CVessikonData& d) { d.SetDestPath(4, QStringLiteral("/srv/in")); }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVessikonData d;
        d.Load(&settings); // NDIRS 7
        c.change(d);
        // The sink belongs to the fixture and would otherwise carry prompts over from the case
        // before.
        sink.clear();
        EXPECT_EQ(d.Validate(false), c.message == 0);
        EXPECT_TRUE(sink.prompts().isEmpty()) << "no messages unless asked";
        EXPECT_EQ(d.Validate(true), c.message == 0);
        if (c.message == 0) {
            EXPECT_TRUE(sink.prompts().isEmpty());
            continue;
        }
        // This stops the test when there is no prompt, because the lines below read the last one.
        ASSERT_EQ(sink.prompts().size(), 1);
        EXPECT_EQ(sink.last().kind, QStringLiteral("warning"));
        EXPECT_TRUE(sink.last().text.contains(QStringLiteral("(R-%1)").arg(c.message))) << qPrintable(sink.last().text);
        // Each word of the expected text is looked for on its own, so the order within the message
        // does not matter. An empty text gives no words and checks nothing.
        for (const QString& insert : c.text.split(u' ', Qt::SkipEmptyParts))
            EXPECT_TRUE(sink.last().text.contains(insert)) << qPrintable(insert);
    }
}

TEST_F(VessikonTest, WithoutACardFolderEmptyPathsNeverCollide)
{
    // All source paths are now empty and therefore equal, which must not count as two entries
    // sharing a folder.
    CMMCContainer::SetPathMMC(QString());
    CVessikonData d;
    d.Load(&settings);
    EXPECT_TRUE(d.Validate(true));
    EXPECT_TRUE(sink.prompts().isEmpty());
}

// The save at the program's end writes only what changed: settings loaded from their file and left alone
// leave it as another program last wrote it; a change, or a file that is gone, is written.
TEST_F(VessikonTest, TheEndsSaveWritesOnlyChangedSettings)
{
    CVessikonSettings s;
    s.SetPath(settings);
    s.Load(settings); // no file yet: the defaults, which the save writes
    ASSERT_TRUE(s.Save());
    ASSERT_TRUE(QFileInfo::exists(settings));
    // Loading again makes the file just written the state against which later changes are judged.
    s.Load(settings);

    // Another program changes the file meanwhile; an unchanged end keeps its change.
    auto edit = [&](int seconds) {
        // The value is set inside a transaction, and the result is true only if it was active,
        // took the value and was committed.
        IniFile::Transaction t(IniFile::shared(settings));
        return t.isActive()
            && t->setValue(QStringLiteral("VESSIKON"), QStringLiteral("REFRESHTIME"), QString::number(seconds))
            && t.commit();
    };
    ASSERT_TRUE(edit(77));
    // Save reports success although it writes nothing, so true does not mean that the file was
    // touched.
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(iniValue(settings, "VESSIKON", "REFRESHTIME"), "77");

    // A change of this program is written.
    s.With([](CVessikonData& d) { d.SetRefreshTime(33); });
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(iniValue(settings, "VESSIKON", "REFRESHTIME"), "33");

    // A file removed behind its back is written again.
    ASSERT_TRUE(QFile::remove(settings));
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(iniValue(settings, "VESSIKON", "REFRESHTIME"), "33");
}
