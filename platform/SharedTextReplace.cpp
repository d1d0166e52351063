#include "platform/SharedTextFile.h"
#include "platform/SharedTextFilePrivate.h"

#include "platform/FlushBatch.h"

#include "platform/FdIo.h"
#include "platform/LinkSafety.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform {

// ---- replacing ----

namespace {

std::atomic<quint64> g_inPlace {0};
// The most bytes before the old end that an append in place rewrites (a count's digits).
constexpr qsizetype kMaxInPlacePatch = 64;

// made: the new file as it was made, where known. On a share each change is a request of its own: only
// what differs is changed.
template<typename Id> void keepOwner(int fd, const Id& id, const struct stat* made = nullptr)
{
    if (made && made->st_uid == id.uid && made->st_gid == id.gid) {
        if ((made->st_mode & 07777) != (id.mode & 07777)) ::fchmod(fd, id.mode & 07777);
        return;
    }
    struct stat old
    { };
    old.st_uid = id.uid;
    old.st_gid = id.gid;
    old.st_mode = id.mode;
    FdIo::KeepOwner(fd, old);
}

QString replaceError(int err)
{
    // The new version is renamed over the file while open; some shares refuse that.
    if (err == EBUSY)
        return QStringLiteral("the folder does not let an open file be renamed or removed (%1): files there "
                              "cannot be changed safely, and this one was left as it was")
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    return QString::fromLocal8Bit(std::strerror(err));
}

// A rename on a share that refuses to rename a file anybody has open, or onto one (SMB through FUSE: EBUSY,
// also for a moment after a close the server hears late, and while a reader has the file open; EEXIST where
// the client could not remove the file to be replaced), is tried again until the lock's time is up: the new
// version is still there (such a client may have removed the file it was to replace before it refused),
// and readers let go of the file between their reads.
bool renameBusy(const QByteArray& from, const QByteArray& to)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(sharedtext::g_lockTimeoutMs.load());
    for (int pauseMs = 1;;) {
        if (::rename(from.constData(), to.constData()) == 0) return true;
        if ((errno != EBUSY && errno != EEXIST) || clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The bytes of old that out rewrites before old's end, first..last, when out goes on from a whole last line
// of old and rewrites at most a few bytes inside one line (a value's digits); false otherwise (anything that
// moves lines replaces the file).
bool inPlacePatch(const QByteArray& old, const QByteArray& out, qsizetype* first, qsizetype* last)
{
    const qsizetype oldSize = old.size();
    if (out.size() <= oldSize || (oldSize > 0 && old.at(oldSize - 1) != '\n')) return false;
    qsizetype f = 0;
    while (f < oldSize && old.at(f) == out.at(f)) ++f;
    qsizetype l = oldSize;
    while (l > f && old.at(l - 1) == out.at(l - 1)) --l;
    if (l - f > kMaxInPlacePatch) return false;
    for (qsizetype i = f; i < l; ++i)
        if (old.at(i) == '\n' || old.at(i) == '\r' || out.at(i) == '\n' || out.at(i) == '\r') return false;
    *first = f;
    *last = l;
    return true;
}

// Back to the old version where the tail of an append in place went in but the rest did not.
void undoInPlace(int fd, const QByteArray& old, qsizetype first, qsizetype last)
{
    if (::ftruncate(fd, off_t(old.size())) == 0 && last > first)
        FdIo::PwriteFull(fd, old.constData() + first, size_t(last - first), off_t(first));
}

} // namespace

// The new version goes into a file of its own and is renamed over the old one while the lock is held.
// Where the holder is named in the lock file's text, the lock keeps naming it until the rename, so a writer
// killed meanwhile leaves a lock that says whose it was (taken over at once on its host) rather than half a
// version; under a byte-range lock, a waiter finds the path names another file once it gets the old one.
bool SharedTextFile::writeBeside(const Version& out, bool durable, bool lockNamesHolder)
{
    QByteArray name = m_writePath + sharedtext::kTempInfix + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::flock(fd, LOCK_EX | LOCK_NB); // ours while we write it: see removeDeadTemps
    // Asked before the write, while a share's client still knows the answer from the create.
    struct stat made;
    const bool madeKnown = ::fstat(fd, &made) == 0;
    bool ok = writeVersion(fd, out);
    if (ok && m_loaded.exists) keepOwner(fd, m_loaded, madeKnown ? &made : nullptr);
    // A new file takes the mode the umask gives (mkostemp makes it 0600), as the lock file does.
    if (ok && !m_loaded.exists) ::fchmod(fd, LinkSafety::NewFileMode());
    if (ok && durable && ::fdatasync(fd) != 0) ok = false;
    struct stat st;
    if (ok && ::fstat(fd, &st) != 0) ok = false;
    // Closed before the rename: a share that will not rename an open file (SMB through FUSE) removes the
    // file it was to replace before it refuses.
    const int failed = ok ? 0 : errno;
    if (::close(fd) != 0)
        ok = false;
    else if (!ok)
        errno = failed;
    // Only under our own lock file, never one that replaced a lock taken over from us; read afresh, as a
    // share's client may answer stat from its cache.
    if (ok && lockNamesHolder && !lockNamesUs()) {
        errno = ENOLCK;
        ok = false;
    }
    if (ok && !renameBusy(name, m_writePath)) ok = false;
    if (!ok) {
        m_error = replaceError(errno ? errno : EIO);
        ::unlink(name.constData());
        invalidate();
        return false; // endWrite removes a lock file
    }
    releaseLock();
    // The version published is held open again where a descriptor holds one (see holdOpen); on a share
    // it is known by its bytes.
    int held = -1;
    if (!onShare()) {
        struct stat there;
        held = ::open(m_writePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (held >= 0 && (::fstat(held, &there) != 0 || there.st_dev != st.st_dev || there.st_ino != st.st_ino)) {
            ::close(held);
            held = -1;
        }
        if (held < 0) st.st_size = -1; // replaced meanwhile: read again next time
    }
    adoptPublished(held, st, out, durable);
    return true;
}

bool SharedTextFile::writeReplacement(const Version& out, bool durable)
{
    // On a share the lock file, open while it is ours, is not renamed: the new version goes beside it.
    if (m_ownerInText || m_shared || onShare()) return writeBeside(out, durable, true);
    const int fd = m_lockFd;
    // The lock file took the umask's mode, and whoever it let open it may hold it still: a file fewer may
    // read (passwords) never has its new version written there.
    struct stat lock;
    if (m_loaded.exists && (::fstat(fd, &lock) != 0 || (lock.st_mode & ~m_loaded.mode & 0077) != 0))
        return writeBeside(out, durable, true);
    bool ok = writeVersion(fd, out);
    if (ok && ::ftruncate(fd, off_t(out.size())) != 0) ok = false; // the holder's name, when it was text
    // The new version keeps the old one's owner, group and permissions.
    if (ok && m_loaded.exists) keepOwner(fd, m_loaded);
    // The data reaches the disk before the new name does.
    if (ok && durable && ::fdatasync(fd) != 0) ok = false;
    // Only our own lock file is published, never one that replaced a lock taken over from us.
    if (ok && !sharedtext::sameFile(fd, m_lockPath)) {
        errno = ENOLCK;
        ok = false;
    }
    if (ok && ::rename(m_lockPath.constData(), m_writePath.constData()) != 0) ok = false;
    struct stat st;
    if (ok) {
        // The lock ended with the rename; its holder stays named until then, so a writer killed while
        // flushing leaves a lock that is taken over at once.
        if (!m_ownerInText) ::fremovexattr(fd, sharedtext::kLockOwnerAttr);
        ::flock(fd, LOCK_UN);
        ShareLocks::NoteHeld(m_owner, false);
        m_lockFd = -1;
        leaveQueue();
        closeGuard(); // the replaced version's: writers waiting on it go on to the new one
        if (::fstat(fd, &st) != 0) st.st_size = -1;
    }
    if (!ok) {
        m_error = replaceError(errno ? errno : EIO);
        invalidate();
        return false; // endWrite removes a lock file
    }
    adoptPublished(fd, st, out, durable);
    return true;
}

void SharedTextFile::adoptPublished(int fd, const struct stat& st, const Version& out, bool durable)
{
    const QByteArray folder = folderOf(m_writePath);
    if (durable)
        syncFolder(folder);
    else
        m_flushInto->owe(st.st_dev, folder);
    // What is at the path now is what we wrote; its descriptor (if any) stays open.
    if (st.st_size != out.size() || (!out.bytes && (m_appendInPlace || onShare())) || (fd < 0 && !onShare())) {
        if (fd >= 0) ::close(fd);
        invalidate();
        return;
    }
    Identity id;
    sharedtext::fill(id, st);
    holdOpen(fd, id);
    m_fdLinked = fd >= 0 && st.st_nlink > 0;
    // Bytes kept of a version are the bytes written (a version with changes is written whole there, see
    // replace).
    if (m_appendInPlace && out.bytes) m_loadedBytes = *out.bytes;
    if (onShare() && out.bytes) m_sharedBytes = *out.bytes;
}

SharedTextFile::InPlace SharedTextFile::writeInPlace(const QByteArray& out, bool durable)
{
    const QByteArray& old = m_loadedBytes;
    const qsizetype oldSize = old.size();
    qsizetype first = 0, last = 0;
    // Only onto the version this writer holds under its lock.
    if (!m_loaded.valid || !m_loaded.exists || m_loaded.size != oldSize || !inPlacePatch(old, out, &first, &last))
        return InPlace::NotApplicable;
    // Under a file lock the locked descriptor is the file; under a lock file the file is opened.
    const int fd = m_fileLock ? m_lockFd : ::open(m_writePath.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return InPlace::NotApplicable; // not writable as it stands: a replace may still be
    auto drop = [&] {
        if (!m_fileLock) ::close(fd);
    };
    // Under the file's own lock it is as the lock found it (loaded then).
    struct stat st;
    if (!m_fileLock
        && (::fstat(fd, &st) != 0 || st.st_dev != m_loaded.dev || st.st_ino != m_loaded.ino || st.st_size != oldSize)) {
        drop();
        return InPlace::NotApplicable;
    }
    // A lock file taken over from us is no longer ours to write under.
    bool ok = m_fileLock || sharedtext::sameFile(m_lockFd, m_lockHolder);
    if (!ok) errno = ENOLCK;
    // The tail first: a count never names a record that is not there yet.
    ok = ok && FdIo::PwriteFull(fd, out.constData() + oldSize, size_t(out.size() - oldSize), off_t(oldSize));
    ok = ok && (last == first || FdIo::PwriteFull(fd, out.constData() + first, size_t(last - first), off_t(first)));
    if (ok && durable && ::fdatasync(fd) != 0) ok = false;
    if (!ok) {
        const int err = errno ? errno : EIO;
        undoInPlace(fd, old, first, last);
        drop();
        m_error = QString::fromLocal8Bit(std::strerror(err));
        invalidate();
        return InPlace::Failed;
    }
    if (!durable) m_flushInto->owe(m_loaded.dev, folderOf(m_writePath));
    if (m_fileLock && !durable) {
        // One of a batch's many logs, each written once: closing it ends the lock, and nothing is kept
        // (the next access reads it again) rather than a descriptor per log and a look at what was written.
        ::close(fd);
        m_lockFd = -1;
        m_fileLock = false;
        invalidate();
        return InPlace::Written;
    }
    if (m_fileLock) {
        // The descriptor stays, unlocked, as the one of the version now loaded.
        sharedtext::lockByte(fd, F_UNLCK, false);
        m_lockFd = -1;
        m_fileLock = false;
    } else {
        releaseLock();
    }
    Identity id;
    if (::fstat(fd, &st) == 0 && st.st_size == out.size()) {
        sharedtext::fill(id, st);
        holdOpen(fd, id);
        m_fdLinked = st.st_nlink > 0;
        m_loadedBytes = out;
    } else {
        ::close(fd);
        invalidate();
    }
    return InPlace::Written;
}

bool SharedTextFile::replace(const QByteArray& out)
{
    settlePrefill(false);
    m_prefilled = -1;
    m_prefillNext = 0;
    m_error.clear();
    if (m_lockFd < 0) {
        m_error = QStringLiteral("the file is not locked for writing");
        return false;
    }
    errno = 0;
    if (m_appendInPlace && !onShare()) {
        switch (writeInPlace(out, m_flushInto == nullptr)) {
        case InPlace::Written:
            ++sharedtext::g_replacements;
            ++g_inPlace;
            return true;
        case InPlace::Failed: return false;
        case InPlace::NotApplicable: break;
        }
    }
    return replaceWith({&out, nullptr});
}

bool SharedTextFile::replace(const TextEdits& edits)
{
    m_error.clear();
    if (m_lockFd < 0) {
        m_error = QStringLiteral("the file is not locked for writing");
        return false;
    }
    if (edits.baseSize() != (m_loaded.valid && m_loaded.exists ? m_loaded.size : 0)
        || (edits.baseSize() > 0 && m_fd < 0)) {
        m_error = QStringLiteral("the changes were made to a version of the file that is no longer loaded");
        return false;
    }
    // Where the bytes of a version are kept, or a log may append in place, the text is written whole.
    if (m_appendInPlace || onShare()) {
        QByteArray out(qsizetype(edits.size()), Qt::Uninitialized);
        if (edits.read(m_fd, out.data(), edits.size(), 0) != edits.size()) {
            m_error = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
            return false;
        }
        return replace(out);
    }
    errno = 0;
    return replaceWith({nullptr, &edits});
}

bool SharedTextFile::replaceWith(const Version& out)
{
    const bool durable = m_flushInto == nullptr;
    if (m_fileLock) {
        if (!writeBeside(out, durable, false)) return false;
        ++sharedtext::g_replacements;
        return true;
    }
    if (!writeReplacement(out, durable)) return false;
    ++sharedtext::g_replacements;
    return true;
}

namespace {

// Copies size bytes of in from inAt to out at outAt: in the kernel (copy_file_range, which shares the blocks
// where the file system can), else through a buffer. false with errno; EIO where in ends early.
bool copyRange(int in, off_t inAt, int out, off_t outAt, qint64 size)
{
    bool inKernel = true;
    QByteArray buffer;
    while (size > 0) {
        ssize_t n = -1;
        if (inKernel) {
            loff_t from = inAt, to = outAt;
            n = ::copy_file_range(in, &from, out, &to, size_t(std::min<qint64>(size, qint64(1) << 30)), 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(qsizetype(std::min<qint64>(size, 1 << 20)));
            n = ::pread(in, buffer.data(), size_t(buffer.size()), inAt);
            if (n > 0 && !FdIo::PwriteFull(out, buffer.constData(), size_t(n), outAt)) return false;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        inAt += n;
        outAt += n;
        size -= n;
    }
    return true;
}

} // namespace

// Writes the new version into fd (empty, or holding a lock's text that the caller cuts off).
bool SharedTextFile::writeVersion(int fd, const Version& out)
{
    if (out.bytes) return FdIo::PwriteFull(fd, out.bytes->constData(), size_t(out.bytes->size()), 0);
    // A range still where the copy made ahead put it is there already.
    settlePrefill(true);
    const bool prefilled = fd == m_lockFd && m_prefilled >= 0 && m_prefilled == out.edits->baseSize();
    m_prefilled = -1;
    m_prefillNext = 0;
    qint64 at = 0;
    for (const TextEdits::Piece& p : out.edits->pieces()) {
        const bool ok = p.from < 0      ? FdIo::PwriteFull(fd, p.bytes.constData(), size_t(p.size), off_t(at))
            : prefilled && p.from == at ? true
                                        : copyRange(m_fd, off_t(p.from), fd, off_t(at), p.size);
        if (!ok) return false;
        at += p.size;
    }
    return true;
}

// Only into a lock file that takes the new version (see writeReplacement), from a version held open, and once.
bool SharedTextFile::mayPrefill() const
{
    return m_lockFd >= 0 && !m_fileLock && !m_ownerInText && m_fd >= 0 && m_loaded.valid && !m_appendInPlace
        && !onShare() && !m_prefill.joinable() && m_prefilled < 0;
}

void SharedTextFile::prefillReplacement(const char* bytes, qint64 size, qint64 at)
{
    if (m_prefillNext < 0 || at != m_prefillNext || !prefillsAsRead() || !mayPrefill()
        || !FdIo::PwriteFull(m_lockFd, bytes, size_t(size), off_t(at))) {
        m_prefillNext = -1;
        return;
    }
    m_prefillNext += size;
    if (m_prefillNext == m_loaded.size) m_prefilled = m_prefillNext;
}

void SharedTextFile::prefillReplacement()
{
    if (!mayPrefill()) return;
    const int in = m_fd, out = m_lockFd;
    const qint64 size = m_loaded.size;
    m_prefillStop = false;
    try {
        m_prefill = std::thread([this, in, out, size] {
            constexpr qint64 kStep = qint64(4) << 20; // how much is copied between looks at m_prefillStop
            for (qint64 at = 0; at < size; at += kStep)
                if (m_prefillStop || !copyRange(in, off_t(at), out, off_t(at), std::min(kStep, size - at))) return;
            m_prefilled = size;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the replace copies what it needs itself.
    }
}

// Ends the copy made ahead: waits for it where it is used, else stops it first.
void SharedTextFile::settlePrefill(bool use)
{
    if (!m_prefill.joinable()) return;
    if (!use) m_prefillStop = true;
    m_prefill.join();
}

void SharedTextFile::endWrite()
{
    releaseLock();
}

bool SharedTextFile::update(
    const std::function<void(const QByteArray&)>& reload, const std::function<bool(QByteArray*)>& modify)
{
    if (!beginWrite(reload)) return false;
    QByteArray out;
    const bool ok = modify(&out) && replace(out);
    endWrite();
    return ok;
}

quint64 SharedTextFile::replacements()
{
    return sharedtext::g_replacements.load();
}

quint64 SharedTextFile::appendsInPlace()
{
    return g_inPlace.load();
}

} // namespace platform
