// The POP3 import against the loopback server: each mail imported once and whole, deleted on the server
// only after the owner placed its files, and never anything else deleted.
#include "mail/CEmailImportDlg.h"
#include "mail/CPop3ImportThread.h"
#include "mail/MailImportStore.h"
#include "mail/MailServices.h"
#include "base/tests/QtPrinters.h"
#include "mail/tests/ImportFixture.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

using namespace importtest;
using testsupport::Pop3TestServer;
using testsupport::TempDir;

namespace {

const QByteArray kDate = "Mon, 7 Dec 2026 10:00:00 +0000";

class Pop3ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        env.set("XDG_DATA_HOME", dir.file("data").toLocal8Bit());
        mail::installDefaults(root);
        target = dir.file("office/inbox/");
        ASSERT_TRUE(QDir().mkpath(target));
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // A new server in a folder of its own, with a mail drop of its own.
    bool startServer(const QString& closeOn = {}, const QStringList& extra = {})
    {
        server = std::make_unique<Pop3TestServer>(dir.file(QString("server%1").arg(++servers)));
        return server->start("plain", {}, {}, "diktat", "pw", closeOn, true, extra);
    }
    void drop(const QString& name, const QByteArray& text)
    {
        ASSERT_TRUE(testsupport::writeFile(server->maildrop() + '/' + name, text));
    }
    QStringList maildrop() const { return QDir(server->maildrop()).entryList(QDir::Files, QDir::Name); }
    QStringList commands(const QString& verb) const
    {
        QStringList out;
        for (const QString& line : server->log())
            if (line.startsWith(verb)) out << line;
        return out;
    }

    // One run of the import; the owner answers on this thread.
    int run(Owner& owner, bool leaveCopy, bool ask = false, const QDateTime& since = {}, bool importUsers = false,
        const std::function<void()>& tick = {})
    {
        CPop3ImportThread thread(abort, &owner, importUsers, ask, target, since, serverText,
            port ? port : server->port(), login, "pw", leaveCopy, &cancel);
        thread.CreateThread();
        while (!thread.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (tick) tick();
        }
        QCoreApplication::processEvents();
        return thread.Status();
    }

    QString serverText = "pop3://localhost"; // as the user wrote the server
    int port = 0; // 0: the server's
    QString login = "diktat";
    TempDir dir;
    testsupport::EnvGuard env;
    platform::ServiceRoot root;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<Pop3TestServer> server;
    int servers = 0;
    platform::CEvent abort;
    bool cancel = false;
    QString target;
    platform::RecordingSink answers;
    platform::SinkGuard sink {&answers};
};

QStringList names(const CFiles& files)
{
    QStringList out;
    for (const QString& f : files) out << QFileInfo(f).fileName();
    return out;
}

QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

} // namespace

TEST_F(Pop3ImportTest, MailsAreHandedOverOnceAndDeletedOnlyAfterTheOwnerPlacedThem)
{
    ASSERT_TRUE(startServer());
    drop("1-pairs.eml", mailText("Dictation", kDate, {{"a.dss", "dss"}, {"a.txt", "txt"}, {"a.amr", "amr"}}));
    drop("2-text.eml", mailText("Re: Dictation", kDate, {{"only.txt", "t"}}));
    drop("3-other.eml", mailText("Holiday pictures", kDate, {{"b.dss", "b"}}));
    drop("4-encoded.eml", mailText("=?UTF-8?Q?Fwd:_DICTATION?=", kDate, {{"c.dss", "c"}}));
    drop("5-names.eml",
        mailText("dictation", kDate,
            {{"../../x.dss", "1"}, {"/x.dss", "2"}, {"..%5Cx.dss", "3", true}, {"n.dss%00.txt", "4", true},
                {"%01%1F%7Fctl.dss", "5", true}, {"d.dss", "6"}, {"d.dss", "7"}}));
    ASSERT_TRUE(testsupport::writeFile(target + "c.ds2", "taken"));

    Owner owner;
    int deletesAtAnswer = -1;
    owner.onFiles = [&] {
        if (deletesAtAnswer < 0) deletesAtAnswer = commands("DELE").size();
    };
    EXPECT_EQ(run(owner, false), 1);

    ASSERT_EQ(owner.handed.size(), 3);
    // a.txt goes with both dictations of its name, each pair under a target of its own.
    EXPECT_EQ(names(owner.handed[0].second), QStringList({"a.amr", "a.txt", "a#0.dss", "a#0.txt"}));
    EXPECT_EQ(names(owner.handed[1].second), QStringList({"c#0.dss"}));
    EXPECT_EQ(
        names(owner.handed[2].second), QStringList({"___ctl.dss", "d#0.dss", "d.dss", "x#0.dss", "x#1.dss", "x.dss"}));
    for (const auto& [sources, targets] : owner.handed)
        for (const QString& t : targets) EXPECT_TRUE(t.startsWith(target)) << t.toStdString();
    EXPECT_EQ(testsupport::readFile(target + "a#0.txt"), "txt");
    EXPECT_EQ(testsupport::readFile(target + "x#1.dss"), dictation("3"));

    // Nothing deleted before the first answer; the three imported mails are gone, the others stay.
    EXPECT_EQ(deletesAtAnswer, 0);
    EXPECT_EQ(commands("DELE").size(), 3);
    EXPECT_EQ(commands("RETR 3").size(), 0) << "a mail without the keyword is not fetched";
    EXPECT_EQ(maildrop(), QStringList({"2-text.eml", "3-other.eml"}));
    EXPECT_EQ(owner.count("maildone"), 3);
    EXPECT_EQ(owner.count("progress"), 4);
    ASSERT_TRUE(owner.since.has_value());
    EXPECT_EQ(*owner.since, QDateTime(QDate(2026, 12, 7), QTime(10, 0), Qt::UTC));

    // No file of the run outside the target folder; the temporary folder is gone.
    for (const QString& f : filesUnder(dir.file("office"))) EXPECT_TRUE(f.startsWith(target)) << f.toStdString();

    Owner again;
    run(again, false);
    EXPECT_TRUE(again.handed.isEmpty());
}

