// The timers on real folders in an event loop: ticks to the owner, the scan worker with its posts and
// beep, pausing, a tick during a scan, and a timer destroyed while its worker scans.
#include "history/CInboxTimerEx.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

struct Message
{
    quint32 message;
    quintptr wParam;
    qintptr lParam;
};

class Owner : public QObject
{
public:
    std::vector<Message> got;
    bool event(QEvent* e) override
    {
        if (e->type() != CInboxTimerEvent::eventType()) return QObject::event(e);
        const auto* m = static_cast<CInboxTimerEvent*>(e);
        got.push_back({m->message, m->wParam, m->lParam});
        return true;
    }
    // The WM_INBOX_NEWFILES keys, in order, then forgets everything.
    std::vector<qintptr> takeKeys()
    {
        std::vector<qintptr> keys;
        for (const Message& m : got)
            if (m.message == WM_INBOX_NEWFILES) keys.push_back(m.lParam);
        got.clear();
        return keys;
    }
};

// Set when the thread that made it ends: after everything that thread did, posts included.
struct ThreadEnd
{
    std::shared_ptr<std::atomic<bool>> ended;
    ~ThreadEnd()
    {
        if (ended) *ended = true;
    }
};

// Holds the worker inside its beep until released: a scan that is still running, on demand.
struct BeepGate
{
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    bool inside = false;
    bool returned = false;
    int beeps = 0;
    std::shared_ptr<std::atomic<bool>> workerEnded = std::make_shared<std::atomic<bool>>(false);

    void operator()()
    {
        std::unique_lock l(m);
        ++beeps;
        inside = true;
        thread_local ThreadEnd end;
        end.ended = workerEnded;
        cv.notify_all();
        cv.wait(l, [this] { return !hold; });
        inside = false;
        returned = true;
        cv.notify_all();
    }
    void release()
    {
        std::lock_guard l(m);
        hold = false;
        cv.notify_all();
    }
    bool waitInside()
    {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(120), [this] { return inside; });
    }
};

struct InboxTimer : ::testing::Test
{
    testsupport::TempDir dir;
    Owner owner;
    BeepGate gate;
    platform::ServiceGuard<CInboxTimerEx::Beeper> beeper
        = platform::ServiceGuard<CInboxTimerEx::Beeper>::value([this](unsigned sound) {
              EXPECT_EQ(sound, CInboxTimerEx::MB_ICONEXCLAMATION);
              gate();
          });

    QString folder(const QString& name)
    {
        const QString path = dir.file(name);
        QDir().mkpath(path);
        return path;
    }
    static void touch(const QString& path) { ASSERT_TRUE(testsupport::writeFile(path, "x")); }
    // One tick with its scan cycle, the posts delivered.
    static void scan(CInboxTimerEx& t)
    {
        ASSERT_TRUE(t.Check());
        const QDeadlineTimer deadline(120000);
        while (t.IsScanning() && !deadline.hasExpired()) QThread::msleep(2);
        ASSERT_FALSE(t.IsScanning());
        QCoreApplication::processEvents();
    }
};

TEST_F(InboxTimer, StartsOnlyWithOwnerIntervalAndFolders)
{
    CInboxTimer plain;
    EXPECT_FALSE(plain.ReInit(5)); // no owner
    EXPECT_FALSE(plain.Check());
    EXPECT_FALSE(plain.Init(owner, 0));
    EXPECT_FALSE(plain.Initialized());
    ASSERT_TRUE(plain.Init(owner, 3600));
    EXPECT_EQ(plain.TimerId(), reinterpret_cast<quintptr>(&plain));

    // Sent, not posted: handled before the tick returns.
    EXPECT_TRUE(plain.Check());
    ASSERT_EQ(owner.got.size(), 1u);
    EXPECT_EQ(owner.got[0].message, WM_INBOX_TIMER);
    EXPECT_EQ(owner.got[0].wParam, reinterpret_cast<quintptr>(&plain));
    EXPECT_EQ(owner.got[0].lParam, 0);
    owner.got.clear();
    EXPECT_FALSE(plain.Pause(true));
    EXPECT_TRUE(plain.Check());
    EXPECT_TRUE(owner.got.empty());
    EXPECT_TRUE(plain.Pause(false));

    // A copy never answers for the original's timer.
    {
        CInboxTimer copy(plain);
        EXPECT_FALSE(copy.Initialized());
        EXPECT_EQ(copy.Interval(), 3600u);
    }
    EXPECT_TRUE(plain.Initialized());
    plain.Kill();
    EXPECT_FALSE(plain.Check());
    EXPECT_TRUE(plain.ReInit());

    CInboxTimerEx ex;
    EXPECT_FALSE(ex.ReInit(5u, 1)); // no owner, no folders
    ASSERT_TRUE(ex.Init(owner, folder("in"), 1, 3600, 1));
    ASSERT_TRUE(ex.RemoveSupervision(1));
    EXPECT_FALSE(ex.ReInit(0)); // no folder to supervise: nothing changes
    EXPECT_TRUE(ex.Initialized());
    EXPECT_FALSE(ex.ReInit(1)); // killed first
    EXPECT_FALSE(ex.Initialized());
}

