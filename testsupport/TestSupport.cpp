/*
 * Implements the tests' small helpers for temporary folders, whole-file reads and writes, running
 * programs and the descriptor limit; failures come back as false, empty data or -1, without
 * exceptions.
 */
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace testsupport {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/zuruzi-test-XXXXXX");
    // The local QTemporaryDir ends with this constructor and would take the folder along; from
    // here on the destructor below removes it.
    dir.setAutoRemove(false);
    m_path = dir.path();
}

TempDir::~TempDir()
{
    if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QString folderOfWritten(const QString& written)
{
    // For a descriptor path the link's target names the real place; its last part is dropped
    // below, so a nameless file's made-up name does not matter.
    const QString path = written.startsWith("/proc/self/fd/") ? QFileInfo(written).symLinkTarget() : written;
    return QFileInfo(path).path();
}

int runProgram(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return -1;
    p.waitForFinished(timeoutMs);
    if (out) *out = p.readAll();
    // A program ended by a signal also counts as -1.
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

QString binaryDir()
{
    return QStringLiteral(ZURUZI_BINARY_DIR "/bin");
}

int useUsualDescriptorLimit()
{
    struct rlimit rl
    { };
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
    // Only the soft limit changes: a hard limit of 4096 gives 1024, while one of 512 leaves the
    // soft limit as it was.
    if (rl.rlim_max > 1024) rl.rlim_cur = 1024;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
    return int(rl.rlim_cur);
}

} // namespace testsupport
