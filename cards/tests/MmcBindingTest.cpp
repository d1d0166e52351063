// The card-access module binding with the project's test module: loading rules, the card route of the
// application base, header images, the file finder and the command wrappers.
#include "ModuleFixture.h"

#include "base/CFileFnc.h"
#include "base/MmcRedirect.h"
#include "base/UtilsPaths.h"
#include "cards/CMmcFileFind.h"
#include "cards/CardFiles.h"
#include "cards/MmcRedirectModule.h"
#include "dictfile/container/CDssHeader.h"
#include "platform/FileAttributes.h"
#include "platform/GuiBridge.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The store is reached through a shared instance, so a value set here outlasts the calling scope
// until removeMachineValue takes it out again.
void setMachineDword(const char* name, quint32 value)
{
    platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine)
        ->setValue("SOFTWARE\\Halvorn Systems GmbH", name, platform::RegistryValue::fromDword(value));
}
void removeMachineValue(const char* name)
{
    platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine)
        ->deleteValue("SOFTWARE\\Halvorn Systems GmbH", name);
}

// RTLD_NOLOAD makes dlopen return a handle only when the library is already in the process, so
// asking does not load it. A handle that is returned counts as one more reference; without the
// dlclose the probe itself would keep the module mapped, and the check after UnloadDll would fail.
bool moduleMapped(const QString& path)
{
    void* h = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

// Records the prompts shown while it lives. The destructor sets the sink to null and does not
// restore an earlier one, so two of these must not be nested. The member outlives the destructor's
// body, so the bridge is detached before the sink is gone.
struct SinkScope
{
    platform::RecordingSink sink;
    SinkScope() { platform::GuiBridge::setSink(&sink); }
    ~SinkScope() { platform::GuiBridge::setSink(nullptr); }
};

} // namespace

// Runs through three kinds of session, each in its own block so that one fixture is gone before
// the next is built. The sink spans all of them, because none may show a prompt.
TEST(MmcBinding, ConsoleNeverLoadsAndRemoteSessionsFollowTheModule)
{
    SinkScope prompts;
    {
        ModuleFixture console("good", 0);
        EXPECT_FALSE(console.binding->IsActive(1));
        EXPECT_FALSE(console.binding->IsActive(2));
        EXPECT_FALSE(console.binding->IsLoaded());
        // IsLoaded is the binding's own view; this asks the dynamic loader, which would also
        // notice a module that was opened and then forgotten.
        EXPECT_FALSE(moduleMapped(console.modulePath));
        EXPECT_FALSE(console.binding->IsOnClientDrive("E:/DSS/x.dss"));
    }
    // Remote Desktop with its audio switch off still loads the module; audio is what the module reports.
    setMachineDword("WTSAudio", 0);
    {
        ModuleFixture rdp;
        EXPECT_FALSE(rdp.binding->IsAudioRedirected());
        EXPECT_TRUE(rdp.binding->IsActive(1));
        EXPECT_FALSE(rdp.binding->IsActive(2));
        EXPECT_TRUE(rdp.binding->IsLoaded());
        int starts = 0, finishes = 0, ejects = 0;
        rdp.testFunction<void (*)(int*, int*, int*)>("HlTestCounters")(&starts, &finishes, &ejects);
        // Two IsActive calls have been made by now, yet the module was started once: the first
        // call loads it and the second reuses it.
        EXPECT_EQ(starts, 1);
        qputenv("ZURUZI_TEST_MMC_FEATURES", "2");
        EXPECT_TRUE(rdp.binding->IsActive(2)); // every test asks the module again
        // Bit 1 was active before and bit 2 has just been added, so the module reports 1 | 2 = 3.
        EXPECT_EQ(rdp.binding->FeatureBits(), 3u);
        // Function pointers taken from the module, such as the one for HlTestCounters, are dead
        // after this call.
        rdp.binding->UnloadDll();
        EXPECT_FALSE(moduleMapped(rdp.modulePath));
        // With nothing loaded any more, a second unload reports false.
        EXPECT_FALSE(rdp.binding->UnloadDll());
    }
    // Has to come before the next block, which checks what a missing value means.
    removeMachineValue("WTSAudio");
    {
        ModuleFixture citrix("good", 1);
        EXPECT_TRUE(citrix.binding->IsAudioRedirected()); // missing switch counts as 1
        EXPECT_TRUE(citrix.binding->ModulePath().endsWith("/HalMMC.so"));
        EXPECT_TRUE(citrix.binding->IsActive(1));
    }
    EXPECT_TRUE(prompts.sink.prompts().isEmpty());
}