TEST_F(Pop3ImportTest, KeptCopiesAreImportedOnceWhateverTheirDates)
{
    ASSERT_TRUE(startServer());
    drop("1-new.eml", mailText("Dictation", "Fri, 11 Dec 2026 09:00:00 +0000", {{"new.dss", "n"}}));
    drop("2-future.eml", mailText("Dictation", "Thu, 1 Jan 2099 00:00:00 +0000", {{"future.dss", "f"}}));
    const QDateTime before = QDateTime::currentDateTimeUtc();

    Owner first;
    EXPECT_EQ(run(first, true), 1);
    EXPECT_EQ(first.handed.size(), 2);
    EXPECT_TRUE(commands("DELE").isEmpty());
    // A date in the future moves the since time only to now.
    ASSERT_TRUE(first.since.has_value());
    EXPECT_GE(*first.since, before);
    EXPECT_LE(*first.since, QDateTime::currentDateTimeUtc());

    // Written earlier, arrived later: still imported, once.
    drop("0-older.eml", mailText("Dictation", "Tue, 1 Dec 2026 08:00:00 +0000", {{"older.dss", "o"}}));
    Owner second;
    EXPECT_EQ(run(second, true, false, *first.since), 1);
    ASSERT_EQ(second.handed.size(), 1);
    EXPECT_EQ(names(second.handed[0].second), QStringList({"older.dss"}));

    Owner third;
    EXPECT_EQ(run(third, true), CEmailImportThread::STATUS_POP3_NO_MAIL);
    EXPECT_TRUE(third.handed.isEmpty());
    EXPECT_EQ(maildrop().size(), 3);
}

TEST_F(Pop3ImportTest, DeclinedRefusedOrUnansweredMailsStayOnTheServer)
{
    struct Case
    {
        const char* what;
        Owner::Mode mode;
        int sinkAnswer; // 0: nobody asked
    };
    const Case cases[] = {
        {"declined", Owner::Place, platform::IDCANCEL},
        {"refused by the owner", Owner::Refuse, 0},
        {"answer dropped", Owner::Drop, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.file("data")).removeRecursively();
        ASSERT_TRUE(startServer());
        drop("1.eml", mailText("Dictation", kDate, {{"a.dss", "a"}}));
        platform::FunctionSink answer([&](const platform::Prompt&) { return c.sinkAnswer; });
        platform::SinkGuard guard(&answer);
        Owner owner;
        owner.mode = c.mode;
        EXPECT_EQ(run(owner, false, c.sinkAnswer != 0), 1);
        EXPECT_EQ(owner.count("maildone"), 1);
        EXPECT_EQ(owner.handed.size(), c.sinkAnswer == platform::IDCANCEL ? 0 : 1);
        EXPECT_TRUE(commands("DELE").isEmpty());
        EXPECT_EQ(maildrop(), QStringList({"1.eml"}));

        // Not recorded as imported: the next run offers it again.
        Owner next;
        EXPECT_EQ(run(next, false), 1);
        EXPECT_EQ(next.handed.size(), 1);
        EXPECT_TRUE(maildrop().isEmpty());
        server->stop();
    }
}

// A copy kept on the server comes once only while the record of imported mails can be read and written:
// until then nothing is handed over, and then the mail comes once.
TEST_F(Pop3ImportTest, ARecordThatCannotBeReadOrWrittenHandsNothingOverUntilItCan)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    const QString records = mail::ImportedMailRecord::folder();
    const struct
    {
        const char* what;
        QString path;
        mode_t mode;
    } cases[] = {
        {"folder not writable", records, 0555},
        {"record not readable", records + "/imported-mails.ids", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.file("data")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(records));
        ASSERT_TRUE(testsupport::writeFile(records + "/imported-mails.ids", ""));
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.mode), 0);
        ASSERT_TRUE(startServer());
        drop("1.eml", mailText("Dictation", kDate, {{"a.dss", "a"}}));
        Owner owner;
        EXPECT_EQ(run(owner, true), mail::Pop3Failed);
        EXPECT_TRUE(owner.handed.isEmpty());
        EXPECT_FALSE(owner.since.has_value());

        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), 0700), 0);
        for (int again = 0; again < 2; ++again) {
            Owner next;
            EXPECT_EQ(run(next, true), again ? int(CEmailImportThread::STATUS_POP3_NO_MAIL) : 1);
            EXPECT_EQ(next.handed.size(), again ? 0 : 1);
        }
        EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList {"a.dss"});
        EXPECT_EQ(maildrop(), QStringList {"1.eml"});
        QFile::remove(target + "a.dss");
        server->stop();
    }
}

