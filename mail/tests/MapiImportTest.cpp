// The MAPI import through a fake mail object in the application's slot: every mail is peeked, only one
// whose dictations were placed is marked read, and the sender's names stay inside the target folder.
#include "base/tests/QtPrinters.h"
#include "mail/CEmailImportDlg.h"
#include "mail/CMapiImportThread.h"
#include "mail/MailModules.h"
#include "mail/tests/ImportFixture.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "platform/IniFile.h"
#include "testsupport/TestSupport.h"
#include "users/tests/TestContainer.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace importtest;
using testsupport::TempDir;

namespace {

// Drives CMapiImportThread with a scripted inbox and an Owner that records what it is told. A test
// fills the inbox, puts the container into the application's slot with a ServiceGuard and calls
// run(), which handles this thread's events until the import has ended. The inbox notes each
// select with its flags: a PEEK alone is a mail that was looked at, and a following NO_ATTACHMENTS
// select is the one that marks it read. The attachments are real files in a folder apart from the
// target, so the tests can check where the import places them.
class FakeInbox : public CPostwellIn
{
public:
    struct Mail
    {
        QString date;
        QString subject;
        QStringList attachments; // names; each gets a file of its own
    };
    QList<Mail> mails;
    bool loggedOn = true;
    QList<QPair<int, int>> selects; // index, flags
    QString folder;
    QMap<QString, QByteArray> contents; // of attachments by name; else the name itself
    // The readers below use this index unchecked, so they need a successful InSelect() first.
    int selected = -1;
    bool closed = false;

    // From here to Send() is the sending half of the interface, which an import does not need; the
    // stubs do nothing.
    int AddTo(const QString&) override { return 0; }
    void SetSubject(const QString&) override { }
    int AddAttach(const QString&, const QString*) override { return 0; }
    int Send(const CLogonData&, bool) override { return 0; }
    int GetLastError() const override { return 0; }
    QString GetErrMsgText(int) const override { return {}; }
    bool IsLoggedOn() const override { return loggedOn; }

    // Gives the mail count only for a logon with a timeout of 1000, so a thread passing another
    // value fails here with -1. An empty list gives 0, which the import reports as an empty inbox.
    int InOpen(const CLogonData& logon, int) override { return logon.timeout == 1000 ? int(mails.size()) : -1; }
    // The call is noted before the range check, so a select with a bad index also shows up in the
    // list the tests compare.
    bool InSelect(int index, int flags) override
    {
        selects.append({index, flags});
        selected = index;
        return index >= 0 && index < mails.size();
    }
    QString InDate() const override { return mails[selected].date; }
    QString InSubject() const override { return mails[selected].subject; }
    QString InText1() const override { return QStringLiteral("author@example.com"); }
    QString InText2() const override { return QStringLiteral("Please type this."); }
    void InClose() override { closed = true; }
    CAttachDescrMap InGetAttachmentMap() override
    {
        CAttachDescrMap map;
        int n = 0;
        for (const QString& name : mails[selected].attachments) {
            // The path is built from numbers alone: the second attachment of mail 0 becomes
            // saved-0-2. A name such as "../../evil.dss" thus reaches the import unchanged through
            // the map without affecting where the fake writes.
            const QString path = folder + QString("/saved-%1-%2").arg(selected).arg(++n);
            testsupport::writeFile(path, contents.value(name, name.toUtf8()));
            map.insert(name, {name, path, n});
        }
        return map;
    }
};

class FakeContainer : public CPostwellContainer
{
public:
    explicit FakeContainer(CPostwell* mail)
        : m_mail(mail)
    { }
    bool Init() override { return true; }
    void Term() override { }
    CPostwell* GetMail() override { return m_mail; }

private:
    // Borrowed, not owned; null would mean that there is no mail object.
    CPostwell* m_mail;
};

class MapiImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        // The closing slash matters to the startsWith() checks: without it a sibling folder whose
        // name begins with "inbox" would pass too.
        target = dir.file("inbox/");
        inbox.folder = dir.file("saved");
        ASSERT_TRUE(QDir().mkpath(target) && QDir().mkpath(inbox.folder));
    }
    // The current module is a plain pointer to an object the fixture owns, so it is cleared before
    // the fixture's members are destroyed.
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // Returns the thread's final status; the tests with mails to import expect 1. The inbox and
    // the container slot must be set up before the call.
    int run(Owner& owner, bool ask, bool importUsers = false, const QDateTime& since = {})
    {
        CMapiImportThread thread(abort, &owner, importUsers, ask, target, since, "profile", "secret", false);
        // The loop below keeps handling events instead of waiting, because prompts and hand-overs
        // are answered on this thread; a blocking wait could leave both threads waiting for each
        // other.
        thread.CreateThread();
        while (!thread.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more pass delivers what the thread posted just before it finished, such as the
        // closing event.
        QCoreApplication::processEvents();
        return thread.Status();
    }

    TempDir dir;
    std::unique_ptr<platform::ResourceModule> module;
    platform::CEvent abort;
    QString target;
    FakeInbox inbox;
    // Declared after inbox, whose address it keeps, so it is destroyed first.
    FakeContainer container {&inbox};
};

} // namespace

