// Real processes writing one settings file at the same time.
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"
#include "platform/ShareLock.h"
#include "platform/SharedTextFile.h"

#include "testsupport/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::IniFile;
using platform::RegistryStore;
using testsupport::TempDir;

namespace {

QString writerProgram()
{
    return testsupport::binaryDir() + QStringLiteral("/settings_writer");
}

void runTwoWriters(const QString& mode, const QString& file)
{
    QProcess a, b;
    a.start(writerProgram(), {mode, file, "a", "500"});
    b.start(writerProgram(), {mode, file, "b", "500"});
    ASSERT_TRUE(a.waitForFinished(300000));
    ASSERT_TRUE(b.waitForFinished(300000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
}

} // namespace

TEST(SharedWrite, TwoProcessesLoseNoIniKey)
{
    TempDir dir;
    const QString file = dir.file("Users.ini");
    runTwoWriters("ini", file);
    IniFile ini(file);
    const QStringList keys = ini.keys("Shared");
    EXPECT_EQ(keys.size(), 1000);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(ini.value("Shared", QStringLiteral("a%1").arg(i)), QString::number(i));
        EXPECT_EQ(ini.value("Shared", QStringLiteral("b%1").arg(i)), QString::number(i));
    }
}

TEST(SharedWrite, TwoProcessesLoseNoRegistryValue)
{
    TempDir dir;
    const QString file = dir.file("registry.reg");
    runTwoWriters("reg", file);
    RegistryStore reg(file, RegistryStore::Root::CurrentUser);
    EXPECT_EQ(reg.valueNames("software\\TEST").size(), 1000);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(reg.value("Software\\Test", QStringLiteral("A%1").arg(i)).value_or(platform::RegistryValue()),
            platform::RegistryValue::fromDword(quint32(i)));
        ASSERT_EQ(reg.value("Software\\Test", QStringLiteral("b%1").arg(i)).value_or(platform::RegistryValue()),
            platform::RegistryValue::fromDword(quint32(i)));
    }
}

namespace {

// The settings writer run on a folder that looks like a share's (see the shim): its exit code, output and
// error.
int runThroughShim(
    const QStringList& args, const std::map<QString, QString>& shim, QByteArray* error, QByteArray* out = nullptr)
{
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", testsupport::binaryDir() + "/share_shim.so");
    for (const auto& [name, value] : shim) env.insert(name, value);
    writer.setProcessEnvironment(env);
    writer.start(writerProgram(), args);
    if (!writer.waitForFinished(60000)) return -1;
    *error = writer.readAllStandardError();
    if (out) *out = writer.readAllStandardOutput();
    return writer.exitCode();
}

int writeThroughShim(const QStringList& args, bool fuse, bool busy, QByteArray* error)
{
    return runThroughShim(args, {{"SHARE_SHIM_FUSE", fuse ? "1" : "0"}, {"SHARE_SHIM_BUSY", busy ? "1" : "0"}}, error);
}

} // namespace

// A folder that refuses to rename or remove an open file (SMB through FUSE answers EBUSY, and removes the
// file a refused rename was to replace). On a share a write closes the new version before the rename and
// goes through; elsewhere (the shim alone: the loaded version is held open there) it fails with a message
// that says so and leaves the file as it was and nothing beside it. A log is no exception on a share, where
// it is replaced as the others are; elsewhere it is appended to in place, which renames nothing.
TEST(SharedWrite, AFolderRefusingToRenameOpenFilesGetsNothingHalfDone)
{
    struct Case
    {
        const char* name;
        QString mode, file;
        QByteArray before; // empty: no file yet
        const char* key; // how the written key reads afterwards
        bool inPlace = false;
    } cases[] = {
        {"settings file", "ini", "store.ini", "[Shared]\r\nold=1\r\n", "k0"},
        {"new settings file", "ini", "store.ini", "", "k0"},
        {"registry file", "reg", "registry.reg",
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n\"old\"=\"1\"\r\n", "k0"},
        {"log", "log", "SysLog.ini", "[INFO]\r\nN=0\r\n", "k0", true},
        {"new log", "log", "SysLog.ini", "", "k0", true},
    };
    for (const bool fuse : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (fuse ? " (FUSE)" : "");
            TempDir dir;
            const QString file = dir.file(c.file);
            if (!c.before.isEmpty()) {
                ASSERT_TRUE(testsupport::writeFile(file, c.before)) << name;
            }
            QByteArray error;
            const int exit = writeThroughShim({c.mode, file, "k", "1"}, fuse, true, &error);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                fuse || c.inPlace || !c.before.isEmpty() ? QStringList {c.file} : QStringList())
                << name;
            if (fuse || c.inPlace) {
                EXPECT_EQ(exit, 0) << name << error.constData();
                const QByteArray now = testsupport::readFile(file);
                EXPECT_TRUE(now.startsWith(c.before.left(c.before.indexOf('\n') + 1))) << name << now.constData();
                if (c.mode == "log") {
                    EXPECT_EQ(platform::IniFile(file).value("INFO", "N"), QStringLiteral("1")) << name;
                } else if (c.mode == "ini") {
                    EXPECT_EQ(platform::IniFile(file).value("Shared", c.key), QStringLiteral("0")) << name;
                    if (!c.before.isEmpty()) {
                        EXPECT_EQ(platform::IniFile(file).value("Shared", "old"), QStringLiteral("1")) << name;
                    }
                } else {
                    RegistryStore reg(file, RegistryStore::Root::CurrentUser);
                    EXPECT_EQ(reg.valueNames("Software\\Test").size(), 2) << name;
                }
                continue;
            }
            EXPECT_EQ(exit, 1) << name;
            EXPECT_TRUE(error.contains("does not let an open file be renamed")) << name << error.constData();
            if (!c.before.isEmpty()) {
                EXPECT_EQ(testsupport::readFile(file), c.before) << name;
            }
        }
    }
}

