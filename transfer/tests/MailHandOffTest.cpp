// Mailing an entry's dictations through the outside modules (recording fakes): grouping by the header's
// recipient, the SMTP failures, and that only a file whose own mail was accepted is marked, copied or
// taken from its source.
#include "MailTestSupport.h"

#include "base/CopyEngine.h"
#include "base/UtilsStrings.h"
#include "mail/FailureReason.h"
#include "mail/MailResults.h"
#include "mail/MailServices.h"
#include "mail/ServerAddress.h"
#include "platform/RegistryStore.h"
#include "testsupport/MailServers.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/job/OwedList.h"

#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {
// The folder's lock switch on: a read-only bind mount of it (in the test's own mount namespace).
::testing::AssertionResult writeProtect(const QByteArray& folder)
{
    if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0
        || ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return ::testing::AssertionFailure() << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

QStringList names(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths) out << QFileInfo(p).fileName();
    return out;
}
} // namespace

TEST_F(MailTest, HeaderRecipientsGetOneMailEachAndTheRestGoesToTheEntry)
{
    const QString src = dir.file("src");
    writeMailDictation(src + "/a.dss", "anna@example.org");
    writeMailDictation(src + "/b.dss", "bert@example.org");
    writeMailDictation(src + "/c.dss");
    writeMailDictation(src + "/d.dss", "anna@example.org");
    data.SetEmailAddress(0, "office@example.org");
    data.m_bEmailRecDssHeader[0] = 1;
    // The marks must not be there while the mail is out.
    bool markedEarly = false;
    modules.atSend = [&](const QStringList& files) {
        for (const QString& f : files) markedEarly = markedEarly || isMarked(f);
    };
    const CFiles files {src + "/a.dss", src + "/b.dss", src + "/c.dss", src + "/d.dss"};
    QString error;
    std::vector<bool> sent;
    const int index = 0;
    EXPECT_TRUE(job->SendMails(error, files, &index, &sent));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(modules.mails.size(), 3u);
    EXPECT_EQ(modules.mails[0].to, "anna@example.org");
    EXPECT_EQ(names(modules.mails[0].attachments), QStringList({"a.dss", "d.dss"}));
    EXPECT_EQ(modules.mails[1].to, "bert@example.org");
    EXPECT_EQ(modules.mails[2].to, "office@example.org");
    EXPECT_EQ(names(modules.mails[2].attachments), QStringList({"c.dss"}));
    EXPECT_EQ(modules.mails[0].subject, Utils::LoadStringA(10186));
    EXPECT_EQ(sent, std::vector<bool>(4, true));
    EXPECT_FALSE(markedEarly);
    for (const QString& f : files) EXPECT_TRUE(isMarked(f)) << qPrintable(f);
    EXPECT_EQ(modules.created, 1);
    // One protocol line per file, each a success.
    const auto entries = protocolEntries();
    ASSERT_EQ(entries.size(), 4);
    for (const auto& e : entries) EXPECT_EQ(e.m_strResult, "ok");
}

TEST_F(MailTest, ARefusedMailMarksNothingAndFailsOnlyItsFiles)
{
    const QString src = dir.file("src");
    writeMailDictation(src + "/a.dss", "anna@example.org");
    writeMailDictation(src + "/c.dss");
    data.SetEmailAddress(0, "office@example.org");
    data.m_bEmailRecDssHeader[0] = 1;
    modules.answer = [](const QString& to) { return to == u"anna@example.org" ? 77 : 1; };
    const CFiles files {src + "/a.dss", src + "/c.dss"};
    QString error;
    std::vector<bool> sent;
    const int index = 0;
    EXPECT_FALSE(job->SendMails(error, files, &index, &sent));
    EXPECT_TRUE(error.isEmpty()); // single mails fail into the protocol
    EXPECT_EQ(sent, std::vector<bool>({false, true}));
    EXPECT_FALSE(isMarked(files[0]));
    EXPECT_TRUE(isMarked(files[1]));
    const auto entries = protocolEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].m_strResult, "E4");
    EXPECT_EQ(entries[0].m_strText, "refused (77)");
}