TEST_F(MapiImportTest, WithoutAMailObjectTheImportEndsAtOnce)
{
    // An empty slot for the first run; the guard further down puts the real container in place for
    // the other two.
    platform::ServiceGuard<CPostwellContainer> none(nullptr);
    Owner owner;
    EXPECT_EQ(run(owner, false), CEmailImportThread::STATUS_MAPI_NO_MAIL_OBJECT);
    // Checked after the first run alone, because the same owner goes on collecting events from the
    // later ones.
    EXPECT_EQ(owner.events, QStringList({"end"}));
    EXPECT_FALSE(owner.since.has_value());

    platform::ServiceGuard<CPostwellContainer> slot(&container);
    inbox.loggedOn = false;
    EXPECT_EQ(run(owner, false), CEmailImportThread::STATUS_MAPI_NOT_LOGGED_ON);
    inbox.loggedOn = true;
    EXPECT_EQ(run(owner, false), CEmailImportThread::STATUS_MAPI_INBOX_EMPTY);
    // None of the three endings may touch a mail, not even with a peek.
    EXPECT_TRUE(inbox.selects.isEmpty());
}

TEST_F(MapiImportTest, MailsArePeekedAndOnlyAnImportedOneIsMarkedRead)
{
    platform::ServiceGuard<CPostwellContainer> slot(&container);
    // One mail for each outcome: imported, declined, without the keyword, declined in lower case,
    // and with the keyword but nothing attached. In the first, music.wav must be left out and the
    // path stripped from the last name.
    inbox.mails = {
        {"2026-12-07T10:00:00Z", "Re: Dictation", {"a.dss", "a.txt", "music.wav", "../../evil.dss"}},
        {"2026-12-07T10:00:00Z", "Dictation for you", {"x.dss"}},
        {"2026-12-07T10:00:00Z", "Holiday", {"b.dss"}},
        {"2026-12-07T10:00:00Z", "dictation", {"c.dss"}},
        {"2026-12-07T10:00:00Z", "Dictation", {}},
    };
    int questions = 0;
    // Accepts the first question and declines the others.
    platform::FunctionSink answer(
        [&](const platform::Prompt&) { return ++questions == 1 ? platform::IDOK : platform::IDCANCEL; });
    platform::SinkGuard guard(&answer);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    Owner owner;
    EXPECT_EQ(run(owner, true), 1);

    // Mails 0, 1 and 3 are asked about. Mail 2 lacks the keyword and mail 4 has no attachment, so
    // neither leads to a question or a "maildone".
    EXPECT_EQ(questions, 3);
    ASSERT_EQ(owner.handed.size(), 1);
    QStringList targets;
    for (const QString& t : owner.handed[0].second) {
        EXPECT_TRUE(t.startsWith(target)) << t.toStdString();
        targets << QFileInfo(t).fileName();
    }
    // Sorted so that the comparison does not depend on the order in which the files are handed
    // over.
    targets.sort();
    EXPECT_EQ(targets, QStringList({"a.dss", "a.txt", "evil.dss"}));
    EXPECT_EQ(owner.count("maildone"), 3);

    // "Dictation for you" holds the keyword: asked about, declined, so not marked read.
    const QList<QPair<int, int>> expected = {{0, CPostwellIn::PEEK}, {0, CPostwellIn::NO_ATTACHMENTS},
        {1, CPostwellIn::PEEK}, {2, CPostwellIn::PEEK}, {3, CPostwellIn::PEEK}, {4, CPostwellIn::PEEK}};
    EXPECT_EQ(inbox.selects, expected);
    EXPECT_TRUE(inbox.closed);
    ASSERT_TRUE(owner.since.has_value());
    // The since time is held against the clock of the run, not the date of the mails, with five
    // seconds of slack at the start.
    EXPECT_GE(*owner.since, before.addSecs(-5));
    EXPECT_LE(*owner.since, QDateTime::currentDateTimeUtc());
}