// On a share an open of the file may find nothing while a program on the same workstation replaces it, a
// few times in a row, or answer ESTALE where another workstation replaced it (smbnetfs: EIO, for a moment):
// a file that was there is
// read, never taken for a missing one (every value its default), and a write goes through; only a file
// that stays missing is missing. The same for the registry and a log.
TEST(SharedWrite, AnOpenThatMissesTheFileDuringAReplaceIsNoMissingFile)
{
    const QByteArray registry = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Test]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n";
    struct Case
    {
        const char* name;
        QStringList args; // the file's name for %1
        QString file;
        QByteArray content; // null: no file
        const char* flaky; // kind:count of the opens that fail
        QByteArray expected; // what the reader lists
    } cases[] = {
        {"settings file", {"read", "ini", "%1"}, "s.ini", "[Shared]\r\na=1\r\nb=2\r\n", "3:absent", "a=1\nb=2\n"},
        {"registry file", {"read", "reg", "%1"}, "r.reg", registry, "3:absent", "a=1\nb=2\n"},
        {"missing settings file", {"read", "ini", "%1"}, "s.ini", QByteArray(), "0:absent", ""},
        {"missing registry file", {"read", "reg", "%1"}, "r.reg", QByteArray(), "0:absent", ""},
        {"settings file, stale", {"read", "ini", "%1"}, "s.ini", "[Shared]\r\na=1\r\nb=2\r\n", "2:stale", "a=1\nb=2\n"},
        {"registry file, refused", {"read", "reg", "%1"}, "r.reg", registry, "3:refused", "a=1\nb=2\n"},
        {"log appended to, stale", {"log", "%1", "k", "1"}, "SysLog.ini", "[INFO]\r\nN=0\r\n", "2:stale", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString file = dir.file(c.file);
        if (!c.content.isNull()) {
            ASSERT_TRUE(testsupport::writeFile(file, c.content)) << c.name;
        }
        QStringList args;
        for (const QString& a : c.args) args << (a == "%1" ? file : a);
        QByteArray error, out;
        EXPECT_EQ(runThroughShim(args,
                      {{"SHARE_SHIM_FUSE", "1"}, {"SHARE_SHIM_FLAKY", c.file + ":" + QString::fromLatin1(c.flaky)}},
                      &error, &out),
            0)
            << c.name << error.constData();
        EXPECT_EQ(out, c.expected) << c.name;
        if (c.args.first() == "log") {
            EXPECT_EQ(IniFile(file).value("INFO", "N"), QStringLiteral("1")) << c.name;
        }
    }
}

// What a share's client answers while the file is replaced, made to happen: the first opens learn a stale
// length (shorter: the reads end inside the file; longer: they run past its end and are padded with NUL
// bytes). Neither such version is taken, by a reader nor by a writer, which would write it back.
TEST(SharedWrite, ATornReadOnAShareIsNeverTaken)
{
    QByteArray before = "[Shared]\r\n";
    for (int i = 0; i < 40; ++i) before += "key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    for (const char* kind : {"short", "pad"}) {
        TempDir dir;
        const QString file = dir.file("s.ini");
        ASSERT_TRUE(testsupport::writeFile(file, before));
        const std::map<QString, QString> shim {
            {"SHARE_SHIM_FUSE", "1"}, {"SHARE_SHIM_FLAKY", QStringLiteral("s.ini:2:") + kind}};
        QByteArray error, out;
        ASSERT_EQ(runThroughShim({"read", "ini", file}, shim, &error, &out), 0) << kind << error.constData();
        EXPECT_EQ(out.count('\n'), 40) << kind;
        ASSERT_EQ(runThroughShim({"ini", file, "w", "1"}, shim, &error), 0) << kind << error.constData();
        EXPECT_EQ(testsupport::readFile(file), before + "w0=0\r\n") << kind;
    }
}

// On a share a writer that ends without a change (nothing to write) removes its lock file, also where the
// lock file names its holder in an extended attribute rather than in its text.
TEST(SharedWrite, AWriteWithoutAChangeLeavesNoLockFileOnAShare)
{
    TempDir dir;
    const QString file = dir.file("store.ini");
    for (int round = 0; round < 2; ++round) { // the second one finds the value as it would write it
        QByteArray error;
        EXPECT_EQ(writeThroughShim({"once", file, "k", "5000"}, true, false, &error), 0) << round << error.constData();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"store.ini"}) << round;
    }
    EXPECT_EQ(IniFile(file).value("Shared", "k"), QStringLiteral("1"));
}

