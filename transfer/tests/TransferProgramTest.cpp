// The transfer as a user meets it: the real program, offscreen, moving the dictations of a card folder
// into the users' inboxes at its start, with private configuration, data and temporary folders.
#include "ProgramFixture.h"
#include "TransferFixture.h"

#include "dictfile/container/DssHeaderFile.h"
#include "testsupport/XvfbServer.h"
#include "transfer/CVessikonApp.h"
#include "transfer/CVessikonData.h"
#include "transfer/job/CTransferScanner.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace transferfix;

namespace {

// A disk of the test's own: a file system image on a loop device whose journal is committed only when a
// program flushes it, so that cutting its power (a shutdown that writes nothing more) leaves on it what
// was flushed and nothing else; or, mounted "sync", one that writes each change at once.
struct Disk
{
    QString image, at;
    QString options = "commit=3600";

    bool make() const
    {
        return QFile(image).open(QIODevice::WriteOnly) && QFile::resize(image, qint64(64) << 20)
            && testsupport::runProgram("mkfs.ext4", {"-q", "-F", image}) == 0 && mount();
    }
    bool mount() const { return testsupport::runProgram("mount", {"-o", "loop," + options, image, at}) == 0; }
    // The disk writes nothing more: neither its journal nor data still in memory.
    bool shutDown() const
    {
        constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t); // EXT4_IOC_SHUTDOWN
        std::uint32_t nothingMore = 2;
        const int fd = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool down = fd >= 0 && ::ioctl(fd, kShutdown, &nothingMore) == 0;
        if (fd >= 0) ::close(fd);
        return down;
    }
    bool unmount() const { return ::umount2(QFile::encodeName(at).constData(), 0) == 0; }
    bool cutPower() const { return shutDown() && unmount(); }
};

class TransferProgramTest : public DictationProgramFixture
{
protected:
    QString card = data + "/Vessikon/Card";
    QString folder = config + "/Halvorn Systems/Vessikon";
    QString defaultInbox = home + "/Documents/Dictations/Inbox";
    QByteArray errors; // what the program said on stderr (prompts are answered there, headless)
    QByteArray maps; // what the program had mapped when it was done, before it was ended

    void SetUp() override
    {
        DictationProgramFixture::SetUp();
        QDir().mkpath(dir.file("tmp"));
        // The card: a volume of its own in the mount table, with the recorder's configuration.
        makeCardFolders();
        testsupport::writeFile(dir.file("mountinfo"),
            "22 1 0:21 / /proc rw - proc proc rw\n30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / "
                + QFile::encodeName(card) + " rw,nosuid - vfat /dev/sdx7 rw\n");
    }