// Each row gets a fresh fixture with one thing wrong. The first two spoil the permissions of a
// working module and expect a message; the other three use a defective variant with normal
// permissions and are refused silently.
TEST(MmcBinding, UnsafeOrBrokenModulesAreRefused)
{
    struct Row
    {
        const char* variant;
        bool groupWritable;
        bool folderWritable;
        bool message;
    } rows[] = {
        {"good", true, false, true},
        {"good", false, true, true},
        {"noentry", false, false, false},
        {"nullpos", false, false, false},
        {"count56", false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.variant) + (r.groupWritable ? " group-writable" : "")
            + (r.folderWritable ? " folder-writable" : ""));
        SinkScope prompts;
        ModuleFixture f(r.variant);
        // The permissions change after the fixture is built but before the first IsActive, which
        // is the call that tries to load. Mode 0775 adds the group's write bit to the file; 0777
        // opens the folder to everyone while the file itself stays as it was.
        if (r.groupWritable) ::chmod(QFile::encodeName(f.modulePath).constData(), 0775);
        if (r.folderWritable) ::chmod(QFile::encodeName(f.lib.path()).constData(), 0777);
        EXPECT_FALSE(f.binding->IsActive(1));
        EXPECT_FALSE(f.binding->IsActive(2));
        EXPECT_FALSE(f.binding->IsLoaded());
        EXPECT_FALSE(moduleMapped(f.modulePath));
        EXPECT_FALSE(f.binding->LoadDll());
        // By now two IsActive calls and one LoadDll have failed, and still at most one prompt may
        // have been shown.
        EXPECT_EQ(prompts.sink.prompts().size(), r.message ? 1 : 0);
        if (r.message) {
            EXPECT_TRUE(prompts.sink.last().text.contains("No HalMMC / HalMMC_TS DLL found"));
        }
        // Nothing is called through a module that is not loaded.
        EXPECT_EQ(f.binding->OpenFile("E:/x", "rb"), nullptr);
        // The 1 belongs to the null pointer: WrappersFillTheBlocksAsLaidOut gets the same answer
        // with the module loaded.
        EXPECT_EQ(MmcRedirect::GetWaveVolume(nullptr, *f.binding), 1u);
        EXPECT_FALSE(f.binding->Eject());
    }
    // No module at all: the message once, however often it is asked.
    SinkScope prompts;
    ModuleFixture missing;
    // The fixture has put a module in place, so it is deleted before the first load attempt.
    QFile::remove(missing.modulePath);
    EXPECT_FALSE(missing.binding->IsActive(1));
    EXPECT_FALSE(missing.binding->LoadDll());
    EXPECT_EQ(prompts.sink.prompts().size(), 1);
}

// A path is on the client drive when it starts with the drive letter in either case, a colon and a
// slash or backslash. "E:" without a separator does not count, nor does "E:/" further inside a
// path.
TEST(MmcBinding, ClientDriveIsALetterPrefix)
{
    ModuleFixture f;
    struct Row
    {
        const char* path;
        bool on;
    } rows[] = {{"", false}, {"E:/DSS/x.dss", true}, {"e:\\DSS", true}, {"E:/", true}, {"E:", false}, {"/E:/x", false},
        {"F:/x", false}, {"/home/E:/x", false}};
    for (const Row& r : rows) EXPECT_EQ(f.binding->IsOnClientDrive(r.path), r.on) << r.path;
    EXPECT_EQ(f.binding->ClientDriveRoot(), "E:/");
    // A null character means no client drive, so even the former letter no longer matches.
    f.binding->SetClientDrive(QChar());
    EXPECT_FALSE(f.binding->IsOnClientDrive("E:/x"));
    f.binding->SetClientDrive(u'g');
    EXPECT_TRUE(f.binding->IsOnClientDrive("G:/x"));
    // Bit 0 stands for A, so G is bit 6 and the mask is 64. The letter was set in lower case and
    // still counts as G.
    EXPECT_EQ(f.binding->LogicalDrives(), 1u << ('G' - 'A'));
}