TEST_F(Pop3ImportTest, AMailCutInsideItsDownloadIsLeftAndImportedOnceByTheNextRun)
{
    ASSERT_TRUE(startServer({}, {"--cut-retr", "1"}));
    drop("1.eml", mailText("Dictation", kDate, {{"a.dss", QByteArray(20000, 'a')}}));
    drop("2.eml", mailText("Dictation", kDate, {{"b.dss", "b"}}));
    Owner owner;
    EXPECT_NE(run(owner, false), 1);
    EXPECT_TRUE(owner.handed.isEmpty());
    EXPECT_FALSE(owner.since.has_value());
    EXPECT_TRUE(commands("DELE").isEmpty());

    Owner next;
    EXPECT_EQ(run(next, false), 1);
    ASSERT_EQ(next.handed.size(), 2);
    EXPECT_EQ(testsupport::readFile(target + "a.dss"), dictation(QByteArray(20000, 'a')));
    EXPECT_TRUE(maildrop().isEmpty());
}

// A dictation whose file ends inside its header (a mail program that cut the attachment) is no dictation:
// told with its reason, nothing of it placed, the mail left on the server.
TEST_F(Pop3ImportTest, ADictationWhoseHeaderIsCutShortIsLeftOnTheServer)
{
    const QByteArray whole = dictation("spoken");
    ASSERT_EQ(uchar(whole[0]), 7) << "a header of seven blocks";
    ASSERT_GT(whole.size(), 7 * 512);
    for (const qsizetype size : {600, 1000, 7 * 512 - 1}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(startServer());
        drop(
            QString("%1.eml").arg(servers), mailText("Dictation", kDate, {{"cut.dss", whole.left(size), false, true}}));
        Owner owner;
        EXPECT_EQ(run(owner, false), 1);
        EXPECT_TRUE(owner.handed.isEmpty());
        EXPECT_EQ(owner.events.filter("left "), QStringList {"left cut.dss"});
        EXPECT_EQ(maildrop().size(), 1);
        EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
        server->stop();
    }
}

TEST_F(Pop3ImportTest, AConnectionDroppedBeforeTheDeletionDeletesOnlyTheImportedMail)
{
    // The first DELE drops the connection; meanwhile another program took mail 1 away, so the imported mail
    // has another number on the next connection, and its old number names a mail to keep.
    ASSERT_TRUE(startServer("DELE", {"--close-once"}));
    drop("1-other.eml", mailText("Lunch", kDate, {}));
    drop("2-dict.eml", mailText("Dictation", kDate, {{"a.dss", "a"}}));
    drop("3-keep.eml", mailText("Minutes", kDate, {}));
    Owner owner;
    owner.onFiles = [&] { QFile::remove(server->maildrop() + "/1-other.eml"); };
    EXPECT_EQ(run(owner, false), 1);
    EXPECT_EQ(owner.handed.size(), 1);
    EXPECT_EQ(commands("DELE"), QStringList({"DELE 2", "DELE 1"}));
    EXPECT_EQ(maildrop(), QStringList({"3-keep.eml"}));
}

TEST_F(Pop3ImportTest, AServerWithoutIdsGoesByTheSinceTime)
{
    ASSERT_TRUE(startServer({}, {"--no-uidl"}));
    drop("1.eml", mailText("Dictation", "Tue, 1 Dec 2026 08:00:00 +0000", {{"old.dss", "o"}}));
    drop("2.eml", mailText("Dictation", "Fri, 11 Dec 2026 09:00:00 +0000", {{"new.dss", "n"}}));
    Owner owner;
    EXPECT_EQ(run(owner, true, false, QDateTime(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC)), 1);
    ASSERT_EQ(owner.handed.size(), 1);
    EXPECT_EQ(names(owner.handed[0].second), QStringList({"new.dss"}));
    ASSERT_TRUE(owner.since.has_value());
    Owner next;
    EXPECT_EQ(run(next, true, false, *owner.since), CEmailImportThread::STATUS_POP3_NO_MAIL);
    EXPECT_TRUE(next.handed.isEmpty());
}

