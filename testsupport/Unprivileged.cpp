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

// Apart from TestSupport.cpp, which benchmarks compile without GoogleTest.
namespace testsupport {

namespace {
// The environment the test program started with, before its entry or a fixture changed anything.
const QProcessEnvironment& startEnvironment()
{
    static const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env;
}
const bool g_startEnvironmentTaken = (startEnvironment(), true);

// Runs the current test once more as a child of this program under prefix (a command that runs what
// follows it), with env; its outcome is the test's.
void rerunUnder(const QStringList& prefix, QProcessEnvironment env, const QString& workDir, const char* where)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    for (const char* own : {"GTEST_FILTER", "GTEST_OUTPUT"}) env.remove(QString::fromLatin1(own));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(prefix.first(),
        prefix.mid(1) + QStringList {QCoreApplication::applicationFilePath(), "--gtest_filter=" + name});
    // The bound is only against hanging.
    const bool ended = child.waitForFinished(30 * 60 * 1000);
    if (!ended) child.kill(), child.waitForFinished();
    const QByteArray out = child.readAll();
    // Passed, and ran: a test that skips itself there proves nothing.
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && out.contains("[       OK ] " + name.toUtf8()))
        << where << ":\n"
        << out.constData();
}
} // namespace

bool rerunUnprivileged()
{
    if (::geteuid() != 0) return false;
    constexpr uid_t kNobody = 65534;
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
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString id = QString::number(kNobody);
    rerunUnder({QStringLiteral("setpriv"), "--reuid=" + id, "--regid=" + id, QStringLiteral("--clear-groups"),
                   QStringLiteral("--")},
        env, home.path(), "as nobody");
    return true;
}

bool rerunInMountNamespace()
{
    static const char* const kInside = "ZURUZI_TEST_OWN_MOUNTS";
    if (qEnvironmentVariableIsSet(kInside)) return false;
    QProcessEnvironment env = startEnvironment();
    env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
    QStringList prefix {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
        QStringLiteral("private")};
    // A user makes the namespace as its superuser; root needs no mapping.
    if (::geteuid() != 0) prefix << QStringLiteral("--map-root-user");
    prefix << QStringLiteral("--");
    rerunUnder(prefix, env, QDir::currentPath(), "in a mount namespace of its own");
    return true;
}

bool canRunAsOthers()
{
    return ::geteuid() == 0;
}

QStringList asAccount(const Account& who)
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(who.uid),
        QStringLiteral("--regid=%1").arg(who.gid), QStringLiteral("--clear-groups"), QStringLiteral("--"),
        QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("umask 002 && exec \"$0\" \"$@\"")};
}

bool giveTo(const QString& path, const Account& who)
{
    return ::lchown(QFile::encodeName(path).constData(), who.uid, who.gid) == 0;
}

} // namespace testsupport