// Utils and CFileFnc are given no binding here; they find the one installed with MmcRedirect::Set.
// That is a plain pointer to the fixture's object, so it has to be cleared before the fixture
// goes.
TEST(MmcBinding, ApplicationBaseCardRouteThroughTheModule)
{
    ModuleFixture f;
    testsupport::TempDir local;
    QDir(f.client.path()).mkpath("DSS");
    ASSERT_TRUE(writeFile(f.client.file("DSS/memo.dss"), "m"));
    MmcRedirect::Set(f.binding.get());

    EXPECT_TRUE(Utils::FileExists("E:/DSS/memo.ds2")); // the twin, through the module
    EXPECT_FALSE(Utils::FileExists("E:/DSS/other.dss"));
    EXPECT_TRUE(Utils::IsValidDirectory("E:/DSS", 0));
    // The path exists but is a file, so existence alone does not make a directory valid.
    EXPECT_FALSE(Utils::IsValidDirectory("E:/DSS/memo.dss", 0));
    QString total, free;
    Utils::GetVolumeCapacity("E:/", total, 1, free, 2, false);
    EXPECT_TRUE(total.endsWith("MB ") || total.endsWith("GB ")) << total.toStdString();

    // Up from the card, down onto it (never overwriting), both at once refused, delete on the card.
    const QByteArray big(7000, 'u');
    // The file is written straight into the folder behind the E: drive, so the copy that follows
    // is the only step that goes through the module.
    ASSERT_TRUE(writeFile(f.client.file("DSS/up.dss"), big));
    CFileFnc up(CFileFnc::OP_COPY, nullptr, "T");
    // The target is a folder, and the copy takes its name up.dss from the source.
    up.AddFile("E:/DSS/up.dss", local.path(), false, true, false);
    // In the calls of this test the fourth argument is true when the target lies on the card, the
    // fifth when the source does.
    EXPECT_EQ(up.Operate(false, 0, nullptr, false, true, false, false), 0);
    EXPECT_EQ(readFile(local.file("up.dss")), big);

    ASSERT_TRUE(writeFile(local.file("down.dss"), QByteArray(5000, 'd')));
    CFileFnc down(CFileFnc::OP_COPY, nullptr, "T");
    // The target already exists and holds "m". With FOF_RENAMEONCOLLISION the old file stays as it
    // is and the new one becomes memo#0.dss.
    down.AddFile(local.file("down.dss"), "E:/DSS/memo.dss", false, false, false);
    EXPECT_EQ(down.Operate(false, CFileFnc::FOF_RENAMEONCOLLISION, nullptr, true, false, false, false), 0);
    EXPECT_EQ(readFile(f.client.file("DSS/memo.dss")), "m");
    EXPECT_EQ(readFile(f.client.file("DSS/memo#0.dss")), QByteArray(5000, 'd'));

    CFileFnc both(CFileFnc::OP_COPY, nullptr, "T");
    both.AddFile("E:/DSS/up.dss", "E:/DSS/x.dss", false, true, false);
    // Source and target are both on the card, which gives -1.
    EXPECT_EQ(both.Operate(false, 0, nullptr, true, true, false, false), -1);

    CFileFnc del(CFileFnc::OP_DELETE, nullptr, "T");
    del.AddFile("E:/DSS/up.dss", QString(), false, false, false);
    EXPECT_EQ(del.Operate(false, 0, nullptr, false, true, false, false), 0);
    EXPECT_FALSE(QFileInfo::exists(f.client.file("DSS/up.dss")));
    MmcRedirect::Set(nullptr);
}

// The header image is 1536 bytes, three blocks of 512. It is imported from one card file and
// exported into another that is longer, which shows that the export replaces the start and leaves
// the rest alone.
TEST(MmcBinding, HeaderImageRoundTrip)
{
    ModuleFixture f;
    QByteArray dictation(4096, '\0');
    // Gives the bytes 3, 10, 17 and so on, which stand out from the zeros of copy.dss.
    for (int i = 0; i < dictation.size(); ++i) dictation[i] = char(i * 7 + 3);
    ASSERT_TRUE(writeFile(f.client.file("memo.dss"), dictation));
    ASSERT_TRUE(writeFile(f.client.file("copy.dss"), QByteArray(2048, '\0')));
    ASSERT_TRUE(f.binding->IsActive(1));
    // CDssHeader is given no binding and uses the one installed here. This is a separate
    // registration from MmcRedirect::Set and is cleared separately at the end.
    MmcHeaderImage::Set(f.binding.get());

    CDssHeader header;
    ASSERT_TRUE(header.ImportBlocksFromCardDll("E:/memo.dss"));
    ASSERT_TRUE(header.ExportBlocksToCardDll("E:/copy.dss"));
    const QByteArray copy = readFile(f.client.file("copy.dss"));
    EXPECT_EQ(copy.left(1536), dictation.left(1536));
    // Of the 2048 bytes, the last 2048 - 1536 = 512 are still the zeros written above.
    EXPECT_EQ(copy.mid(1536), QByteArray(512, '\0'));

    uint8_t image[1536];
    f.binding->ReadHeaderImage("E:/copy.dss", image);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(image), 1536), dictation.left(1536));
    MmcHeaderImage::Set(nullptr);
}