    void makeCardFolders()
    {
        QDir().mkpath(card + "/DSS");
        QDir().mkpath(card + "/SYSTEM");
        testsupport::writeFile(card + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n");
    }
    // The home folder, with the configuration and the protocol, on one disk of its own and the card on
    // another: the disks whose power a test cuts.
    bool onDisks(const Disk& disk, const Disk& cardDisk)
    {
        config = home + "/.config";
        folder = config + "/Halvorn Systems/Vessikon";
        if (!disk.make() || !cardDisk.make()) return false;
        makeCardFolders();
        return true;
    }

    // Starts the program, which runs the job once at its start, waits until done() holds (or five minutes
    // passed), then ends it as the tray's exit does; the job it runs is waited for.
    bool runProgram(const std::function<bool()>& done)
    {
        QProcess p;
        if (!startProgram(p)) return false;
        QElapsedTimer t;
        t.start();
        // Ended only once it is up ("ready") and done, as a user would.
        QByteArray out;
        while ((!out.contains("ready\n") || !done()) && t.elapsed() < 300000) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        // A program that ended has no id: kill(0) would hit this whole process group.
        if (p.state() != QProcess::NotRunning && p.processId() > 0) {
            maps = testsupport::readFile(QStringLiteral("/proc/%1/maps").arg(p.processId()));
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        const bool ended = p.waitForFinished(300000);
        errors = p.readAllStandardError();
        return ended && p.exitCode() == 0;
    }
    QString protocolFile() const { return folder + "/Protocol.txt"; }
    // The operations of each history by the name its dictation arrived under in the default inbox; twice:
    // the names more than one history claims.
    std::map<QString, QStringList> historiesByArrival(QStringList* twice = nullptr) const
    {
        std::map<QString, QStringList> histories;
        for (const auto& [uuid, log] : historiesBelow(home)) {
            platform::IniFile ini(log);
            QStringList ops;
            QString arrived;
            for (int i = 0, n = ini.integer("INFO", "NUM_RECORDS", 0); i < n; ++i) {
                const QString s = QString::asprintf("RECORD%08d", i);
                ops << ini.value(s, "OPERATION").value_or(QString());
                const QString post = ini.value(s, "POST_PATH").value_or(QString());
                if (post.startsWith(defaultInbox + '/')) arrived = QFileInfo(post).fileName();
            }
            if (twice && histories.count(arrived)) *twice << arrived;
            histories[arrived] = ops;
        }
        return histories;
    }
    // Whether any history of the program records the operation with that ident on that file.
    bool historyHas(const QString& target, int op, const QString& ident) const
    {
        QDirIterator it(home, {"SysLog.ini"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            platform::IniFile ini(it.next());
            const int n = ini.integer("INFO", "NUM_RECORDS", 0);
            for (int i = 0; i < n; ++i) {
                const QString s = QString::asprintf("RECORD%08d", i);
                if (ini.value(s, "POST_PATH").value_or(QString()) == target
                    && ini.value(s, "OPERATION").value_or(QString()) == QString::number(op)
                    && ini.value(s, "IDENT").value_or(QString()) == ident)
                    return true;
            }
        }
        return false;
    }
    QStringList tempLeft() const { return transferfix::tempLeft(dir.file("tmp")); }
};

TEST_F(TransferProgramTest, WithTheDefaultsADictationInTheCardFolderReachesTheDefaultInbox)
{
    ASSERT_TRUE(writeDictation(card + "/DSS/first.dss", "someone", {}, 100, 5));
    const QByteArray audio = audioOf(card + "/DSS/first.dss");
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(defaultInbox + "/first.dss"); })) << errors.constData();
    ASSERT_TRUE(QFileInfo::exists(defaultInbox + "/first.dss")) << errors.constData();
    EXPECT_EQ(audioOf(defaultInbox + "/first.dss"), audio);
    EXPECT_EQ(DssHeader::GetStatusOfFile(defaultInbox + "/first.dss"), 200);
    EXPECT_TRUE(tempLeft().isEmpty());
}

// The power fails just after a run: the disks keep only what the program flushed. Each dictation that left
// the card is in the inbox, whole, with its history, and the protocol says that it was copied and deleted.
TEST_F(TransferProgramTest, APowerCutAfterARunKeepsEachDictationThatLeftTheCardInTheInboxHistoryAndProtocol)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root mounts the disks whose power is cut";
    if (!QFileInfo::exists("/dev/loop-control")) GTEST_SKIP() << "the machine has no loop devices for the disks";
    if (testsupport::rerunInMountNamespace()) return; // the disks are the test's own
    const Disk disk {dir.file("home.img"), home}, cardDisk {dir.file("card.img"), card};
    ASSERT_TRUE(onDisks(disk, cardDisk));
    std::map<QString, QByteArray> audio;
    for (int i = 0; i < 40; ++i) {
        const QString name = QString("cut%1.dss").arg(i);
        ASSERT_TRUE(writeDictation(card + "/DSS/" + name, "someone", {}, 100, i));
        audio[name] = audioOf(card + "/DSS/" + name);
    }
    ::sync(); // the card holds them before the run
    ASSERT_TRUE(runProgram([&] { return filesBelow(card + "/DSS").isEmpty(); })) << errors.constData();
    ASSERT_TRUE(cardDisk.cutPower());
    ASSERT_TRUE(disk.cutPower());
    ASSERT_TRUE(disk.mount());
    ASSERT_TRUE(cardDisk.mount());

    // The operations of the history that names each arrived dictation.
    std::map<QString, QStringList> histories = historiesByArrival();
    const auto protocol = CGObjList::ReadEntries(protocolFile());
    int left = 0;
    for (const auto& [name, sound] : audio) {
        SCOPED_TRACE(name.toStdString());
        const QString source = card + "/DSS/" + name;
        if (QFileInfo::exists(source)) continue; // its delete did not reach the card: the next run finishes it
        ++left;
        EXPECT_EQ(audioOf(defaultInbox + '/' + name), sound);
        EXPECT_EQ(histories[name], (QStringList {"5", "5", "8"}));
        QStringList lines;
        for (const auto& e : protocol)
            if (e.m_strSource == source) lines << e.m_strAction + '/' + e.m_strResult;
        EXPECT_EQ(lines, (QStringList {"COPY/ok", "DELETE/ok"}));
    }
    // The run flushed the card as it ended.
    EXPECT_EQ(left, 40);
}