TEST_F(MailTest, AHeaderAddressThatIsNoPlainAddressIsRefused)
{
    const QString src = dir.file("src");
    writeMailDictation(src + "/evil.dss", "anna@example.org\r\nBcc: all@example.org");
    writeMailDictation(src + "/list.dss", "anna@example.org, bert@example.org");
    writeMailDictation(src + "/c.dss");
    data.SetEmailAddress(0, "office@example.org");
    data.m_bEmailRecDssHeader[0] = 1;
    const CFiles files {src + "/evil.dss", src + "/list.dss", src + "/c.dss"};
    QString error;
    std::vector<bool> sent;
    const int index = 0;
    EXPECT_FALSE(job->SendMails(error, files, &index, &sent));
    ASSERT_EQ(modules.mails.size(), 1u);
    EXPECT_EQ(modules.mails[0].to, "office@example.org");
    EXPECT_EQ(names(modules.mails[0].attachments), QStringList({"c.dss"}));
    EXPECT_EQ(sent, std::vector<bool>({false, false, true}));
    EXPECT_FALSE(isMarked(files[0]));
    int refused = 0;
    for (const auto& e : protocolEntries()) refused += e.m_strResult == u"E4";
    EXPECT_EQ(refused, 2);
    EXPECT_FALSE(CTransferJob::IsPlainMailAddress("a@b>"));
    EXPECT_FALSE(CTransferJob::IsPlainMailAddress("a@b\r\nBcc: c@d"));
    EXPECT_TRUE(CTransferJob::IsPlainMailAddress("a.b@example.org"));
}

TEST_F(MailTest, SmtpOutcomes)
{
    struct Case
    {
        const char* name;
        QString address;
        int answer;
        unsigned shown; // 0: no message
        bool mailed;
    } cases[] = {
        {"accepted", "office@example.org", 1, 0, true},
        {"empty recipient", "", 1, 11512, false},
        {"login refused", "office@example.org", 0x4000 | 0x200 | 3, 10365, true},
        {"other failure", "office@example.org", 0x4000 | 3, 10363, true},
        {"module exception", "office@example.org", -1, 0, true},
    };
    const QString file = dir.file("src/a.dss");
    writeMailDictation(file);
    data.SetMailInterface(1);
    data.m_strSmtpServer = "127.0.0.1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ChangeFileAttributes(file, 0, platform::FA_ARCHIVE);
        modules.mails.clear();
        sink.clear();
        modules.answer = [&c](const QString&) { return c.answer; };
        data.SetEmailAddress(0, c.address);
        QString error;
        const int index = 0;
        EXPECT_EQ(job->SendMails(error, {file}, &index), c.answer == 1 && c.mailed);
        EXPECT_EQ(modules.mails.size(), c.mailed ? 1u : 0u);
        EXPECT_EQ(isMarked(file), c.answer == 1 && c.mailed);
        const QStringList shown = shownTexts();
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_TRUE(shown[0].contains(Utils::LoadStringA(c.shown))) << qPrintable(shown[0]);
        } else {
            EXPECT_TRUE(shown.isEmpty());
        }
    }
    // SMTP needs no MAPI container.
    EXPECT_EQ(modules.created, 0);
}