TEST_F(InboxTimer, FirstScanNewAndRemovedFiles)
{
    const QString in = folder("in");
    touch(in + "/a.dss");
    touch(in + "/b.DS2");
    touch(in + "/notes.txt");
    folder("in/sub.dss"); // a folder, whatever its name
    touch(in + "/sub.dss/deep.dss");

    CInboxTimerEx t;
    ASSERT_TRUE(t.Init(owner, in, 7, 3600, 1));
    EXPECT_TRUE(t.IsSupervised(in));
    EXPECT_FALSE(t.IsSupervised(in + '/'));
    scan(t);
    // The first scan reports every file as new.
    EXPECT_EQ(t.NumFiles(7), 2);
    EXPECT_EQ(t.NumNewFiles(7), 2);
    EXPECT_EQ(owner.got.front().message, WM_INBOX_TIMER);
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {7, 0}));
    const QString first = t.FirstNewFile(7);
    EXPECT_TRUE(first == in + "/a.dss" || first == in + "/b.DS2") << first.toStdString();
    EXPECT_EQ(gate.beeps, 1);

    // No change: no post, no beep.
    scan(t);
    EXPECT_EQ(t.NumNewFiles(7), 0);
    EXPECT_TRUE(owner.takeKeys().empty());

    // A new file: the first new file stays the oldest one not acknowledged.
    touch(in + "/c.wav");
    scan(t);
    EXPECT_EQ(t.NumNewFiles(7), 1);
    EXPECT_EQ(t.NumFiles(7), 3);
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {7, 0}));
    EXPECT_EQ(t.FirstNewFile(7), first);
    EXPECT_EQ(gate.beeps, 2);
    t.ResetFirstNew(7);
    EXPECT_THROW(t.FirstNewFile(7), std::out_of_range);
    touch(in + "/d.M4A");
    touch(in + "/e.mp3"); // not a file the supervision counts
    scan(t);
    EXPECT_EQ(t.FirstNewFile(7), in + "/d.M4A");
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {7, 0}));

    // A removed file: posted (the count changed), no beep; the first new file goes with it.
    QFile::remove(in + "/d.M4A");
    scan(t);
    EXPECT_EQ(t.NumNewFiles(7), 0);
    EXPECT_EQ(t.NumFiles(7), 3);
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {7, 0}));
    EXPECT_EQ(gate.beeps, 3);
    EXPECT_THROW(t.FirstNewFile(7), std::out_of_range);

    // Without the beep flag the arrivals are silent.
    ASSERT_TRUE(t.ReInit(3600u, 0));
    touch(in + "/e.dss");
    scan(t);
    EXPECT_EQ(t.NumNewFiles(7), 1);
    EXPECT_EQ(gate.beeps, 3);
}

