/*
 * Checks how the lists of copied dictations are loaded, compacted, extended and trimmed, comparing
 * the lists in memory with the INI file on disk. Loading drops entries that no longer count and
 * renumbers the rest. Trimming deletes the oldest files above a hundred and blanks their entries,
 * which the next load then removes. The tests share a fixture that supplies the temporary folder
 * and the path of the list file.
 */
#include "VessikonTestSupport.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Reads the file anew on each call, so a check sees what is on disk and not what an object holds.
// The marker for an absent key keeps it distinct from a key with an empty value, a difference the
// trimming tests rely on.
QString value(const QString& file, const QString& section, const QString& key)
{
    auto ini = platform::IniFile::fromBytes(testsupport::readFile(file));
    return ini->value(section, key).value_or(QStringLiteral("<missing>"));
}

} // namespace

TEST_F(VessikonTest, CopyListsDropWhatIsGoneAndCompact)
{
    const QString copies = dir.file(QStringLiteral("Copies.2012"));
    touch(copies + "/x.dss");
    touch(copies + "/y.DS2");
    touch(copies + "/z.dss");
    touch(copies + "/notes.txt");
    QDir().mkpath(QFileInfo(copyPathsFile()).absolutePath());
    // Of the six entries, Path1 names a file that was not created, Path3 has another extension and
    // Path4 is empty. Paths 0, 2 and 5 remain and become 0, 1 and 2.
    ASSERT_TRUE(testsupport::writeFile(copyPathsFile(),
        ("[NTW_COPIES]\nEntries=6\nKept=as written\nPath0=" + copies + "/x.dss\nPath1=" + copies
            + "/gone.dss\nPath2=" + copies + "/y.DS2\nPath3=" + copies + "/notes.txt\nPath4=\nPath5=" + copies
            + "/z.dss\n[EMAIL_COPIES]\nEntries=1\nPath0=" + copies + "/x.dss\n")
            .toUtf8()));
    CVessikonData d;
    d.Load(&settings);
    ASSERT_EQ(d.GetNetworkCopies().size(), 3u);
    EXPECT_EQ(d.GetNetworkCopies()[0], copies + "/x.dss") << "a folder with a dot";
    EXPECT_EQ(d.GetNetworkCopies()[1], copies + "/y.DS2");
    EXPECT_EQ(d.GetNetworkCopies()[2], copies + "/z.dss");
    EXPECT_EQ(d.GetNetworkCopyCount(), 3);
    EXPECT_EQ(d.GetEmailCopyCount(), 1);
    const QString f = copyPathsFile();
    const QString s = QStringLiteral("NTW_COPIES");
    // Loading also rewrites the file, so these values are the compacted ones although nothing was
    // saved explicitly.
    EXPECT_EQ(value(f, s, QStringLiteral("Entries")), QStringLiteral("3"));
    EXPECT_EQ(value(f, s, QStringLiteral("Path1")), copies + "/y.DS2");
    EXPECT_EQ(value(f, s, QStringLiteral("Path2")), copies + "/z.dss");
    for (const char* gone : {"Path3", "Path4", "Path5"})
        EXPECT_EQ(value(f, s, QString::fromLatin1(gone)), QStringLiteral("<missing>")) << gone;
    EXPECT_EQ(value(f, s, QStringLiteral("Kept")), QStringLiteral("as written")); // a key not of the list stays

    // The new file is not created on disk: adding takes the path as given. With three entries
    // left, it goes to Path3 and the count becomes 4.
    ASSERT_TRUE(d.AddNetworkCopies({copies + "/new.dss"}));
    EXPECT_EQ(value(f, s, QStringLiteral("Path3")), copies + "/new.dss");
    EXPECT_EQ(value(f, s, QStringLiteral("Entries")), QStringLiteral("4"));
}

TEST_F(VessikonTest, AHugeCountReadsOnlyTheKeysThereAre)
{
    const QString copies = dir.file(QStringLiteral("copies"));
    touch(copies + "/a.dss");
    QDir().mkpath(QFileInfo(copyPathsFile()).absolutePath());
    // The count claims two billion entries but only Path0 exists. A loader that trusted the count
    // would loop or allocate for all of them; the rewritten count is 1.
    ASSERT_TRUE(testsupport::writeFile(
        copyPathsFile(), ("[NTW_COPIES]\nEntries=2000000000\nPath0=" + copies + "/a.dss\n").toUtf8()));
    CVessikonData d;
    d.LoadCopyLists();
    ASSERT_EQ(d.GetNetworkCopies().size(), 1u);
    EXPECT_EQ(value(copyPathsFile(), QStringLiteral("NTW_COPIES"), QStringLiteral("Entries")), QStringLiteral("1"));
}

TEST_F(VessikonTest, AFormerCopyListMovesInOnce)
{
    const QString former = dir.file(QStringLiteral("data/Vessikon/DssCopyPaths.ini"));
    touch(dir.file(QStringLiteral("copies/a.dss")));
    QDir().mkpath(QFileInfo(former).absolutePath());
    ASSERT_TRUE(testsupport::writeFile(
        former, ("[EMAIL_COPIES]\nEntries=1\nPath0=" + dir.file(QStringLiteral("copies/a.dss")) + "\n").toUtf8()));
    CVessikonData d;
    d.LoadCopyLists();
    // The list file is now the current one, filled from the former file, which was the only one
    // written here.
    EXPECT_EQ(d.GetCopyPathsFile(), copyPathsFile());
    EXPECT_EQ(d.GetEmailCopies().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(former)) << "copied, not moved";
}