namespace {
// Collects a whole listing in a form that can be compared: "!" marks the dot entries and "/" the
// other folders. The names are sorted, while the paths stay in the order found.
QStringList listAll(CMmcFileFind& ff, const QString& pattern, QStringList* paths = nullptr)
{
    QStringList names;
    bool more = ff.FindFile(pattern);
    while (more) {
        // FindFile only tells whether there is an entry; its details can be read after
        // FindNextFile, whose result says whether another follows. The entry must therefore be
        // read even when this returns false, or the last one would be lost.
        more = ff.FindNextFile();
        // Dots are tested first, so they get their own mark even if they also count as
        // directories.
        names << ff.GetFileName() + (ff.IsDots() ? "!" : ff.IsDirectory() ? "/" : "");
        if (paths) *paths << ff.GetFilePath();
    }
    names.sort();
    return names;
}
} // namespace

// The same folder is listed once by its local path and once as E: through the module, and both
// must give the same names, errors and details, with paths that start the way they were asked for.
TEST(MmcFileFind, LocalFolderAndClientDriveFollowTheSameRules)
{
    ModuleFixture f;
    ASSERT_TRUE(f.binding->IsActive(1));
    for (const QString& root : {f.client.path()}) {
        QDir(root).mkpath("DSS/Sub");
        writeFile(root + "/DSS/Memo.DSS", "1234");
        writeFile(root + "/DSS/b.dss", "b");
        writeFile(root + "/DSS/c.txt", "c");
        writeFile(root + "/DSS/noext", "n");
    }
    // Names are written in the order listAll sorts them, by character code: "Memo.DSS" and "Sub/"
    // come before "b.dss". The pattern *.* also finds "noext", which has no dot, and a bare "DSS"
    // finds the folder itself and not its contents.
    struct Row
    {
        const char* pattern;
        QStringList names;
    } rows[] = {
        {"DSS/*.dss", {"Memo.DSS", "b.dss"}},
        {"DSS/*.*", {".!", "..!", "Memo.DSS", "Sub/", "b.dss", "c.txt", "noext"}},
        {"DSS/?.DSS", {"b.dss"}},
        {"DSS/memo.dss", {"Memo.DSS"}}, // one name, ignoring case: the existence test
        {"DSS", {"DSS/"}},
        {"DSS/none.dss", {}},
    };
    for (bool viaModule : {false, true}) {
        const QString base = viaModule ? QStringLiteral("E:") : f.client.path();
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.pattern) + (viaModule ? " module" : " local"));
            CMmcFileFind ff(f.binding.get());
            QStringList paths;
            EXPECT_EQ(listAll(ff, base + "/" + r.pattern, &paths), r.names);
            EXPECT_EQ(ff.IsViaModule(), viaModule);
            if (r.names.isEmpty()) {
                // Finding nothing is reported as an error code too, not just as an empty list.
                EXPECT_EQ(ff.GetLastError(), CMmcFileFind::ERROR_FILE_NOT_FOUND);
            }
            for (const QString& p : paths) EXPECT_TRUE(p.startsWith(base + "/")) << p.toStdString();
        }
        CMmcFileFind ff(f.binding.get());
        // The ".." is resolved in the root and in the path, and the name comes back as it is
        // spelled on disk, Memo.DSS, not as it was asked for.
        ASSERT_TRUE(ff.FindFile(base + "/DSS/../DSS/Memo.dss"));
        ff.FindNextFile();
        EXPECT_EQ(ff.GetRoot(), base + "/DSS");
        EXPECT_EQ(ff.GetFilePath(), base + "/DSS/Memo.DSS");
        EXPECT_EQ(ff.GetFileTitle(), "Memo");
        EXPECT_EQ(ff.GetFileURL(), "file://" + base + "/DSS/Memo.DSS");
        EXPECT_EQ(ff.GetLength(), 4);
        EXPECT_TRUE(ff.GetLastWriteTime().isValid());
    }
    // The file-system root has no dots, and its paths keep one separator.
    CMmcFileFind root(f.binding.get());
    QStringList paths;
    const QStringList names = listAll(root, "/*", &paths);
    EXPECT_FALSE(names.contains(".!"));
    // Joining the root "/" and a name must not give "//tmp".
    EXPECT_TRUE(paths.contains("/tmp"));
}