// The power fails in the middle of a move: the program stops where it is, and the card and the home disk
// keep only what was flushed (a card that writes each change at once, too); or the program alone is killed. Each dictation is on its card
// or whole in the inbox; after the next run it is in the inbox once, whole, with one history of its whole
// road, and the card is empty.
struct CutMoment
{
    const char* name;
    bool inInbox; // else on the card
    uint32_t mask;
    int nth; // at the nth such name
    const char* cardOptions;
    bool powerCut = true; // else only the program is killed
    bool deleteLines = false; // at the first protocol line after the deletions, once it is on the disk
};

void PrintTo(const CutMoment& moment, std::ostream* out)
{
    *out << moment.name;
}

class CutInTheMiddle : public TransferProgramTest, public ::testing::WithParamInterface<CutMoment>
{ };

INSTANTIATE_TEST_SUITE_P(Moments, CutInTheMiddle,
    ::testing::Values(CutMoment {"firstCopyNamed", true, IN_MOVED_TO | IN_CREATE, 1, "commit=3600"},
        CutMoment {"amidTheNames", true, IN_MOVED_TO | IN_CREATE, 150, "commit=3600"},
        CutMoment {"amidTheDeletions", false, IN_DELETE, 150, "commit=3600"},
        CutMoment {"amidTheDeletionsOfACardThatWritesAtOnce", false, IN_DELETE, 150, "sync"},
        CutMoment {"killedAmidTheDeletions", false, IN_DELETE, 150, "commit=3600", false},
        CutMoment {"atTheDeleteLines", false, IN_DELETE | IN_MODIFY, 1, "commit=3600", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CutInTheMiddle, LosesAndDoublesNoDictation)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root mounts the disks whose power is cut";
    if (!QFileInfo::exists("/dev/loop-control")) GTEST_SKIP() << "the machine has no loop devices for the disks";
    if (testsupport::rerunInMountNamespace()) return; // the disks are the test's own
    const CutMoment moment = GetParam();
    const Disk disk {dir.file("home.img"), home}, cardDisk {dir.file("card.img"), card, moment.cardOptions};
    ASSERT_TRUE(onDisks(disk, cardDisk));
    // A first start makes the configuration and the inbox.
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(defaultInbox); })) << errors.constData();
    std::map<QByteArray, QString> audio;
    ASSERT_TRUE(writeDictations(
        dir.file("model.dss"), card + "/DSS", 300, 4000, [](int) { return QStringLiteral("someone"); },
        [&](int, const QString& name, const QString& path) { audio[audioOf(path)] = name; }));
    ASSERT_EQ(audio.size(), size_t(300));
    ::sync(); // the card holds them before the run

    QProcess p;
    ASSERT_TRUE(startProgram(p));
    int seen = 0, deleted = 0;
    QStringList watched {moment.inInbox ? defaultInbox : card + "/DSS"};
    if (moment.deleteLines) watched << QFileInfo(protocolFile()).absolutePath();
    ASSERT_TRUE(signalAt(
        p, watched, moment.mask,
        [&](const char* n) {
            if (moment.deleteLines) {
                if (QByteArray(n).endsWith(".dss")) ++deleted;
                return deleted > 0 && QByteArray(n) == "Protocol.txt" && ++seen == moment.nth;
            }
            return n[0] != '.' && QByteArray(n).endsWith(".dss") && ++seen == moment.nth;
        },
        [] { return false; }, SIGSTOP))
        << p.readAllStandardError().constData();
    if (moment.deleteLines) {
        // The lines on the disk, as the program's own flush of its protocol would leave them.
        const int home = ::open(QFile::encodeName(protocolFile()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(home, 0);
        EXPECT_EQ(::syncfs(home), 0);
        ::close(home);
    }
    if (moment.powerCut) {
        ASSERT_TRUE(disk.shutDown());
        ASSERT_TRUE(cardDisk.shutDown());
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    ASSERT_TRUE(disk.unmount());
    ASSERT_TRUE(cardDisk.unmount());
    ASSERT_TRUE(disk.mount());
    ASSERT_TRUE(cardDisk.mount());

    for (const auto& [sound, name] : audio) {
        SCOPED_TRACE(name.toStdString());
        const QString source = card + "/DSS/" + name, copy = defaultInbox + '/' + name;
        if (QFileInfo::exists(source)) {
            EXPECT_EQ(audioOf(source), sound);
        } else {
            EXPECT_EQ(audioOf(copy), sound) << "gone from the card, not whole in the inbox";
        }
        if (QFileInfo::exists(copy)) {
            EXPECT_EQ(audioOf(copy), sound);
        }
    }
    // The next run: done once the card is empty and what the cut run announced is settled.
    const QString announced = protocolFile() + ".VESSIK.ahead";
    ASSERT_TRUE(runProgram([&] {
        return QDir(card + "/DSS").entryList(QDir::Files).isEmpty() && !QFileInfo::exists(announced);
    })) << errors.constData();
    EXPECT_EQ(QDir(card + "/DSS").entryList(QDir::Files | QDir::Hidden), QStringList()) << errors.constData();
    EXPECT_FALSE(QFileInfo::exists(announced));
    std::map<QString, int> times;
    for (const QString& name : QDir(defaultInbox).entryList(QDir::Files | QDir::Hidden)) {
        const auto it = audio.find(audioOf(defaultInbox + '/' + name));
        ASSERT_NE(it, audio.end()) << "not a whole dictation: " << qPrintable(name);
        EXPECT_EQ(it->second, name);
        ++times[it->second];
    }
    EXPECT_EQ(times.size(), audio.size());
    for (const auto& [name, n] : times) EXPECT_EQ(n, 1) << qPrintable(name);
    // One history for each, which tells its whole road once.
    QStringList twice;
    const std::map<QString, QStringList> histories = historiesByArrival(&twice);
    EXPECT_EQ(twice, QStringList()) << "dictations with two histories";
    EXPECT_EQ(histories.size(), audio.size());
    for (const auto& [name, ops] : histories) EXPECT_EQ(ops, (QStringList {"5", "5", "8"})) << qPrintable(name);
    // The protocol names each one's copy and delete once: a delete the cut run made before it could write
    // its line too, and a copy the cut run told that the next run found in place.
    std::map<QString, QStringList> lines;
    for (const auto& e : CGObjList::ReadEntries(protocolFile()))
        if (!e.m_strResult.isEmpty()) lines[e.m_strSource] << e.m_strAction + '/' + e.m_strResult; // else cut short
    for (const auto& [sound, name] : audio)
        EXPECT_EQ(lines[card + "/DSS/" + name], (QStringList {"COPY/ok", "DELETE/ok"})) << qPrintable(name);
}

// The same for an entry that copies: a source it marked is not looked at again, so the protocol names its
// copy, whatever of the run the power cut took. The card writes each change at once, its marks too.
TEST_F(TransferProgramTest, APowerCutAfterACopyingRunLeavesNoMarkedDictationOutOfTheProtocol)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root mounts the disks whose power is cut";
    if (!QFileInfo::exists("/dev/loop-control")) GTEST_SKIP() << "the machine has no loop devices for the disks";
    if (testsupport::rerunInMountNamespace()) return; // the disks are the test's own
    const Disk disk {dir.file("home.img"), home}, cardDisk {dir.file("card.img"), card, "sync"};
    ASSERT_TRUE(onDisks(disk, cardDisk));
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(folder + "/Vessik.ini"); })) << errors.constData();
    // An engine of its own, which keeps nothing open on the disk once it is gone.
    ASSERT_TRUE(platform::IniFile(folder + "/Vessik.ini").setValue("VESSIKON", "COPYMODE", "0"));
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(writeDictation(card + QString("/DSS/kept%1.dss").arg(i), "x", {}, 100, i));
    ::sync(); // the card holds them before the run
    ASSERT_TRUE(runProgram([&] { return QDir(defaultInbox).entryList(QDir::Files).size() >= 40; }))
        << errors.constData();
    ASSERT_TRUE(cardDisk.cutPower());
    ASSERT_TRUE(disk.cutPower());
    ASSERT_TRUE(disk.mount());
    ASSERT_TRUE(cardDisk.mount());

    const auto protocol = CGObjList::ReadEntries(protocolFile());
    int marked = 0;
    for (int i = 0; i < 40; ++i) {
        const QString source = card + QString("/DSS/kept%1.dss").arg(i);
        SCOPED_TRACE(source.toStdString());
        ASSERT_TRUE(QFileInfo::exists(source));
        if (!hasArchiveMark(source)) continue; // the next run copies it
        ++marked;
        QStringList lines;
        for (const auto& e : protocol)
            if (e.m_strSource == source) lines << e.m_strAction + '/' + e.m_strResult;
        EXPECT_EQ(lines, QStringList {"COPY/ok"});
    }
    EXPECT_EQ(marked, 40);
}