TEST(SharedWrite, KilledWriterLeavesOldOrNewFile)
{
    TempDir dir;
    const QString file = dir.file("big.ini");
    const int lines = 20000;
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        QProcess p;
        p.start(writerProgram(), {"churn", file, QString::number(lines)});
        ASSERT_TRUE(p.waitForStarted());
        // Let it finish one write first, then kill it somewhere in a later one.
        for (int wait = 0; wait < 2000 && !QFile::exists(file); ++wait) QThread::msleep(5);
        QThread::msleep(20 + rng() % 200);
        p.kill(); // SIGKILL, wherever it is
        p.waitForFinished();

        // Every line of the file belongs to one generation and none is missing.
        IniFile ini(file);
        const QStringList body = ini.sectionLines("Data");
        ASSERT_EQ(body.size(), lines) << "round " << round;
        const QString generation = body.first().section(u'=', 1);
        for (int i = 0; i < lines; ++i) ASSERT_EQ(body.at(i), QStringLiteral("k%1=%2").arg(i).arg(generation));
        EXPECT_GT(generation.section(u'-', 0, 0).toInt(), 0) << qPrintable(generation);
    }
}

namespace {

// The id of a process that ran and ended, as a lock file names its holder.
QByteArray endedProcessId()
{
    QProcess gone;
    gone.start("true");
    gone.waitForStarted();
    const QByteArray pid = QByteArray::number(gone.processId());
    gone.waitForFinished();
    return pid;
}

QByteArray thisHost()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

} // namespace

// A lock file found at the start of a write: whose it is decides whether the writer waits or takes it.
TEST(SharedWrite, LockFileLeftBehindOrHeld)
{
    const QByteArray deadPid = endedProcessId(), host = thisHost();
    struct Case
    {
        const char* name;
        QByteArray owner;
        int ageSeconds;
        bool taken;
    };
    const Case cases[] = {
        {"dead process of this host", deadPid + "\nwriter\n" + host + "\n", 0, true},
        {"process of another host", deadPid + "\nwriter\nelsewhere\n", 0, false},
        {"another host's, long ago", deadPid + "\nwriter\nelsewhere\n", 40, true},
        {"not yet named", QByteArray(), 0, false},
        {"unnamed, long ago", QByteArray(), 40, true},
    };
    platform::SharedTextFile::setLockTimeout(150);
    for (const Case& c : cases) {
        TempDir dir;
        const QString file = dir.file("s.ini");
        ASSERT_TRUE(testsupport::writeFile(file, "[S]\r\nk=1\r\n"));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(testsupport::writeFile(file + ".lck", c.owner));
        const QDateTime when = QDateTime::currentDateTime().addSecs(-c.ageSeconds);
        QFile lock(file + ".lck");
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        lock.setFileTime(when, QFileDevice::FileModificationTime);
        lock.close();
        IniFile ini(file);
        EXPECT_EQ(ini.setValue("S", "k", "2"), c.taken) << c.name;
        EXPECT_EQ(IniFile(file).string("S", "k", ""), c.taken ? "2" : "1") << c.name;
        if (!c.taken) continue;
        // Nothing stays beside the file, and the new version keeps the old one's permissions.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"s.ini"}) << c.name;
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
    }
    platform::SharedTextFile::setLockTimeout(60000);
}

// What a share's client answers when a writer makes the lock file while others take and release it. A
// server refuses the exclusive create of a name that exists with EPERM or EACCES, and the holder may let
// go before the writer looks; a client may also still remember a lock file that is gone. share() stands in
// for the server before each attempt: it may make or remove the lock file and answer the refusal.
TEST(SharedWrite, AShareRefusingTheLockFileWhileOthersTakeAndReleaseIt)
{
    auto makeLock = [](const QByteArray& lock) {
        if (!QFile::exists(QFile::decodeName(lock))) testsupport::writeFile(QFile::decodeName(lock), "");
    };
    struct Case
    {
        const char* name;
        std::function<int(const QByteArray& lock, int attempt)> share;
        const char* error; // nullptr: written
        int timeoutMs = 60000;
    };
    const Case cases[] = {
        {"holder let go between the refusal and the look",
            [](const QByteArray&, int attempt) { return attempt == 0 ? EPERM : 0; }, nullptr},
        // Each refusal on nothing is followed by another holder's lock: a long wait, not a refusal that
        // stays, however many there are.
        {"refusals on nothing between other holders' locks",
            [&](const QByteArray& lock, int attempt) {
                const bool waiting = attempt < 44;
                const bool held = waiting && attempt % 2 == 1; // else let go, before the look
                if (held)
                    makeLock(lock);
                else
                    QFile::remove(QFile::decodeName(lock));
                return waiting && !held ? EPERM : 0;
            },
            nullptr},
        {"a refusal that stays", [](const QByteArray&, int) { return EACCES; }, "cannot create the lock file"},
        {"refused while another holds it",
            [&](const QByteArray& lock, int) {
                makeLock(lock);
                return EPERM;
            },
            "the file is locked by another program", 300},
        // Its open then finds nothing, every time: bounded by the timeout all the same.
        {"a client that still remembers a removed lock file", [](const QByteArray&, int) { return EEXIST; },
            "the file is locked by another program", 300},
    };
    for (const Case& c : cases) {
        platform::SharedTextFile::setLockTimeout(c.timeoutMs);
        TempDir dir;
        const QString file = dir.file("s.ini");
        ASSERT_TRUE(testsupport::writeFile(file, "[S]\r\nk=1\r\n"));
        int attempts = 0;
        bool written = false;
        IniFile ini(file);
        {
            auto share = platform::ServiceGuard<platform::LockCreateHook>::value(
                [&](const QByteArray& lock) { return c.share(lock, attempts++); });
            written = ini.setValue("S", "k", "2");
        }
        EXPECT_EQ(written, c.error == nullptr) << c.name;
        if (c.error) {
            EXPECT_EQ(ini.errorString(), QString::fromLatin1(c.error)) << c.name;
        }
        EXPECT_EQ(IniFile(file).string("S", "k", ""), written ? "2" : "1") << c.name;
        if (written) {
            EXPECT_FALSE(QFile::exists(file + ".lck")) << c.name;
        }
    }
    platform::SharedTextFile::setLockTimeout(60000);
}