// Quitting while a mail goes out: the mail stops before its end went out (the controller's cancel), no other
// starts, and that is no failure: no warning, no protocol line, no mark; the next run mails each file once.
TEST_F(MailTest, AQuitWhileMailingSendsNothingFurtherAndLeavesEachFileForTheNextRun)
{
    const QString src = dir.file("src");
    writeMailDictation(src + "/a.dss", "anna@example.org");
    writeMailDictation(src + "/b.dss", "bert@example.org");
    writeMailDictation(src + "/c.dss");
    data.SetMailInterface(1);
    data.m_strSmtpServer = "127.0.0.1";
    data.SetEmailAddress(0, "office@example.org");
    data.m_bEmailRecDssHeader[0] = 1;
    modules.atSend = [](const QStringList&) { CopyEngine::RequestStop(); };
    const CFiles files {src + "/a.dss", src + "/b.dss", src + "/c.dss"};
    QString error;
    std::vector<bool> sent;
    const int index = 0;
    EXPECT_FALSE(job->SendMails(error, files, &index, &sent));
    CopyEngine::RequestStop(false);
    ASSERT_EQ(modules.mails.size(), 1u);
    EXPECT_FALSE(modules.mails[0].accepted);
    EXPECT_EQ(sent, std::vector<bool>(3, false));
    for (const QString& f : files) EXPECT_FALSE(isMarked(f)) << qPrintable(f);
    EXPECT_TRUE(shownTexts().isEmpty()) << qPrintable(shownTexts().join(u'|'));
    EXPECT_TRUE(protocolEntries().isEmpty());

    modules.atSend = nullptr;
    modules.mails.clear();
    EXPECT_TRUE(job->SendMails(error, files, &index, &sent));
    EXPECT_EQ(modules.mails.size(), 3u);
    EXPECT_EQ(sent, std::vector<bool>(3, true));
    EXPECT_EQ(protocolEntries().size(), 3);
}

TEST_F(MailTest, AnUnknownInterfaceSendsNothingAndFails)
{
    const QString file = dir.file("src/a.dss");
    writeMailDictation(file);
    data.SetMailInterface(2);
    data.SetEmailAddress(0, "office@example.org");
    QString error;
    const int index = 0;
    EXPECT_FALSE(job->SendMails(error, {file}, &index));
    EXPECT_TRUE(modules.mails.empty());
    EXPECT_TRUE(protocolEntries().isEmpty());
    EXPECT_FALSE(isMarked(file));
}

TEST_F(MailTest, WithoutAModuleNothingIsMailedOrDeleted)
{
    factory.reset();
    platform::ServiceGuard<IMailModules> none(nullptr);
    const QString src = dir.file("src");
    writeMailDictation(src + "/a.dss");
    writeMailDictation(src + "/b.dss");
    data.SetEmailAddress(0, "office@example.org");
    const int index = 0;
    const QString error
        = job->MailScanned({src + "/a.dss", src + "/b.dss"}, {}, &index, 1, CTransferJob::MakeEntryTempFolder());
    // The words the README promises, and a protocol line for each file that stays.
    EXPECT_EQ(error, Utils::LoadStringA(11011));
    EXPECT_TRUE(error.contains(QStringLiteral("No mail program is available"))) << qPrintable(error);
    const auto entries = protocolEntries();
    ASSERT_EQ(entries.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].m_strSource, src + (i == 0 ? "/a.dss" : "/b.dss"));
        EXPECT_EQ(entries[i].m_strResult, "E4");
        EXPECT_EQ(entries[i].m_strText, error.left(128).trimmed());
    }
    for (const char* name : {"/a.dss", "/b.dss"}) {
        EXPECT_TRUE(QFileInfo::exists(src + name));
        EXPECT_FALSE(isMarked(src + name));
    }
    EXPECT_EQ(holder.GetMailContainer(), nullptr);
    job->ReportMailResult(error, &index);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().details, error);
    EXPECT_EQ(tip, "Vessikon (office@example.org:0)");
}