// The configuration a first start writes is on the disk whole, whatever the program flushes after it: a
// power cut leaves no empty file under its names, which the next start would take for a broken
// configuration and an office without users.
TEST_F(TransferProgramTest, APowerCutAfterTheFirstStartLeavesItsConfigurationWhole)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root mounts the disks whose power is cut";
    if (!QFileInfo::exists("/dev/loop-control")) GTEST_SKIP() << "the machine has no loop devices for the disks";
    if (testsupport::rerunInMountNamespace()) return; // the disks are the test's own
    const Disk disk {dir.file("home.img"), home};
    ASSERT_TRUE(disk.make());
    testsupport::EnvGuard env;
    env.set("HOME", home.toUtf8());
    env.set("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    env.set("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    const QString at = home + "/.config/Halvorn Systems/Vessikon";
    ASSERT_EQ(CVessikonApp::WriteDefaultConfiguration(at, "anna"), at + "/Config.ini");
    // The program goes on, and what it flushes next (its settings) takes the file system's journal along.
    const QByteArray next = QFile::encodeName(home + "/.config/next.ini");
    const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "[x]\r\n", 5), 5);
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    ASSERT_TRUE(disk.cutPower());
    ASSERT_TRUE(disk.mount());
    for (const QString& file : {at + "/Config.ini", at + "/Users.ini", at + "/Select.ini",
             home + "/.local/share/Vessikon/Card/SYSTEM/HVConf.ini"}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_GT(QFileInfo(file).size(), 0);
    }
    EXPECT_EQ(CVessikonApp::ConfigurationProblem(at + "/Config.ini"), QString());
    EXPECT_TRUE(testsupport::readFile(at + "/Users.ini").contains("[anna]"));
}

