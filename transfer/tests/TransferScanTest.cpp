// The scan of a source entry: which files it takes, the causes it refuses the others for (said once, carried
// by the run after the cause is gone), user folders and inboxes made, and the scanner's patterns and modes.
#include "TransferJobFixture.h"

#include "cards/tests/CardFixture.h"
#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "controls/CFileOpProgressDlg.h"
#include "controls/CProgressDlg.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/CDssFileRecord.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "users/MachineDefaults.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace transferfix;
using Kind = TransferProtocolKind;

TEST_F(TransferJobTest, OnlyRegularFilesAreTakenNeverPipesOrLinks)
{
    ASSERT_TRUE(writeDictation(source + "/real.dss", "anna"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/pipe.dss").constData(), 0600), 0);
    ASSERT_TRUE(writeDictation(dir.file("elsewhere/secret.dss"), "anna"));
    ASSERT_TRUE(QFile::link(dir.file("elsewhere/secret.dss"), source + "/link.dss"));
    data.SetOtherFilesWav(0, 1);
    data.SetOtherFilesDestPath(0, dir.file("wavs"));
    QDir().mkpath(dir.file("wavs"));
    testsupport::writeFile(dir.file("elsewhere/passwd.wav"), "private");
    ASSERT_TRUE(QFile::link(dir.file("elsewhere/passwd.wav"), source + "/x.wav"));
    run();
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"real.dss"});
    EXPECT_TRUE(filesBelow(dir.file("wavs")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.file("elsewhere/secret.dss")));
    // Each link is named once, however many runs pass it by; a pipe is nothing a user made to transfer.
    run();
    const QString skipped = "/" + QString::number(TPK_SKIPPED_LINK);
    EXPECT_EQ(linesOf("link.dss"), QStringList {"MOVE" + skipped});
    EXPECT_EQ(linesOf("x.wav"), QStringList {"MOVE" + skipped});
    EXPECT_TRUE(linesOf("pipe.dss").isEmpty());
}

