#include "platform/PathWatch.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {

struct PathWatch::State
{
    bool armed = false;
    bool dirty = true;
    bool written = false;
    bool broken = false;
    unsigned generation = 0;
    std::vector<int> dirWds;
    int fileWd = -1;
};

namespace {

// The kernel keeps one watch per inode and instance, and a second add with another mask would replace
// the first one's: every folder gets the same mask, every file the same. Folders report names coming and
// going only (a busy folder on the path, such as /dev with its writes to null, would wake every check);
// what is written to the file its own watch reports, whichever name it was written through.
constexpr uint32_t kFolderMask = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFileMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// Files watched at once by one process; beyond that they are compared with the disk at each check.
constexpr size_t kMaxWatched = 512;

// Every change of these goes through this kernel (no other machine writes them).
bool localOnly(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

class WatchRegistry
{
public:
    struct Listener
    {
        PathWatch::State* state;
        QByteArray name; // the name in the folder that matters; empty: the watch is the file's own
        bool leaf; // the folder holding the file (its name may be replaced without breaking the watch)
    };

    static WatchRegistry& instance()
    {
        static WatchRegistry* one = [] {
            auto* r = new WatchRegistry; // outlives every static that holds a watch
            ::pthread_atfork([] { one_()->mutex.lock(); }, [] { one_()->mutex.unlock(); }, [] { one_()->afterFork(); });
            return r;
        }();
        return *one;
    }

    std::mutex mutex;
    std::atomic<int> epFd {-1};
    unsigned generation = 1;
    size_t watched = 0;

    bool openLocked()
    {
        if (m_inFd >= 0) return true;
        if (m_unusable) return false;
        m_inFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        // A mount over a folder on the path changes what the path names without an event on it.
        m_mountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        epoll_event in {};
        in.events = EPOLLIN;
        in.data.fd = m_inFd;
        epoll_event mounts {};
        mounts.events = EPOLLPRI;
        mounts.data.fd = m_mountFd;
        if (m_inFd < 0 || ep < 0 || m_mountFd < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, m_inFd, &in) != 0
            || ::epoll_ctl(ep, EPOLL_CTL_ADD, m_mountFd, &mounts) != 0) {
            for (int fd : {m_inFd, ep, m_mountFd})
                if (fd >= 0) ::close(fd);
            m_inFd = m_mountFd = -1;
            m_unusable = true;
            return false;
        }
        epFd = ep;
        return true;
    }

    int add(const QByteArray& path, uint32_t flags, PathWatch::State* s, const QByteArray& name, bool leaf)
    {
        const int wd = ::inotify_add_watch(m_inFd, path.constData(), flags);
        if (wd >= 0) m_byWd[wd].push_back({s, name, leaf});
        return wd;
    }

    // Drops the state's listener on wd; the watch goes when nobody else listens there.
    void drop(int wd, PathWatch::State* s)
    {
        auto it = m_byWd.find(wd);
        if (it == m_byWd.end()) return;
        auto& list = it->second;
        for (auto l = list.begin(); l != list.end(); ++l) {
            if (l->state == s) {
                list.erase(l);
                break;
            }
        }
        if (list.empty()) {
            ::inotify_rm_watch(m_inFd, wd);
            m_byWd.erase(it);
        }
    }

    void markAll()
    {
        for (auto& [wd, list] : m_byWd)
            for (Listener& l : list) {
                l.state->dirty = true;
                l.state->broken = true;
            }
    }

    void drainLocked(bool inotifyReady, bool mountsChanged)
    {
        if (mountsChanged) markAll();
        if (!inotifyReady) return;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t len = ::read(m_inFd, buf, sizeof buf);
            if (len < 0 && errno == EINTR) continue;
            if (len <= 0) return;
            for (const char* p = buf; p < buf + len;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + ev->len;
                if (ev->mask & IN_Q_OVERFLOW) {
                    markAll();
                    continue;
                }
                auto it = m_byWd.find(ev->wd);
                if (it == m_byWd.end()) continue;
                const bool self = ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT);
                for (Listener& l : it->second) {
                    if (l.name.isEmpty()) {
                        l.state->dirty = true;
                        if (ev->mask & IN_MODIFY) l.state->written = true;
                        if (ev->mask & IN_IGNORED) l.state->fileWd = -1;
                    } else if (self) {
                        l.state->dirty = true;
                        l.state->broken = true;
                    } else if (ev->len > 0 && l.name == ev->name) {
                        l.state->dirty = true;
                        if (!l.leaf) l.state->broken = true; // a folder on the path was moved or replaced
                    }
                }
                if (ev->mask & IN_IGNORED) m_byWd.erase(it); // the kernel dropped the watch
            }
        }
    }

    // Every state of this generation answers Unknown from now on; the descriptors are the caller's to close.
    // The epoll instance stays open: a check may be waiting on it outside the lock, and its number must not
    // name another file meanwhile.
    std::vector<int> endLocked()
    {
        std::vector<int> fds;
        for (int fd : {m_inFd, m_mountFd})
            if (fd >= 0) fds.push_back(fd);
        m_inFd = m_mountFd = -1;
        epFd = -1;
        m_byWd.clear();
        watched = 0;
        ++generation;
        m_unusable = true;
        return fds;
    }