// Mail, the directory, the web, XML, audio formats and ciphers are opened when first used: a run that only
// moves plain dictations never loads them (MailProgramTest mails through the same program), nor the network
// library, nor the SVG renderer for a tray icon that no desktop asked to see.
TEST_F(TransferProgramTest, ARunThatMailsNothingOpensNoMailDirectoryOrAudioLibrary)
{
#ifndef ZURUZI_LAZY_LIBRARIES
    GTEST_SKIP() << "the libraries are linked as usual in this build";
#endif
    ASSERT_TRUE(writeDictation(card + "/DSS/first.dss", "someone", {}, 100, 5));
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(defaultInbox + "/first.dss"); })) << errors.constData();
    ASSERT_TRUE(QFileInfo::exists(defaultInbox + "/first.dss")) << errors.constData();
    ASSERT_TRUE(maps.contains("libQt6Core")) << maps.constData();
    for (const char* library : {"libgmime", "libldap", "libcurl", "libxslt", "libxml2", "libsndfile",
             "libopencore-amrnb", "libQt6Network", "libcrypto", "libQt6Svg"})
        EXPECT_FALSE(maps.contains(library)) << library;
}

// Cards put in together, in the user's media folder: each is taken up in turn and gets a run of its own,
// so that none keeps its dictations until it is put in again.
TEST_F(TransferProgramTest, CardsPutInTogetherAreEachCarriedWithoutAFurtherTrigger)
{
    if (testsupport::rerunInMountNamespace()) return; // the media folder is the test's own
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    const QString media = "/media/" + QString::fromLocal8Bit(pw->pw_name);
    QByteArray arrived = testsupport::readFile(dir.file("mountinfo"));
    QStringList cards, names;
    for (int i = 0; i < 3; ++i) {
        const QString root = media + QString("/CARD%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(root + "/DSS") && QDir().mkpath(root + "/SYSTEM"));
        ASSERT_TRUE(testsupport::writeFile(root + "/SYSTEM/HVConf.ini", "[DEVICE]\r\nVERSION=0611;12;1.5;1.2\r\n"));
        for (int k = 0; k < 2; ++k) {
            names << QString("c%1d%2.dss").arg(i).arg(k);
            ASSERT_TRUE(writeDictation(root + "/DSS/" + names.back(), "someone", {}, 100, i * 2 + k));
        }
        cards << root;
        arrived += QString("%1 30 8:%2 / %3 rw,nosuid - vfat /dev/sd%4 rw\n")
                       .arg(60 + i)
                       .arg(16 * i + 1)
                       .arg(root)
                       .arg(QChar('a' + i))
                       .toUtf8();
    }
    bool inserted = false;
    const auto carried = [&] {
        if (!inserted) {
            // All three at once, as one change of the table.
            inserted = testsupport::writeFile(dir.file("mountinfo.new"), arrived)
                && ::rename(QFile::encodeName(dir.file("mountinfo.new")).constData(),
                       QFile::encodeName(dir.file("mountinfo")).constData())
                    == 0;
            return false;
        }
        for (const QString& root : cards)
            if (!filesBelow(root + "/DSS").isEmpty()) return false;
        return QDir(defaultInbox).entryList(QDir::Files).size() == names.size();
    };
    ASSERT_TRUE(runProgram(carried)) << errors.constData();
    ASSERT_TRUE(inserted);
    for (const QString& root : cards) EXPECT_EQ(filesBelow(root + "/DSS"), QStringList()) << root.toStdString();
    QStringList inbox = QDir(defaultInbox).entryList(QDir::Files);
    inbox.sort();
    names.sort();
    EXPECT_EQ(inbox, names);
}

TEST_F(TransferProgramTest, ACardOfSeveralAuthorsIsCarriedFileByFile)
{
    // A first start writes the program's configuration; the office then adds its users and sources.
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(folder + "/Vessik.ini"); })) << errors.constData();
    QByteArray users = testsupport::readFile(folder + "/Users.ini");
    for (const QString id : {"anna", "bert", "carl", "tina"}) {
        QDir().mkpath(dir.file("boxes/" + id));
        users += "[" + id.toUtf8() + "]\r\nNAME=" + id.toUtf8() + "\r\nIDENT=" + id.toUtf8() + "\r\nAUTHOR="
            + (id == u"tina" ? "0" : "1") + "\r\nMAIL_PATH=" + dir.file("boxes/" + id).toUtf8() + "\r\n";
    }
    ASSERT_TRUE(testsupport::writeFile(folder + "/Users.ini", users));
    QDir().mkpath(dir.file("wavs"));
    QDir().mkpath(dir.file("subA"));
    {
        CVessikonData d;
        const QString ini = folder + "/Vessik.ini";
        d.Load(&ini);
        d.SetTimedRun(0);
        d.SetShowProgress(0);
        d.SetDirCount(3);
        d.SetDefaultDest(0, 0); // each author's inbox
        d.SetCopyMode(0, 1);
        d.SetOtherFilesWav(0, 1);
        d.SetOtherFilesDestPath(0, dir.file("wavs"));
        d.SetSrcActive(1, 1); // subfolder A: a folder of its own
        d.SetCopyMode(1, 1);
        d.SetDestPath(1, dir.file("subA"));
        d.SetSrcActive(2, 1); // subfolder B: to the typist
        d.SetCopyMode(2, 1);
        d.SetDefaultDest(2, 1);
        ASSERT_TRUE(d.Save(&ini));
    }

    struct Dictation
    {
        QString path, author, typist;
        int status;
        QString target; // empty: stays on the card, marked
    };
    const std::vector<Dictation> dictations = {
        {"DSS/a1.dss", "anna", "", 100, dir.file("boxes/anna/a1.dss")},
        {"DSS/b1.DSS", "bert", "", 200, dir.file("boxes/bert/b1.DSS")},
        {"DSS/c1.ds2", "carl", "", 100, dir.file("boxes/carl/c1.ds2")},
        {"DSS/s50.dss", "anna", "", 50, ""},
        {"DSS/zed.dss", "zed", "", 100, ""},
        {"DSS/A/sa.dss", "bert", "", 100, dir.file("subA/sa.dss")},
        {"DSS/B/tb.dss", "anna", "tina", 100, dir.file("boxes/tina/tb.dss")},
    };
    std::map<QString, QByteArray> audio;
    int seed = 1;
    for (const auto& d : dictations) {
        ASSERT_TRUE(writeDictation(card + '/' + d.path, d.author, d.typist, d.status, seed++));
        audio[d.path] = audioOf(card + '/' + d.path);
    }
    testsupport::writeFile(card + "/DSS/broken.dss", QByteArray(1536, 'x'));
    QString enc = card + "/DSS/enc.dss";
    ASSERT_TRUE(writeDictation(enc, "anna", {}, 100, 20));
    ASSERT_TRUE(Dss::Encrypt(enc, "secret12"));
    const QString encName = QFileInfo(enc).fileName();
    testsupport::writeFile(card + "/DSS/memo.wav", "RIFF-memo");

    ASSERT_TRUE(runProgram([&] {
        for (const auto& d : dictations)
            if (!d.target.isEmpty() && QFileInfo::exists(card + '/' + d.path)) return false;
        return !QFileInfo::exists(enc) && !QFileInfo::exists(card + "/DSS/memo.wav");
    })) << errors.constData();

    const auto protocol = CGObjList::ReadEntries(protocolFile());
    auto linesOf = [&](const QString& source) {
        QStringList out;
        for (const auto& e : protocol)
            if (e.m_strSource == source) out << e.m_strAction + '/' + e.m_strResult;
        return out;
    };
    for (const auto& d : dictations) {
        SCOPED_TRACE(d.path.toStdString());
        const QString source = card + '/' + d.path;
        if (d.target.isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(source));
            EXPECT_FALSE(hasArchiveMark(source)); // looked at again by every run
            continue;
        }
        ASSERT_TRUE(QFileInfo::exists(d.target)) << errors.constData();
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_EQ(audioOf(d.target), audio[d.path]);
        EXPECT_EQ(DssHeader::GetStatusOfFile(d.target), 200);
        EXPECT_EQ(linesOf(source), (QStringList {"COPY/ok", "DELETE/ok"}));
        // The users' dictations are recorded as taken over by their user; the entry's own folder
        // names nobody.
        if (!d.target.startsWith(dir.file("subA"))) {
            EXPECT_TRUE(historyHas(d.target, 10, d.typist.isEmpty() ? d.author : d.typist));
        }
    }
    EXPECT_TRUE(Dss::IsEncrypted(dir.file("boxes/anna/") + encName));
    EXPECT_EQ(testsupport::readFile(dir.file("wavs/memo.wav")), "RIFF-memo");
    // Rejected files: unmarked, protocolled, and listed once in the entry's message.
    EXPECT_FALSE(hasArchiveMark(card + "/DSS/broken.dss"));
    EXPECT_EQ(linesOf(card + "/DSS/s50.dss"), QStringList {"MOVE/ok"});
    EXPECT_EQ(linesOf(card + "/DSS/broken.dss"), QStringList {"MOVE/E2"});
    EXPECT_EQ(linesOf(card + "/DSS/zed.dss"), QStringList {"MOVE/E1"});
    // One message for the entry (headless, it is written to stderr), its details one line per file.
    const QString said = QString::fromLocal8Bit(errors);
    EXPECT_EQ(said.count("(R-26643)"), 1) << errors.constData();
    const QString details = said.mid(said.indexOf("(R-26643) [")).section('[', 1).section(']', 0, 0);
    const QStringList lines = details.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << details.toStdString();
    EXPECT_TRUE(lines[0].contains("broken.dss"));
    EXPECT_TRUE(lines[1].contains("zed.dss") && lines[1].contains("zed "));
    EXPECT_TRUE(tempLeft().isEmpty()) << tempLeft().join(' ').toStdString();
}