TEST_F(InboxTimer, SeveralFoldersKeysAndMissingFolders)
{
    const QString a = folder("a");
    const QString b = folder("b");
    touch(a + "/1.dss");
    touch(b + "/2.dss");
    CInboxTimerEx t;
    ASSERT_TRUE(t.Init(owner, a, 1, 3600, 1));
    EXPECT_TRUE(t.AddSupervision(b, 2));
    EXPECT_TRUE(t.AddSupervision(dir.file("missing"), 3));
    scan(t);
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {1, 2, 0}));
    EXPECT_EQ(t.NumFiles(3), -1);
    EXPECT_EQ(t.NumNewFiles(3), -1);
    EXPECT_EQ(t.NumFiles(99), 0);
    EXPECT_EQ(t.NumNewFiles(99), 0);
    EXPECT_TRUE(t.Files(99).empty());
    EXPECT_TRUE(t.FirstNewFile(99).isEmpty());
    EXPECT_EQ(t.Files(2), CFiles({b + "/2.dss"}));

    // Key 0 acknowledges every folder.
    t.ResetFirstNew(0);
    EXPECT_THROW(t.FirstNewFile(1), std::out_of_range);
    EXPECT_THROW(t.FirstNewFile(2), std::out_of_range);

    // The same folder again keeps its list; another folder under the key starts afresh.
    EXPECT_FALSE(t.AddSupervision(a, 1));
    EXPECT_EQ(t.NumFiles(1), 1);
    EXPECT_FALSE(t.AddSupervision(b, 1));
    EXPECT_EQ(t.NumFiles(1), 0);
    scan(t);
    EXPECT_EQ(t.NumNewFiles(1), 1); // b's file, new to key 1
    EXPECT_EQ(t.NumNewFiles(2), 0);
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {1, 0}));

    // No scan may run now: the folder stays as it was.
    CFilesInBox box(a);
    box.files = {QStringLiteral("kept")};
    EXPECT_FALSE(t.CheckNewFiles(box));
    EXPECT_EQ(box.files, CFiles({QStringLiteral("kept")}));
}

TEST_F(InboxTimer, PausedAndDuringAScanTicksSendNothing)
{
    const QString in = folder("in");
    touch(in + "/a.dss");
    CInboxTimerEx t;
    ASSERT_TRUE(t.Init(owner, in, 1, 3600, 1));
    t.Pause(true);
    EXPECT_TRUE(t.Check());
    EXPECT_FALSE(t.IsScanning());
    EXPECT_TRUE(owner.got.empty());
    t.Pause(false);

    {
        std::lock_guard l(gate.m);
        gate.hold = true;
    }
    ASSERT_TRUE(t.Check());
    ASSERT_TRUE(gate.waitInside());
    owner.got.clear();
    // The worker holds the timer paused: a tick sends nothing and starts no second worker.
    EXPECT_TRUE(t.IsPaused());
    EXPECT_TRUE(t.Check());
    EXPECT_TRUE(owner.got.empty());
    // Queries do not wait for the scan.
    EXPECT_EQ(t.NumFiles(1), 1);
    gate.release();
    const QDeadlineTimer deadline(120000);
    while (t.IsScanning() && !deadline.hasExpired()) QThread::msleep(2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.IsPaused());
    EXPECT_EQ(gate.beeps, 1);
    EXPECT_EQ(owner.takeKeys(), (std::vector<qintptr> {1, 0}));
}

TEST_F(InboxTimer, DestroyedDuringTheScanOfALargeFolder)
{
    const QString big = folder("big");
    for (int i = 0; i < 20000; ++i) touch(big + QStringLiteral("/%1.dss").arg(i, 6, 10, QChar(u'0')));
    {
        CInboxTimerEx t;
        ASSERT_TRUE(t.Init(owner, big, 1, 3600, 1));
        ASSERT_TRUE(t.Check());
    }
    QCoreApplication::processEvents();
    owner.got.clear();

    // A worker that does not stop in time is left to end on its own: once its timer is gone it posts
    // nothing more (here: not the closing post after the beep).
    {
        std::lock_guard l(gate.m);
        gate.hold = true;
        gate.workerEnded = std::make_shared<std::atomic<bool>>(false);
    }
    {
        CInboxTimerEx t;
        ASSERT_TRUE(t.Init(owner, big, 1, 3600, 1));
        ASSERT_TRUE(t.Check());
        ASSERT_TRUE(gate.waitInside());
        QCoreApplication::processEvents();
        owner.got.clear();
    }
    gate.release();
    // Whatever the worker posts is queued before its thread ends.
    ASSERT_TRUE(testsupport::spinUntil([this] { return gate.workerEnded->load(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.got.empty());
}

} // namespace