TEST(SharedWrite, ASymbolicLinkStaysOne)
{
    TempDir dir;
    QDir().mkpath(dir.file("real"));
    const QString target = dir.file("real/s.ini"), link = dir.file("s.ini");
    ASSERT_TRUE(testsupport::writeFile(target, "[S]\r\nk=1\r\n"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(IniFile(link).setValue("S", "k", "2"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(target), "[S]\r\nk=2\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList {"s.ini"});
    EXPECT_EQ(QDir(dir.file("real")).entryList(QDir::Files), QStringList {"s.ini"});
}

// A reader that looks again and again sees what other programs did the moment they are done, however
// they did it: in place (same length, same clock tick), by a replace, by moving its folder away, through a
// symbolic link. The same reader goes through all of it.
TEST(SharedWrite, AReaderSeesEveryOtherProgramsChangeAtOnce)
{
    TempDir dir;
    QDir().mkpath(dir.file("sub"));
    const QString file = dir.file("sub/x.ini");
    ASSERT_TRUE(testsupport::writeFile(file, "[Shared]\nv=0\n"));
    struct Step
    {
        const char* what;
        QStringList program; // run with F (the file) and D (the test's folder) in its environment
        const char* key;
        std::optional<QString> expected;
    };
    const QString sh = QStringLiteral("/bin/sh");
    const std::vector<Step> steps = {
        {"rewritten in place", {sh, "-c", R"(printf '[Shared]\nv=2\n' 1<>"$F")"}, "v", "2"},
        {"rewritten in place again", {sh, "-c", R"(printf '[Shared]\nv=3\n' 1<>"$F")"}, "v", "3"},
        {"appended to", {sh, "-c", R"(printf 'w=5\n' >>"$F")"}, "w", "5"},
        {"replaced by another writer", {writerProgram(), "once", file, "v", "5000"}, "v", "1"},
        {"its folder moved away and made anew",
            {sh, "-c", R"(mv "$D/sub" "$D/old" && mkdir "$D/sub" && printf '[Shared]\nv=4\n' >"$D/sub/x.ini")"}, "v",
            "4"},
        {"removed", {sh, "-c", R"(rm "$F")"}, "v", std::nullopt},
        {"made again", {sh, "-c", R"(printf '[Shared]\nv=6\n' >"$F")"}, "v", "6"},
        {"linked from another folder", {sh, "-c", R"(ln "$F" "$D/hard")"}, "v", "6"},
        {"rewritten through that link", {sh, "-c", R"(printf '[Shared]\nv=9\n' 1<>"$D/hard")"}, "v", "9"},
        {"made a link", {sh, "-c", R"(rm "$D/hard" && printf '[Shared]\nv=7\n' >"$D/t.ini" && ln -sf "$D/t.ini" "$F")"},
            "v", "7"},
        {"its link's target rewritten", {sh, "-c", R"(printf '[Shared]\nv=88\n' 1<>"$D/t.ini")"}, "v", "88"},
    };
    IniFile reader(file);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("F", file);
    env.insert("D", dir.path());
    for (const Step& step : steps) {
        for (int i = 0; i < 5; ++i) reader.value("Shared", "v"); // a reader that keeps looking
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(step.program.first(), step.program.mid(1));
        ASSERT_TRUE(p.waitForFinished(300000)) << step.what;
        ASSERT_EQ(p.exitCode(), 0) << step.what << p.readAllStandardError().constData();
        EXPECT_EQ(reader.value("Shared", step.key), step.expected) << step.what;
    }
}

// A child forked from a reader looks at the file after another program changed it: the reader still
// sees the change (the child does not take what told the reader).
TEST(SharedWrite, AForkedChildsLookDoesNotHideAChangeFromItsParent)
{
    TempDir dir;
    const QString file = dir.file("x.ini");
    ASSERT_TRUE(testsupport::writeFile(file, "[Shared]\nv=0\n"));
    IniFile reader(file);
    for (int i = 0; i < 5; ++i) reader.value("Shared", "v");
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = 0;
        if (::read(go[0], &c, 1) != 1) ::_exit(2);
        const bool seen = reader.value("Shared", "v") == QStringLiteral("1");
        c = seen ? 'y' : 'n';
        (void)!::write(done[1], &c, 1);
        ::_exit(0);
    }
    QProcess writer;
    writer.start("/bin/sh", {"-c", R"(printf '[Shared]\nv=1\n' 1<>"$0")", file}); // in place
    ASSERT_TRUE(writer.waitForFinished(300000));
    ASSERT_EQ(writer.exitCode(), 0);
    char c = 'g';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    ASSERT_EQ(::read(done[0], &c, 1), 1);
    ::waitpid(pid, nullptr, 0);
    for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
    EXPECT_EQ(c, 'y'); // the child sees it too
    EXPECT_EQ(reader.value("Shared", "v"), QStringLiteral("1"));
}

// A log that appends in place: an append (with the count's digits rewritten) goes into the file itself,
// anything else still replaces it.
TEST(SharedWrite, AppendsGoInPlaceOtherChangesReplace)
{
    struct Case
    {
        const char* name;
        QByteArray before;
        std::function<void(IniFile&)> change;
        bool inPlace;
        QByteArray after;
    };
    const QByteArray log = "[INFO]\r\nN=1\r\n[R0]\r\na=1\r\n";
    auto append = [](IniFile& ini, const QString& n, const QString& section) {
        IniFile::Transaction t(ini);
        t->writeSection(section, {"a=2"});
        t->setValue("INFO", "N", n);
        t.commit();
    };
    const Case cases[] = {
        {"record and count", log, [&](IniFile& ini) { append(ini, "2", "R1"); }, true,
            QByteArray(log).replace("N=1", "N=2") + "[R1]\r\na=2\r\n"},
        {"count grows a digit", log, [&](IniFile& ini) { append(ini, "10", "R1"); }, false,
            QByteArray(log).replace("N=1", "N=10") + "[R1]\r\na=2\r\n"},
        {"last line unfinished", "[INFO]\r\nN=1", [&](IniFile& ini) { append(ini, "2", "R1"); }, false,
            "[INFO]\r\nN=2\r\n[R1]\r\na=2\r\n"},
        {"a section taken out", log, [](IniFile& ini) { ini.removeSection("R0"); }, false, "[INFO]\r\nN=1\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString file = dir.file("SysLog.ini");
        ASSERT_TRUE(testsupport::writeFile(file, c.before));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        struct stat before, after;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const quint64 inPlace = platform::SharedTextFile::appendsInPlace();
        {
            IniFile ini(file);
            ini.setAppendInPlace(true);
            c.change(ini);
        }
        EXPECT_EQ(testsupport::readFile(file), c.after) << c.name;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.name;
        EXPECT_EQ(platform::SharedTextFile::appendsInPlace() - inPlace, c.inPlace ? 1u : 0u) << c.name;
        EXPECT_EQ(after.st_mode & 0777, 0600u) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"SysLog.ini"}) << c.name;
    }
    // Without being asked to, the same append replaces.
    TempDir dir;
    const QString file = dir.file("Users.ini");
    ASSERT_TRUE(testsupport::writeFile(file, log));
    const quint64 inPlace = platform::SharedTextFile::appendsInPlace();
    IniFile ini(file);
    append(ini, "2", "R1");
    EXPECT_EQ(platform::SharedTextFile::appendsInPlace(), inPlace);
}

// A log is its own lock: a second writer waits for the first, and when the first replaced the file meanwhile
// the second writes into the new version, losing nothing.
TEST(SharedWrite, ALogWriterWaitsAndFollowsAReplacedFile)
{
    TempDir dir;
    const QString file = dir.file("SysLog.ini");
    ASSERT_TRUE(testsupport::writeFile(file, "[INFO]\r\nN=1\r\n[R0]\r\na=1\r\n[OLD]\r\nx=1\r\n"));
    IniFile first(file), second(file);
    first.setAppendInPlace(true);
    second.setAppendInPlace(true);
    std::atomic<bool> secondDone {false};
    bool secondOk = false;
    {
        IniFile::Transaction t(first);
        ASSERT_TRUE(t.isActive());
        const quint64 waits = platform::SharedTextFile::lockWaits();
        std::thread other([&] {
            IniFile::Transaction u(second);
            u->writeSection("R1", {"a=2"});
            u->setValue("INFO", "N", "2");
            secondOk = u.commit();
            secondDone = true;
        });
        // Held off by the first writer's lock: it found the lock held and is not done.
        EXPECT_TRUE(testsupport::spinUntil([&] { return platform::SharedTextFile::lockWaits() > waits; }));
        EXPECT_FALSE(secondDone.load());
        t->removeSection("OLD"); // not an append: the file is replaced
        EXPECT_TRUE(t.commit());
        other.join();
    }
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(testsupport::readFile(file), "[INFO]\r\nN=2\r\n[R0]\r\na=1\r\n[R1]\r\na=2\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"SysLog.ini"});
}

// One log writer kept across many appends while other programs turn its file into a symbolic link and
// back, replace it or append to it themselves, and while one of its own transactions is given up: each
// append goes into the file the path names then, and nothing another program wrote is lost.
TEST(SharedWrite, AKeptLogWriterFollowsWhatOthersDidBetweenItsAppends)
{
    TempDir dir;
    const QString file = dir.file("SysLog.ini"), elsewhere = dir.file("real/SysLog.ini");
    QDir().mkpath(dir.file("real"));
    ASSERT_TRUE(testsupport::writeFile(file, "[INFO]\r\nN=0\r\n"));
    IniFile mine(file);
    mine.setAppendInPlace(true);
    int n = 0;
    auto append = [&](IniFile& ini) {
        IniFile::Transaction t(ini);
        t->writeSection(QStringLiteral("R%1").arg(n), {"a=1"});
        t->setValue("INFO", "N", QString::number(n + 1));
        ++n;
        return t.commit();
    };
    auto another = [&] {
        IniFile other(file);
        other.setAppendInPlace(true);
        return append(other);
    };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"nothing", [] {}},
        {"made a link",
            [&] {
                ASSERT_TRUE(QFile::rename(file, elsewhere));
                ASSERT_TRUE(QFile::link(elsewhere, file));
            }},
        {"another appended through the link", [&] { ASSERT_TRUE(another()); }},
        {"a plain file again",
            [&] {
                ASSERT_TRUE(QFile::remove(file));
                ASSERT_TRUE(QFile::rename(elsewhere, file));
            }},
        {"replaced",
            [&] {
                const QByteArray now = testsupport::readFile(file);
                ASSERT_TRUE(QFile::remove(file));
                ASSERT_TRUE(testsupport::writeFile(file, now));
            }},
        {"own transaction given up",
            [&] {
                IniFile::Transaction t(mine);
                ASSERT_TRUE(t.isActive());
                t->setValue("INFO", "X", "1");
            }},
        {"another appended", [&] { ASSERT_TRUE(another()); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        ASSERT_TRUE(append(mine)) << name;
        QByteArray expected = "[INFO]\r\nN=" + QByteArray::number(n) + "\r\n";
        for (int i = 0; i < n; ++i) expected += "[R" + QByteArray::number(i) + "]\r\na=1\r\n";
        EXPECT_EQ(testsupport::readFile(file), expected) << name;
    }
    EXPECT_FALSE(QFileInfo(file).isSymLink());
}

TEST(SharedWrite, AnEmptyLogIsRemovedOnlyWhenNoWriterHoldsIt)
{
    TempDir dir;
    const QString file = dir.file("SysLog.ini");
    ASSERT_TRUE(testsupport::writeFile(file, "[INFO]\r\nN=0\r\n"));
    EXPECT_FALSE(platform::SharedTextFile::removeIfEmpty(file));
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray()));
    IniFile writer(file);
    writer.setAppendInPlace(true);
    {
        // A writer that has it locked (about to write its first record) keeps it.
        IniFile::Transaction t(writer);
        ASSERT_TRUE(t.isActive());
        EXPECT_FALSE(platform::SharedTextFile::removeIfEmpty(file));
    }
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(platform::SharedTextFile::removeIfEmpty(file));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(platform::SharedTextFile::removeIfEmpty(file));
    // A writer that opened it before it went writes into a new one.
    EXPECT_TRUE(writer.setValue("INFO", "N", "1"));
    EXPECT_EQ(testsupport::readFile(file), "[INFO]\r\nN=1\r\n");
}

// A log replaced by another writer between a writer's open and its lock (made to happen there) is followed:
// the record goes into the version at the path, after the other writer's. So also for a log expected new,
// which its writer makes with that open, and for one expected new that another writer made first.
TEST(SharedWrite, ALogReplacedBetweenItsOpenAndItsLockIsFollowed)
{
    const QByteArray others = "[INFO]\r\nN=1\r\n[o0]\r\nn=0\r\n";
    struct Case
    {
        const char* name;
        bool expectedNew;
        QByteArray before; // null: no file yet
        bool replaced;
    } cases[] = {
        {"new log", true, QByteArray(), true},
        {"log", false, "[INFO]\r\nN=0\r\n", true},
        {"new log made by another first", true, others, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString file = dir.file("SysLog.ini");
        if (!c.before.isNull()) {
            ASSERT_TRUE(testsupport::writeFile(file, c.before)) << c.name;
        }
        if (c.replaced) {
            ASSERT_TRUE(testsupport::writeFile(file + ".other", others)) << c.name;
        }
        QStringList args {"log", file, "k", "1"};
        if (c.expectedNew) args << "new";
        QByteArray error;
        ASSERT_EQ(runThroughShim(args, {{"SHARE_SHIM_REPLACE", "SysLog.ini"}}, &error), 0)
            << c.name << error.constData();
        EXPECT_FALSE(QFileInfo::exists(file + ".other")) << c.name;
        EXPECT_EQ(testsupport::readFile(file), "[INFO]\r\nN=2\r\n[o0]\r\nn=0\r\n[k0]\r\nn=1\r\n") << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"SysLog.ini"}) << c.name;
    }
}

