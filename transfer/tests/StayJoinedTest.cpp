// Two workstations join one dictation network and stay in it, with the real programs and a folder standing
// for the share: A first works alone (as the README starts it), then its user joins with the wizard (without
// the right to the machine's store); B joins fresh by the command line. Both start again as the menu and
// autostart start them, without the option, and every dictation dropped on either card reaches the shared
// inbox once, for the authors the network's user list names.
#include "ProgramFixture.h"
#include "TransferFixture.h"

#include "platform/RegistryStore.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace transferfix;

namespace {

constexpr int kStayPatienceMs = 120000;
constexpr int kStayDictations = 300;

// The login name an account joins under, as the program takes it.
QString stayLogin(uid_t uid)
{
    const struct passwd* pw = ::getpwuid(uid);
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// Hands a folder and all below it to an account.
bool stayGive(const QString& folder, uid_t uid)
{
    bool ok = ::chown(QFile::encodeName(folder).constData(), uid, uid) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, uid) == 0 && ok;
    return ok;
}

// One workstation: its own home, card, runtime folder and registries, and its user's account (as root, A's
// user is another, unprivileged one); the machine's store is in a folder nobody may write, so its user is
// no administrator.
struct StayStation
{
    QString root, home, card, userStore;
    QProcessEnvironment env;
    QStringList as; // the program that runs a program as the workstation's user, with its arguments

