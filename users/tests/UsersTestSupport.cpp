/*
 * Gives the user tests their common ground: machine defaults loaded once before the first test, a
 * switch that hides the machine keys, login dialogs with prepared answers and a builder for
 * section text. The helper objects change state of the whole process and undo it in their
 * destructors, so they belong in a local scope.
 */
#include "UsersTestSupport.h"

#include "users/MachineDefaults.h"

#include <gtest/gtest.h>

namespace userstest {

void ensureMachineDefaults()
{
    QString error;
    ASSERT_TRUE(users::LoadMachineDefaults(users::DefaultMachineSettingsFile(), &error)) << qPrintable(error);
}

namespace {
class MachineDefaultsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ensureMachineDefaults(); }
};
// Registered before main() runs; googletest owns the object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MachineDefaultsEnvironment);
} // namespace

NoMachineKeys::NoMachineKeys()
    : m_old(qgetenv("ZURUZI_REGISTRY_MACHINE"))
{
    qputenv("ZURUZI_REGISTRY_MACHINE", m_dir.file(QStringLiteral("empty.reg")).toLocal8Bit());
}

NoMachineKeys::~NoMachineKeys()
{
    qputenv("ZURUZI_REGISTRY_MACHINE", m_old);
}

void Users::MakeInbox(CGUserData* u)
{
    MakeInboxDirForUser(u);
}

ScriptedDialogs::ScriptedDialogs()
{
    users::SetLoginDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Unregisters the object, so no later login calls a destroyed one.
    users::SetLoginDialogs(nullptr);
}

ILoginDialogs::Result ScriptedDialogs::RunPassword(CGUser&, const QString&)
{
    ++calls;
    return next;
}

ILoginDialogs::Result ScriptedDialogs::RunLoginCompact(CGUser&, const QString&, bool)
{
    ++calls;
    return next;
}

QByteArray userSection(const QString& name, const QByteArray& extra)
{
    return "[" + name.toUtf8() + "]\r\nNAME=" + name.toUtf8() + "\r\nIDENT=" + name.toUtf8() + "\r\nDESKTOP=C:\\Work\\"
        + name.toUtf8() + "\r\n" + extra;
}

} // namespace userstest