// Edge cases of the scan, each on a fresh set of folders.
TEST_F(TransferJobTest, ScanEdgeCases)
{
    if (testsupport::rerunUnprivileged()) return; // the administrator reads every folder
    // No destination and no default destination: one line per pattern, however many files.
    {
        SCOPED_TRACE("no destination");
        data.SetDefDest(0, -1);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeDictation(source + QString("/n%1.dss").arg(i), "anna"));
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(writeDictation(source + QString("/n%1.ds2").arg(i), "anna"));
        run();
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_EQ(warnings[0].details.split("\r\n", Qt::SkipEmptyParts).size(), 2);
        int folderLines = 0;
        for (const auto& e : protocol()) folderLines += e.m_strResult == "E" + QString::number(TPK_BAD_FOLDER);
        EXPECT_EQ(folderLines, 2);
        EXPECT_EQ(filesBelow(source).size(), 5);
        for (const QString& f : filesBelow(source)) EXPECT_FALSE(hasArchiveMark(source + '/' + f));
        QDir(source).removeRecursively();
        QDir().mkpath(source);
        data.SetDefDest(0, 0);
        prompts.clear();
    }
    // A destination that is no folder: left unmarked, one line.
    {
        SCOPED_TRACE("destination missing");
        data.SetDestPath(0, dir.file("gone"));
        ASSERT_TRUE(writeDictation(source + "/g.dss", "anna"));
        run();
        EXPECT_FALSE(hasArchiveMark(source + "/g.dss"));
        ASSERT_EQ(promptsOf("warning").size(), 1);
        EXPECT_TRUE(promptsOf("warning")[0].details.contains(dir.file("gone")));
        data.SetDestPath(0, QString());
        QFile::remove(source + "/g.dss");
        prompts.clear();
    }
    // A source that cannot be read is said once, with the system's cause (the folder replaced by a file
    // gives one anybody meets; a folder closed to its user another).
    {
        SCOPED_TRACE("unreadable source");
        struct Closed
        {
            const char* how;
            int err;
        } closes[] = {{"a file", ENOTDIR}, {"closed", EACCES}};
        for (const Closed& c : closes) {
            QDir(source).removeRecursively();
            if (c.err == ENOTDIR)
                ASSERT_TRUE(testsupport::writeFile(source, "not a folder"));
            else
                ASSERT_TRUE(QDir().mkpath(source) && QFile::setPermissions(source, QFile::WriteOwner));
            run();
            const auto warnings = promptsOf("warning");
            ASSERT_EQ(warnings.size(), 1) << c.how;
            EXPECT_TRUE(warnings[0].details.contains(QString::fromLocal8Bit(strerror(c.err))))
                << qPrintable(warnings[0].details);
            EXPECT_FALSE(warnings[0].details.contains(QString::fromLocal8Bit(strerror(ENOENT))));
            EXPECT_EQ(linesOf("DSS"), QStringList {"MOVE/" + QString::number(TPK_BAD_FOLDER)}) << c.how;
            QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::remove(source);
            QFile::remove(CTransferScanner::GetProtocolFilePath());
            QDir().mkpath(source);
            prompts.clear();
        }
    }
    // Typist routing: the typist's own supervised inbox, else the typist's inbox.
    {
        SCOPED_TRACE("typist");
        data.SetDefDest(0, 1);
        ASSERT_TRUE(writeDictation(source + "/t.dss", "anna", "tina"));
        run();
        EXPECT_TRUE(QFileInfo::exists(inbox("tina") + "/t.dss"));
        data.SetDefDest(0, 0);
    }
    // A dictation that names no typist stays, and the message says so instead of quoting an empty name.
    {
        SCOPED_TRACE("no typist named");
        prompts.clear();
        data.SetDefDest(0, 1);
        ASSERT_TRUE(writeDictation(source + "/u.dss", "anna"));
        run();
        EXPECT_TRUE(QFileInfo::exists(source + "/u.dss"));
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].details.contains("u.dss names no typist")) << warnings[0].details.toStdString();
        EXPECT_FALSE(warnings[0].details.contains("typist  of"));
        data.SetDefDest(0, 0);
    }
}