// Two programs append to one log, one of which may not write the file itself (another user's, on a shared
// folder): it replaces the file under the lock file while read-locking the log, and nothing is lost.
TEST(SharedWrite, AnotherUsersLogIsAppendedToWithoutLoss)
{
    TempDir dir;
    const QString file = dir.file("SysLog.ini");
    ASSERT_TRUE(testsupport::writeFile(file, "[INFO]\r\nN=0\r\n"));
    QStringList other {writerProgram(), "log", file, "b", "300"};
    if (::geteuid() == 0) {
        // The second writer runs as nobody; the folder is everybody's, the file root's (0644).
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        other = QStringList {"--reuid=65534", "--regid=65534", "--clear-groups"} + other;
        other.prepend("setpriv");
    } else {
        // Without another user, both writers find the file not writable.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    }
    QProcess a, b;
    a.start(writerProgram(), {"log", file, "a", "300"});
    b.start(other.first(), other.mid(1));
    ASSERT_TRUE(a.waitForFinished(300000) && b.waitForFinished(300000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
    IniFile ini(file);
    EXPECT_EQ(ini.integer("INFO", "N", 0), 600);
    QSet<int> counts;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < 300; ++i) {
            const QString sec = prefix + QString::number(i);
            ASSERT_TRUE(ini.hasSection(sec)) << sec.toStdString();
            counts.insert(ini.integer(sec, "n", -1));
        }
    EXPECT_EQ(counts.size(), 600); // each append saw the one before it
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"SysLog.ini"});
}

