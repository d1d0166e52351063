#include "platform/PathWatch.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

using Since = platform::PathWatch::Since;

bool inotifyOpen()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    char target[256];
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, int(n)).contains("inotify")) return true;
    }
    return false;
}

// The end of all watches is for the whole process and for good: it runs in a child of its own.
void endAllInChild(const QByteArray& file)
{
    platform::PathWatch watch(file);
    if (!watch.arm() || watch.check() != Since::Unknown || watch.check() != Since::Quiet || !inotifyOpen())
        std::_Exit(2);
    platform::PathWatch::endAll();
    // Nothing changed on the disk, yet every answer sends the caller there; no watch starts again.
    if (watch.check() != Since::Unknown || watch.check() != Since::Unknown || watch.armed()) std::_Exit(3);
    platform::PathWatch later(file);
    if (later.arm() || later.check() != Since::Unknown) std::_Exit(4);
    // The instance goes away beside the caller.
    if (!testsupport::spinUntil([] { return !inotifyOpen(); }, 60000)) std::_Exit(5);
    std::_Exit(0);
}

} // namespace

TEST(PathWatchTest, AfterTheEndOfAllWatchesEveryCheckAsksTheDiskAndNothingIsWatchedAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("Settings.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[A]\r\nB=1\r\n");
    f.close();
    const QByteArray file = QFile::encodeName(QDir(dir.path()).canonicalPath() + QStringLiteral("/Settings.ini"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endAllInChild(file), ::testing::ExitedWithCode(0), "");
}
