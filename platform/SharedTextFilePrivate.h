#pragma once
// What the sources of SharedTextFile share (reading, the lock, replacing): for them only, not for its callers.
#include "platform/ShareLock.h"
#include "platform/SharedTextFile.h"

#include <QByteArray>

#include <atomic>
#include <ctime>

#include <sys/stat.h>

namespace platform::sharedtext {

// Long enough for another writer to finish a burst of updates on a slow share; waiters poll, so a
// waiter is not served in order.
extern std::atomic<int> g_lockTimeoutMs;
// Files this process replaced: a quick check reuses no answer from before its last write.
extern std::atomic<quint64> g_replacements;

inline long long nanos(const timespec& ts)
{
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

template<typename Id> void fill(Id& id, const struct stat& st)
{
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = nanos(st.st_mtim);
    id.ctimeNs = nanos(st.st_ctim);
    id.mode = st.st_mode;
    if constexpr (requires { id.uid; }) {
        id.uid = st.st_uid;
        id.gid = st.st_gid;
    }
    id.exists = true;
    id.valid = true;
}

// A new version is written beside its file as "<file>.new-XXXXXX" (mkostemp), its writer holding an flock on
// it: the names a writer that died left behind are known by this.
inline constexpr char kTempInfix[] = ".new-";

// The extended attribute in which a lock file's holder names itself.
inline constexpr char kLockOwnerAttr[] = "user.lockowner";

// Whether fd is the file at path now; mine, when given, receives the descriptor's stat.
bool sameFile(int fd, const QByteArray& path, struct stat* mine = nullptr);

// Takes (F_RDLCK, F_WRLCK) or gives up (F_UNLCK) the lock of a log appended in place: an open-file-description
// lock on one byte far beyond its data; wait: until it is free. false with errno.
bool lockByte(int fd, short type, bool wait);

// A version is taken once reads in a row agree (confirm; elsewhere one descriptor reads one version): two,
// or three where it ends in NUL bytes, which a client pads a read with that ran past the version's end.
// Torn reads never count; a missing file counts once it stayed missing (kAbsentReads, kAbsentMs), for a
// reader that gives way (not the lock's holder) also only once no writer holds the lock (for a while at
// most). false with errno (ETIMEDOUT: it never held still for the lock timeout).
bool readSharedWhole(
    const QByteArray& path, QByteArray* data, bool* exists, struct stat* st, bool confirm, bool giveWay = false);

} // namespace platform::sharedtext