// A shared file rewritten by another user keeps its group (and its owner, where the writer may give
// it): its owner can still read it.
TEST(SharedWrite, ARewriteKeepsTheFilesOwnerAndGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs users to switch to";
    TempDir dir;
    const QString file = dir.file("Users.ini");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    struct Case
    {
        const char* writer;
        QStringList prefix; // how the writer is started
        uid_t owner; // the owner afterwards
    } cases[] = {
        {"root", {}, 65534},
        {"a member of the group", {"setpriv", "--reuid=1", "--regid=1", "--groups=65534"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        ASSERT_TRUE(testsupport::writeFile(file, "[Shared]\r\na0=old\r\n"));
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);
        QStringList args = c.prefix + QStringList {writerProgram(), "ini", file, "a", "1"};
        QProcess p;
        p.start(args.first(), args.mid(1));
        ASSERT_TRUE(p.waitForFinished(300000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        EXPECT_EQ(IniFile(file).string("Shared", "a0", QString()), "0");
        struct stat st
        { };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_gid, gid_t(65534));
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
}

// The writers' lock beside a dictation on a share: a refusal with no lock file there at the look is its
// holder letting go meanwhile, not a folder where no lock file can be made; only one that stays is.
TEST(SharedWrite, AWritersLockFileRefusedWhileItsHolderLetsGoIsTakenAfterAll)
{
    TempDir dir;
    const QByteArray path = QFile::encodeName(dir.file("d.dss.lck"));
    struct Case
    {
        const char* name;
        int refusals; // EPERM answers before the server lets the create through
        bool heldByAnother;
        platform::ShareLock::Result expected;
    };
    const Case cases[] = {
        {"let go before the look", 1, false, platform::ShareLock::Result::Taken},
        {"several holders in a row", 6, false, platform::ShareLock::Result::Taken},
        {"a refusal that stays", 1000, false, platform::ShareLock::Result::Failed},
        {"held by another", 0, true, platform::ShareLock::Result::Held},
    };
    for (const Case& c : cases) {
        platform::ShareLock other;
        if (c.heldByAnother) {
            ASSERT_EQ(other.tryTake(path), platform::ShareLock::Result::Taken) << c.name;
        }
        int attempts = 0;
        platform::ShareLock lock;
        platform::ShareLock::Result got;
        {
            auto share = platform::ServiceGuard<platform::LockCreateHook>::value(
                [&](const QByteArray&) { return attempts++ < c.refusals ? EPERM : 0; });
            got = lock.tryTake(path);
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(lock.held(), c.expected == platform::ShareLock::Result::Taken) << c.name;
        lock.release();
        other.release();
        EXPECT_FALSE(QFile::exists(QFile::decodeName(path))) << c.name;
    }
}

// Writers on a share whose client turns an exclusive create into an open of a file that may be there (SMB
// through smbnetfs) are kept apart all the same: four of them at once lose no key, and leave no lock.
TEST(SharedWrite, WritersOnAShareWithoutExclusiveCreatesLoseNoKey)
{
    const std::map<QString, QString> shim {
        {"SHARE_SHIM_FUSE", "1"}, {"SHARE_SHIM_BUSY", "1"}, {"SHARE_SHIM_NOEXCL", "1"}};
    TempDir dir;
    const QString file = dir.file("s.ini");
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int w = 0; w < 4; ++w) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", testsupport::binaryDir() + "/share_shim.so");
        for (const auto& [name, value] : shim) env.insert(name, value);
        p->setProcessEnvironment(env);
        p->start(writerProgram(), {"ini", file, QStringLiteral("w%1k").arg(w), "50"});
        writers.push_back(std::move(p));
    }
    for (auto& p : writers) {
        ASSERT_TRUE(p->waitForFinished(300000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    EXPECT_EQ(IniFile(file).keys("Shared").size(), 200);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {"s.ini"});
}

// Publishing a file under a name without replacing one there, on a share without hard links or a no-replace
// rename whose exclusive create opens a file another workstation made meanwhile (SMB through smbnetfs): a
// name that is taken, or that another workstation is taking (it holds the name's lock), is refused, and the
// file there stays as it was. A lock its publisher is letting go of (smbnetfs drops its connection when asked
// about it then) is taken for held, and the file goes to its next name.
TEST(SharedWrite, PublishingOnAShareWithoutExclusiveCreatesNeverReplacesAFile)
{
    const std::map<QString, QString> shim {
        {"SHARE_SHIM_FUSE", "1"}, {"SHARE_SHIM_NOEXCL", "1"}, {"SHARE_SHIM_NOLINK", "1"}};
    enum class Lock { None, Held, LeftBehind, LettingGo };
    struct Case
    {
        const char* name;
        QByteArray there; // at the name before; empty: nothing
        Lock lock; // the name's lock: another workstation's publisher holds it or lets go of it, or a dead one's
        const char* answer;
        const char* refused = "0"; // look-ups of the name answered EIO, as just after another client's removal
    } cases[] = {
        {"a free name", "", Lock::None, "0"},
        {"a taken name", "the other workstation's", Lock::None, "17\n0"}, // EEXIST, then the next name
        {"a name being taken", "", Lock::Held, "17\n0"},
        {"a name whose publisher died", "", Lock::LeftBehind, "0"},
        {"a free name the client is unsure of for a moment", "", Lock::None, "0", "3"},
        {"a name being let go of", "", Lock::LettingGo, "17\n0"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const QString from = dir.file(".part"), to = dir.file("memo.dss");
        ASSERT_TRUE(testsupport::writeFile(from, "new"));
        if (!c.there.isEmpty()) {
            ASSERT_TRUE(testsupport::writeFile(to, c.there));
        }
        if (c.lock != Lock::None) {
            ASSERT_TRUE(QDir().mkdir(to + ".lck"));
        }
        if (c.lock == Lock::Held) {
            ASSERT_TRUE(testsupport::writeFile(
                to + ".lck/owner-1", QByteArray::number(::getpid()) + "\nvessikon\n" + thisHost() + "\n1\n"));
        } else if (c.lock == Lock::LeftBehind) {
            const struct timespec longAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to + ".lck").constData(), longAgo, 0), 0);
        }
        std::map<QString, QString> env = shim;
        env["SHARE_SHIM_FLAKY"] = QStringLiteral("memo.dss:%1:refused").arg(QLatin1String(c.refused));
        if (c.lock == Lock::LettingGo) env["SHARE_SHIM_PENDING"] = "memo.dss.lck";
        const QString next = dir.file("memo#1.dss");
        QByteArray error, out;
        ASSERT_EQ(runThroughShim({"publish", from, to, next}, env, &error, &out), 0) << c.name << error.constData();
        const bool atNext = out.startsWith("17\n");
        EXPECT_EQ(out.trimmed(), c.answer) << c.name;
        EXPECT_EQ(testsupport::readFile(to), atNext ? c.there : QByteArray("new")) << c.name;
        EXPECT_EQ(testsupport::readFile(next), atNext ? QByteArray("new") : QByteArray()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(from)) << c.name;
        EXPECT_EQ(QFileInfo::exists(to + ".lck"), c.lock == Lock::Held || c.lock == Lock::LettingGo) << c.name;
    }
}

// A share that refuses to remove or rename a file anybody has open, and hears of a close late (SMB through
// FUSE): writers one after another keep no lock file, and a lock that a dead writer of this host left is
// taken over at once, the temporary file it left removed.
TEST(SharedWrite, AShareHearingOfClosesLateKeepsNoLockFile)
{
    const QByteArray deadPid = endedProcessId(), host = thisHost();
    const std::map<QString, QString> shim {
        {"SHARE_SHIM_FUSE", "1"}, {"SHARE_SHIM_BUSY", "1"}, {"SHARE_SHIM_LATE", "2"}};
    for (const bool leftBehind : {false, true}) {
        const char* name = leftBehind ? "a dead writer's lock and temporary file" : "writes one after another";
        TempDir dir;
        const QString file = dir.file("s.ini");
        ASSERT_TRUE(testsupport::writeFile(file, "[Shared]\r\n"));
        if (leftBehind) {
            ASSERT_TRUE(testsupport::writeFile(file + ".lck", deadPid + "\nwriter\n" + host + "\n"));
            ASSERT_TRUE(testsupport::writeFile(file + ".new-Ab12Cd", "[Shared]\r\nhalf"));
        }
        for (int round = 0; round < 3; ++round) {
            QByteArray error;
            EXPECT_EQ(runThroughShim({"once", file, QStringLiteral("k%1").arg(round), "5000"}, shim, &error), 0)
                << name << " " << round << error.constData();
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList {"s.ini"})
                << name;
        }
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(IniFile(file).value("Shared", QStringLiteral("k%1").arg(round)), QStringLiteral("1")) << name;
    }
}

// Another user's link in a lock's place is no lock folder: its target's holder files are neither named nor
// removed through it.
TEST(SharedWrite, ALinkInALocksPlaceIsNotFollowed)
{
    TempDir dir;
    const QString other = dir.file("others"), lock = dir.file("s.ini.lck");
    QDir().mkpath(other);
    ASSERT_TRUE(testsupport::writeFile(other + "/owner-1", "1\nhost\n"));
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(lock).constData()), 0);
    QByteArray holder;
    bool bare = false;
    EXPECT_LT(platform::ShareLocks::OpenHolder(QFile::encodeName(lock), O_RDONLY, &holder, &bare), 0);
    EXPECT_NE(holder, QFile::encodeName(other + "/owner-1"));
    platform::ShareLocks::RemoveUnheld(QFile::encodeName(lock));
    EXPECT_TRUE(QFileInfo::exists(other + "/owner-1"));
}
