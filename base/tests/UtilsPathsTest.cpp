/*
 * Checks the Utils helpers for paths, file access, volume capacity and session detection, mostly
 * with tables of input and expected output. Much of it is pure string work on Unix-style paths
 * that need not exist; the existence and attribute checks use a temporary folder. Two tests change
 * state of the whole process and put it back: one installs a fake IMmcRedirect through
 * MmcRedirect::Set, the other rewrites environment variables and resets the session cache. The
 * fakes decide by the prefix or suffix of a path, so no card or client drive is needed.
 */
#include "base/MmcRedirect.h"
#include "base/UtilsPaths.h"
#include "platform/FileAttributes.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using testsupport::TempDir;
using testsupport::writeFile;

TEST(UtilsPaths, SplitAndJoin)
{
    // The folder keeps its trailing slash and the extension its dot, so folder + base + ext gives
    // the path back: "/in/" + "memo.dss" + ".bak". Only the last dot of the name splits, and a dot
    // in a folder name, as in "/in.d/memo", does not count.
    struct Row
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* base;
        const char* ext;
        const char* noExt;
    } rows[] = {
        {"/in/memo.dss", "/in/", "memo.dss", "memo", ".dss", "/in/memo"},
        {"/in/memo.dss.bak", "/in/", "memo.dss.bak", "memo.dss", ".bak", "/in/memo.dss"},
        {"/in.d/memo", "/in.d/", "memo", "memo", "", "/in.d/memo"},
        {"memo.DS2", "", "memo.DS2", "memo", ".DS2", "memo"},
        {"/in/", "/in/", "", "", "", "/in/"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(Utils::GetDrive(r.path), "");
        EXPECT_EQ(Utils::GetPath(r.path), r.folder);
        EXPECT_EQ(Utils::GetFileName(r.path), r.name);
        EXPECT_EQ(Utils::GetBaseName(r.path), r.base);
        EXPECT_EQ(Utils::GetExt(r.path), r.ext);
        EXPECT_EQ(Utils::GetNoExt(r.path), r.noExt);
    }
    // PathEndsWithSlash edits the string in place. An empty string becomes "/", and a slash that
    // is already there is not doubled.
    QString s;
    Utils::PathEndsWithSlash(s, true);
    EXPECT_EQ(s, "/");
    s = "/a/";
    Utils::PathEndsWithSlash(s, true);
    EXPECT_EQ(s, "/a/");
    Utils::PathEndsWithSlash(s, false);
    EXPECT_EQ(s, "/a");
    EXPECT_EQ(Utils::AddFileNameToPath("/a", "b.dss"), "/a/b.dss");
    EXPECT_EQ(Utils::AddFileNameToPath("/a/", "b.dss"), "/a/b.dss");

    // The text up to and including the last separator is replaced by "...". A string without the
    // separator stays as it is.
    QString h = "/very/long/path/memo.dss";
    Utils::HidePathBeforeChar(h, '/');
    EXPECT_EQ(h, "...memo.dss");
    QString none = "memo.dss";
    Utils::HidePathBeforeChar(none, '/');
    EXPECT_EQ(none, "memo.dss");

    // The highest set bit chooses the letter, counted from 'A': 4 is bit 2, so 'C'; 0x14 has bits
    // 2 and 4, so 'E'. With no bit set the result is '@', the character just before 'A'.
    EXPECT_EQ(Utils::DevBitsToDriveChar(0), '@');
    EXPECT_EQ(Utils::DevBitsToDriveChar(4), 'C');
    EXPECT_EQ(Utils::DevBitsToDriveChar(0x14), 'E');
    EXPECT_EQ(Utils::DevBitsToDriveString(4), "C:\\");
}

TEST(UtilsPaths, ParsePath)
{
    // Index 0 is what stands before the first name: empty for a local path, a fixed text for a
    // network path. Negative indexes count back from the file name: "/a/b/c.dss" has the parts "",
    // "a", "b", "c.dss" at 0 to 3, so -1 gives part 2, "b", and -4 falls off the front and fails.
    struct Row
    {
        const char* path;
        int index;
        bool ok;
        const char* out;
    } rows[] = {
        {"//srv/share/f", 0, true, "Network Neighborhood"},
        {"//srv/share/f", 1, true, "srv"},
        {"//srv/share/f", 3, true, "f"},
        {"//srv/share/f", 4, false, ""},
        {"/a/b/c.dss", 0, true, ""},
        {"/a/b/c.dss", 1, true, "a"},
        {"/a/b/c.dss", -1, true, "b"},
        {"/a/b/c.dss", -2, true, "a"},
        {"/a/b/c.dss", -3, true, ""},
        {"/a/b/c.dss", -4, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QString("%1 %2").arg(r.path).arg(r.index).toStdString());
        // Starts with old text to show that a failed call clears the output instead of leaving it
        // alone.
        QString out = "stale";
        EXPECT_EQ(Utils::ParsePath(r.path, r.index, &out), r.ok);
        EXPECT_EQ(out, r.out);
    }
}

