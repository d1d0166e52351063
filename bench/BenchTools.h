#pragma once
// Helpers of the benchmarks that race the suite against the tools a user would otherwise use.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/sendfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a program found on PATH and waits for it.
inline void run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// A profiler's window: with PERF_CTL_FIFO naming the control fifo of `perf record -D -1 --control
// fifo:...`, the profile holds only what runs between on(true) and on(false).
struct ProfileWindow
{
    static void on(bool enable)
    {
        static const QByteArray fifo = qgetenv("PERF_CTL_FIFO");
        if (fifo.isEmpty()) return;
        const int fd = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        const char* cmd = enable ? "enable\n" : "disable\n";
        if (::write(fd, cmd, strlen(cmd)) < 0) { }
        ::close(fd);
    }
};

// Seconds that cp of files into folder and sync take, and rm of the files after them when remove is set.
inline double copyWithTools(const QStringList& files, const QString& folder, bool remove = false)
{
    const double t0 = now();
    std::vector<std::string> cp {"cp", "-t", folder.toStdString()};
    std::vector<std::string> rm {"rm"};
    for (const QString& p : files) {
        cp.push_back(p.toStdString());
        rm.push_back(p.toStdString());
    }
    run(cp);
    run({"sync"});
    if (remove) run(rm);
    return now() - t0;
}

// Copies left bytes from in to out at their offsets in the kernel (copy_file_range, sendfile where that
// is refused).
inline bool copyInKernel(int in, int out, off_t left)
{
    while (left > 0) {
        ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (n < 0) n = sendfile(out, in, nullptr, size_t(left));
        if (n <= 0) return false;
        left -= n;
    }
    return true;
}

// The floor of a move onto a disk: each file copied in the kernel (copy_file_range, sendfile where
// that is refused), one syncfs of the target's file system, then the sources unlinked. Seconds; -1 when
// a file could not be copied.
inline double floorMove(const QStringList& files, const QString& folder)
{
    const double t0 = now();
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    bool ok = true;
    for (const QString& p : files) {
        const QByteArray from = QFile::encodeName(p);
        const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
        const int out = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        struct stat st
        { };
        if (in < 0 || out < 0 || fstat(in, &st) != 0) ok = false;
        ok = ok && copyInKernel(in, out, st.st_size);
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }
    if (syncfs(dir) != 0) ok = false;
    ::close(dir);
    for (const QString& p : files) ::unlink(QFile::encodeName(p).constData());
    return ok ? now() - t0 : -1;
}

// The least a checked move onto a disk must do: each file copied in the kernel into a private folder
// and compared with its source, copied from there under a staged name into the target folder, one
// syncfs, then each staged copy's pages dropped, read back from the disk and compared, renamed in
// without replacing, the folder flushed, the source and the private copy unlinked. Seconds; -1 when a
// file could not be copied or a comparison failed.
inline double checkedFloorMove(const QStringList& files, const QString& privateFolder, const QString& folder)
{
    std::vector<char> a, b;
    auto same = [&](int x, int y, off_t size) {
        a.resize(size_t(size));
        b.resize(size_t(size));
        return pread(x, a.data(), a.size(), 0) == size && pread(y, b.data(), b.size(), 0) == size && a == b;
    };
    const double t0 = now();
    const int mine = ::open(QFile::encodeName(privateFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = mine >= 0 && dir >= 0;
    struct Held
    {
        int copy = -1, staged = -1;
        off_t size = 0;
        QByteArray name;
    };
    std::vector<Held> held;
    held.reserve(size_t(files.size()));
    for (const QString& p : files) {
        const QByteArray from = QFile::encodeName(p);
        Held h;
        h.name = from.mid(from.lastIndexOf('/') + 1);
        const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
        h.copy = ok ? ::openat(mine, h.name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
        struct stat st
        { };
        ok = ok && in >= 0 && h.copy >= 0 && fstat(in, &st) == 0 && copyInKernel(in, h.copy, st.st_size)
            && same(in, h.copy, st.st_size);
        h.size = st.st_size;
        if (in >= 0) ::close(in);
        const QByteArray staged = "." + h.name + ".part";
        h.staged = ok ? ::openat(dir, staged.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
        ok = ok && h.staged >= 0 && lseek(h.copy, 0, SEEK_SET) == 0 && copyInKernel(h.copy, h.staged, h.size);
        held.push_back(h);
    }
    if (ok && syncfs(dir) != 0) ok = false;
    for (const Held& h : held) {
        if (!ok) break;
        posix_fadvise(h.staged, 0, 0, POSIX_FADV_DONTNEED);
        const QByteArray staged = "." + h.name + ".part";
        ok = same(h.copy, h.staged, h.size)
            && renameat2(dir, staged.constData(), dir, h.name.constData(), RENAME_NOREPLACE) == 0;
    }
    if (ok && fsync(dir) != 0) ok = false;
    for (const Held& h : held) {
        if (h.copy >= 0) ::close(h.copy);
        if (h.staged >= 0) ::close(h.staged);
        if (mine >= 0) ::unlinkat(mine, h.name.constData(), 0);
    }
    if (mine >= 0) ::close(mine);
    if (dir >= 0) ::close(dir);
    if (!ok) return -1;
    for (const QString& p : files) ::unlink(QFile::encodeName(p).constData());
    return now() - t0;
}

// CPU seconds (user and system) of this process and of its waited-for children.
inline double cpuSeconds(int who)
{
    struct rusage ru
    { };
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
inline double cpuSelf()
{
    return cpuSeconds(RUSAGE_SELF);
}
inline double cpuChildren()
{
    return cpuSeconds(RUSAGE_CHILDREN);
}

// Bytes this process (and its waited-for children) caused to be written to storage.
inline double writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:") return value;
    }
    return 0;
}

// The machine's load over the last minute, to go with the figures.
inline double load1()
{
    std::ifstream f("/proc/loadavg");
    double l = 0;
    f >> l;
    return l;
}

// Samples of one side of an alternated race.
struct Samples
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double pick(double q) const
    {
        if (values.empty()) return 0;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[size_t(q * double(v.size() - 1) + 0.5)];
    }
    double min() const { return pick(0); }
    double median() const { return pick(0.5); }
    double max() const { return pick(1); }
};

// name_min, name_med, name_max counters, scaled.
template<class State> void reportSamples(State& state, const std::string& name, const Samples& s, double scale)
{
    state.counters[name + "_min"] = s.min() * scale;
    state.counters[name + "_med"] = s.median() * scale;
    state.counters[name + "_max"] = s.max() * scale;
}

// count dictation-sized files "D0000.dss" ... of size bytes each, every one with other bytes.
inline QStringList makeDictations(const QString& folder, int count, int size)
{
    QDir().mkpath(folder);
    QStringList paths;
    QByteArray data(size, '\0');
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < size; ++k) data[k] = char((k * 31 + i) & 0xFF);
        const QString path = folder + QString::asprintf("/D%04d.dss", i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        paths << path;
    }
    return paths;
}

inline dev_t deviceOf(const QString& path)
{
    struct stat st
    { };
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace bench
