// The user definition file of a large network: reading 2,000 users against the INI engine's parse of
// the same file, and one user's section write against a plain copy of the file.
#include "platform/IniFile.h"
#include "users/CGUser.h"
#include "users/MachineDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A round number of sections, and the loop in Fixture numbers them from user0 to user1999.
constexpr int kUsers = 2000;

// Writes the user file once into a temporary folder, which is removed with the fixture when the
// process ends.
struct Fixture
{
    QTemporaryDir dir;
    QString path;
    Fixture()
    {
        // Set before the machine defaults are loaded, so that the registry path already points
        // into the temporary folder.
        qputenv("ZURUZI_REGISTRY_MACHINE", (dir.path() + "/machine.reg").toLocal8Bit());
        users::LoadMachineDefaults(users::DefaultMachineSettingsFile());
        path = dir.path() + "/Users.ini";
        QByteArray text;
        for (int i = 0; i < kUsers; ++i) {
            const QString name = QStringLiteral("user%1").arg(i);
            CGUserData u(&name);
            u.m_Desktop = QStringLiteral("Work\\") + name;
            u.m_MailPath = QStringLiteral("Inbox") + name;
            u.m_PwdDefault = QStringLiteral("pw%1").arg(i);
            // Seven author names are spread over all the users: user0, user7 and user14 share
            // Author0.
            u.SetAuthorPassword(QStringLiteral("Author%1").arg(i % 7), QStringLiteral("apw"));
            u.AppendSection(text);
        }
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
};

// Built on the first call and shared by the benchmarks, which fetch the path before their timed
// loops so that the setup is not measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

class Users : public CGUser
{
public:
    using CGUser::CommitLoggedIn;
    using CGUser::Login;
};

void BM_ReadAllUsers(benchmark::State& state)
{
    const QString path = fixture().path;
    for (auto _ : state) {
        // A new object each round keeps an earlier read from helping; its construction and
        // destruction are timed too.
        CGUser users;
        benchmark::DoNotOptimize(users.ReadAllUsers(path));
    }
}
BENCHMARK(BM_ReadAllUsers)->Unit(benchmark::kMillisecond);

void BM_IniFileParse(benchmark::State& state)
{
    const QString path = fixture().path;
    for (auto _ : state) {
        platform::IniFile ini(path);
        benchmark::DoNotOptimize(ini.sectionNames().size());
    }
}
BENCHMARK(BM_IniFileParse)->Unit(benchmark::kMillisecond);

void BM_SectionWrite(benchmark::State& state)
{
    const QString path = fixture().path;
    Users users;
    users.Init(path, false, QString(), false);
    // Section 1000 of 2000, so the section to be replaced lies in the middle of the file.
    users.Login(QStringLiteral("user1000"), false);
    CGUserData* me = users.GetLoggedInUserData();
    int i = 0;
    for (auto _ : state) {
        // Runs 1, 2 ... 99, 0, 1, so two commits in a row never carry the same volume.
        me->m_Volume = ++i % 100;
        benchmark::DoNotOptimize(users.CommitLoggedIn());
    }
}
BENCHMARK(BM_SectionWrite)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state)
{
    const QString path = fixture().path;
    const QString copy = path + ".copy";
    for (auto _ : state) {
        // QFile::copy does not overwrite an existing file, so the old copy must go first; the
        // removal is part of the measured time.
        QFile::remove(copy);
        benchmark::DoNotOptimize(QFile::copy(path, copy));
    }
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

} // namespace