TEST_F(VessikonTest, TrimmingKeepsTheLastHundredInsideTheCopyFolder)
{
    const QString copies = dir.file(QStringLiteral("backup"));
    CFiles paths;
    // Files d0 to d102 are three above the limit of a hundred, so d0, d1 and d2 are the ones to
    // go.
    for (int k = 0; k < 103; ++k) {
        paths.push_back(copies + QStringLiteral("/d%1.dss").arg(k));
        touch(paths.back());
    }
    CVessikonData d;
    // Nothing is loaded in this test, so the list file is located before entries are added to it.
    d.LocateCopyPathsFile();
    d.SetSaveCopyPath(copies);
    d.m_nSaveCopyTarget = 2;
    ASSERT_TRUE(d.AddNetworkCopies(paths));
    d.TrimCopyLists();
    EXPECT_TRUE(QFileInfo::exists(paths[0])) << "off: nothing trimmed";

    d.SetKeepLast100CopyNtw(1);
    d.TrimCopyLists();
    const QString f = copyPathsFile();
    // Trimmed entries keep their keys with an empty value, so the numbering of the others does not
    // shift yet.
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(QFileInfo::exists(paths[size_t(k)])) << k;
        EXPECT_EQ(value(f, QStringLiteral("NTW_COPIES"), QStringLiteral("Path%1").arg(k)), QString()) << k;
    }
    EXPECT_TRUE(QFileInfo::exists(paths[3]));
    EXPECT_EQ(d.GetNetworkCopies().size(), 103u) << "the list in memory stays until it is read again";
    d.TrimCopyLists(); // finds those files gone

    // A second object reads the file afresh: the three blank entries drop out, and what was Path3
    // becomes Path0.
    CVessikonData again;
    again.LoadCopyLists();
    ASSERT_EQ(again.GetNetworkCopies().size(), 100u);
    EXPECT_EQ(value(f, QStringLiteral("NTW_COPIES"), QStringLiteral("Path0")), paths[3]);
    EXPECT_EQ(value(f, QStringLiteral("NTW_COPIES"), QStringLiteral("Entries")), QStringLiteral("100"));
}

TEST_F(VessikonTest, TrimmingNeverDeletesOutsideTheCopyFolders)
{
    struct Case
    {
        const char* name;
        int target; // backup copies: 0 inbox, 1 out box, 2 a fixed folder
        QString folder; // the configured folder
        QString files; // where the listed files lie
        bool deleted; // the backup copy
        bool mailDeleted; // the mail copy, with the folder as the mail-copy folder
    };
    const QString inbox = dir.file(QStringLiteral("users/anna/inbox"));
    const QString backup = dir.file(QStringLiteral("backup"));
    // A network copy is deleted only with target 2 and a file inside the configured folder. The
    // mail pass does not set the target, so its result depends on the folder alone. The last case
    // starts with the backup folder's text but resolves to the inbox, so comparing path prefixes
    // without resolving ".." would delete it.
    const Case cases[] = {
        {"copies into the inboxes", 0, inbox, inbox, false, true},
        {"copies into the out boxes", 1, inbox, inbox, false, true},
        {"a fixed folder", 2, backup, backup, true, true},
        {"listed files outside the fixed folder", 2, backup, inbox, false, false},
        {"climbing out by ..", 2, backup, backup + "/../users/anna/inbox", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a list file, so entries from the case before do not count
        // towards the hundred.
        QFile::remove(copyPathsFile());
        QDir(dir.file(QStringLiteral("users"))).removeRecursively();
        CFiles paths;
        // With 101 files just one is over the limit: paths[0] is the candidate, and paths[1] must
        // survive in every case.
        for (int k = 0; k < 101; ++k) {
            paths.push_back(c.files + QStringLiteral("/m%1.dss").arg(k));
            touch(paths.back());
        }
        // Keeps the backup folder in place even where no listed file lies in it.
        touch(backup + "/keep.dss");
        for (bool mail : {false, true}) {
            CVessikonData d;
            d.LocateCopyPathsFile();
            if (mail) {
                d.SetEmailSavePath(c.folder);
                d.SetKeepLast100CopyEmail(1);
                ASSERT_TRUE(d.AddEmailCopies(paths));
            } else {
                d.SetSaveCopyPath(c.folder);
                d.m_nSaveCopyTarget = c.target;
                d.SetKeepLast100CopyNtw(1);
                ASSERT_TRUE(d.AddNetworkCopies(paths));
            }
            d.TrimCopyLists();
            EXPECT_EQ(!QFileInfo::exists(paths[0]), mail ? c.mailDeleted : c.deleted) << mail;
            EXPECT_TRUE(QFileInfo::exists(paths[1]));
            EXPECT_EQ(value(copyPathsFile(), mail ? QStringLiteral("EMAIL_COPIES") : QStringLiteral("NTW_COPIES"),
                          QStringLiteral("Path0")),
                QString())
                << "the entry leaves the list either way";
            // The network pass may have deleted this file, and the mail pass needs it present for
            // its own check.
            touch(paths[0]);
        }
    }
}