// Quitting inside a copy that would take hours (a dictation of terabytes, nearly all of it a hole: its copy
// and the comparison of it read them all): the program stops the copy at its next block and ends, long
// before the copy could be complete. The dictation stays on the card, whole, and nothing of it is left in
// the inbox or the temporary folder. Ctrl+C, a closed terminal and an X server that ends with the session
// quit as SIGTERM does (the last with the code the display's loss ends a program with).
TEST_F(TransferProgramTest, QuittingInsideAHugeCopyEndsTheProgramAndLeavesTheCardWhole)
{
    const QString path = card + "/DSS/huge.dss";
    ASSERT_TRUE(writeDictation(path, "someone", {}, 100, 5));
    const QByteArray written = testsupport::readFile(path);
    constexpr qint64 kSize = qint64(8) << 40;
    ASSERT_TRUE(QFile::resize(path, kSize)) << "the file system holds no such file";
    constexpr int kDisplayGone = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, kDisplayGone}) {
        SCOPED_TRACE(signal == kDisplayGone ? "the X server ended" : strsignal(signal));
        std::optional<testsupport::XvfbServer> x;
        QProcessEnvironment env = environment();
        env.insert("TMPDIR", dir.file("tmp"));
        env.insert("ZURUZI_MOUNTINFO", dir.file("mountinfo"));
        if (signal == kDisplayGone) {
            x.emplace();
            ASSERT_FALSE(x->name().isEmpty()) << "no X server";
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", x->name());
        }
        QProcess p;
        p.setProcessEnvironment(env);
        // As a shell in a terminal starts it, whatever this run ignores.
        p.setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
        p.start(testsupport::binaryDir() + "/vessikon");
        ASSERT_TRUE(p.waitForStarted(300000));
        // The copy into the inbox is under way once the program holds a file there open (a file without a
        // name yet, or a partial file).
        const QString inboxAt = QDir(defaultInbox).canonicalPath() + '/';
        const auto writesInInbox = [&] {
            const QString fds = QString("/proc/%1/fd").arg(p.processId());
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
                if (fd.symLinkTarget().startsWith(inboxAt)) return true;
            return false;
        };
        QByteArray out;
        const bool copying = testsupport::spinUntil([&] {
            p.waitForReadyRead(10);
            out += p.readAllStandardOutput();
            return out.contains("ready\n") && writesInInbox();
        });
        if (copying && signal == kDisplayGone)
            x.reset();
        else if (copying && p.processId() > 0)
            ::kill(pid_t(p.processId()), signal);
        const bool ended = copying && p.waitForFinished(120000);
        if (!ended) p.kill();
        p.waitForFinished();
        ASSERT_TRUE(copying) << p.readAllStandardError().constData();
        ASSERT_TRUE(ended) << "still copying after the stop was asked";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), signal == kDisplayGone ? 1 : 0) << p.readAllStandardError().constData();
        EXPECT_EQ(QFileInfo(path).size(), kSize);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(written.size()), written);
        EXPECT_EQ(QDir(defaultInbox).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        EXPECT_TRUE(tempLeft().isEmpty()) << tempLeft().join(' ').toStdString();
    }
}