private:
    static WatchRegistry* one_() { return &instance(); }

    void afterFork()
    {
        // The queue is shared with the parent: the child reads its own, and its watches start again.
        for (int fd : {m_inFd, epFd.load(), m_mountFd})
            if (fd >= 0) ::close(fd);
        m_inFd = m_mountFd = -1;
        epFd = -1;
        m_byWd.clear();
        watched = 0;
        ++generation;
        mutex.unlock();
    }

    int m_inFd = -1;
    int m_mountFd = -1;
    bool m_unusable = false;
    std::unordered_map<int, std::vector<Listener>> m_byWd;

public:
    int inFd() const { return m_inFd; }
};

void disarmLocked(WatchRegistry& r, PathWatch::State& s)
{
    if (!s.armed) return;
    if (s.generation == r.generation) {
        for (int wd : s.dirWds) r.drop(wd, &s);
        if (s.fileWd >= 0) r.drop(s.fileWd, &s);
        --r.watched;
    }
    s.dirWds.clear();
    s.fileWd = -1;
    s.armed = false;
}

// Watches the file now at path (not through a symbolic link); false when the path names one.
bool watchFileLocked(WatchRegistry& r, PathWatch::State& s, const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    const int old = s.fileWd;
    const int wd = r.add(path, kFileMask | IN_DONT_FOLLOW, &s, QByteArray(), false);
    if (old >= 0) r.drop(old, &s); // after the add: the same inode keeps its watch
    s.fileWd = wd;
    // A change in place between the caller's load and this watch is seen by the next comparison; what
    // was written to the file before is in what the caller loaded.
    s.dirty = true;
    s.written = false;
    return true;
}

} // namespace

void PathWatch::endAll()
{
    WatchRegistry& r = WatchRegistry::instance();
    std::vector<int> fds;
    {
        std::lock_guard lock(r.mutex);
        fds = r.endLocked();
    }
    if (fds.empty()) return;
    auto close = [fds] {
        for (int fd : fds) ::close(fd);
    };
    try {
        std::thread(close).detach();
    } catch (const std::system_error&) {
        close();
    }
}

PathWatch::PathWatch(const QByteArray& path)
    : m_path(path)
    , m_state(std::make_unique<State>())
{ }

PathWatch::~PathWatch()
{
    WatchRegistry& r = WatchRegistry::instance();
    std::lock_guard lock(r.mutex);
    disarmLocked(r, *m_state);
}

bool PathWatch::armed() const
{
    return m_state->armed;
}

bool PathWatch::arm()
{
    State& s = *m_state;
    if (s.armed) return true;
    const int slash = m_path.lastIndexOf('/');
    if (!m_path.startsWith('/') || slash == m_path.size() - 1) return false;
    const QByteArray folder = slash == 0 ? QByteArray("/") : m_path.left(slash);
    struct statfs fs;
    if (::statfs(folder.constData(), &fs) != 0 || !localOnly(long(fs.f_type))) return false;
    // Only a path that names its folders directly: no symbolic link, "." or ".." on the way.
    char* real = ::realpath(folder.constData(), nullptr);
    const bool direct = real && folder == real;
    ::free(real);
    if (!direct) return false;

    WatchRegistry& r = WatchRegistry::instance();
    std::lock_guard lock(r.mutex);
    if (r.watched >= kMaxWatched || !r.openLocked()) return false;
    s.generation = r.generation;
    s.armed = true;
    ++r.watched;
    for (int at = 0; at >= 0 && at <= slash; at = m_path.indexOf('/', at + 1)) {
        const int next = m_path.indexOf('/', at + 1);
        const QByteArray dir = at == 0 ? QByteArray("/") : m_path.left(at);
        const QByteArray name = m_path.mid(at + 1, (next < 0 ? m_path.size() : next) - at - 1);
        const int wd = r.add(dir, kFolderMask | IN_ONLYDIR | IN_DONT_FOLLOW, &s, name, at == slash);
        if (wd < 0) {
            disarmLocked(r, s);
            return false;
        }
        s.dirWds.push_back(wd);
    }
    if (!watchFileLocked(r, s, m_path)) {
        disarmLocked(r, s);
        return false;
    }
    s.broken = false;
    return true;
}

PathWatch::Since PathWatch::check()
{
    State& s = *m_state;
    if (!s.armed) return Since::Unknown;
    WatchRegistry& r = WatchRegistry::instance();
    // Outside the lock, so that threads checking their files do not wait for each other's call.
    epoll_event ev[2];
    const int n = r.epFd >= 0 ? ::epoll_wait(r.epFd, ev, 2, 0) : -1;
    std::lock_guard lock(r.mutex);
    if (s.generation != r.generation || n < 0) {
        disarmLocked(r, s);
        return Since::Unknown;
    }
    if (n > 0) {
        bool inotifyReady = false, mountsChanged = false;
        for (int i = 0; i < n; ++i) (ev[i].data.fd == r.inFd() ? inotifyReady : mountsChanged) = true;
        // Another thread may have read them meanwhile; it marked this state under the lock.
        r.drainLocked(inotifyReady, mountsChanged);
    }
    if (s.broken) {
        disarmLocked(r, s);
        return Since::Unknown;
    }
    const Since since = s.written ? Since::Written : (s.dirty ? Since::Unknown : Since::Quiet);
    s.dirty = s.written = false;
    return since;
}

void PathWatch::fileReplaced()
{
    State& s = *m_state;
    if (!s.armed) return;
    WatchRegistry& r = WatchRegistry::instance();
    std::lock_guard lock(r.mutex);
    if (s.generation != r.generation || !watchFileLocked(r, s, m_path)) disarmLocked(r, s);
}

} // namespace platform