TEST(UtilsPaths, CleanCompareRelate)
{
    EXPECT_EQ(Utils::CleanFileName("/a/./b/../c.dss"), "/a/c.dss");
    EXPECT_EQ(Utils::CleanFileName("/a/b/"), "/a/b");
    EXPECT_EQ(Utils::CleanFileName("/"), "/");

    // Both paths are cleaned and compared without regard to case. The last argument makes .dss and
    // .ds2 count as the same extension; .wav still differs from them.
    EXPECT_TRUE(Utils::IsSameFileName("/a/./b.dss", "/A/B.DS2", true));
    EXPECT_FALSE(Utils::IsSameFileName("/a/./b.dss", "/A/B.DS2", false));
    EXPECT_FALSE(Utils::IsSameFileName("/a/b.dss", "/a/b.wav", true));
    EXPECT_TRUE(Utils::IsSameFileName("/a/b.wav", "/A/b.WAV", true));

    // A file outside the folder gives an empty result unless the last argument allows "..". From
    // "/x" one step up reaches the root, hence "../a/b/c.dss".
    EXPECT_EQ(Utils::GetRelativePath("/a/b/c.dss", "/a"), "b/c.dss");
    EXPECT_EQ(Utils::GetRelativePath("/a/b/c.dss", "/x"), "");
    EXPECT_EQ(Utils::GetRelativePath("/a/b/c.dss", "/x", true), "../a/b/c.dss");
    EXPECT_EQ(Utils::GetRelativePath("/a/.hidden", "/a"), ".hidden");
    EXPECT_EQ(Utils::GetRelativePath("/a/b", ""), "");

    // With true as last argument the path must lie below the folder, so a folder is not its own
    // sub-path. Whole components are compared: "/ab" merely shares its first letters with "/a".
    EXPECT_TRUE(Utils::IsSubPath("/a", "/a/", false));
    EXPECT_FALSE(Utils::IsSubPath("/a", "/a", true));
    EXPECT_TRUE(Utils::IsSubPath("/a/b", "/a", true));
    EXPECT_FALSE(Utils::IsSubPath("/ab", "/a", false));

    // The flag is written on both outcomes; the second call has to turn the true left by the first
    // back to false.
    bool rel = false;
    EXPECT_EQ(Utils::MakeAbsPath("b/../c.dss", "/a", &rel), "/a/c.dss");
    EXPECT_TRUE(rel);
    EXPECT_EQ(Utils::MakeAbsPath("/x/c.dss", "/a", &rel), "/x/c.dss");
    EXPECT_FALSE(rel);
    EXPECT_EQ(Utils::ChangeRootPath("/old/in/m.dss", "/old", "/new"), "/new/in/m.dss");
    EXPECT_EQ(Utils::ChangeRootPath("/other/m.dss", "/old", "/new"), "");
}

TEST(UtilsPaths, Validity)
{
    // Each name goes through both overloads, QString and const char*, which have to agree.
    const char* badNames[] = {"", ".", "..", "a/b", "a\\b", "a:b", "a*", "a?", "a\"", "a<", "a>", "a|"};
    for (const char* n : badNames) {
        EXPECT_FALSE(Utils::IsValidFileName(QString(n))) << n;
        EXPECT_FALSE(Utils::IsValidFileName(n)) << n;
    }
    EXPECT_TRUE(Utils::IsValidFileName(QString("my#notes.dss")));
    EXPECT_TRUE(Utils::IsValidFileName(".hidden"));
    // 256 characters is the longest name accepted. A null pointer is refused like an empty name.
    EXPECT_TRUE(Utils::IsValidFileName(std::string(256, 'a').c_str()));
    EXPECT_FALSE(Utils::IsValidFileName(std::string(257, 'a').c_str()));
    EXPECT_FALSE(Utils::IsValidFileName(static_cast<const char*>(nullptr)));

    // Path rules differ from name rules: the colon in the gvfs entry is accepted here, while "a:b"
    // is no valid file name. Relative paths, doubled slashes and wildcards are refused.
    struct Row
    {
        const char* path;
        bool ok;
    } rows[] = {{"/x", true}, {"/", true}, {"  /srv/x  ", true}, {"/a//b", false}, {"x/a", false}, {"", false},
        {"/a?b", false}, {"/a|b", false}, {"/run/gvfs/smb-share:server=s", true}};
    for (const Row& r : rows) {
        // IsValidPathName trims its argument in place, so it needs a string it can change.
        QString p = r.path;
        EXPECT_EQ(Utils::IsValidPathName(p), r.ok) << r.path;
    }
    QString trimmed = "  /srv/x  ";
    Utils::IsValidPathName(trimmed);
    EXPECT_EQ(trimmed, "/srv/x");
}