// A card file that cannot be read stays with the system's cause, told as a failed copy is, while a file
// beside it that is no dictation is told so; each said once, and the first carried once it can be read.
TEST_F(TransferJobTest, ACardFileThatCannotBeReadStaysWithItsCauseNotAsNoDictation)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    ASSERT_TRUE(writeDictation(source + "/closed.dss", "anna"));
    ASSERT_TRUE(testsupport::writeFile(source + "/broken.dss", QByteArray(2048, 'x')));
    ASSERT_TRUE(QFile::setPermissions(source + "/closed.dss", QFileDevice::Permissions()));
    run();
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    const QString& details = warnings[0].details;
    EXPECT_TRUE(details.contains(
        "closed.dss could not be copied (" + QString::fromLocal8Bit(std::strerror(EACCES)) + ") and stays"))
        << qPrintable(details);
    EXPECT_FALSE(details.contains("closed.dss is not a valid dictation")) << qPrintable(details);
    EXPECT_TRUE(details.contains("broken.dss is not a valid dictation")) << qPrintable(details);
    run();
    EXPECT_EQ(linesOf("closed.dss"), QStringList {"MOVE/" + QString::number(FOR_ACCESS_DENIED)});
    EXPECT_EQ(linesOf("broken.dss"), QStringList {"MOVE/" + QString::number(TPK_BAD_HEADER)});

    ASSERT_TRUE(QFile::setPermissions(source + "/closed.dss", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    run();
    EXPECT_EQ(filesBelow(inbox("anna")), QStringList {"closed.dss"});
    EXPECT_EQ(filesBelow(source), QStringList {"broken.dss"});
}

// A card of more dictations than a scan reads ahead at once: each file is judged by its own header, in the
// listing's order, whatever lies between them (broken headers, recordings, marked files, a folder, a pipe).
TEST_F(TransferJobTest, ALongScanJudgesEachFileByItsOwnHeaderInOrder)
{
    const QStringList authors {"anna", "bert", "carl", "tina"};
    QStringList names;
    ASSERT_TRUE(writeDictations(
        dir.file("model.dss"), source, 300, 200, [&](int i) { return authors[i % 4]; },
        [&](int, const QString& name, const QString&) { names << name; }));
    ASSERT_TRUE(QDir().mkpath(source + "/d0100a.dss"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(source + "/d0200a.dss").constData(), 0600), 0);
    CFiles expected, expectedTargets;
    QStringList broken, recording;
    for (int i = 0; i < 300; ++i) {
        const QString path = source + '/' + names[i];
        if (i % 37 == 5) {
            ASSERT_TRUE(testsupport::writeFile(path, QByteArray(2048, 'x')));
            broken << names[i];
        } else if (i % 41 == 7) {
            ASSERT_TRUE(setFields(path, authors[i % 4], {}, 0));
            recording << path;
        } else if (i % 50 == 9) {
            CTransferFileEntry marked(nullptr);
            marked.m_strPath = path;
            marked.SetArchive(true);
        } else {
            expected.push_back(path);
            expectedTargets.push_back(inbox(authors[i % 4]));
        }
    }
    const Scan scan = scanFirstEntry();
    EXPECT_TRUE(scan.ok);
    EXPECT_EQ(scan.sources, expected);
    EXPECT_EQ(scan.targets, expectedTargets);
    for (const QString& name : broken) EXPECT_EQ(scan.error.count(name), 1) << name.toStdString();
    for (const QString& path : recording) EXPECT_FALSE(hasArchiveMark(path)) << path.toStdString();
}

TEST_F(TransferJobTest, BeforeTheMailHalfTheScanMarksOnlyWhatNoRoadCanTake)
{
    // Move, then mail the rest: a file without a user folder stays unmarked for the mail half; a
    // recording in progress stays unmarked too, looked at again until it is finished.
    data.SetEmailFallback(1, 0);
    ASSERT_TRUE(writeDictation(source + "/zed.dss", "zed"));
    ASSERT_TRUE(writeDictation(source + "/rec.dss", "anna", {}, 0));
    const Scan scan = scanFirstEntry();
    EXPECT_TRUE(scan.ok);
    EXPECT_TRUE(scan.sources.empty());
    EXPECT_FALSE(hasArchiveMark(source + "/zed.dss"));
    EXPECT_FALSE(hasArchiveMark(source + "/rec.dss"));
    EXPECT_TRUE(scan.error.contains("zed"));
}

TEST_F(TransferJobTest, WithASingleUserATypistWithoutOwnInboxLeavesThatUsersInbox)
{
    client.reset();
    client = std::make_unique<Client>(dir.file("server"), Client::writeUsers(dir.path(), {"anna"}));
    data.SetDefDest(0, 1);
    ASSERT_TRUE(writeDictation(source + "/one.dss", "bert", "nobody"));
    run();
    EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/one.dss"));
}

TEST_F(TransferJobTest, AUserFolderIsTakenOnlyWhenTheCardNamesItsSubfolder)
{
    const QString card = dir.file("card");
    CMMCContainer::SetPathMMC(card);
    QDir().mkpath(card + "/SYSTEM");
    const int index = CVessikonData::kFirstUserFolder;
    data.SetFolderName(index, "Letters");
    data.SetSrcActive(index, 1);
    data.SetCopyMode(index, 1);
    data.SetDefDest(index, 0);
    ASSERT_TRUE(writeDictation(source + "/Letters/u.dss", "bert"));
    struct Case
    {
        const char* conf; // the card's configuration; null: none
        bool taken;
    } cases[] = {
        {nullptr, false}, {"[DEVICE]\r\nSUBFOLDER_A=Other\r\n", false}, {"[DEVICE]\r\nSUBFOLDER_C=letters\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "none");
        QFile::remove(card + "/SYSTEM/HVConf.ini");
        if (c.conf) testsupport::writeFile(card + "/SYSTEM/HVConf.ini", c.conf);
        CTransferJob job(data, client.get());
        job.SetSourcesPresent(true);
        job.ReadDeviceSubfolders();
        job.TransferSource(index);
        EXPECT_EQ(QFileInfo::exists(inbox("bert") + "/u.dss"), c.taken);
    }
    CMMCContainer::SetPathMMC(QString());
}

// Names whose bytes are no UTF-8 text cannot be named in a path, a history or the protocol: each stays on
// the card and is told once, with its stray bytes shown, in one protocol line and the entry's message.
// A dictation refused for a cause stays unmarked on the card: each run looks at it again, says the cause
// once while it lasts, and the run after the cause is gone carries it (also after a restart).
TEST_F(TransferJobTest, ARefusedDictationIsCarriedByTheRunAfterItsCauseIsGone)
{
    const QByteArray card = QFile::encodeName(source);
    // The card's files by their bytes: a name that is no text is listed too.
    auto onTheCard = [&] {
        QList<QByteArray> names;
        if (DIR* d = ::opendir(card.constData())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_type == DT_REG) names << QByteArray(e->d_name);
            ::closedir(d);
        }
        return names;
    };
    auto restart = [&](const QStringList& idents) {
        client = std::make_unique<Client>(dir.file("server"), Client::writeUsers(dir.path(), idents));
        client->SetUserIniPath(dir.file("Users.ini"));
    };
    const QStringList office {"anna", "bert", "carl", "tina"};
    const struct
    {
        const char* cause;
        QString name; // as it arrives on the card (the one the mend leaves)
        QString ident; // whose inbox it reaches
        std::function<bool()> make, mend;
        int defDest = 0;
        // What the message must tell to do: the user list is read when the program starts, so adding the
        // user alone does not let the next run carry it.
        const char* remedy = nullptr;
    } cases[] = {
        {"unknown author", "zed.dss", "zed", [&] { return writeDictation(source + "/zed.dss", "zed"); },
            [&] {
                restart(office + QStringList {"zed"});
                return true;
            },
            0, "start Vessikon again"},
        {"no typist named", "t.dss", "tina", [&] { return writeDictation(source + "/t.dss", "anna"); },
            [&] { return setFields(source + "/t.dss", "anna", "tina", 100); }, 1},
        {"inbox missing", "b.dss", "bert",
            [&] { return QDir(inbox("bert")).removeRecursively() && writeDictation(source + "/b.dss", "bert"); },
            [&] { return QDir().mkpath(inbox("bert")); }},
        {"still recording", "r.dss", "anna", [&] { return writeDictation(source + "/r.dss", "anna", {}, 0); },
            [&] { return setFields(source + "/r.dss", "anna", {}, 100); }},
        {"name no text", "renamed.dss", "anna",
            [&] {
                return writeDictation(source + "/made.dss", "anna")
                    && ::rename(QFile::encodeName(source + "/made.dss").constData(), (card + "/n\xff.dss").constData())
                    == 0;
            },
            [&] {
                return ::rename(
                           (card + "/n\xff.dss").constData(), QFile::encodeName(source + "/renamed.dss").constData())
                    == 0;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        restart(office);
        data.SetDefDest(0, c.defDest);
        ASSERT_TRUE(c.make());
        const QList<QByteArray> onCard = onTheCard();
        ASSERT_EQ(onCard.size(), 1);
        int lines = 0;
        for (int round = 0; round < 2; ++round) {
            prompts.clear();
            run();
            EXPECT_EQ(onTheCard(), onCard) << "stays on the card";
            char mark = 0;
            EXPECT_FALSE(
                ::getxattr((card + '/' + onCard[0]).constData(), "user.zuruzi.archive", &mark, 1) == 1 && mark == '1');
            const int now = int(protocol().size());
            // Said in the first run; the second, while the cause lasts, says nothing more.
            if (round == 0) {
                EXPECT_GT(now, lines);
                if (c.remedy) {
                    const auto warnings = promptsOf("warning");
                    ASSERT_EQ(warnings.size(), 1);
                    EXPECT_TRUE(warnings[0].details.contains(c.remedy)) << qPrintable(warnings[0].details);
                }
            } else {
                EXPECT_EQ(now, lines);
                EXPECT_TRUE(promptsOf("warning").isEmpty());
            }
            lines = now;
        }
        ASSERT_TRUE(c.mend());
        run();
        EXPECT_TRUE(onTheCard().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(inbox(c.ident) + '/' + c.name)) << filesBelow(dir.path()).join(' ').toStdString();
        QFile::remove(inbox(c.ident) + '/' + c.name);
    }
    data.SetDefDest(0, 0);
}

// The inbox of a user the network lists is made when it is missing below the shared folder, while the
// user list can be reached; one elsewhere stays missing and the message says which folder to make.
TEST_F(TransferJobTest, AListedUsersMissingInboxIsMadeBelowTheSharedFolder)
{
    const QString users = dir.file("server/Users.ini");
    ASSERT_TRUE(testsupport::writeFile(users,
        "[nina]\r\nNAME=nina\r\nIDENT=nina\r\nAUTHOR=1\r\nMAIL_PATH=nina/Inbox\r\n"
        "[olaf]\r\nNAME=olaf\r\nIDENT=olaf\r\nAUTHOR=1\r\nMAIL_PATH="
            + QFile::encodeName(dir.file("elsewhere/olaf")) + "\r\n"));
    client = std::make_unique<Client>(dir.file("server"), users);
    client->SetUserIniPath(users);
    ASSERT_TRUE(writeDictation(source + "/n.dss", "nina"));
    ASSERT_TRUE(writeDictation(source + "/o.dss", "olaf"));
    run();
    EXPECT_TRUE(QFileInfo::exists(dir.file("server/nina/Inbox/n.dss")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("elsewhere/olaf")));
    EXPECT_TRUE(QFileInfo::exists(source + "/o.dss"));
    const auto warnings = promptsOf("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].details.contains("o.dss stays on the card")) << warnings[0].details.toStdString();
    EXPECT_TRUE(warnings[0].details.contains(dir.file("elsewhere/olaf")));
    // Nothing is made through a link in the place of the user's folder.
    ASSERT_TRUE(QDir(dir.file("server/nina")).removeRecursively());
    QDir().mkpath(dir.file("trap"));
    ASSERT_TRUE(QFile::link(dir.file("trap"), dir.file("server/nina")));
    ASSERT_TRUE(writeDictation(source + "/n2.dss", "nina"));
    run();
    EXPECT_TRUE(QDir(dir.file("trap")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(source + "/n2.dss"));
}

// On the office's shared folder another user put a link of hers in the place of a user's folder or inbox,
// to a folder of hers with an inbox in it: the dictation never lands there, it stays on the card with the
// reason. A link the folder's owner alone could have made is followed.
TEST_F(TransferJobTest, AnInboxBehindAnotherUsersLinkIsNeverWrittenInto)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root gives a link to another user of the office";
    struct Case
    {
        const char* what;
        const char* link; // below the share
        const char* target; // a folder with an inbox
        bool hers; // Alice's link in the share (the office's group may write it), else the owner's in his own
    } const cases[] = {
        {"user folder", "nina", "trap", true},
        {"inbox", "nina/Inbox", "trap/Inbox", true},
        {"the owner's own link", "nina", "trap", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString server = dir.file("server"), trap = dir.file("trap"), users = server + "/Users.ini";
        QDir(server).removeRecursively();
        QDir(trap).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(server) && QDir().mkpath(trap + "/Inbox"));
        ASSERT_TRUE(
            testsupport::writeFile(users, "[nina]\r\nNAME=nina\r\nIDENT=nina\r\nAUTHOR=1\r\nMAIL_PATH=nina/Inbox\r\n"));
        const QString link = server + '/' + QLatin1String(c.link);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
        ASSERT_TRUE(QFile::link(dir.file(QLatin1String(c.target)), link));
        if (c.hers) {
            ASSERT_EQ(::chown(QFile::encodeName(server).constData(), 0, testsupport::kOfficeGroup), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(server).constData(), 02770), 0);
            for (const QString& hers : {trap, trap + "/Inbox", link})
                ASSERT_TRUE(testsupport::giveTo(hers, testsupport::kAlice));
        }
        client = std::make_unique<Client>(server, users);
        client->SetUserIniPath(users);
        prompts.clear();
        ASSERT_TRUE(writeDictation(source + "/n.dss", "nina"));
        run();
        if (!c.hers) {
            EXPECT_TRUE(QFileInfo::exists(trap + "/Inbox/n.dss"));
            continue;
        }
        EXPECT_EQ(transferfix::filesBelow(trap), QStringList());
        EXPECT_TRUE(QFileInfo::exists(source + "/n.dss"));
        const auto warnings = promptsOf("warning");
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].details.contains("n.dss could not be copied (Permission denied)"))
            << warnings[0].details.toStdString();
        QFile::remove(source + "/n.dss");
    }
}

TEST_F(TransferJobTest, NamesThatAreNoTextStayOnTheCardAndAreToldOnce)
{
    const struct
    {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"\xff\xfe.dss", "\\xff\\xfe.dss"}, {"M\xfcller.dss", "M\\xfcller.dss"}, // Latin-1
        {"Caf\xc3.dss", "Caf\\xc3.dss"}, // a two-byte sequence cut
        {"\xe2\x82 euro.dss", "\\xe2\\x82 euro.dss"}, // a three-byte sequence cut
        {"M\xc3\xbc\xfc.dss", QString::fromUtf8("M\xc3\xbc\\xfc.dss")}, // text and a stray byte
    };
    const QByteArray card = QFile::encodeName(source);
    auto bytesAt = [&](const QByteArray& name) {
        const int fd = ::open((card + '/' + name).constData(), O_RDONLY);
        if (fd < 0) return QByteArray();
        QByteArray all;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, n);
        ::close(fd);
        return all;
    };
    std::map<QByteArray, QByteArray> bytesOf;
    for (const auto& c : cases) {
        const QString made = source + "/made.dss";
        ASSERT_TRUE(writeDictation(made, "anna"));
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), (card + '/' + c.bytes).constData()), 0);
        bytesOf[c.bytes] = bytesAt(c.bytes);
        ASSERT_FALSE(bytesOf[c.bytes].isEmpty());
    }
    ASSERT_TRUE(writeDictation(source + "/plain.dss", "anna"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        prompts.clear();
        run();
        for (const auto& c : cases) EXPECT_EQ(bytesAt(c.bytes), bytesOf[c.bytes]) << c.shown.toStdString();
        const auto lines = protocol();
        const auto warnings = promptsOf("warning");
        if (round == 1) {
            // Told in the first run of the program only.
            EXPECT_TRUE(warnings.isEmpty());
            continue;
        }
        EXPECT_TRUE(QFileInfo::exists(inbox("anna") + "/plain.dss"));
        ASSERT_EQ(warnings.size(), 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.shown.toStdString());
            int told = 0;
            for (const auto& e : lines)
                if (e.m_strText.contains(c.shown)) {
                    ++told;
                    EXPECT_EQ(e.m_strResult, QString("E%1").arg(FOR_INVALID_FILES));
                }
            EXPECT_EQ(told, 1);
            EXPECT_EQ(warnings[0].details.count(c.shown), 1) << warnings[0].details.toStdString();
        }
    }
    int lines = 0;
    for (const auto& e : protocol())
        if (e.m_strResult == QString("E%1").arg(FOR_INVALID_FILES)) ++lines;
    EXPECT_EQ(lines, int(std::size(cases)));
    EXPECT_TRUE(tempLeft().isEmpty());
}