    StayStation(const QString& at, const QString& mountinfo, uid_t user)
        : root(at)
        , home(at + "/home")
        , card(home + "/.local/share/Vessikon/Card") // the card folder a first start names
        , userStore(at + "/registry/user.reg")
    {
        for (const QString& f : {home, at + "/run", at + "/tmp", at + "/registry", at + "/machine"}) QDir().mkpath(f);
        QFile::setPermissions(at + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (user != ::geteuid()) {
            stayGive(at, user);
            as = {"setpriv", QString("--reuid=%1").arg(user), QString("--regid=%1").arg(user), "--clear-groups"};
        }
        ::chmod(QFile::encodeName(at + "/machine").constData(), 0555);
        env = QProcessEnvironment::systemEnvironment();
        for (const char* v :
            {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(v);
        env.insert("HOME", home);
        env.insert("LANG", "en_US.UTF-8");
        env.insert("XDG_RUNTIME_DIR", at + "/run");
        env.insert("ZURUZI_REGISTRY_USER", userStore);
        env.insert("ZURUZI_REGISTRY_MACHINE", at + "/machine/registry.reg");
        env.insert("ZURUZI_MOUNTINFO", mountinfo);
        env.insert("TMPDIR", at + "/tmp");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }
    void start(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        process.setProcessEnvironment(env);
        const QStringList line = as + QStringList {testsupport::binaryDir() + "/" + program} + arguments;
        process.start(line.first(), line.mid(1));
    }
    QString settings() const { return home + "/.config/Halvorn Systems/Vessikon/Vessik.ini"; }
    // The user's "Configuration" of the transfer program.
    std::string registered() const
    {
        platform::RegistryStore store(userStore, platform::RegistryStore::Root::CurrentUser);
        const auto value = store.value("Software\\Halvorn Systems GmbH\\Vessikon\\Settings", "Configuration");
        return value ? value->toString().toStdString() : std::string();
    }
};

// The transfer program as a user starts it; ready once its icon is shown.
struct StayProgram
{
    QProcess process;
    QByteArray out, err;

    StayProgram(const StayStation& ws, const QStringList& arguments) { ws.start(process, "vessikon", arguments); }
    bool poll(int ms = 50)
    {
        process.waitForReadyRead(ms);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return out.contains("ready\n");
    }
    bool end()
    {
        if (process.state() != QProcess::NotRunning && process.processId() > 0)
            ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(kStayPatienceMs);
        err += process.readAllStandardError();
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

bool stayUntil(const std::function<bool()>& done, std::initializer_list<StayProgram*> running)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kStayPatienceMs) return false;
        for (StayProgram* p : running) p->poll(20);
    }
    return true;
}

// The wizard helper (the program's own flow) as the workstation's user: exit code and what it printed.
std::pair<int, QByteArray> stayWizard(const StayStation& ws, const QStringList& arguments)
{
    QProcess p;
    ws.start(p, "netwizard_test_helper", arguments);
    if (!p.waitForFinished(kStayPatienceMs)) return {-1, "the wizard did not end"};
    return {p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
}

std::string staySetting(const QString& file, const QString& key)
{
    return platform::IniFile(file).value("VESSIKON", key).value_or(QString()).toStdString();
}

} // namespace

using StayJoinedTest = DictationProgramFixture;

TEST_F(StayJoinedTest, AWorkstationThatRanAloneAndAFreshOneJoinAndStayInTheNetwork)
{
    // As root, A's user is another account than B's, as on two desks; each reaches the share through the
    // test's folder.
    const uid_t userA = ::geteuid() == 0 ? 65534 : ::geteuid(), userB = ::geteuid();
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // The share lets every user of the office write what another made (what a share's group and rights do):
    // the programs start with no mask.
    struct Umask
    {
        mode_t before = ::umask(0);
        ~Umask() { ::umask(before); }
    } noMask;
    const QString mountinfo = dir.file("mountinfo"); // none of the machine's mounts
    ASSERT_TRUE(testsupport::writeFile(mountinfo, "30 1 240:1 / / rw - ext4 /dev/vda1 rw\n"));
    const QString share = dir.file("share"), config = share + "/NetConfig.ini";
    QDir().mkpath(share);
    StayStation a(dir.file("a"), mountinfo, userA), b(dir.file("b"), mountinfo, userB);

    // The administrator's new network: the file named, every proposal taken; every user may write the share.
    {
        StayStation office(dir.file("office"), mountinfo, ::geteuid());
        ::chmod(QFile::encodeName(office.root + "/machine").constData(), 0755); // an administrator
        const auto [code, said] = stayWizard(office, {"network", config});
        ASSERT_EQ(code, 1) << said.constData();
    }
    ::chmod(QFile::encodeName(share).constData(), 0777);
    for (const QString& f : QDir(share).entryList(QDir::Files))
        ::chmod(QFile::encodeName(share + "/" + f).constData(), 0666);
    const QByteArray template_ = testsupport::readFile(share + "/Users.ini");
    ASSERT_TRUE(template_.contains("DESKTOP=WorkBox\r\nOUTBOX_PATH=OutBox")) << template_.constData();

    // A works alone first, as the README starts it: its card entry goes into its own inbox.
    const QString aloneInbox = a.home + "/Documents/Dictations/Inbox";
    {
        StayProgram alone(a, {});
        ASSERT_TRUE(stayUntil([&] { return alone.out.contains("ready\n"); }, {&alone})) << alone.err.constData();
        ASSERT_TRUE(alone.end()) << alone.err.constData();
        ASSERT_EQ(staySetting(a.settings(), "DEST_PATH"), aloneInbox.toStdString());
    }

    // A's user joins with the wizard: the program's row, the network's file, Finish.
    {
        const auto [code, said] = stayWizard(a, {"join", "0", "Vessikon", config});
        ASSERT_EQ(code, 1) << said.constData();
        EXPECT_TRUE(said.contains("1140=" + QFile::encodeName(config))) << said.constData();
    }
    EXPECT_EQ(a.registered(), config.toStdString());

    // B joins fresh by the command line; its wizard offers the installed program before it ever ran.
    {
        const auto [code, said] = stayWizard(b, {"list"});
        EXPECT_TRUE(said.contains("Vessikon=\n")) << said.constData();
        StayProgram fresh(b, {"-c", config});
        ASSERT_TRUE(stayUntil([&] { return fresh.out.contains("ready\n"); }, {&fresh})) << fresh.err.constData();
        ASSERT_TRUE(fresh.end()) << fresh.err.constData();
    }
    EXPECT_EQ(b.registered(), config.toStdString());

    // Dictations of each workstation's user dropped on its card while the programs are off.
    const QString authorA = stayLogin(userA), authorB = stayLogin(userB);
    ASSERT_FALSE(authorA.isEmpty() || authorB.isEmpty());
    std::map<QByteArray, std::pair<QString, QString>> expected; // audio -> author, name
    int samples = 4000;
    for (StayStation* ws : {&a, &b}) {
        const QString prefix = ws == &a ? "A_" : "B_", author = ws == &a ? authorA : authorB;
        ASSERT_TRUE(QFileInfo(ws->card + "/DSS").isDir());
        ASSERT_TRUE(writeDictations(
            ws->root + "/model.dss", ws->root + "/made", kStayDictations, samples++, [&](int) { return author; },
            [&](int, const QString& name, const QString& path) {
                expected[audioOf(path)] = {author, prefix + name};
                QFile::rename(path, ws->card + "/DSS/" + prefix + name);
            }));
        if (ws == &a && userA != userB) {
            ASSERT_TRUE(stayGive(a.card, userA));
        }
    }
    ASSERT_EQ(expected.size(), size_t(2 * kStayDictations));

    // Both start again as autostart starts them: no option. A dictation leaves its card only once its copy is
    // in place and checked: empty cards mean every one has arrived somewhere.
    StayProgram againA(a, {}), againB(b, {});
    auto delivered = [&] {
        return QDir(a.card + "/DSS").entryList({"*.dss"}, QDir::Files).isEmpty()
            && QDir(b.card + "/DSS").entryList({"*.dss"}, QDir::Files).isEmpty();
    };
    const bool done = stayUntil(delivered, {&againA, &againB});
    EXPECT_TRUE(againA.end()) << againA.err.constData();
    EXPECT_TRUE(againB.end()) << againB.err.constData();
    ASSERT_TRUE(done) << againA.err.constData() << againB.err.constData();

    // The network's users: its own and each workstation's user, added once, spelled as the network's own;
    // the same list for both.
    platform::IniFile users(share + "/Users.ini");
    const QStringList sections = users.sectionNames();
    EXPECT_EQ(sections.size(), userA == userB ? 3 : 4) << sections.join(' ').toStdString();
    std::map<QString, QString> inboxes; // author -> inbox
    for (const QString& author : {authorA, authorB}) {
        SCOPED_TRACE(author.toStdString());
        ASSERT_TRUE(sections.contains(author)) << sections.join(' ').toStdString();
        for (const char* box : {"DESKTOP", "OUTBOX_PATH"})
            EXPECT_EQ(users.value(author, box).value_or(QString()).toStdString(),
                users.value("USER", box).value_or(QString()).toStdString());
        inboxes[author] = share + "/" + users.value(author, "MAIL_PATH").value_or(QString());
    }

    // Each dictation once, unchanged, in its author's inbox on the share; nothing refused, nothing into A's
    // own inbox.
    qsizetype arrived = 0;
    for (const auto& [author, inbox] : inboxes) arrived += QDir(inbox).entryList({"*.dss"}, QDir::Files).size();
    EXPECT_EQ(arrived, qsizetype(expected.size()));
    for (const auto& [audio, where] : expected) {
        const QString path = inboxes[where.first] + "/" + where.second;
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(audioOf(path), audio);
    }
    EXPECT_TRUE(QDir(aloneInbox).entryList({"*.dss"}, QDir::Files).isEmpty());
    for (StayProgram* p : {&againA, &againB}) EXPECT_FALSE(p->err.contains("(R-")) << p->err.constData();
    // Still the network's after the start without the option, on both.
    EXPECT_EQ(a.registered(), config.toStdString());
    EXPECT_EQ(b.registered(), config.toStdString());
    EXPECT_EQ(staySetting(a.settings(), "DEST_PATH"), "");
}