// A recorder's names match in any case, also in a folder holding a card's thousands of dictations; of two
// names that differ in case only, one answer every time.
TEST(CardFiles, AMissingNameIsMatchedIgnoringCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QDir(root).mkpath("DSS/Folder A");
    // The names run from D00000.dss to D02999.dss, padded to five digits; the table asks for the
    // last one in other case.
    for (int i = 0; i < 3000; ++i) writeFile(root + QStringLiteral("/DSS/D%1.dss").arg(i, 5, 10, QChar(u'0')), "x");
    writeFile(root + "/DSS/Memo.dss", "1");
    // Needs a file system that tells case apart, or this would overwrite Memo.dss.
    writeFile(root + "/DSS/MEMO.dss", "2");
    struct Row
    {
        const char* asked;
        const char* found; // relative to root, empty: none
    } rows[] = {
        {"DSS/Folder A", "DSS/Folder A"},
        {"dss/FOLDER a", "DSS/Folder A"},
        {"Dss/d02999.DSS", "DSS/D02999.dss"},
        {"DSS/memo.DSS", "MEMO"},
        {"DSS/Folder B", ""},
        {"DSS/../DSS/folder a", "DSS/Folder A"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        const QString found = CardFiles::ExistingPath(root + "/" + r.asked);
        // "MEMO" is only a mark for this branch and not a path below the root.
        if (std::strcmp(r.found, "MEMO") == 0) {
            EXPECT_EQ(found, root + "/DSS/MEMO.dss"); // code order: upper case first
        } else {
            EXPECT_EQ(found, *r.found ? root + "/" + r.found : QString());
        }
        // The existence test has to agree with ExistingPath on every row, found or not.
        EXPECT_EQ(CardFiles::Access(root + "/" + r.asked, 0), *r.found != 0);
    }
}

// A folder long enough to be looked at on several threads: each entry keeps its own kind, marks and size,
// in the listing's order, and the files still to come are those a caller may start on.
TEST(MmcFileFind, ALongFolderKeepsEachEntrysOwnKindMarksAndOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target of the links lies outside the listed folder, so it is not an entry itself.
    writeFile(dir.filePath("elsewhere.dss"), "far");
    const QString folder = dir.filePath("DSS");
    QDir().mkpath(folder);
    struct Expected
    {
        QString name;
        bool dir, regular, archived;
        qint64 size;
    };
    std::vector<Expected> expected;
    for (int i = 0; i < 120; ++i) {
        // Gives d000.dss, D001.dss, d002.dss and so on. Sorted by character code, all the D names
        // would come first; the expected order holds only when case is ignored.
        const QString name = QString::asprintf("%c%03d.dss", i % 2 ? 'D' : 'd', i); // the order ignores case
        const QString path = folder + '/' + name;
        // Folders take precedence over links: 59 meets both conditions (59 % 7 = 3, 59 % 11 = 4)
        // and becomes a folder. The expected list has to follow the same order of tests.
        if (i % 7 == 3) {
            QDir().mkpath(path);
            expected.push_back({name, true, false, false, 0});
        } else if (i % 11 == 4) {
            ASSERT_TRUE(QFile::link(dir.filePath("elsewhere.dss"), path));
            // A link is neither a folder nor a regular file, but its length is that of the target,
            // the 3 bytes of "far".
            expected.push_back({name, false, false, false, 3});
        } else {
            // File number i is i bytes long, so a size that ended up at the wrong entry is
            // noticed.
            writeFile(path, QByteArray(i, 'x'));
            const bool archived = i % 5 == 1;
            if (archived) {
                ASSERT_TRUE(platform::ChangeFileAttributes(path, platform::FA_ARCHIVE, 0));
            }
            expected.push_back({name, false, true, archived, i});
        }
    }
    writeFile(folder + "/other.txt", "not listed");
    // Made without a binding, which is enough for local folders.
    CMmcFileFind ff;
    bool more = ff.FindFile(folder + "/*.dss");
    for (size_t k = 0; k < expected.size(); ++k) {
        const Expected& e = expected[k];
        SCOPED_TRACE(e.name.toStdString());
        ASSERT_TRUE(more || k + 1 == expected.size());
        more = ff.FindNextFile();
        EXPECT_EQ(ff.GetFileName(), e.name);
        EXPECT_EQ(ff.IsDirectory(), e.dir);
        EXPECT_EQ(ff.IsRegularFile(), e.regular);
        EXPECT_EQ(ff.MatchesMask(platform::FA_ARCHIVE), e.archived);
        EXPECT_EQ(ff.GetLength(), e.size);
        // The regular files after this one that carry no archive mark, as far as asked.
        QStringList upcoming;
        // Works out the expected look-ahead from the table. After entry 0 these are files 2, 5, 7,
        // 8, 9, 12, 13, 14, 18 and 19: 3, 10 and 17 are folders, 4 and 15 links, and 1, 6, 11 and
        // 16 carry the archive mark.
        for (size_t j = k + 1; j < expected.size() && upcoming.size() < 10; ++j)
            if (expected[j].regular && !expected[j].archived) upcoming << folder + '/' + expected[j].name;
        // Asking ahead must not move the search on, since the next round still expects entry k +
        // 1.
        const std::vector<QString> found = ff.UpcomingFiles(10, platform::FA_ARCHIVE);
        EXPECT_EQ(QStringList(found.begin(), found.end()), upcoming);
        // Each as the listing's stat found it, which a header reader takes for its own stat before the read.
        for (const auto& [path, id] : ff.UpcomingFilesSeen(10, platform::FA_ARCHIVE)) {
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(id.dev, uint64_t(st.st_dev));
            EXPECT_EQ(id.ino, uint64_t(st.st_ino));
            EXPECT_EQ(id.size, int64_t(st.st_size));
            // Seconds and nanoseconds are joined into one 64-bit count, so two changes within the
            // same second still differ.
            EXPECT_EQ(id.mtimeNs, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
            EXPECT_EQ(id.ctimeNs, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec);
        }
        // Folders and links have no identity; for them the inode is 0.
        EXPECT_EQ(ff.GetIdentity().ino != 0, e.regular);
    }
    EXPECT_FALSE(more);
}

// The whole name has to be used up: "a?" does not match "abc". A star may stand for nothing, so
// "x**" matches "x". In "aXbYc" against "a*b?c" the star takes X and the question mark Y.
TEST(MmcFileFind, PatternsMatchWholeNamesIgnoringCase)
{
    struct Row
    {
        const char* name;
        const char* pattern;
        bool match;
    } rows[] = {
        {"D0001.DSS", "*.dss", true},
        {"memo.dss.bak", "*.dss", false},
        {"a.dss.dss", "*.dss", true}, // the star widens past a first fit
        {"ab", "a*b*", true},
        {"aXbYc", "a*b?c", true},
        {"abc", "a?", false},
        {"", "*", true},
        {"", "?", false},
        {"x", "x**", true},
        {"Ärger.DSS", "ä*.dss", true},
        {"a+b(1).dss", "a+b(?).dss", true}, // no character is special but * and ?
        {"a.dss", "A.DSS", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " ~ " + r.pattern);
        EXPECT_EQ(CMmcFileFind::MatchesPattern(QString::fromUtf8(r.name), QString::fromUtf8(r.pattern)), r.match);
    }
}

TEST(MmcFileFind, HostileModuleNamesAreSkipped)
{
    ModuleFixture f;
    ASSERT_TRUE(f.binding->IsActive(1));
    writeFile(f.client.file("ok.dss"), "x");
    // Set only for this one listing and removed right after it, so that later tests in the same
    // process get normal answers.
    qputenv("ZURUZI_TEST_MMC_HOSTILE", "1");
    CMmcFileFind ff(f.binding.get());
    const QStringList names = listAll(ff, "E:/*.dss");
    qunsetenv("ZURUZI_TEST_MMC_HOSTILE");
    // The one valid entry and a name that fills its 260 bytes without an end, read within them.
    ASSERT_EQ(names.size(), 2);
    // Comes first because listAll sorts by character code and N is below o.
    EXPECT_EQ(names[0], QString(260, u'N'));
    EXPECT_EQ(names[1], "ok.dss");
}

namespace {
// One command as the test module received it: its code and the bytes of its block.
struct Recorded
{
    int code;
    QByteArray block;
};
// Fetches the module's record of commands in the order they were sent. The module must be loaded.
// If the counting function is not found the list is empty, and each block is cut to the length the
// module reports.
QList<Recorded> commands(const ModuleFixture& f)
{
    auto count = f.testFunction<int (*)()>("HlTestCommandCount");
    auto get = f.testFunction<int (*)(int, int*, unsigned char*, int)>("HlTestCommand");
    QList<Recorded> out;
    for (int i = 0; count && i < count(); ++i) {
        QByteArray b(4096, '\0');
        int code = 0;
        const int n = get(i, &code, reinterpret_cast<unsigned char*>(b.data()), int(b.size()));
        out.push_back({code, b.left(n)});
    }
    return out;
}
// The index counts 32-bit words, not bytes, and the block must hold at least 4 * (index + 1)
// bytes. Copying avoids reading through a pointer that may not be aligned.
uint32_t field(const QByteArray& b, int index)
{
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + 4 * index, 4);
    return v;
}
} // namespace

// The last known sum decides: if the file still has it nothing is sent, otherwise the file goes
// out in pieces. The return value is the file's current sum, which a caller can pass in next time.
TEST(MmcCommands, SendFileIfChangedSendsOnlyChangedFiles)
{
    ModuleFixture f;
    ASSERT_TRUE(f.binding->IsActive(1));
    testsupport::TempDir dir;
    QByteArray data(4500, '\0');
    uint32_t sum = 0;
    for (int i = 0; i < data.size(); ++i) {
        data[i] = char(0x80 + i % 100); // bytes above 127 count unsigned
        // Every 100 bytes run from 128 to 227 and add up to 17750, so 4500 bytes give 798750.
        // Signed bytes would give a different sum.
        sum += uint8_t(data[i]);
    }
    writeFile(dir.file("player.ini"), data);
    writeFile(dir.file("empty.ini"), "");

    EXPECT_EQ(MmcRedirect::SendFileIfChanged(dir.file("player.ini"), sum, *f.binding), sum);
    EXPECT_EQ(MmcRedirect::SendFileIfChanged(dir.file("empty.ini"), 0, *f.binding), 0u);
    // An empty path hands back the sum it was given, while a missing file gives 0.
    EXPECT_EQ(MmcRedirect::SendFileIfChanged(QString(), 77, *f.binding), 77u);
    EXPECT_EQ(MmcRedirect::SendFileIfChanged(dir.file("missing.ini"), 77, *f.binding), 0u);
    EXPECT_TRUE(commands(f).isEmpty());

    // A sum that is off by one is enough to send the whole file, and the true sum comes back.
    EXPECT_EQ(MmcRedirect::SendFileIfChanged(dir.file("player.ini"), sum + 1, *f.binding), sum);
    const auto sent = commands(f);
    ASSERT_EQ(sent.size(), 4);
    // 4500 bytes make pieces of 2000, 2000 and 500, and a piece with count 0 ends the file. Each
    // block is a 4-byte count followed by room for 2000 bytes.
    const int counts[] = {2000, 2000, 500, 0};
    QByteArray received;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].code, 19);
        EXPECT_EQ(field(sent[i].block, 0), uint32_t(counts[i]));
        received += sent[i].block.mid(4, counts[i]);
        EXPECT_EQ(sent[i].block.mid(4 + counts[i]), QByteArray(2000 - counts[i], '\0')); // nothing stale
    }
    EXPECT_EQ(received, data);
}

