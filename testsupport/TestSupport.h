#pragma once
// Small helpers shared by the test folders.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace testsupport {

// Runs the event loop until done() holds or ms have passed; false on time-out. The bound is only against
// hanging: a loaded machine may take long.
template<typename F> bool spinUntil(F done, int ms = 120000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A private folder under the system temp folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const QString& path() const { return m_path; }
    QString file(const QString& name) const { return m_path + '/' + name; }

private:
    QString m_path;
};

// Environment variables set for a test; restore() (or the end of the object) puts back what each held
// before, an unset one as empty.
class EnvGuard
{
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() { restore(); }
    void set(const char* name, const QByteArray& value)
    {
        m_saved.emplace_back(name, qgetenv(name));
        qputenv(name, value);
    }
    void restore()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) qputenv(it->first, it->second);
        m_saved.clear();
    }

private:
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);
// The folder a copy is written in, from the path a copy hook is given: a partial file's, or that of a file
// without a name, reached through its descriptor (/proc/self/fd/N).
QString folderOfWritten(const QString& written);

// Runs a program with arguments (no shell) and returns its exit code, -1 when it could not start.
int runProgram(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 120000);

// The folder with the built programs and modules.
QString binaryDir();

// Sets the process's descriptor limit to the usual 1,024 where its hard limit allows more, as a desktop
// session has it: the limit then in force, or -1 when it could not be read or set.
int useUsualDescriptorLimit();

// Where the run is root (CI, a fresh machine), whom file permissions do not bind, runs the current test
// once more in a child as the unprivileged user nobody (own home and runtime folder) and answers true: the
// caller returns at once, the child's outcome being the test's. Answers false where the run is a user.
bool rerunUnprivileged();

// Runs the current test once more in a child that has a mount namespace of its own, as its superuser, and
// answers true: the caller returns at once, the child's outcome being the test's. In the child (false) the
// test may mount and unmount (a folder made read-only) without touching the machine's mounts.
bool rerunInMountNamespace();

// Two local accounts of one office, whose only group is the office's (the group of its shared folder), for
// cases where another user of the share matters. Only root runs programs as them (canRunAsOthers).
struct Account
{
    unsigned uid;
    unsigned gid;
};
inline constexpr unsigned kOfficeGroup = 64700;
inline constexpr Account kAlice {64701, kOfficeGroup}, kBob {64702, kOfficeGroup};
bool canRunAsOthers();
// The command that runs what follows it as who, under the file mask 002 the office's users have (the share's
// group may change what one of them makes): setpriv and a shell.
QStringList asAccount(const Account& who);
// Gives path (a link itself, not its target) to who.
bool giveTo(const QString& path, const Account& who);

} // namespace testsupport