TEST(TransferScanner, PatternsAndModes)
{
    EXPECT_EQ(CTransferScanner::PatternOfPass(0), "*.dss");
    EXPECT_EQ(CTransferScanner::PatternOfPass(3), "*.mp3");
    EXPECT_EQ(CTransferScanner::PatternOfPass(4), "");
    CVessikonData data;
    CTransferScanner scanner(data, nullptr);
    const int i = 5;
    data.SetEmailFallback(1, i);
    EXPECT_EQ(scanner.GetMode(&i), 2);
    data.SetMoveMode(1, i);
    EXPECT_EQ(scanner.GetMode(&i), 0);
    data.SetMoveMode(0, i);
    data.SetEmailFallback(0, i);
    EXPECT_EQ(scanner.GetMode(&i), 1);
    data.NonHVS().m_bEmailFallback = 1;
    EXPECT_EQ(scanner.GetMode(nullptr), 2);
}

// The compact list a long entry's move keeps gives each slice's four lists back exactly as the scan met them.
TEST(ScannedFilesTest, EachSliceGetsItsFilesBackAsTheScanAddedThem)
{
    struct Row
    {
        QString path, target, ident, copy;
    };
    const std::vector<Row> rows {{"/card/DSS/a.dss", "/in/ann", "ANN", ""}, {"/card/DSS/b.DS2", "/in/bob", "BOB", ""},
        {"/card/other/c.dss", "/in/ann", "ANN", "/backup/A"}, {"noslash.dss", "", "", ""},
        {"/card/DSS/Ä ü.dss", "/in/ann", "", "/backup/A"}, {"/card/DSS/", "/in/bob", "BOB", ""},
        // A name no UTF-8 can give back (a lone surrogate) comes back as it was.
        {QStringLiteral("/card/DSS/") + QChar(0xD800) + QStringLiteral("x.dss"), "/in/bob", "BOB", ""}};
    ScannedFiles files;
    EXPECT_TRUE(files.empty());
    for (const Row& r : rows) files.add(r.path, r.target, r.ident, r.copy);
    files.finish();
    ASSERT_EQ(files.size(), rows.size());
    EXPECT_TRUE(files.anyCopy());
    EXPECT_EQ(files.targets(), (std::vector<QString> {"/in/ann", "/in/bob", ""}));
    for (size_t begin : {size_t(0), size_t(2), size_t(5), size_t(6)}) {
        const ScannedFiles::Lists part = files.lists(begin, begin + 2);
        const size_t n = std::min(rows.size(), begin + 2) - begin;
        ASSERT_EQ(part.sources.size(), n);
        ASSERT_EQ(part.copies.size(), n);
        for (size_t i = 0; i < n; ++i) {
            const Row& r = rows[begin + i];
            EXPECT_EQ(part.sources[i], r.path);
            EXPECT_EQ(part.targets[i], r.target);
            EXPECT_EQ(part.idents[i], r.ident);
            EXPECT_EQ(part.copies[i], r.copy);
        }
    }
    EXPECT_TRUE(files.lists(7, 9).sources.empty());
    // Declined backups: no file keeps a copy folder, and the copies list stays empty as without any.
    files.clearCopies();
    EXPECT_FALSE(files.anyCopy());
    EXPECT_TRUE(files.lists(0, 7).copies.empty());
    CFiles idents, sources, targets, copies;
    files.appendTo(idents, sources, targets, copies);
    EXPECT_EQ(sources.size(), rows.size());
    EXPECT_TRUE(copies.empty());
}
