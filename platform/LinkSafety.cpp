/*
 * Turns a path into one whose symbolic links have been checked and, outside /proc, replaced by
 * what they point to, and opens or replaces files. ReplaceWhole runs the full course:
 * ResolveForWrite walks the path part by part and asks MayFollow about the links it meets, then
 * the bytes go into a temporary file beside the resolved target, which rename puts in its place.
 * OpenWithoutLinks resolves nothing itself, so a path that may contain links needs ResolveForWrite
 * first. The one state kept between calls is whether openat2 can be used.
 */
#include "platform/LinkSafety.h"

#include "platform/FdIo.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::LinkSafety {

namespace {

bool mine(uid_t uid)
{
    return uid == ::geteuid() || uid == 0;
}

// A group of the writer's alone: its private group, named as the writer is (as user accounts are made).
bool privateGroup(gid_t gid)
{
    if (gid != ::getegid()) return false;
    // Both lookups share this buffer, one half each: the names in pw and gr point into it and must
    // last until they are compared.
    std::vector<char> buf(16384);
    struct passwd pw, *p = nullptr;
    struct group gr, *g = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size() / 2, &p) != 0 || !p) return false;
    if (::getgrgid_r(gid, &gr, buf.data() + buf.size() / 2, buf.size() / 2, &g) != 0 || !g) return false;
    // For a user u, an empty member list or u alone passes; u and v together do not.
    return std::strcmp(g->gr_name, p->pw_name) == 0
        && (!g->gr_mem[0] || (!g->gr_mem[1] && !std::strcmp(g->gr_mem[0], p->pw_name)));
}

QByteArray parentOf(const QByteArray& path)
{
    // A slash at 0 gives the empty array, which stands for "/" here, so ".." at the root stays
    // there.
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray();
}

QString refusal(const QByteArray& path, const QByteArray& link)
{
    return QStringLiteral("%1: not written, as %2 is a symbolic link that another user could have placed")
        .arg(QFile::decodeName(path), QFile::decodeName(link));
}

} // namespace

// Judges a link by who could have put it there. One owned by the writer in a folder of root's may
// be followed at mode 1777, not at 0777, and at 0775 only when the folder's group is the writer's
// private one.
bool MayFollow(const struct stat& link, const struct stat& folder)
{
    if (!mine(link.st_uid) || !mine(folder.st_uid)) return false;
    // In a sticky folder only a file's owner, the folder's and root may rename or remove it.
    if (folder.st_mode & S_ISVTX) return true;
    if (folder.st_mode & S_IWOTH) return false;
    return !(folder.st_mode & S_IWGRP) || privateGroup(folder.st_gid);
}

// An empty result means failure alone, as the root comes back as "/"; error may be null.
QByteArray ResolveForWrite(const QByteArray& path, QString* error)
{
    std::deque<QByteArray> rest;
    // Parts go in from last to first, so they keep their order ahead of what is left: "b/c" before
    // a remaining "d" gives b, c, d.
    auto push = [&rest](const QByteArray& text) {
        const QList<QByteArray> parts = text.split('/');
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (!it->isEmpty() && *it != ".") rest.push_front(*it);
    };
    QByteArray resolved; // without links; empty for "/"
    if (!path.startsWith('/')) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) {
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
        push(cwd);
    }
    push(path);
    int links = 0;
    while (!rest.empty()) {
        const QByteArray name = rest.front();
        rest.pop_front();
        if (name == "..") {
            // Links before this point are already replaced by their targets, so cutting the last
            // name gives the real parent, as the kernel would.
            resolved = parentOf(resolved);
            continue;
        }
        const QByteArray next = resolved + '/' + name;
        struct stat st;
        if (::lstat(next.constData(), &st) != 0) {
            // Not there (yet): the rest is made as it stands, by calls that follow no link at its end.
            resolved = next;
            for (const QByteArray& r : rest) resolved += '/' + r;
            return resolved;
        }
        if (!S_ISLNK(st.st_mode)) {
            resolved = next;
            continue;
        }
        struct stat folder;
        if (::stat(resolved.isEmpty() ? "/" : resolved.constData(), &folder) != 0 || !MayFollow(st, folder)) {
            if (error) *error = refusal(path, next);
            return {};
        }
        // The kernel's own links (a process's root or working folder) lead into another view of the files;
        // their text names no path that reaches the same place, so they stay as they are.
        if (next.startsWith("/proc/")) {
            resolved = next;
            continue;
        }
        QByteArray target(4096, Qt::Uninitialized);
        // readlink cuts a long target silently, so a full buffer counts as failure. The 41st link
        // ends the walk, which stops links that form a circle.
        const ssize_t n = ::readlink(next.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size() || ++links > 40) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(
                    QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ELOOP)));
            return {};
        }
        target.resize(n);
        // A relative target goes on from the link's folder, as the link's own name was never added
        // to resolved.
        if (target.startsWith('/')) resolved.clear();
        push(target);
    }
    return resolved.isEmpty() ? QByteArray("/") : resolved;
}

int OpenWithoutLinks(const QByteArray& path, int flags, mode_t mode)
{
    static std::atomic<bool> none {false};
    if (!none) {
        struct open_how how
        { };
        how.flags = quint64(flags);
        // openat2 fails with EINVAL when a mode is given without a flag that creates a file.
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS;
        for (;;) {
            const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how));
            if (fd >= 0 || errno != EINTR) {
                if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
                break;
            }
        }
        none = true; // a kernel, or a filter of system calls, without it
    }
    // Here only the last part of the path is refused as a link; openat2 refuses one in any part.
    return ::open(path.constData(), flags | O_NOFOLLOW, mode);
}

mode_t NewFileMode()
{
    // Read without changing it: umask() would change it for every thread meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The mask is octal: 0022 leaves 0644 of 0666.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(0666 & ~mask);
            }
    return 0644;
}

bool ReplaceWhole(const QString& path, const QByteArray& bytes, QString* error, const struct stat* like)
{
    QString why;
    const QByteArray target = ResolveForWrite(QFile::encodeName(path), &why);
    auto fail = [&](const QString& reason) {
        if (error) *error = reason.isEmpty() ? QFile::decodeName(target) : reason;
        return false;
    };
    if (target.isEmpty()) return fail(why);
    auto failErrno
        = [&](int err) { return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)))); };
    struct stat old;
    const bool existed = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // In the target's own folder, because rename cannot cross file systems.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failErrno(errno);
    bool ok = FdIo::WriteFull(fd, bytes.constData(), size_t(bytes.size()));
    if (ok && (like || existed))
        FdIo::KeepOwner(fd, like ? *like : old);
    else if (ok)
        ok = ::fchmod(fd, NewFileMode()) == 0;
    // The bytes must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // Kept now, as close may overwrite errno.
    const int err = errno;
    if (::close(fd) != 0 && ok) ok = false;
    // rename replaces a link put there meanwhile, never its target.
    if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
        const int failed = ok ? errno : err;
        ::unlink(temporary.constData());
        return failErrno(failed ? failed : EIO);
    }
    // Syncing the folder makes the rename itself last through a crash; its failure is not
    // reported, as the new file is already in place.
    const int folder
        = ::open(parentOf(target).isEmpty() ? "/" : parentOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace platform::LinkSafety