TEST_F(TransferProgramTest, ACopyingEntryKeepsAndMarksItsSourcesAndASecondRunCopiesNothing)
{
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(folder + "/Vessik.ini"); })) << errors.constData();
    {
        CVessikonData d;
        const QString ini = folder + "/Vessik.ini";
        d.Load(&ini);
        d.SetTimedRun(0);
        d.SetCopyMode(0, 0);
        ASSERT_TRUE(d.Save(&ini));
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeDictation(card + QString("/DSS/k%1.dss").arg(i), "x", {}, 100, i));
    ASSERT_TRUE(runProgram([&] { return QDir(defaultInbox).entryList(QDir::Files).size() >= 3; }))
        << errors.constData();
    // The second run takes the new dictation only.
    ASSERT_TRUE(writeDictation(card + "/DSS/k3.dss", "x", {}, 100, 3));
    ASSERT_TRUE(runProgram([&] { return QFileInfo::exists(defaultInbox + "/k3.dss"); })) << errors.constData();
    EXPECT_EQ(QDir(defaultInbox).entryList(QDir::Files), (QStringList {"k0.dss", "k1.dss", "k2.dss", "k3.dss"}));
    for (int i = 0; i < 4; ++i) {
        const QString s = card + QString("/DSS/k%1.dss").arg(i);
        EXPECT_TRUE(QFileInfo::exists(s));
        EXPECT_TRUE(hasArchiveMark(s));
    }
}

} // namespace
