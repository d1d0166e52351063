/*
 * Each process that adds to the run block keeps a small file in one shared folder, holding the
 * eight bytes of its share. setShare makes and locks that file at the first share that is not
 * empty and rewrites it in place afterwards; leave removes it. reapDead goes through the folder
 * and tries each file's lock: where it gets one, it subtracts the recorded share from the caller's
 * state and deletes the file. The kernel drops a flock when its last descriptor closes, so m_fd
 * must stay open as long as the share counts.
 */
#include "base/RunBlockMember.h"

#include "platform/NameMatch.h"
#include "platform/RuntimePaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void subtract(quint8& value, quint8 by)
{
    // Stops at zero instead of wrapping: 2 less 5 gives 0, where plain quint8 arithmetic would
    // give 253.
    value = value > by ? quint8(value - by) : quint8(0);
}
void subtract(quint32& value, quint32 by)
{
    value = value > by ? value - by : 0;
}

bool readShare(int fd, RunBlockShare& share)
{
    unsigned char b[8];
    // A process killed between making its file and writing it leaves fewer than eight bytes.
    // reapDead then deletes the file without changing the state.
    if (::pread(fd, b, sizeof(b), 0) != ssize_t(sizeof(b))) return false;
    const VessikRunState s = VessikRunState::fromBytes(b);
    share.transferRunning = s.transferRunning;
    share.transferParallel = s.transferParallel;
    share.dictationParallel = s.dictationParallel;
    share.dictationCount = s.dictationCount;
    return true;
}

} // namespace

RunBlockMember::RunBlockMember() = default;

RunBlockMember::~RunBlockMember()
{
    leave();
}

QString RunBlockMember::folder(bool* made)
{
    const QString dir = platform::runtimeFile(QString::fromLatin1(VessikRunState::kName), QStringLiteral(".members"));
    if (dir.isEmpty()) return {};
    const bool fresh = ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0;
    if (!fresh && errno != EEXIST) return {};
    // Set on success alone, so a caller that reads it gives it a value first, as reapDead does.
    if (made) *made = fresh;
    return dir;
}

bool RunBlockMember::setShare(const RunBlockShare& share)
{
    if (share.empty()) {
        leave();
        m_share = share;
        return true;
    }
    if (m_fd < 0) {
        const QString dir = folder();
        if (dir.isEmpty()) return false;
        QByteArray templ = QFile::encodeName(dir + QStringLiteral("/member-XXXXXX"));
        const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd < 0) return false;
        // The file can be seen in the folder before it is locked; the guard held by the caller
        // keeps another process's reapDead from taking it for a dead member's.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(templ.constData());
            return false;
        }
        m_fd = fd;
        m_path = QFile::decodeName(templ);
    }
    VessikRunState s;
    s.transferRunning = share.transferRunning;
    s.transferParallel = share.transferParallel;
    s.dictationParallel = share.dictationParallel;
    s.dictationCount = share.dictationCount;
    unsigned char b[8];
    s.toBytes(b);
    if (::pwrite(m_fd, b, sizeof(b), 0) != ssize_t(sizeof(b))) return false;
    // Updated after a full write only, so on false share() still gives the former share.
    m_share = share;
    return true;
}

// Unlinks while the lock is still held: closed first, the file would look like a dead member's.
void RunBlockMember::leave()
{
    if (m_fd < 0) return;
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool RunBlockMember::reapDead(VessikRunState& state)
{
    bool made = false;
    const QString dir = folder(&made);
    if (dir.isEmpty()) return false;
    // Whoever adds to the block keeps its member file here while it lives. A folder made just now holds
    // none: the runtime folder was removed and made again while the block stayed in /dev/shm, and what the
    // block counts is what processes gone with it left.
    if (made) {
        const VessikRunState was = state;
        state.transferRunning = state.transferParallel = state.dictationParallel = 0;
        state.dictationCount = 0;
        return was.transferRunning || was.transferParallel || was.dictationParallel || was.dictationCount;
    }
    bool changed = false;
    const QStringList names = platform::matchingEntries(QDir(dir), u"member-*", QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(dir + '/' + name);
        // This process's own file turns up here too. A flock belongs to the open file, not to the
        // process, so this second descriptor can't take the lock and the own share stays counted.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The holder keeps its file locked while it lives; a lock we can take belongs to nobody.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RunBlockShare share;
            if (readShare(fd, share)) {
                subtract(state.transferRunning, share.transferRunning);
                subtract(state.transferParallel, share.transferParallel);
                subtract(state.dictationParallel, share.dictationParallel);
                subtract(state.dictationCount, share.dictationCount);
                changed = true;
            }
            ::unlink(path.constData());
        }
        ::close(fd);
    }
    return changed;
}
