/*
 * Prepares and clears the process-wide state the transfer tests run on: machine defaults,
 * environment, language module, prompt sink, card path and user container. SetUp points them at
 * the fixture's own members and temporary folder, and TearDown withdraws them.
 */
#include "VessikonTestSupport.h"

#include "cards/CMMCContainer.h"
#include "users/MachineDefaults.h"

#include <QDir>
#include <QFileInfo>

void VessikonTest::SetUp()
{
    QString error;
    ASSERT_TRUE(users::LoadMachineDefaults(users::DefaultMachineSettingsFile(), &error)) << qPrintable(error);
    env.set("XDG_CONFIG_HOME", dir.file(QStringLiteral("config")).toLocal8Bit());
    env.set("XDG_DATA_HOME", dir.file(QStringLiteral("data")).toLocal8Bit());
    module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    platform::GuiBridge::setSink(&sink);
    ASSERT_TRUE(QDir().mkpath(card + "/DSS"));
    CMMCContainer::SetPathMMC(card);
    users.setSelectPath(selectIni);
    users::RegisterUserContainer(&users);
}

// The module, sink and user container are registered by plain pointer to members, so they must be
// withdrawn here, before the fixture is destroyed.
void VessikonTest::TearDown()
{
    users::RegisterUserContainer(nullptr);
    CMMCContainer::SetPathMMC(QString());
    platform::GuiBridge::setSink(nullptr);
    platform::ResourceModule::setCurrent(nullptr);
    env.restore();
}

QString VessikonTest::copyPathsFile() const
{
    return dir.file(QStringLiteral("config/Halvorn Systems/Vessikon/DssCopyPaths.ini"));
}

QString VessikonTest::text(const QString& path)
{
    return QString::fromUtf8(testsupport::readFile(path));
}

void VessikonTest::touch(const QString& path)
{
    // Callers may name folders that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    testsupport::writeFile(path, "dss");
}
