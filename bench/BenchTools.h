#pragma once
// Helpers of the benchmarks that race the suite against the tools a user would otherwise use.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
