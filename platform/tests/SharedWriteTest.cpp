// Real processes writing one settings file at the same time.
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include "testsupport/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

using platform::IniFile;
using platform::RegistryStore;
using testsupport::TempDir;

namespace {

QString writerProgram()
{
    return testsupport::binaryDir() + QStringLiteral("/settings_writer");
}

void runTwoWriters(const QString& mode, const QString& file)
{
    QProcess a, b;
    a.start(writerProgram(), {mode, file, "a", "500"});
    b.start(writerProgram(), {mode, file, "b", "500"});
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
}

} // namespace

TEST(SharedWrite, TwoProcessesLoseNoIniKey)
{
    TempDir dir;
    const QString file = dir.file("Users.ini");
    runTwoWriters("ini", file);
    IniFile ini(file);
    const QStringList keys = ini.keys("Shared");
    EXPECT_EQ(keys.size(), 1000);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(ini.value("Shared", QStringLiteral("a%1").arg(i)), QString::number(i));
        EXPECT_EQ(ini.value("Shared", QStringLiteral("b%1").arg(i)), QString::number(i));
    }
}

TEST(SharedWrite, TwoProcessesLoseNoRegistryValue)
{
    TempDir dir;
    const QString file = dir.file("registry.reg");
    runTwoWriters("reg", file);
    RegistryStore reg(file, RegistryStore::Root::CurrentUser);
    EXPECT_EQ(reg.valueNames("software\\TEST").size(), 1000);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(reg.value("Software\\Test", QStringLiteral("A%1").arg(i)).value_or(platform::RegistryValue()),
            platform::RegistryValue::fromDword(quint32(i)));
        ASSERT_EQ(reg.value("Software\\Test", QStringLiteral("b%1").arg(i)).value_or(platform::RegistryValue()),
            platform::RegistryValue::fromDword(quint32(i)));
    }
}

TEST(SharedWrite, KilledWriterLeavesOldOrNewFile)
{
    TempDir dir;
    const QString file = dir.file("big.ini");
    const int lines = 20000;
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        QProcess p;
        p.start(writerProgram(), {"churn", file, QString::number(lines)});
        ASSERT_TRUE(p.waitForStarted());
        // Let it finish one write first, then kill it somewhere in a later one.
        for (int wait = 0; wait < 2000 && !QFile::exists(file); ++wait) QThread::msleep(5);
        QThread::msleep(20 + rng() % 200);
        p.kill(); // SIGKILL, wherever it is
        p.waitForFinished();

        // Every line of the file belongs to one generation and none is missing.
        IniFile ini(file);
        const QStringList body = ini.sectionLines("Data");
        ASSERT_EQ(body.size(), lines) << "round " << round;
        const QString generation = body.first().section(u'=', 1);
        for (int i = 0; i < lines; ++i) ASSERT_EQ(body.at(i), QStringLiteral("k%1=%2").arg(i).arg(generation));
        EXPECT_GT(generation.toInt(), 0);
    }
}