TEST_F(MailTest, OnlyWholeTemporaryCopiesAreMailedAndOnlySentSourcesLeave)
{
    const QString src = dir.file("src");
    writeMailDictation(src + "/a.dss");
    writeMailDictation(src + "/b.dss", "anna@example.org");
    writeMailDictation(src + "/c.dss");
    data.SetEmailAddress(0, "office@example.org");
    data.m_bEmailRecDssHeader[0] = 1;
    modules.answer = [](const QString& to) { return to == u"anna@example.org" ? 5 : 1; };
    const QString copies = dir.file("mailcopies");
    QDir().mkpath(copies);
    // The temporary copy of c.dss breaks.
    FileFncTesting::SetCopyFaultHook(
        [](const QString& source, const QString&) { return source.endsWith(u"/src/c.dss") ? EIO : 0; });
    const int index = 0;
    const CFiles sources {src + "/a.dss", src + "/b.dss", src + "/c.dss"};
    const QString error
        = job->MailScanned(sources, {copies, copies, copies}, &index, 1, CTransferJob::MakeEntryTempFolder());
    FileFncTesting::SetCopyFaultHook(nullptr);
    // c.dss is told with why, in the entry's message and its line.
    EXPECT_EQ(error, "c.dss could not be copied (Input/output error) and stays in its source.\r\n");
    QStringList lines;
    for (const auto& e : protocolEntries())
        if (e.m_strSource == src + "/c.dss") lines << e.m_strAction + ' ' + e.m_strTarget + ' ' + e.m_strResult;
    EXPECT_EQ(lines, QStringList {"COPY - E29"});
    // a.dss went out and left; b.dss was refused and c.dss never had a whole copy: both stay unmarked.
    EXPECT_FALSE(QFileInfo::exists(src + "/a.dss"));
    EXPECT_TRUE(QFileInfo::exists(src + "/b.dss"));
    EXPECT_TRUE(QFileInfo::exists(src + "/c.dss"));
    EXPECT_FALSE(isMarked(src + "/b.dss"));
    EXPECT_FALSE(isMarked(src + "/c.dss"));
    for (const RecordedMail& m : modules.mails) EXPECT_FALSE(names(m.attachments).contains("c.dss"));
    // The mail copy of the one sent, in the list of mail copies.
    EXPECT_TRUE(QFileInfo::exists(copies + "/a.dss"));
    EXPECT_FALSE(QFileInfo::exists(copies + "/b.dss"));
    ASSERT_EQ(data.GetEmailCopies().size(), 1u);
    EXPECT_EQ(data.GetEmailCopies()[0], copies + "/a.dss");
}

// A mail copy that could not be made is told as such: the dictation was mailed, and leaves its source.
TEST_F(MailTest, AMailCopyThatCouldNotBeMadeIsToldAndItsDictationStillLeaves)
{
    const QString src = dir.file("src"), copies = dir.file("mailcopies");
    writeMailDictation(src + "/a.dss");
    QDir().mkpath(copies);
    data.SetEmailAddress(0, "office@example.org");
    FileFncTesting::SetCopyFaultHook([&](const QString&, const QString& written) {
        return testsupport::folderOfWritten(written).startsWith(copies) ? ENOSPC : 0;
    });
    const int index = 0;
    job->MailScanned({src + "/a.dss"}, {copies}, &index, 1, CTransferJob::MakeEntryTempFolder());
    FileFncTesting::SetCopyFaultHook(nullptr);
    ASSERT_EQ(modules.mails.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(src + "/a.dss"));
    QStringList texts;
    for (const auto& e : protocolEntries())
        if (e.m_strTarget == copies + "/a.dss") texts << e.m_strResult + ' ' + e.m_strText;
    EXPECT_EQ(texts,
        QStringList {"E112 The mail copy of a.dss could not be made (No space left on device); the dictation itself "
                     "was mailed."});
}