// A mail whose files could not be placed stays on a server without ids, and the since time of that run does
// not pass over it: the next run, with the cause mended, imports it, and nothing twice.
TEST_F(Pop3ImportTest, AServerWithoutIdsKeepsAMailNotPlacedForTheNextRun)
{
    ASSERT_TRUE(startServer({}, {"--no-uidl"}));
    drop("1.eml", mailText("Dictation", "Tue, 8 Dec 2026 08:00:00 +0000", {{"early.dss", "e"}}));
    drop("2.eml", mailText("Dictation", "Fri, 11 Dec 2026 09:00:00 +0000", {{"late.dss", "l"}}));
    const QDateTime since(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC);
    Owner failing;
    int handed = 0;
    // The inbox takes the later mail only.
    failing.onFiles = [&] { failing.mode = ++handed == 1 ? Owner::Refuse : Owner::Place; };
    EXPECT_EQ(run(failing, true, false, since), 1);
    ASSERT_EQ(failing.handed.size(), 2);
    ASSERT_TRUE(failing.since.has_value());

    Owner next;
    EXPECT_EQ(run(next, true, false, *failing.since), 1);
    ASSERT_EQ(next.handed.size(), 1);
    EXPECT_EQ(names(next.handed[0].second), QStringList({"early.dss"}));
    ASSERT_TRUE(next.since.has_value());
    Owner last;
    EXPECT_EQ(run(last, true, false, *next.since), CEmailImportThread::STATUS_POP3_NO_MAIL);
}

TEST_F(Pop3ImportTest, EmptyInboxAbortAndTheClearedCheckBoxEndTheRunAsTheOwnerExpects)
{
    ASSERT_TRUE(startServer());
    {
        Owner owner;
        EXPECT_EQ(run(owner, false), CEmailImportThread::STATUS_POP3_NO_MAIL);
        EXPECT_EQ(owner.events, QStringList({"end"}));
        EXPECT_FALSE(owner.since.has_value());
    }
    drop("1.eml", mailText("Dictation", kDate, {{"a.dss", "a"}}));
    drop("2.eml", mailText("Dictation", kDate, {{"b.dss", "b"}}));
    {
        abort.SetEvent();
        Owner owner;
        EXPECT_EQ(run(owner, true), CEmailImportThread::STATUS_ABORTED);
        EXPECT_EQ(owner.events, QStringList({"end"}));
        EXPECT_FALSE(owner.since.has_value());
        abort.ResetEvent();
    }
    {
        // Abort while the first question is open: it closes as Cancel, and the run ends before the next mail.
        platform::FunctionSink showIt([](const platform::Prompt&) { return platform::PromptSink::ShowToUser; });
        platform::SinkGuard guard(&showIt);
        Owner owner;
        bool closedByAbort = false;
        EXPECT_EQ(run(owner, false, true, {}, false,
                      [&] {
                          for (QWidget* w : QApplication::topLevelWidgets())
                              if (qobject_cast<CEmailImportDlg*>(w) && w->isVisible() && !abort.IsSet()) {
                                  abort.SetEvent();
                                  closedByAbort = true;
                              }
                      }),
            CEmailImportThread::STATUS_ABORTED);
        EXPECT_TRUE(closedByAbort);
        EXPECT_EQ(owner.events, QStringList({"progress 1/2", "maildone", "end"}));
        EXPECT_TRUE(owner.ask);
        EXPECT_EQ(maildrop().size(), 2);
        abort.ResetEvent();
    }
    {
        // The user clears the box at the first question: no further question in this run.
        int asked = 0;
        platform::FunctionSink answer([&](const platform::Prompt& p) {
            ++asked;
            return p.source == "CEmailImportDlg" ? platform::IDOK | CEmailImportDlg::AnswerBoxCleared : 0;
        });
        platform::SinkGuard guard(&answer);
        Owner owner;
        EXPECT_EQ(run(owner, true, true), 1);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(owner.handed.size(), 2);
        EXPECT_FALSE(owner.ask);
    }
}

TEST_F(Pop3ImportTest, AMailedUserListIsOfferedAndHandedOverOnlyWhenAsked)
{
    ASSERT_TRUE(startServer());
    drop("1.eml", mailText("Dictation", kDate, {{"Users.ini", "[USER1]\r\nIDENT=AB\r\n"}, {"a.dss", "a"}}));
    QStringList captions;
    platform::FunctionSink answer([&](const platform::Prompt& p) {
        captions << p.caption;
        return platform::IDOK;
    });
    platform::SinkGuard guard(&answer);
    Owner without;
    EXPECT_EQ(run(without, true, false, {}, false), 1);
    EXPECT_TRUE(without.usersFiles.isEmpty());
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_EQ(names(without.handed.value(0).second), QStringList({"a.dss"}));

    QFile::remove(target + "a.dss");
    QDir(dir.file("data")).removeRecursively();
    Owner with;
    EXPECT_EQ(run(with, false, false, {}, true), 1);
    EXPECT_EQ(with.usersFiles, QStringList({"[USER1]\r\nIDENT=AB\r\n"}));
    EXPECT_EQ(captions, QStringList({module->string(CEmailImportThread::kUsersCaptionId)}));
    EXPECT_EQ(with.handed.size(), 1);
    EXPECT_TRUE(maildrop().isEmpty());
}