TEST(UtilsPaths, ExistenceAndAttributes)
{
    TempDir dir;
    // Only the .ds2 file is on disk. The .dss name is found through it, because the two extensions
    // stand in for each other; .wav has no such twin.
    ASSERT_TRUE(writeFile(dir.file("memo.ds2"), "x"));
    EXPECT_TRUE(Utils::FileExists(dir.file("memo.dss")));
    EXPECT_TRUE(Utils::FileExists(dir.file("memo.ds2")));
    EXPECT_FALSE(Utils::FileExists(dir.file("memo.wav")));
    EXPECT_FALSE(Utils::FileExists(""));

    EXPECT_TRUE(Utils::IsValidDirectory(dir.path(), 6));
    EXPECT_FALSE(Utils::IsValidDirectory(dir.file("memo.ds2"), 0));
    EXPECT_FALSE(Utils::IsValidDirectory("", 0));

    const QString f = dir.file("memo.ds2");
    ASSERT_TRUE(Utils::SetFileAttributesA(f, true, true));
    long a = platform::GetFileAttributes(f);
    EXPECT_TRUE(a & platform::FA_READONLY);
    EXPECT_TRUE(a & platform::FA_ARCHIVE);
    ASSERT_TRUE(Utils::SetFileAttributesA(f, false, false));
    a = platform::GetFileAttributes(f);
    EXPECT_FALSE(a & platform::FA_READONLY);
    EXPECT_FALSE(a & platform::FA_ARCHIVE);

    // deleteFile empties the caller's string on success and leaves it unchanged on failure, so the
    // string tells whether the file is gone.
    QString gone = dir.file("memo.ds2");
    EXPECT_TRUE(Utils::deleteFile(gone));
    EXPECT_TRUE(gone.isEmpty());
    QString missing = dir.file("nothing");
    EXPECT_FALSE(Utils::deleteFile(missing));
    EXPECT_EQ(missing, dir.file("nothing"));
}

TEST(UtilsPaths, FileAccessGivesUpAfterElevenTries)
{
    QElapsedTimer t;
    t.start();
    // A path that cannot be opened is tried again before the answer is false, so the calling
    // thread is held up for at least a second.
    EXPECT_FALSE(Utils::FileAccessOK("/nonexistent/zuruzi/x", false));
    EXPECT_GE(t.elapsed(), 1000);
}

namespace {
// A card-access module that serves one client folder and reports a fixed free space.
class FakeCardTable : public MmcFunctionTable
{
public:
    // One cluster is one sector of 1024 bytes, so this number is the free space in KB.
    unsigned long freeClusters = 0;
    void* OpenFile(const QString&, const char*) override { return nullptr; }
    void CloseFile(void*) override { }
    long ReadBlock(void*, QByteArray&) override { return 0; }
    long WriteBlock(void*, long, const char*) override { return 0; }
    bool DeleteFile(const QString&) override { return false; }
    // Knows the .dss name only, so a hit for the .ds2 name shows that the caller asked for the
    // other extension too.
    bool FileExists(const QString& path, int) override { return path.endsWith("card/memo.dss"); }
    int Access(const QString&, int) override { return 0; }
    long GetFileAttributes(const QString&) override { return platform::FA_DIRECTORY; }
    bool SetFileAttributes(const QString&, unsigned) override { return true; }
    bool GetDiskFreeSpace(
        const QString&, unsigned long& spc, unsigned long& bps, unsigned long& fc, unsigned long& tc) override
    {
        spc = 1;
        bps = 1024;
        fc = freeClusters;
        tc = 2048 * 1024; // 2 GiB
        return true;
    }
};
class FakeRedirect : public IMmcRedirect
{
public:
    FakeCardTable table;
    bool IsActive(int f) override { return f & 1; }
    bool IsOnClientDrive(const QString& p) override { return p.startsWith("/client/"); }
    MmcFunctionTable* Table() override { return &table; }
};
} // namespace