// A dictation written again while its mail goes out stays in its source, unmarked, so that the next scan
// mails it as it is then; the one mailed as it was goes.
TEST_F(MailTest, ADictationWrittenWhileItsMailGoesOutStaysToBeMailedAgain)
{
    // Moving, the written one stays on the card; copying, it stays unmarked: either way the next scan
    // mails it as it is then.
    for (const int deleteAfter : {1, 2}) {
        SCOPED_TRACE(deleteAfter == 1 ? "moving" : "copying");
        const QString src = dir.file(QStringLiteral("src%1").arg(deleteAfter));
        writeMailDictation(src + "/a.dss");
        writeMailDictation(src + "/b.dss");
        data.SetEmailAddress(0, "office@example.org");
        modules.mails.clear();
        modules.atSend = [&](const QStringList&) {
            QFile f(src + "/a.dss");
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(f.size() - 512);
            f.write(QByteArray(512, 'x'));
        };
        const int index = 0;
        const QString error = job->MailScanned(
            {src + "/a.dss", src + "/b.dss"}, {}, &index, deleteAfter, CTransferJob::MakeEntryTempFolder());
        modules.atSend = nullptr;
        ASSERT_EQ(modules.mails.size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(src + "/a.dss"));
        EXPECT_FALSE(isMarked(src + "/a.dss"));
        if (deleteAfter == 1)
            EXPECT_FALSE(QFileInfo::exists(src + "/b.dss"));
        else
            EXPECT_TRUE(isMarked(src + "/b.dss"));
    }
}

TEST_F(MailTest, TheContainerIsMadeOnceAndTerminatedAtTheEnd)
{
    EXPECT_NE(holder.GetMailContainer(), nullptr);
    EXPECT_NE(holder.GetMailContainer(), nullptr);
    EXPECT_EQ(modules.created, 1);
    holder.Release();
    EXPECT_EQ(modules.terminated, 1);
    modules.initOk = false;
    EXPECT_EQ(holder.GetMailContainer(), nullptr);
    holder.Release();
    EXPECT_EQ(modules.terminated, 1);
}

// The entry's road in the modes that mail: a refused header-recipient mail leaves exactly its source.
TEST_F(MailTest, ARefusedRecipientKeepsExactlyItsSourceInEveryMailingMode)
{
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "move, then mail" : "mail only");
        const QString src = dir.file(fallback ? "fallback" : "mailonly");
        writeMailDictation(src + "/a.dss", "anna@example.org");
        writeMailDictation(src + "/b.dss", "bert@example.org");
        writeMailDictation(src + "/c.dss");
        data.Reset();
        data.m_nShowCopy = 0;
        data.SetSourceOverride(0, src);
        data.SetEmailAddress(0, "office@example.org");
        data.m_bEmailRecDssHeader[0] = 1;
        data.SetMoveMode(fallback ? 0 : 1, 0);
        data.SetEmailFallback(fallback ? 1 : 0, 0);
        data.SetDefDest(0, 1); // no user list: nothing can be moved, everything goes to the mail half
        modules.answer = [](const QString& to) { return to == u"bert@example.org" ? 9 : 1; };
        modules.mails.clear();
        job->SetSourcesPresent(true);
        job->TransferSource(0);
        EXPECT_FALSE(QFileInfo::exists(src + "/a.dss"));
        EXPECT_TRUE(QFileInfo::exists(src + "/b.dss"));
        EXPECT_FALSE(isMarked(src + "/b.dss"));
        EXPECT_FALSE(QFileInfo::exists(src + "/c.dss"));
        EXPECT_EQ(modules.mails.size(), 3u);
    }
}

