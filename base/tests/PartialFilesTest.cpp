/*
 * Tests the hidden temporary files that stand in for a target while it is being written, and the
 * clean-up of those left behind. A partial name carries the target name, the host, the writer's
 * process id and a further part, and RemoveDeadPartials judges by these and by age whether the
 * writer is gone. To get a leftover of a dead writer, the tests let a forked child create one and
 * exit. Files of other hosts are made by hand with a chosen name and time.
 */
#include "base/PartialFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Returns the path of a partial file whose writer has already ended. The child has its own copy of
// memory, so it sends the path back through a pipe.
QString childPartial(const QString& target)
{
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    const pid_t child = fork();
    if (child == 0) {
        QString path;
        const int fd = Utils::CreatePartialFile(target, path);
        const QByteArray name = QFile::encodeName(path);
        (void)!write(pipefd[1], name.constData(), name.size());
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program.
        _exit(fd >= 0 ? 0 : 1);
    }
    // The parent must close its own write end, or read would never see the end of the pipe if the
    // child died without writing.
    close(pipefd[1]);
    char buf[4096] = {};
    const ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
    close(pipefd[0]);
    int status = 0;
    // Besides giving the exit status, this reaps the child; until then its process id would still
    // exist and the writer could pass for alive.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return QFile::decodeName(QByteArray(buf, n > 0 ? int(n) : 0));
}

} // namespace

TEST(PartialFiles, NamesAreHiddenAndRecognised)
{
    QTemporaryDir dir;
    QString path;
    const int fd = Utils::CreatePartialFile(dir.filePath("my#notes.dss"), path);
    ASSERT_GE(fd, 0);
    close(fd);
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    EXPECT_TRUE(name.startsWith(".my#notes.dss."));
    EXPECT_FALSE(name.endsWith(".dss", Qt::CaseInsensitive));
    EXPECT_TRUE(Utils::IsPartialName(name));
    // Each name breaks the pattern in some way: no leading dot, no host part, a process id that is
    // not a number or is 0, or an ending that is too long or empty.
    for (const char* other : {"my#notes.dss", ".my#notes.dss.tmp", ".x.~host.12.ab.part.", ".x.~host.abc.ab.part",
             ".x.~host.0.ab.part", "x.~host.12.ab.part", ".x.~host.12.ab.part.longer-than-sixteen"})
        EXPECT_FALSE(Utils::IsPartialName(QString::fromLatin1(other))) << other;
    // A target ending in a slash has no file name to build on.
    EXPECT_EQ(Utils::CreatePartialFile(dir.path() + "/", path), -1);

    // For a writer that takes the kind of file from the name, the name ends in the target's suffix too.
    const int suffixed = Utils::CreateSuffixedPartialFile(dir.filePath("memo.wav"), path);
    ASSERT_GE(suffixed, 0);
    close(suffixed);
    const QString named = path.mid(path.lastIndexOf('/') + 1);
    EXPECT_TRUE(named.startsWith(".memo.wav.") && named.endsWith(".part.wav")) << qPrintable(named);
    EXPECT_TRUE(Utils::IsPartialName(named));
}

TEST(PartialFiles, OnlyDeadWritersLeftoversAreRemoved)
{
    QTemporaryDir dir;
    const QString dead = childPartial(dir.filePath("a.dss"));
    ASSERT_TRUE(QFile::exists(dead));

    QString mine;
    const int fd = Utils::CreatePartialFile(dir.filePath("b.dss"), mine);
    ASSERT_GE(fd, 0);
    close(fd);

    // Another host's file: kept while recent, removed once a day old.
    const QString foreignRecent = dir.filePath(".c.dss.~otherhost.1.aa.part");
    const QString foreignOld = dir.filePath(".d.dss.~otherhost.1.bb.part");
    for (const QString& p : {foreignRecent, foreignOld}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct utimbuf old
    {
        // Access and modification time are both set two days back, beyond the one-day limit.
        time(nullptr) - 2 * 86400, time(nullptr) - 2 * 86400
    };
    ASSERT_EQ(utime(QFile::encodeName(foreignOld).constData(), &old), 0);
    // A link that looks like a leftover is never followed or removed.
    const QString link = dir.filePath(".e.dss.~otherhost.1.cc.part");
    ASSERT_EQ(symlink("/nonexistent", QFile::encodeName(link).constData()), 0);

    // A writer on another machine of the same host name, whose process id does not run here.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    QString sameHost = QString::fromLocal8Bit(host);
    // Dots separate the fields of a partial name, so a dot in the host name has to be replaced.
    for (QChar& c : sameHost)
        if (!c.isLetterOrNumber() && c != '-') c = '_';
    // Counted from the end the fields are part, the further part and the process id, so in
    // ".a.dss.~h.123.xy.part" this picks 123.
    const QString deadPid = dead.section('.', -3, -3);
    const QString twin = dir.filePath(".g.dss.~" + sameHost + "_0f1e2d3c4b5a6978." + deadPid + ".ee.part");
    {
        QFile f(twin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // The two are the dead child's file and the old foreign one. The twin stays although its
    // process id is dead here, because the text after the host name marks another machine.
    EXPECT_EQ(Utils::RemoveDeadPartials(dir.path()), 2);
    EXPECT_TRUE(QFile::exists(twin));
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_FALSE(QFile::exists(foreignOld));
    EXPECT_TRUE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(foreignRecent));
    // QFile::exists follows links and would report false for this dangling one, so the link itself
    // is examined.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(PartialFiles, DeadPartialFoldersGoOnlyWhenAsked)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(".f.dss.~otherhost.1.dd.part");
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    QFile inside(folder + "/inner/D0001.dss");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    struct utimbuf old
    {
        time(nullptr) - 2 * 86400, time(nullptr) - 2 * 86400
    };
    // The time is set last, since creating inner gave the folder a fresh one.
    ASSERT_EQ(utime(QFile::encodeName(folder).constData(), &old), 0);

    EXPECT_EQ(Utils::RemoveDeadPartials(dir.path()), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const int fd = open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The flag includes folders. The result counts the folder once, whatever it holds, and the
    // descriptor is still the caller's to close.
    EXPECT_EQ(Utils::RemoveDeadPartials(fd, dir.path(), true), 1);
    close(fd);
    EXPECT_FALSE(QFileInfo::exists(folder));
}