// First calls the wrappers and checks their answers, then compares the blocks the module recorded.
// The indexes below follow the order of the calls, so a call added in between shifts all later
// ones.
TEST(MmcCommands, WrappersFillTheBlocksAsLaidOut)
{
    ModuleFixture f;
    ASSERT_TRUE(f.binding->IsActive(1));
    CMmcBinding& b = *f.binding;
    uint32_t id = 0, volume = 0xAAAA;
    EXPECT_EQ(MmcRedirect::MixerGetID(3, &id, 0x10, b), 0u);
    EXPECT_EQ(id, 103u);
    EXPECT_EQ(MmcRedirect::MixerGetNumDevs(b), 2u);
    HlMixerCaps caps;
    // Fills the structure with a pattern, so fields the wrapper does not write can be recognised
    // afterwards.
    std::memset(&caps, 0x5A, sizeof caps);
    EXPECT_EQ(MmcRedirect::MixerGetDevCaps(1, &caps, sizeof caps, b), 0u);
    EXPECT_STREQ(caps.productName, "Client mixer");
    EXPECT_EQ(caps.manufacturerId, 0x5A5A); // only the product name is copied
    EXPECT_EQ(MmcRedirect::GetPreferredWaveIn(&id, b), 0u);
    EXPECT_EQ(id, 10u);
    EXPECT_EQ(MmcRedirect::GetPreferredWaveOut(&id, b), 0u);
    EXPECT_EQ(id, 11u);
    EXPECT_EQ(MmcRedirect::SetWaveVolume(0x55, b), 0u);
    EXPECT_EQ(MmcRedirect::SetMainVolume(0x66, b), 0u);
    EXPECT_EQ(MmcRedirect::GetWaveVolume(nullptr, b), 1u);
    EXPECT_EQ(MmcRedirect::GetWaveVolume(&volume, b), 0u);
    EXPECT_EQ(volume, 0x1234u);
    EXPECT_EQ(MmcRedirect::GetMainVolume(&volume, b), 6u);
    EXPECT_EQ(volume, 0x1234u); // a failing answer leaves the volume alone
    EXPECT_EQ(MmcRedirect::PlayerSettingsFromIni(7, "/etc/player.ini", b), 0);
    EXPECT_EQ(MmcRedirect::PlayerSettingsFromIni(8, QString(150, u'x'), b), 0);
    EXPECT_EQ(MmcRedirect::StoreSettingsToIni(QString(), b), 0);
    EXPECT_EQ(MmcRedirect::StoreSettingsToIni("/etc/player.ini", b), 0);
    EXPECT_EQ(MmcRedirect::OnBeginRecord(b), 20);
    EXPECT_EQ(MmcRedirect::OnEndRecord(b), 21);

    const auto c = commands(f);
    // Sixteen calls give fourteen commands: GetWaveVolume with a null pointer and
    // StoreSettingsToIni with an empty path send nothing.
    ASSERT_EQ(c.size(), 14);
    auto expectCode = [&](int i, int code, int size) {
        EXPECT_EQ(c[i].code, code) << i;
        EXPECT_EQ(c[i].block.size(), size) << i;
    };
    expectCode(0, 5, 16);
    EXPECT_EQ(field(c[0].block, 0), 3u);
    // The flags travel in the fourth word, the device number in the first.
    EXPECT_EQ(field(c[0].block, 3), 0x10u);
    expectCode(1, 8, 4);
    expectCode(2, 9, 40);
    EXPECT_EQ(field(c[2].block, 1), 1u);
    expectCode(3, 10, 8);
    expectCode(4, 11, 8);
    expectCode(5, 13, 8);
    EXPECT_EQ(field(c[5].block, 1), 0x55u);
    expectCode(6, 15, 8);
    EXPECT_EQ(field(c[6].block, 1), 0x66u);
    expectCode(7, 14, 8);
    expectCode(8, 16, 8);
    QByteArray ini = QByteArray("/etc/player.ini");
    expectCode(9, 17, 2004);
    EXPECT_EQ(field(c[9].block, 0), 7u);
    EXPECT_EQ(c[9].block.mid(4, ini.size() + 1), ini + '\0');
    // The path has 15 characters, so the other 1985 of the 2000 bytes are zero, the first of them
    // ending the text.
    EXPECT_EQ(c[9].block.mid(4 + ini.size()), QByteArray(2000 - ini.size(), '\0'));
    expectCode(10, 17, 2004); // a path of 150 characters is not placed
    EXPECT_EQ(field(c[10].block, 0), 8u);
    EXPECT_EQ(c[10].block.mid(4), QByteArray(2000, '\0'));
    expectCode(11, 18, 2004);
    // Storing uses the same layout as code 17, with 0 in the first word.
    EXPECT_EQ(field(c[11].block, 0), 0u);
    EXPECT_EQ(c[11].block.mid(4, ini.size()), ini);
    expectCode(12, 20, 0);
    expectCode(13, 21, 0);
}

