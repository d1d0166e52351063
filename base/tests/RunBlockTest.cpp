/*
 * Tests the shared memory block in which running programs count themselves, and the handover from
 * a second instance to the first. Counted objects work on the block inside this process, while
 * real instances are started through a helper program that writes what happens to it into a log.
 * The tests wait for log lines to know how far a helper has come, then read the block.
 * RuntimeScope gives each of these tests a runtime folder, so that counts and locks do not mix.
 */
#include "base/CSingleInstance.h"
#include "base/VessikRunState.h"
#include "RuntimeScope.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>

namespace {

// Makes the two counting methods callable from the tests and lets the constructor choose the
// answer of IsOneVersion. An object that answers true also adds one to dictationParallel while it
// is counted.
class Counted : public CSingleInstance
{
public:
    explicit Counted(bool one = false)
        : m_one(one)
    { }
    using CSingleInstance::DecAppRunCnt;
    using CSingleInstance::IncAppRunCnt;

protected:
    bool IsOneVersion() const override { return m_one; }

private:
    bool m_one;
};

// Takes a snapshot of the block. The bytes start as zeros, so a block that cannot be created reads
// as the empty state.
VessikRunState readBlock()
{
    CSharedMemory block;
    unsigned char b[8] = {};
    if (block.Create(VessikRunState::kSize, QString::fromLatin1(VessikRunState::kName)))
        block.SaveRead(b, 8, nullptr, 0), block.Unlock();
    return VessikRunState::fromBytes(b);
}

// Sets the block to a state that could hardly be reached by counting. It returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves just this helper.
void writeBlock(const VessikRunState& s)
{
    CSharedMemory block;
    unsigned char b[8];
    s.toBytes(b);
    ASSERT_TRUE(block.Create(VessikRunState::kSize, QString::fromLatin1(VessikRunState::kName)));
    block.Write(b, 8, nullptr, 0);
}

QString helper()
{
    return testsupport::binaryDir() + "/instance_helper";
}

// Looks every 20 ms for a complete line, so "MESSAGE 1025" is not found inside a longer one. The
// time limit adds up the sleeps alone, so the real wait can be somewhat longer.
bool waitForLog(const QString& path, const QString& line, int ms = 120000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (testsupport::readFile(path).split('\n').contains(line.toUtf8())) return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

TEST(VessikRunState, LayoutIsEightLittleEndianBytes)
{
    VessikRunState s;
    s.transferRunning = 1;
    s.transferParallel = 1;
    s.dictationParallel = 2;
    s.dictationCount = 0x01020304;
    unsigned char b[8];
    s.toBytes(b);
    // Bytes 0 to 2 are the three small fields, byte 3 stays 0, and the count follows with its
    // lowest byte first: 0x01020304 becomes 4, 3, 2, 1.
    const unsigned char expect[8] = {1, 1, 2, 0, 4, 3, 2, 1};
    EXPECT_EQ(0, memcmp(b, expect, 8));
    const VessikRunState back = VessikRunState::fromBytes(b);
    EXPECT_EQ(back.dictationCount, 0x01020304u);
    EXPECT_TRUE(back.dictationRunning());
    EXPECT_FALSE(back.allowParallel());
}

TEST(VessikRunState, CountsGoUpAndDownAndStayInRange)
{
    // Declared first so that it is destroyed last: the counting objects still need the block when
    // they count themselves out.
    RuntimeScope scope;
    {
        Counted a(true), b(false);
        EXPECT_EQ(a.IncAppRunCnt(false), 1u) << "a fresh block starts at zero";
        EXPECT_EQ(a.IncAppRunCnt(false), 0u) << "counted once unless forced";
        EXPECT_EQ(b.IncAppRunCnt(false), 2u);
        VessikRunState s = readBlock();
        EXPECT_EQ(s.dictationCount, 2u);
        // Two are counted, but just a answers true to IsOneVersion.
        EXPECT_EQ(s.dictationParallel, 1u);
        EXPECT_EQ(b.DecAppRunCnt(false), 1u);
        EXPECT_EQ(b.DecAppRunCnt(false), 0u) << "not counted any more";
        // This reads the transfer's parallel byte, which is 0 here; further down it is set to 1
        // and the call returns 1.
        EXPECT_EQ(a.GetVessikonRunParallel(), 0);
    }
    VessikRunState s = readBlock();
    EXPECT_EQ(s.dictationCount, 0u) << "the destructor counts out";
    EXPECT_EQ(s.dictationParallel, 0u);

    // A count of 0 stays 0, byte 2 stays within 0..255 and the count never wraps.
    Counted c(true);
    c.IncAppRunCnt(false);
    c.DecAppRunCnt(false);
    // Forced, the call runs although c is no longer counted. An unsigned count below 0 would
    // become 4294967295.
    EXPECT_EQ(c.DecAppRunCnt(true), 0u);
    EXPECT_EQ(readBlock().dictationParallel, 0u);
    VessikRunState full;
    full.dictationParallel = 255;
    full.dictationCount = std::numeric_limits<quint32>::max();
    full.transferParallel = 1;
    writeBlock(full);
    // At the largest value the forced count must stay where it is; one more would wrap to 0 and
    // look as if nothing were running.
    EXPECT_EQ(c.IncAppRunCnt(true), std::numeric_limits<quint32>::max());
    EXPECT_EQ(readBlock().dictationParallel, 255u);
    EXPECT_EQ(c.GetVessikonRunParallel(), 1);
    writeBlock(VessikRunState {});
}

TEST(CSingleInstance, SecondInstanceHandsItsTextToTheFirst)
{
    RuntimeScope scope;
    const QString log = scope.path() + "/first.log";
    const QString log2 = scope.path() + "/second.log";
    QProcess first;
    // This instance stays up for the whole test, and its log shows what the others send it. FIRST
    // must be there before a second one starts, or the two could race for the role.
    first.start(helper(), {"instance", "Dictate", "-f one.dss", log});
    ASSERT_TRUE(waitForLog(log, "FIRST"));
    EXPECT_EQ(readBlock().dictationCount, 1u);

    struct Case
    {
        QStringList args;
        const char* text;
        bool restore;
    } cases[] = {
        {{"instance", "Dictate", "-f two.dss", log2}, "TEXT -f two.dss", true},
        {{"instance", "Dictate", "-f three.dss -minimized", log2, "minimized"}, "TEXT -f three.dss -minimized", false},
    };
    // A message posted once the second instance has ended comes after all it sent: what is not in the log
    // by then never comes.
    const QString firstClass = CSingleInstance::MakeClassName("Dictate", false);
    // Counted up before each use, so every marker has its own line in the log; the first is
    // "MESSAGE 1025".
    quint32 behind = 0x0400;
    const auto sentBehind = [&] {
        ++behind;
        return platform::postWindowMessage(firstClass, behind) && waitForLog(log, QString("MESSAGE %1").arg(behind));
    };
    for (const Case& c : cases) {
        // Emptied before each run so that the lines found afterwards belong to this case. The
        // helper ends with 3 when it finds an instance already running.
        QFile::remove(log);
        EXPECT_EQ(testsupport::runProgram(helper(), c.args), 3);
        ASSERT_TRUE(sentBehind()) << c.text;
        const QByteArray lines = testsupport::readFile(log);
        EXPECT_TRUE(lines.contains(c.text)) << c.text;
        EXPECT_EQ(lines.contains("RESTORE"), c.restore) << c.text;
    }
    // Without params the second instance quits without touching the first.
    QFile::remove(log);
    EXPECT_EQ(testsupport::runProgram(helper(), {"instance", "Dictate", "--null", log2}), 3);
    ASSERT_TRUE(sentBehind());
    // The marker is the whole log, which proves that neither text nor a restore request arrived
    // before it.
    EXPECT_EQ(testsupport::readFile(log), QString("MESSAGE %1\n").arg(behind).toUtf8());
    EXPECT_EQ(readBlock().dictationCount, 1u) << "second instances are not counted";

    // Another program name is a first instance of its own.
    QProcess other;
    other.start(helper(), {"instance", "Transcribe", "x", log2});
    ASSERT_TRUE(waitForLog(log2, "FIRST"));
    // Instances are told apart by program name, but the count is common to both.
    EXPECT_EQ(readBlock().dictationCount, 2u);

    // This message makes a helper end by itself, so both count themselves out and the block
    // returns to 0.
    EXPECT_TRUE(platform::postWindowMessage(CSingleInstance::MakeClassName("Dictate", false), 0x0010));
    EXPECT_TRUE(platform::postWindowMessage(CSingleInstance::MakeClassName("Transcribe", false), 0x0010));
    ASSERT_TRUE(first.waitForFinished(300000));
    ASSERT_TRUE(other.waitForFinished(300000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().constData();
    EXPECT_EQ(readBlock().dictationCount, 0u);
}

TEST(CSingleInstance, KilledProgramIsCountedOutByTheNextOne)
{
    RuntimeScope scope;
    const QString log = scope.path() + "/a.log";
    QProcess a, b;
    a.start(helper(), {"instance", "ProgA", "x", log, "oneversion"});
    ASSERT_TRUE(waitForLog(log, "FIRST"));
    b.start(helper(), {"instance", "ProgB", "x", scope.path() + "/b.log", "oneversion"});
    ASSERT_TRUE(waitForLog(scope.path() + "/b.log", "FIRST"));
    VessikRunState s = readBlock();
    EXPECT_EQ(s.dictationCount, 2u);
    EXPECT_EQ(s.dictationParallel, 2u);

    ::kill(pid_t(a.processId()), SIGKILL);
    // Waiting also collects the ended process, so it is really gone before anyone looks for it. A
    // killed program cannot count itself out, hence the 2 below.
    ASSERT_TRUE(a.waitForFinished(300000));
    EXPECT_EQ(readBlock().dictationCount, 2u) << "nobody has looked yet";

    // The next start finds the dead one out and corrects the count.
    {
        Counted next(false);
        // One dead program goes and this one comes: 2 - 1 + 1 = 2. The parallel count falls from 2
        // to 1, as the dead one had added to it and this one does not.
        EXPECT_EQ(next.IncAppRunCnt(false), 2u);
        s = readBlock();
        EXPECT_EQ(s.dictationParallel, 1u);
    }
    // The killed program's instance lock went with it: it can start again.
    QFile::remove(log);
    QProcess again;
    again.start(helper(), {"instance", "ProgA", "x", log});
    ASSERT_TRUE(waitForLog(log, "FIRST"));
    // The Counted object has left its block and counted itself out, so the two are ProgB and the
    // restarted ProgA.
    EXPECT_EQ(readBlock().dictationCount, 2u);

    platform::postWindowMessage(CSingleInstance::MakeClassName("ProgA", false), 0x0010);
    platform::postWindowMessage(CSingleInstance::MakeClassName("ProgB", false), 0x0010);
    ASSERT_TRUE(again.waitForFinished(300000));
    ASSERT_TRUE(b.waitForFinished(300000));
    s = readBlock();
    EXPECT_EQ(s.dictationCount, 0u);
    EXPECT_EQ(s.dictationParallel, 0u);
}

TEST(CSingleInstance, KilledProgramIsCountedOutWhenItsRuntimeFolderWentWithIt)
{
    RuntimeScope scope;
    const QString log = scope.path() + "/a.log";
    QProcess a;
    a.start(helper(), {"instance", "ProgA", "x", log, "oneversion"});
    ASSERT_TRUE(waitForLog(log, "FIRST"));
    ::kill(pid_t(a.processId()), SIGKILL);
    ASSERT_TRUE(a.waitForFinished(300000));
    ASSERT_EQ(readBlock().dictationCount, 1u);
    ASSERT_EQ(readBlock().dictationParallel, 1u);

    // The runtime folder is removed and made again (a logout, a cleaned cache); the block in /dev/shm stays.
    ASSERT_TRUE(QDir(scope.path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(scope.path()));
    // The new folder gets owner-only rights, as a runtime folder is expected to have.
    ASSERT_TRUE(QFile::setPermissions(scope.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    Counted next(false);
    // Whatever the killed program left in the folder is gone, so its absence must be taken as a
    // sign that the program is dead. Were it still counted, the result would be 2.
    EXPECT_EQ(next.IncAppRunCnt(false), 1u) << "the killed program's count stayed";
    const VessikRunState s = readBlock();
    EXPECT_EQ(s.dictationCount, 1u);
    EXPECT_EQ(s.dictationParallel, 0u) << "only the killed program let the transfer run beside it";
}