TEST_F(Pop3ImportTest, TheOwnerGoingAwayDuringAHandOverEndsTheRunWithoutDeleting)
{
    ASSERT_TRUE(startServer());
    drop("1.eml", mailText("Dictation", kDate, {{"a.dss", "a"}}));
    drop("2.eml", mailText("Dictation", kDate, {{"b.dss", "b"}}));
    auto* owner = new Owner;
    owner->mode = Owner::Vanish;
    QPointer<Owner> watch(owner);
    CPop3ImportThread thread(
        abort, owner, false, false, target, {}, "pop3://localhost", server->port(), "diktat", "pw", false, &cancel);
    thread.CreateThread();
    while (!thread.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(commands("DELE").isEmpty());
    EXPECT_EQ(maildrop().size(), 2);
}

// One mailbox reached another way (another spelling of the server, its address, the server's second address,
// the login in capitals or without its domain) is the same mailbox: nothing is imported twice. A record of the
// older form still counts.
TEST_F(Pop3ImportTest, AnotherWayOfReachingTheSameMailboxImportsNothingTwice)
{
    ASSERT_TRUE(startServer({}, {"--user-any-case", "--user-domain", "example.com", "--also-listen", "127.0.0.2"}));
    drop("1.eml", mailText("Dictation", kDate, {{"a.dss", "a"}}));
    drop("2.eml", mailText("Dictation", kDate, {{"b.dss", "b"}}));
    Owner first;
    login = "diktat@example.com";
    ASSERT_EQ(run(first, true), 1);
    ASSERT_EQ(first.handed.size(), 2);

    const struct
    {
        const char* server;
        const char* login;
    } ways[] = {{"pop3://LOCALHOST", "diktat@example.com"}, {"pop3://127.0.0.1", "diktat@example.com"},
        {"pop3://localhost", "DIKTAT@example.com"}, {" pop3://Localhost/", "Diktat@Example.com"},
        {"pop3://localhost", "diktat"}, {"pop3://127.0.0.2", "diktat@example.com"}, {"pop3://127.0.0.2", "diktat"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(way.server) + " " + way.login);
        serverText = way.server;
        login = way.login;
        // Compared by its content once downloaded: the same mail, so nothing is handed over or told.
        Owner again;
        const int status = run(again, true);
        EXPECT_TRUE(status == 1 || status == CEmailImportThread::STATUS_POP3_NO_MAIL) << status;
        EXPECT_TRUE(again.handed.isEmpty());
        EXPECT_TRUE(again.reasons.isEmpty());
        // This road's record has learnt it: the next run does not download it again.
        Owner third;
        EXPECT_EQ(run(third, true), CEmailImportThread::STATUS_POP3_NO_MAIL);
    }
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 2);

    // A mail imported by a version that kept its record under the settings' text is not imported again.
    drop("3.eml", mailText("Dictation", kDate, {{"c.dss", "c"}}));
    serverText = "pop3://localhost";
    login = "diktat";
    ASSERT_TRUE(
        testsupport::writeFile(mail::ImportedMailRecord::legacyPath(serverText, server->port(), login), "3.eml\n"));
    Owner old;
    EXPECT_EQ(run(old, true), CEmailImportThread::STATUS_POP3_NO_MAIL);
    EXPECT_TRUE(old.handed.isEmpty());
}

// A colleague's suite names its mails in its own language; each language the suite carries is recognised.
TEST_F(Pop3ImportTest, DictationsSentFromASuiteInAnotherLanguageAreImported)
{
    ASSERT_TRUE(startServer());
    drop("1-de.eml", mailText("Diktat", kDate, {{"de.dss", "d"}}));
    drop("2-en.eml", mailText("Dictation", kDate, {{"en.dss", "e"}}));
    drop("3-other.eml", mailText("Dienstplan", kDate, {{"other.dss", "o"}}));
    Owner owner;
    EXPECT_EQ(run(owner, true), 1);
    ASSERT_EQ(owner.handed.size(), 2);
    EXPECT_EQ(names(owner.handed[0].second), QStringList({"de.dss"}));
    EXPECT_EQ(names(owner.handed[1].second), QStringList({"en.dss"}));
}

// A server that never ends a mail fills no file system: the download stops past the size the server
// announced (a few hundred bytes here, so little more than the margin of 1 MiB may come, socket buffers
// included), the user is told once, the mail stays and is not fetched again, and the next mail still comes.
TEST_F(Pop3ImportTest, AMailThatNeverEndsStopsPastItsAnnouncedSize)
{
    ASSERT_TRUE(startServer({}, {"--endless-retr", "1"}));
    drop("1-endless.eml", mailText("Dictation", kDate, {{"endless.dss", "e"}}));
    drop("2-fine.eml", mailText("Dictation", kDate, {{"fine.dss", "f"}}));
    Owner owner;
    QDeadlineTimer hang(std::chrono::minutes(3));
    run(owner, false, false, {}, false, [&] {
        if (hang.hasExpired()) cancel = true;
    });
    ASSERT_FALSE(hang.hasExpired()) << "the endless mail was never stopped";
    ASSERT_TRUE(testsupport::spinUntil([&] { return !commands("ENDLESS").isEmpty(); }));
    const qint64 sent = commands("ENDLESS").value(0).section(' ', 1).toLongLong();
    constexpr qint64 kFar = 32 * 1024 * 1024; // the margin and the socket buffers, far below the 512 MiB ceiling
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, kFar) << "the download went on past the announced size";
    ASSERT_EQ(owner.handed.size(), 1);
    EXPECT_EQ(names(owner.handed[0].second), QStringList({"fine.dss"}));
    EXPECT_EQ(owner.reasons, QStringList({module->string(CEmailImportThread::kGivenUpLargerThanAnnouncedId)}));
    EXPECT_EQ(maildrop(), QStringList({"1-endless.eml"}));

    // Told once: the next run neither fetches it nor tells it again.
    Owner next;
    EXPECT_EQ(run(next, false), CEmailImportThread::STATUS_POP3_NO_MAIL);
    EXPECT_TRUE(next.reasons.isEmpty());
    EXPECT_EQ(commands("RETR").size(), 2);
    EXPECT_TRUE(commands("DELE 1").isEmpty());
    EXPECT_EQ(maildrop(), QStringList({"1-endless.eml"}));
}

