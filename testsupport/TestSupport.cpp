#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/zuruzi-test-XXXXXX");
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

int runProgram(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted()) return -1;
    p.waitForFinished(timeoutMs);
    if (out) *out = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

QString binaryDir()
{
    return QStringLiteral(ZURUZI_BINARY_DIR "/bin");
}

namespace {
// The environment the test program started with, before its entry or a fixture changed anything.
const QProcessEnvironment& startEnvironment()
{
    static const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env;
}
const bool g_startEnvironmentTaken = (startEnvironment(), true);
} // namespace

bool rerunUnprivileged()
{
    if (::geteuid() != 0) return false;
    constexpr uid_t kNobody = 65534;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    QProcessEnvironment env = startEnvironment();
    // Its own home and runtime folder, in the temp folder the run started with (a fixture's is root's).
    QTemporaryDir home(env.value(QStringLiteral("TMPDIR"), QStringLiteral("/tmp")) + "/zuruzi-nobody-XXXXXX");
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    const bool owned = home.isValid() && QDir().mkdir(runtime)
        && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0
        && ::chown(QFile::encodeName(runtime).constData(), kNobody, kNobody) == 0
        && ::chown(QFile::encodeName(home.path()).constData(), kNobody, kNobody) == 0;
    EXPECT_TRUE(owned) << home.path().toStdString();
    if (!owned) return true;
    for (const char* own : {"GTEST_FILTER", "GTEST_OUTPUT"}) env.remove(QString::fromLatin1(own));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString id = QString::number(kNobody);
    child.start(QStringLiteral("setpriv"),
        {"--reuid=" + id, "--regid=" + id, QStringLiteral("--clear-groups"), QStringLiteral("--"),
            QCoreApplication::applicationFilePath(), "--gtest_filter=" + name});
    // The bound is only against hanging.
    const bool ended = child.waitForFinished(30 * 60 * 1000);
    if (!ended) child.kill(), child.waitForFinished();
    const QByteArray out = child.readAll();
    // Passed, and ran: a test that skips itself there proves nothing.
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && out.contains("[       OK ] " + name.toUtf8()))
        << "as nobody:\n"
        << out.constData();
    return true;
}

} // namespace testsupport