TEST(UtilsPaths, CardRouteAndCapacityTexts)
{
    FakeRedirect redirect;
    MmcRedirect::Set(&redirect);
    EXPECT_TRUE(Utils::FileExists("/client/card/memo.ds2")); // the twin, through the module
    EXPECT_FALSE(Utils::FileExists("/client/card/other.dss"));
    EXPECT_TRUE(Utils::IsValidDirectory("/client/card", 0));

    // 150 * 1024 + 256 KB is 150.25 MB and appears as "150 MB", while 99.5 MB keeps its two
    // decimals. Below one MB the unit changes to KB.
    struct Row
    {
        unsigned long freeKb;
        const char* free;
    } rows[] = {{512, "512 KB "}, {150 * 1024 + 256, "150 MB "}, {99 * 1024 + 512, "99.50 MB "}};
    for (const Row& r : rows) {
        redirect.table.freeClusters = r.freeKb;
        QString total, free;
        EXPECT_EQ(Utils::GetVolumeCapacity("/client/card", total, 1, free, 2, false), 0);
        EXPECT_EQ(free, r.free);
        EXPECT_EQ(total, "2048 MB ");
        // With the last argument true, a MB is 1,000,000 bytes: 2,147,483,648 bytes give 2147
        // instead of 2048.
        Utils::GetVolumeCapacity("/client/card", total, 1, free, 2, true);
        EXPECT_EQ(total, "2147 MB ");
    }
    // The redirect is a local object, so the global pointer to it must be cleared before the test
    // ends. The same path is then looked up on the local disk, where it is absent.
    MmcRedirect::Set(nullptr);
    EXPECT_FALSE(Utils::FileExists("/client/card/memo.dss"));
    QString total, free;
    Utils::GetVolumeCapacity(QDir::tempPath(), total, 1, free, 2, false);
    EXPECT_TRUE(total.endsWith("MB "));
}

TEST(UtilsPaths, SessionFromEnvironment)
{
    const char* vars[] = {"SESSIONNAME", "XRDP_SESSION", "XRDP_SOCKET_PATH", "SSH_CONNECTION", "SSH_CLIENT", "DISPLAY",
        "CITRIX_CLIENT_NAME"};
    QHash<QByteArray, QByteArray> saved;
    // The session that runs the tests may have some of these set, so they are saved and removed.
    // The set check keeps a variable that was unset apart from one that was empty.
    for (const char* v : vars) {
        if (qEnvironmentVariableIsSet(v)) saved[v] = qgetenv(v);
        qunsetenv(v);
    }
    // An SSH connection counts as remote only together with a forwarded display such as
    // "localhost:10.0"; the local ":0" or no display at all leaves it a console session.
    struct Row
    {
        std::vector<std::pair<const char*, const char*>> env;
        Utils::SESSION expected;
    } rows[] = {
        {{}, Utils::SESSION_CONSOLE},
        {{{"DISPLAY", ":0"}}, Utils::SESSION_CONSOLE},
        {{{"XRDP_SESSION", "1"}}, Utils::SESSION_RDP},
        {{{"SESSIONNAME", "ICA-tcp#3"}}, Utils::SESSION_CITRIX},
        {{{"CITRIX_CLIENT_NAME", "pc1"}}, Utils::SESSION_CITRIX},
        {{{"SSH_CONNECTION", "1 2 3 4"}, {"DISPLAY", "localhost:10.0"}}, Utils::SESSION_RDP},
        {{{"SSH_CONNECTION", "1 2 3 4"}}, Utils::SESSION_CONSOLE},
        {{{"SSH_CONNECTION", "1 2 3 4"}, {"DISPLAY", ":0"}}, Utils::SESSION_CONSOLE},
    };
    for (const Row& r : rows) {
        for (const auto& [k, v] : r.env) qputenv(k, v);
        UtilsTesting::ResetSessionCache();
        EXPECT_EQ(Utils::GetSession(), r.expected);
        // Cached: a changed environment does not change the answer.
        qputenv("XRDP_SESSION", "1");
        qputenv("SESSIONNAME", "ICA");
        EXPECT_EQ(Utils::GetSession(), r.expected);
        // Removes the row's variables and the two added after the first answer, so the next row
        // starts from an empty environment.
        for (const char* v : vars) qunsetenv(v);
    }
    for (auto it = saved.begin(); it != saved.end(); ++it) qputenv(it.key().constData(), it.value());
    // The cache still holds the last row's answer; without this reset, later callers would get it
    // instead of the real session.
    UtilsTesting::ResetSessionCache();
}