// A mail is a dictation mail when its subject, in upper case, holds the dictation subject (string 10186 of any
// language the suite carries): a typed subject, a gateway's mark and any client's reply mark keep it one.
TEST_F(Pop3ImportTest, ASubjectHoldingTheKeywordIsImported)
{
    QStringList own;
    const QDir modules(QFileInfo(module->filePath()).absolutePath());
    for (const QString& name : modules.entryList({"Resource*.rcc"}, QDir::Files, QDir::Name))
        if (const auto m = platform::ResourceModule::open(modules.filePath(name)))
            own << m->string(CEmailImportThread::kSubjectKeywordId);
    ASSERT_GE(own.size(), 2) << "the suite carries more than one language";

    struct Case
    {
        QByteArray subject;
        bool imported;
    };
    QList<Case> cases;
    for (const QString& keyword : own) {
        const QByteArray k = keyword.toUtf8();
        cases += {{k, true}, {k.toUpper(), true}, {"  " + k.toLower() + " ", true}, {"Re: " + k, true},
            {"AW: WG: " + k, true}, {"Fwd: " + k, true}};
    }
    cases += {{"Diktatsoftware", true}, {"Diktatur", true}, {"dictation software update", true},
        {"Neues Diktat von Frau Meier", true}, {"=?UTF-8?Q?Diktat_Vertrag_M=C3=BCller?=", true},
        {"[EXT] Dictation", true}, {"SV: Diktat", true}, {"VS: Diktat", true}, {"Antw: Diktat", true},
        {"TR: Dictation", true}, {"RV: Dictation", true}, {"Odp: Dictation", true}, {"Re[2]: Diktat", true},
        {"Dienstplan", false}, {"Holiday pictures", false}, {"", false}};

    ASSERT_TRUE(startServer());
    for (int i = 0; i < cases.size(); ++i)
        drop(QString("%1.eml").arg(i, 2, 10, QChar('0')),
            mailText(cases[i].subject, kDate, {{QByteArray::number(i) + ".dss", "d"}}));
    Owner owner;
    EXPECT_EQ(run(owner, true), 1);
    QStringList imported, expected;
    for (const auto& [sources, targets] : owner.handed) imported << names(targets);
    for (int i = 0; i < cases.size(); ++i)
        if (cases[i].imported) expected << QString::number(i) + ".dss";
    imported.sort();
    expected.sort();
    EXPECT_EQ(imported, expected);
}