// With verification on, a copy counts as done only when what the card returns equals the source.
// The first half uses a card that stores correctly, the second one that does not.
TEST(MmcBinding, VerifiedCopiesOntoTheClientCardAreReadBackThroughTheModule)
{
    ModuleFixture f;
    testsupport::TempDir local;
    QDir(f.client.path()).mkpath("DSS");
    MmcRedirect::Set(f.binding.get());
    ASSERT_TRUE(writeFile(local.file("down.dss"), QByteArray(5000, 'd')));
    CFileFnc good(CFileFnc::OP_COPY, nullptr, "T");
    good.SetVerifyCopies(true);
    // The target is the folder, so the file keeps its name down.dss.
    good.AddFile(local.file("down.dss"), "E:/DSS", false, false, false);
    EXPECT_EQ(good.Operate(false, 0, nullptr, true, false, false, false), 0);
    EXPECT_EQ(readFile(f.client.file("DSS/down.dss")), QByteArray(5000, 'd'));

    // A card that stores other bytes than it was sent: the copy is removed, the pair fails.
    qputenv("ZURUZI_TEST_MMC_BAD_WRITES", "1");
    CFileFnc bad(CFileFnc::OP_COPY, nullptr, "T");
    bad.SetVerifyCopies(true);
    // Uses a new name, so the good copy from before cannot be mistaken for the result of this one.
    bad.AddFile(local.file("down.dss"), "E:/DSS/again.dss", false, false, false);
    EXPECT_EQ(bad.Operate(false, 0, nullptr, true, false, false, false), FOR_WRITE_FAULT);
    EXPECT_FALSE(QFileInfo::exists(f.client.file("DSS/again.dss")));
    // The variable belongs to the whole process and would spoil card writes in later tests.
    qunsetenv("ZURUZI_TEST_MMC_BAD_WRITES");
    MmcRedirect::Set(nullptr);
}