TEST_F(MapiImportTest, AMailedUserListGoesIntoTheUserListAndOlderMailsAreLeftForTheLoggedInUser)
{
    const QString own = dir.file("Users.ini");
    ASSERT_TRUE(testsupport::writeFile(own, "[anna]\r\nNAME=anna\r\nIDENT=AA\r\nDESKTOP=C:\\Work\\anna\r\n"));
    TestContainer users;
    ASSERT_TRUE(users.CGUser::Init(own, false, QString(), false));
    ASSERT_EQ(users.Login("anna", false), CGUser::LOGIN_OK);
    // This setting makes the since time count. With 5 December passed to run(), the mail of 1
    // December is peeked at and left, and the one of 7 December is imported.
    users.GetUserDataPtr(QString())->m_ImportFromReadEmails = {1, 0}; // only mails newer than the last import
    platform::ServiceGuard<CUserContainer> app(&users);
    platform::ServiceGuard<CPostwellContainer> slot(&container);

    inbox.mails = {
        {"2026-12-01T08:00:00Z", "Dictation", {"old.dss"}},
        {"2026-12-07T10:00:00Z", "Dictation", {"Users.ini", "b.dss"}},
    };
    // Gives the attachment a real user section; without this entry its content would be just its
    // own name.
    inbox.contents["Users.ini"] = "[carl]\r\nNAME=carl\r\nIDENT=CC\r\nDESKTOP=C:\\Work\\carl\r\n";
    QStringList captions;
    platform::FunctionSink answer([&](const platform::Prompt& p) {
        // Other prompts are answered as well but not noted, so that the caption check covers the
        // import's own questions.
        if (p.source == "CEmailImportDlg") captions << p.caption;
        return platform::IDOK;
    });
    platform::SinkGuard guard(&answer);
    Owner owner;
    // The owner does the merging, and an empty result from ImportUsers() is reported back as a
    // failure.
    owner.importUsers = [&](const QString& path) { return !users.ImportUsers(path, true, false).isEmpty(); };
    EXPECT_EQ(run(owner, false, true, QDateTime(QDate(2026, 12, 5), QTime(0, 0), Qt::UTC)), 1);

    // The user list is asked about even though ask is false; the dictation beside it brings no
    // question.
    EXPECT_EQ(captions, QStringList({module->string(CEmailImportThread::kUsersCaptionId)}));
    // Read back from the file, which shows that the new user was saved and not just added in
    // memory.
    EXPECT_EQ(platform::IniFile(own).value("carl", "IDENT").value_or(QString()), "CC");
    ASSERT_EQ(owner.handed.size(), 1);
    EXPECT_EQ(QFileInfo(owner.handed[0].second.at(0)).fileName(), "b.dss");
    const QList<QPair<int, int>> expected
        = {{0, CPostwellIn::PEEK}, {1, CPostwellIn::PEEK}, {1, CPostwellIn::NO_ATTACHMENTS}};
    EXPECT_EQ(inbox.selects, expected);
}