// Only an attachment that holds a dictation's header is placed as one; a document comes only with such a
// dictation. What is left is told with its reason and the mail stays on the server. A part whose base64 is
// cut or is no base64 gives nothing of its mail: told once, left on the server, not fetched again.
TEST_F(Pop3ImportTest, OnlyDictationsArePlacedAndABrokenMailGivesNothing)
{
    const QByteArray html = "<html><form action=\"https://example.net/login\"><input type=password></form></html>";
    const QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const QByteArray program = QByteArray("MZ\x90\x00\x03\x00\x00\x00", 8) + QByteArray(200, '\0') + "PE";
    const QByteArray whole = dictation("whole").toBase64();
    const QByteArray encrypted = encryptedDictation();
    ASSERT_FALSE(encrypted.isEmpty());
    struct Case
    {
        const char* what;
        QList<Attachment> attachments;
        QStringList placed;
        QStringList left; // told, in order ("" for the whole mail)
        bool staysOnServer;
        std::function<QByteArray(QByteArray)> edit = {}; // of the mail's text
    };
    const QByteArray model = dictation("model");
    const int headerBytes = int(uchar(model[0])) * 512;
    QByteArray randomRest = model.left(headerBytes);
    for (qsizetype i = headerBytes; i < model.size(); ++i) randomRest += char((i * 7919) >> 3);
    const QByteArray longName = QByteArray(300, 'n') + ".dss";
    const QByteArray longestName = QByteArray(251, 'l') + ".dss"; // no room left for a number
    // The mail as a connection cut inside the last attachment at a line end leaves it: whole base64 groups,
    // no closing boundary.
    const auto cutInLastPart = [](QByteArray mail) {
        mail.chop(QByteArray("--XX--\r\n").size());
        const qsizetype lastPart = mail.lastIndexOf("\r\n\r\n") + 4;
        const qsizetype middle = mail.indexOf("\r\n", lastPart + (mail.size() - lastPart) / 2);
        return mail.left(middle + 2);
    };
    const QList<Case> cases = {
        {"a dictation", {{"a.dss", "a"}, {"a.txt", "typed"}}, {"a.dss", "a.txt"}, {}, false},
        {"an encrypted dictation", {{"s.ds2", encrypted, false, true}}, {"s.ds2"}, {}, false},
        {"an HTML page as a dictation, with its form as the document", {{"b.dss", html, false, true}, {"b.htm", html}},
            {}, {"b.dss"}, true},
        {"a PDF and a program beside a dictation",
            {{"c.dss", pdf, false, true}, {"d.ds2", program, false, true}, {"e.dss", "e"}}, {"e.dss"},
            {"c.dss", "d.ds2"}, true},
        {"a program as the document of a dictation", {{"f.dss", "f"}, {"f.doc", program, false, true}}, {"f.dss"},
            {"f.doc"}, true},
        {"cut base64", {{"g.dss", {}, false, false, whole.left(whole.size() - 6)}, {"h.dss", "h"}}, {}, {""}, true},
        {"text that is not base64", {{"i.dss", {}, false, false, "This is not base64 at all!\r\n"}}, {}, {""}, true},
        {"a dictation one byte short", {{"j.dss", "j"}, {"k.dss", model.chopped(1), false, true}}, {}, {"k.dss"}, true},
        {"a dictation's header with a random rest", {{"l.dss", randomRest, false, true}, {"m.dss", "m"}}, {}, {"l.dss"},
            true},
        {"a mail cut before its closing boundary", {{"n.dss", "n"}, {"o.dss", model, false, true}}, {}, {""}, true,
            cutInLastPart},
        {"names refused or cleaned out of their extension",
            {{"p.dss", "p"}, {"q.dss.", "q"}, {"r.amr ", "r"}, {longName, "s"}}, {"p.dss"},
            {QString(longName), "q.dss_", "r.amr_"}, true},
        {"only a name refused", {{longName, "s"}}, {}, {QString(longName)}, true},
        {"two of the longest name", {{longestName, "t"}, {longestName, "u"}}, {QString(longestName)},
            {QString(longestName)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(startServer());
        const QByteArray text = mailText("Dictation", kDate, c.attachments);
        drop(QString("%1.eml").arg(servers), c.edit ? c.edit(text) : text);
        Owner owner;
        EXPECT_EQ(run(owner, false), 1);
        EXPECT_EQ(owner.reports, c.left.isEmpty() ? 0 : 1) << "one report a mail";
        QStringList placed;
        for (const auto& [sources, targets] : owner.handed) placed << names(targets);
        placed.sort();
        EXPECT_EQ(placed, c.placed);
        QStringList left;
        for (const QString& e : owner.events)
            if (e.startsWith("left ")) left << (e == "left Dictation" ? QString() : e.mid(5));
        EXPECT_EQ(left, c.left);
        for (const QString& reason : owner.reasons) EXPECT_FALSE(reason.isEmpty());
        EXPECT_EQ(maildrop().size(), c.staysOnServer ? 1 : 0);
        for (const QString& f : QDir(target).entryList(QDir::Files))
            EXPECT_TRUE(c.placed.contains(f)) << f.toStdString();

        // What was told is not told again, and nothing of the mail comes twice.
        Owner next;
        EXPECT_EQ(run(next, false), CEmailImportThread::STATUS_POP3_NO_MAIL);
        EXPECT_TRUE(next.events.filter("left").isEmpty());
        EXPECT_TRUE(commands("DELE").size() == (c.staysOnServer ? 0 : 1));
        server->stop();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
    }
}

// A mail is the same as one done with before only when its content is: another dictation under a known
// Message-ID and size, or under the same headers without one, is imported.
TEST_F(Pop3ImportTest, AnotherMailUnderAKnownKeyIsImported)
{
    const struct
    {
        const char* what;
        QByteArray headerLine;
    } cases[] = {
        {"one Message-ID, one size", "Message-ID: <same@office.example>\r\n"},
        {"no Message-ID, the same headers", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.file("data")).removeRecursively();
        ASSERT_TRUE(startServer());
        const auto mail = [&](const QByteArray& name, const QByteArray& tag) {
            return mailText("Dictation", kDate, {{name, tag}}).replace("MIME-Version:", c.headerLine + "MIME-Version:");
        };
        const QByteArray first = mail("a.dss", "first"), second = mail("a.dss", "other");
        ASSERT_EQ(first.size(), second.size());
        drop("1.eml", first);
        Owner one;
        EXPECT_EQ(run(one, false), 1);
        ASSERT_EQ(one.handed.size(), 1);
        drop("2.eml", second);
        Owner two;
        EXPECT_EQ(run(two, false), 1);
        ASSERT_EQ(two.handed.size(), 1);
        EXPECT_EQ(testsupport::readFile(two.handed[0].second.at(0)), dictation("other"));
        EXPECT_TRUE(maildrop().isEmpty());
        server->stop();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
    }
}

// A dictation sent again under a name too long for a number beside the one in the inbox finds no free name:
// told once and left on the server, not handed over under a name no file can have by every run.
TEST_F(Pop3ImportTest, ANameTooLongForANumberIsToldOnce)
{
    const QByteArray name = QByteArray(251, 'l') + ".dss";
    ASSERT_TRUE(testsupport::writeFile(target + QString(name), dictation("first")));
    ASSERT_TRUE(startServer());
    drop("1.eml", mailText("Dictation", kDate, {{name, "again"}}));
    drop("2.eml", mailText("Dictation", kDate, {{"fine.dss", "fine"}}));
    Owner owner;
    EXPECT_EQ(run(owner, false), 1);
    ASSERT_EQ(owner.handed.size(), 1);
    EXPECT_EQ(names(owner.handed[0].second), QStringList({"fine.dss"}));
    EXPECT_EQ(owner.reasons.size(), 1);
    EXPECT_EQ(owner.count("left " + QString(name)), 1);
    EXPECT_EQ(maildrop(), QStringList({"1.eml"}));

    Owner next;
    EXPECT_EQ(run(next, false), CEmailImportThread::STATUS_POP3_NO_MAIL);
    EXPECT_TRUE(next.handed.isEmpty());
    EXPECT_TRUE(next.reasons.isEmpty()) << "told once";
}

// One mail delivered twice into the mailbox (to two of its addresses, or again by the sender's server) differs
// only in the lines the servers put on top: its dictation is placed once.
TEST_F(Pop3ImportTest, AMailDeliveredTwiceIsPlacedOnce)
{
    ASSERT_TRUE(startServer());
    const QByteArray text = mailText("Dictation", kDate,
        {{"a.dss", "a"}}).replace("MIME-Version:", "Message-ID: <one@author.example>\r\nMIME-Version:");
    drop("1.eml", "Received: from relay1 by office; " + kDate + "\r\nDelivered-To: office@example.com\r\n" + text);
    drop("2.eml", "Received: from relay2 by office; " + kDate + "\r\nDelivered-To: diktat@example.com\r\n" + text);
    Owner owner;
    EXPECT_EQ(run(owner, false), 1);
    ASSERT_EQ(owner.handed.size(), 1);
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList({"a.dss"}));

    Owner next;
    EXPECT_EQ(run(next, false), CEmailImportThread::STATUS_POP3_NO_MAIL);
    EXPECT_TRUE(next.handed.isEmpty());

    // A mail recorded by the digest of the whole message, as the record was written before, still counts (the
    // server ends the file's last line once more).
    QDir(dir.file("data")).removeRecursively();
    ASSERT_TRUE(startServer());
    const QByteArray kept = mailText("Dictation", kDate,
        {{"b.dss", "b"}}).replace("MIME-Version:", "Message-ID: <two@author.example>\r\nMIME-Version:");
    ASSERT_TRUE(mail::ImportedMailRecord::messages().add(
        mail::messageKey(mail::messageIdKey("two@author.example", {}),
            QCryptographicHash::hash(kept + "\r\n", QCryptographicHash::Sha256)),
        nullptr));
    drop("1.eml", kept);
    Owner older;
    EXPECT_EQ(run(older, true), 1);
    EXPECT_TRUE(older.handed.isEmpty());
}

// A mail another client took away between the listing and its download is skipped without an error; one the
// server announces above the bound of any mail is not downloaded, and told once. The other mail still comes.
TEST_F(Pop3ImportTest, AMailGoneOrAnnouncedAboveTheBoundIsNotDownloaded)
{
    const struct
    {
        const char* what;
        QStringList serverOptions;
        QStringList reasons;
        QStringList stays; // the maildrop after the run (copies kept)
        QStringList retrs;
    } cases[] = {
        {"gone before its RETR", {"--gone-on-retr", "1"}, {}, {"2-fine.eml"}, {"RETR 1", "RETR 1"}},
        {"announced above 512 MiB", {"--announce", "1:600000000"},
            {module->string(CEmailImportThread::kGivenUpTooLargeId)}, {"1-first.eml", "2-fine.eml"}, {"RETR 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.file("data")).removeRecursively();
        ASSERT_TRUE(startServer({}, c.serverOptions));
        drop("1-first.eml", mailText("Dictation", kDate, {{"first.dss", "1"}}));
        drop("2-fine.eml", mailText("Dictation", kDate, {{"fine.dss", "2"}}));
        Owner owner;
        EXPECT_EQ(run(owner, true), 1);
        ASSERT_EQ(owner.handed.size(), 1);
        EXPECT_EQ(names(owner.handed[0].second), QStringList({"fine.dss"}));
        EXPECT_EQ(owner.reasons, c.reasons);
        EXPECT_EQ(commands("RETR"), c.retrs);
        EXPECT_EQ(maildrop(), c.stays);

        Owner next;
        EXPECT_EQ(run(next, true), CEmailImportThread::STATUS_POP3_NO_MAIL);
        EXPECT_TRUE(next.reasons.isEmpty()) << "told once";
        server->stop();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
    }
}
