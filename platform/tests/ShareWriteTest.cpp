// Two workstations writing one settings file on a shared folder (sshfs on loopback, mounted twice).
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include "testsupport/SshfsShare.h"
#include "testsupport/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testsupport::SshfsShare;

namespace {

class ShareWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString why = SshfsShare::unavailableReason();
        if (!why.isEmpty()) GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(share.start()) << qPrintable(share.error());
    }

    // 4 writers per workstation, each writing its own keys through its own mount.
    void runWriters(const QString& mode, const QString& name, int perWriter)
    {
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < 8; ++w) {
            const int ws = w % 2;
            const QStringList cmd = share.command(ws, testsupport::binaryDir() + "/settings_writer",
                {mode, share.on(ws, name), QStringLiteral("w%1k").arg(w), QString::number(perWriter)});
            auto p = std::make_unique<QProcess>();
            p->start(cmd.first(), cmd.mid(1));
            writers.push_back(std::move(p));
        }
        for (auto& p : writers) {
            ASSERT_TRUE(p->waitForFinished(600000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        }
    }

    SshfsShare share;
};

} // namespace

TEST_F(ShareWrite, EightWritersOnTwoWorkstationsLoseNoIniKey)
{
    runWriters("ini", "Shared.ini", 200);
    platform::IniFile ini(share.serverFolder() + "/Shared.ini");
    EXPECT_EQ(ini.keys("Shared").size(), 1600);
    for (int w = 0; w < 8; ++w)
        for (int i = 0; i < 200; i += 37)
            EXPECT_EQ(ini.value("Shared", QStringLiteral("w%1k%2").arg(w).arg(i)), QString::number(i));
}

TEST_F(ShareWrite, EightWritersOnTwoWorkstationsLoseNoRegistryValue)
{
    runWriters("reg", "registry.reg", 200);
    platform::RegistryStore reg(share.serverFolder() + "/registry.reg", platform::RegistryStore::Root::CurrentUser);
    EXPECT_EQ(reg.valueNames("Software\\Test").size(), 1600);
}