// The real SMTP module on a loopback server. The sender is the address given on the mail page, else the user's
// own address where the suite knows one, else the login when it is an address; without any nothing is sent (a
// null sender is refused or junked by many servers, and the typist could not answer). A failure names its
// reason in the box's details and in the protocol line.
TEST_F(MailTest, RealServerMailsWithASenderAndFailuresNameTheirReason)
{
    ASSERT_TRUE(QDir().mkpath(dir.file("certs")));
    testsupport::MailCertificates certs(dir.file("certs"));
    ASSERT_TRUE(certs.ok);
    auto machine = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    ASSERT_TRUE(machine->setValue(QString::fromLatin1(mail::kMailSettingsKey), QString::fromLatin1(mail::kCaFileValue),
        platform::RegistryValue::fromString(certs.caFile)));
    factory.reset(); // the real modules instead of the recording ones
    platform::ServiceRoot real;
    mail::installDefaults(real);
    const QString file = dir.file("src/a.dss");
    writeMailDictation(file);
    data.SetMailInterface(1);
    data.SetEmailAddress(0, "typist@example.org");
    data.m_strSmtpServer = "localhost";
    data.m_bSmtpAuthenRequired = 1;
    data.m_bSmtpLogin = 1;
    data.m_strPassword = "s3cret-Pa55";
    const int index = 0;

    // The program's one user, who has a mail address of its own.
    ASSERT_TRUE(QDir().mkpath(dir.file("server")));
    const QString users = dir.file("Users.ini");
    ASSERT_TRUE(testsupport::writeFile(
        users, "[anna]\r\nNAME=Anna Berg\r\nIDENT=ANNA\r\nEMAIL=anna@praxis.example\r\nAUTHOR=1\r\n"));
    UsersCollaborationClient withUser(dir.file("server"), users);
    ASSERT_EQ(withUser.GetUserCount(), 1u);

    struct Sender
    {
        const char* what;
        QString login;
        CCollaborationClient* client;
        QString from; // the envelope sender; empty: nothing is sent
        QString page = QString(); // the address given on the mail page
    };
    const Sender senders[] = {
        {"the page's address", "diktat", &withUser, "office@praxis.example", "office@praxis.example"},
        {"the user's address", "diktat", &withUser, "anna@praxis.example"},
        {"the login as address", "diktat@praxis.example", &client, "diktat@praxis.example"},
        {"neither", "diktat", &client, ""},
    };
    for (const Sender& c : senders) {
        SCOPED_TRACE(c.what);
        testsupport::SmtpTestServer smtp(dir.file(QString("smtp-%1").arg(c.what)));
        ASSERT_TRUE(smtp.start("starttls", certs.cert, certs.key, c.login, "s3cret-Pa55"));
        data.m_nSmtpPort = smtp.port();
        data.m_strUserName = c.login;
        data.m_strSenderAddress = c.page;
        CTransferJob sending(data, c.client);
        QString error;
        sink.clear();
        const auto mails = [&] { return smtp.mails(); };
        if (c.from.isEmpty()) {
            EXPECT_FALSE(sending.SendMails(error, {file}, &index));
            EXPECT_TRUE(mails().empty());
            ASSERT_EQ(sink.prompts().size(), 1u);
            EXPECT_TRUE(sink.prompts()[0].details.startsWith(mail::failureReason(mail::SmtpNoSender)));
            continue;
        }
        EXPECT_TRUE(sending.SendMails(error, {file}, &index)) << error.toStdString();
        ASSERT_EQ(mails().size(), 1u);
        EXPECT_EQ(mails()[0]["mail_from"].toString(), c.from);
        EXPECT_TRUE(mails()[0]["from"].toString().contains(c.from)) << mails()[0]["from"].toString().toStdString();
    }
    data.m_strSenderAddress = "office@praxis.example";
    const struct
    {
        const char* what;
        QString mode;
        QString host;
        QString reason;
    } failures[] = {
        {"no STARTTLS", "plain", "localhost", "STARTTLS"},
        {"wrong host name", "starttls", "127.0.0.1", "certificate"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        testsupport::SmtpTestServer smtp(dir.file(QString("failing-%1").arg(c.what)));
        ASSERT_TRUE(smtp.start(c.mode, certs.cert, certs.key, "diktat", "s3cret-Pa55"));
        data.m_strSmtpServer = c.host;
        data.m_nSmtpPort = smtp.port();
        sink.clear();
        QString error;
        EXPECT_FALSE(job->SendMails(error, {file}, &index));
        ASSERT_EQ(sink.prompts().size(), 1u);
        EXPECT_TRUE(sink.prompts()[0].details.contains(c.reason)) << qPrintable(sink.prompts()[0].details);
        bool logged = false;
        for (const auto& e : protocolEntries())
            logged = logged || (e.m_strResult != "ok" && e.m_strText.contains(c.reason));
        EXPECT_TRUE(logged);
        EXPECT_TRUE(smtp.mails().empty());
    }
}

// A write-protected card could keep neither a mark nor a delete of a mailed dictation, and every run would
// mail it again: it is not mailed, told why, until it is unlocked; the run after mails it once.
TEST_F(MailTest, ADictationOnAWriteProtectedCardIsMailedOnceItIsUnlocked)
{
    if (testsupport::rerunInMountNamespace()) return; // the read-only mount is the test's own
    const QString src = dir.file("locked");
    writeMailDictation(src + "/a.dss");
    mailOnlyFrom(src);
    const QByteArray card = QFile::encodeName(src);
    ASSERT_TRUE(writeProtect(card));
    for (int run = 0; run < 2; ++run) {
        job->SetSourcesPresent(true);
        job->TransferSource(0);
    }
    EXPECT_TRUE(modules.mails.empty());
    EXPECT_TRUE(QFileInfo::exists(src + "/a.dss"));
    ASSERT_FALSE(sink.prompts().empty());
    EXPECT_TRUE(sink.last().details.contains("a.dss was not mailed: the card is write-protected"))
        << sink.last().details.toStdString();
    ASSERT_EQ(::umount2(card.constData(), 0), 0) << std::strerror(errno);
    for (int run = 0; run < 2; ++run) {
        job->SetSourcesPresent(true);
        job->TransferSource(0);
    }
    EXPECT_EQ(modules.mails.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(src + "/a.dss"));
}

// A dictation a killed run mailed, and whose card is write-protected at the next run, stays owed: the run
// after the unlock takes it from the card, without mailing it again.
TEST_F(MailTest, AMailedDictationOwedOnALockedCardLeavesItOnceItIsUnlocked)
{
    if (testsupport::rerunInMountNamespace()) return; // the read-only mount is the test's own
    const QString src = dir.file("owed");
    const QString mailed = src + "/a.dss";
    writeMailDictation(mailed);
    ASSERT_TRUE(platform::ChangeFileAttributes(mailed, platform::FA_ARCHIVE, 0));
    struct stat st
    { };
    ASSERT_EQ(::lstat(QFile::encodeName(mailed).constData(), &st), 0);
    OwedList(CTransferScanner::GetOwedMailDeletesFilePath(), CTransferScanner::kOwedMailDeletesKind)
        .announce(
            {{0, mailed, mailed, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec}});
    mailOnlyFrom(src);
    const QByteArray card = QFile::encodeName(src);
    ASSERT_TRUE(writeProtect(card));
    job->SetSourcesPresent(true);
    job->TransferSource(0);
    EXPECT_TRUE(QFileInfo::exists(mailed));
    EXPECT_TRUE(QFileInfo::exists(CTransferScanner::GetOwedMailDeletesFilePath()));
    ASSERT_EQ(::umount2(card.constData(), 0), 0) << std::strerror(errno);
    job->SetSourcesPresent(true);
    job->TransferSource(0);
    EXPECT_FALSE(QFileInfo::exists(mailed));
    EXPECT_FALSE(QFileInfo::exists(CTransferScanner::GetOwedMailDeletesFilePath()));
    EXPECT_TRUE(modules.mails.empty());
}

// An entry that copies keeps a mailed dictation on its card by its mark alone. Where the mark could not be
// written (a card too full for it, a card pulled while its mail went out), no later run mails it again, and
// the first run that can marks it.
TEST_F(MailTest, AMailedDictationThatCouldNotBeMarkedIsNotMailedAgain)
{
    if (testsupport::rerunInMountNamespace()) return; // the cards are the test's own mounts
    const QByteArray store = QFile::encodeName(dir.file("store"));
    QDir().mkpath(dir.file("store"));
    const auto insert = [&](const QByteArray& card) {
        return ::mount(store.constData(), card.constData(), nullptr, MS_BIND, nullptr) == 0;
    };
    struct Case
    {
        const char* name;
        std::function<bool(const QByteArray& card)> insert;
        std::function<void(const QByteArray& card)> trouble; // once the dictation is on the card
        std::function<void(const QByteArray& card)> mend;
    };
    const std::vector<Case> cases {
        {"full",
            [](const QByteArray& card) {
                return ::mount("tmpfs", card.constData(), "tmpfs", 0, "nr_inodes=16,size=4m") == 0;
            },
            [](const QByteArray& card) {
                // Every inode taken: a mark, which the file system keeps beside the file, has no room.
                int fillers = 0;
                while (
                    QFile(QFile::decodeName(card + "/filler" + QByteArray::number(fillers))).open(QIODevice::WriteOnly))
                    ++fillers;
                ASSERT_GT(fillers, 0);
            },
            [](const QByteArray& card) { ASSERT_TRUE(QFile::remove(QFile::decodeName(card + "/filler0"))); }},
        {"pulled", insert,
            [&](const QByteArray& card) {
                modules.atSend = [card](const QStringList&) { ::umount2(card.constData(), MNT_DETACH); };
            },
            [&](const QByteArray& card) { ASSERT_TRUE(insert(card)) << std::strerror(errno); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = dir.file(QString::fromLatin1(c.name));
        QDir().mkpath(src);
        const QByteArray card = QFile::encodeName(src);
        ASSERT_TRUE(c.insert(card)) << std::strerror(errno);
        // The dictations lie in a folder of the card, which goes with it.
        const QString mailed = src + "/DSS/a.dss";
        writeMailDictation(mailed);
        c.trouble(card);
        mailOnlyFrom(src + "/DSS");
        data.SetCopyMode(0, 0);
        modules.mails.clear();
        for (int run = 0; run < 3; ++run) {
            job->SetSourcesPresent(true);
            job->TransferSource(0);
        }
        modules.atSend = nullptr;
        EXPECT_EQ(modules.mails.size(), 1u);
        c.mend(card);
        for (int run = 0; run < 2; ++run) {
            job->SetSourcesPresent(true);
            job->TransferSource(0);
        }
        EXPECT_EQ(modules.mails.size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(mailed));
        EXPECT_TRUE(platform::GetFileAttributes(mailed) & platform::FA_ARCHIVE);
        EXPECT_EQ(::umount2(card.constData(), MNT_DETACH), 0) << std::strerror(errno);
    }
}

// A mailed dictation whose delete failed (its folder not writable for the user) is owed: no run mails it
// again, and the first run after its folder is writable takes it from the card.
TEST_F(MailTest, AMailedDictationWhoseDeleteFailedLeavesOnceItsFolderIsWritable)
{
    if (testsupport::rerunUnprivileged()) return; // permissions do not bind the superuser
    const QString src = dir.file("shut");
    const QString mailed = src + "/a.dss";
    writeMailDictation(mailed);
    mailOnlyFrom(src);
    const QByteArray folder = QFile::encodeName(src);
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    for (int run = 0; run < 2; ++run) {
        job->SetSourcesPresent(true);
        job->TransferSource(0);
    }
    EXPECT_EQ(modules.mails.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(mailed));
    ASSERT_FALSE(sink.prompts().empty());
    EXPECT_TRUE(sink.last().details.contains("a.dss reached its destination but could not be removed from its source"))
        << sink.last().details.toStdString();
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    job->SetSourcesPresent(true);
    job->TransferSource(0);
    EXPECT_FALSE(QFileInfo::exists(mailed));
    EXPECT_FALSE(QFileInfo::exists(CTransferScanner::GetOwedMailDeletesFilePath()));
    EXPECT_EQ(modules.mails.size(), 1u);
}
