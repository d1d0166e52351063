// Sending dictations to colleagues: copies into real inboxes, mails through loopback servers and a
// recording mail object, and the headers put back after a failed send.
#include "base/FileJob.h"
#include "base/FileOpResultText.h"
#include "base/MmcRedirect.h"
#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "documents/CDocSelectDlg.h"
#include "documents/DocumentsServices.h"
#include "history/tests/PlainClient.h"
#include "mail/CDlgEmailSend.h"
#include "mail/MailModules.h"
#include "mail/MailServices.h"
#include "mail/ServerAddress.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"
#include "users/AbsenceQuestion.h"
#include "dictfile/DictationBlocks.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QMouseEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using testsupport::TempDir;

// Derives from the dialog just to lift some of its functions to public. The tests call them
// through the class name without creating a dialog, so those used this way must stay static. With
// SendEmailSmtp a test can look at the SMTP step alone, without the header changes that SendEmail
// makes around it.
struct EmailSendAccess : CDlgEmailSend
{
    using CDlgEmailSend::GetAuraloerPath;
    using CDlgEmailSend::PreSend;
    using CDlgEmailSend::SendEmailMapi;
    using CDlgEmailSend::SendEmailSmtp;
    using CDlgEmailSend::SortEmailSendFiles;
};

namespace {

// The login given to the test servers and written into anna's record, so that both sides agree
// unless a test changes one of them.
const QString kUser = QStringLiteral("diktat");
const QString kPassword = QStringLiteral("s3cret-Pa55");

// What a send changed, read back from the header.
struct HeaderState
{
    int status;
    QString date, time, typist;
    // Compares all members in one go; a member added later is included without further work.
    bool operator==(const HeaderState&) const = default;
};
// Loads the file anew on each call, so the tests compare what is on disk and not what some object
// still holds.
HeaderState stateOf(const QString& file)
{
    const CDssHeader h = DssHeader::LoadFromFile(file);
    return {h.GetStatus(), h.Block2().GetText(CDssHeader2::OFS_RECEIVED_DATE, 6),
        h.Block2().GetText(CDssHeader2::OFS_RECEIVED_TIME, 6), h.GetTypist()};
}
// Googletest finds this by its name in the namespace of the type. Without it a failed comparison
// would show the raw bytes of the struct.
void PrintTo(const HeaderState& s, std::ostream* os)
{
    *os << s.status << " " << s.date.toStdString() << " " << s.time.toStdString() << " " << s.typist.toStdString();
}

// A mail object that records what it was asked to do.
class RecordingMail : public CPostwell
{
public:
    struct Mail
    {
        QString subject, text, from;
        QStringList to, cc, attachments; // attachments as "path|name"
    };
    QList<Mail> sent;
    // Counted down by Send: with 1 the first mail fails and the next one would go through.
    int failFirst = 0; // that many sends fail
    // The comma expression records the address and then returns 1, the value for success.
    int AddTo(const QString& a) override { return m_now.to << a, 1; }
    int AddCc(const QString& a) override { return m_now.cc << a, 1; }
    void SetSubject(const QString& s) override { m_now.subject = s; }
    void SetText(const QString& t) override { m_now.text = t; }
    void SetFrom(const QString& f) override { m_now.from = f; }
    // A null name is recorded as "<null>", so a test can tell a name that was not given from one
    // that is empty.
    int AddAttach(const QString& path, const QString* name) override
    {
        m_now.attachments << path + u'|' + (name ? *name : QStringLiteral("<null>"));
        return 1;
    }
    // The collected mail is emptied before the result is decided, so a failed mail leaves no
    // receivers or attachments behind for the next one. It is added to sent only when it succeeds.
    int Send(const CLogonData&, bool) override
    {
        const Mail m = m_now;
        m_now = {};
        if (failFirst > 0) {
            --failFirst;
            return 0;
        }
        sent << m;
        return 1;
    }
    // A fixed code which MapiSendsTheGroupFirstAndTheModeIsResetAfterAFailure looks for in the
    // message and in its details.
    int GetLastError() const override { return 17; }
    QString GetErrMsgText(int code) const override { return QStringLiteral("client error %1").arg(code); }

private:
    Mail m_now;
};

// The card-access module of a remote session, in force, with a client drive that holds none of the
// dictations sent.
class IdleCardModule : public IMmcRedirect
{
public:
    // Reports itself active for a request that includes the file feature, which is enough to take
    // a send into the code for remote sessions.
    bool IsActive(int features) override { return features & MmcRedirect::FEATURE_FILES; }
    // The dictations of the tests lie in the temporary folder, so none of them counts as being on
    // the card.
    bool IsOnClientDrive(const QString& path) override { return path.startsWith(QStringLiteral("/card/")); }
    // There is no table to call, so a send has to get along without one for files that are not on
    // the card.
    MmcFunctionTable* Table() override { return nullptr; }
};

// The absence question, answered as the test says; each question is counted.
class FakeAbsence : public users::IAbsenceQuestion
{
public:
    int asked = 0;
    users::AbsenceAnswer answer = users::AbsenceAnswer::SendAnyway;
    QString substitute;
    // ident goes in as the absent user and is replaced solely when the answer is the substitute;
    // with the other answers it comes back unchanged.
    users::AbsenceAnswer Ask(QString& ident, bool) override
    {
        ++asked;
        if (answer == users::AbsenceAnswer::SendToSubstitute) ident = substitute;
        return answer;
    }
};

// Logs in anna, an author, in a temporary office. bob and carl are typists, dora is a second
// author, eve's inbox does not exist and frank's is a plain file. A test makes dictations, lists
// the receivers with targets(), calls a send function directly, and checks inboxes, recorded mails
// and the headers read back by stateOf(). Mail fails until smtpServer() has started a server and
// put its port into anna's record.
class SendTest : public ::testing::Test
{
protected:
    // The certificates are made once for the suite, in a folder of their own, while each test gets
    // a fresh dir. The folder must exist before them and is deleted after them.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_certs = new testsupport::MailCertificates(s_dir->path());
    }
    static void TearDownTestSuite()
    {
        delete s_certs;
        delete s_dir;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_certs->ok);
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
        // Names the authority that signed the test certificates, so the mail code accepts the
        // loopback servers under TLS.
        ASSERT_TRUE(store->setValue(QString::fromLatin1(mail::kMailSettingsKey),
            QString::fromLatin1(mail::kCaFileValue), platform::RegistryValue::fromString(s_certs->caFile)));
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        documents::installDefaults(*services);
        mail::installDefaults(*services);
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        // The question, like the sink, is a member of the fixture that a global points to;
        // TearDown clears both pointers before the members are destroyed.
        users::SetAbsenceQuestion(&absence);

        work = dir.file("work");
        QDir().mkpath(work);
        // eve is not in this list, so the inbox path in her record leads nowhere.
        for (const char* u : {"anna", "bob", "carl", "dora"}) QDir().mkpath(dir.file(QString("%1/in").arg(u)));
        testsupport::writeFile(dir.file("frank-in"), "a file where the inbox should be");
        QByteArray ini;
        auto user = [&](const char* name, int author, const QString& inbox) {
            ini += QByteArray("[") + name + "]\r\nNAME=" + name + "\r\nIDENT=" + name
                + "\r\nAUTHOR=" + QByteArray::number(author) + "\r\nDESKTOP=" + work.toUtf8()
                + "\r\nMAIL_PATH=" + inbox.toUtf8() + "\r\nEMAIL=" + name + "@office.example\r\n";
        };
        user("anna", 1, dir.file("anna/in"));
        user("bob", 0, dir.file("bob/in"));
        user("carl", 0, dir.file("carl/in"));
        user("dora", 1, dir.file("dora/in"));
        user("eve", 0, dir.file("eve/in")); // never made
        user("frank", 0, dir.file("frank-in"));
        usersIni = dir.file("Users.ini");
        testsupport::writeFile(usersIni, ini);
        client = std::make_unique<UsersCollaborationClient>(dir.path(), usersIni);
        users::RegisterUserContainer(client.get());
        // The settings below go into the record of the logged-in user, so the login has to succeed
        // first.
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        anna()->m_EmailInterface = 1;
        anna()->m_SmtpServer = QStringLiteral("localhost");
        anna()->m_SmtpPort = testsupport::unusedPort(); // nothing listens: sending fails
        anna()->m_SmtpIdentify = 0;
        anna()->m_SmtpUser = kUser;
        anna()->m_SmtpPassword = kPassword;
        anna()->m_Pop3Name = QStringLiteral("Anna");
        anna()->m_Pop3EmailAddress = QStringLiteral("anna@office.example");
    }
    // Each global lets go of its object before that object is deleted: the container before the
    // client, the current module before the module itself.
    void TearDown() override
    {
        users::SetAbsenceQuestion(nullptr);
        users::RegisterUserContainer(nullptr);
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        services.reset();
    }

    CGUserData* anna() { return AfxGetUserDataPtr(); }

    // A dictation made by the library with a typist, a status and (for 200 to 300) a received stamp of
    // its own; its text document when asked.
    QString dictation(const QString& name, int status = 100, const QString& typist = "Olga", bool document = false,
        const QString& senderAddress = QString())
    {
        const QString path = work + u'/' + name;
        {
            CDssFileHeader h;
            EXPECT_EQ(h.SaveAs(path, false), 0);
        }
        // Done while no object holds the file open. The stamps are written after it, so they stand
        // whatever the change of status puts there.
        DssHeader::SetStatusOfFile(path, status, true);
        CDssFileHeader h;
        EXPECT_EQ(h.Open(path, true), 0);
        h.GetHeader().SetTypist(typist);
        // A fixed stamp from the past differs from one a send would write now. If a restore left
        // the send's stamp in place, the comparison would show it.
        if (status >= 200 && status <= 300) {
            h.GetHeader().Block2().SetText(CDssHeader2::OFS_RECEIVED_DATE, 6, "240131");
            h.GetHeader().Block2().SetText(CDssHeader2::OFS_RECEIVED_TIME, 6, "235958");
        }
        // Asks for null and not for empty: a caller passing "" gets an empty address written,
        // while leaving the argument out does not touch the field.
        if (!senderAddress.isNull()) h.GetHeader().Block5().SetEmailAddressFrom(senderAddress);
        EXPECT_EQ(h.Close(true), 0);
        if (document) testsupport::writeFile(textOf(path), "document of " + name.toUtf8());
        return path;
    }
    // Works on a full path and on a bare file name alike, as it only replaces what follows the
    // last dot.
    static QString textOf(const QString& dictation) { return dictation.left(dictation.lastIndexOf('.')) + ".txt"; }
    QStringList inbox(const char* user) const
    {
        return QDir(dir.file(QString("%1/in").arg(user))).entryList(QDir::Files, QDir::Name);
    }
    // With an insert the whole text must match, placeholder filled in. Without one the text is
    // sought as it stands in the resources, so a text with a placeholder needs its insert.
    bool prompted(unsigned id, const QString& insert = QString()) const
    {
        QString text = Utils::LoadStringA(id);
        if (!insert.isEmpty()) text = text.arg(insert);
        for (const platform::Prompt& p : sink.prompts())
            if (p.text.contains(text)) return true;
        return false;
    }

    // Starts a server and points anna's SMTP port at it. It lives as long as the returned pointer,
    // so a test has to keep that until it has read the mails. With login false an empty user is
    // handed over, for a server that asks for no login.
    std::unique_ptr<testsupport::SmtpTestServer> smtpServer(bool login = true)
    {
        // The running number gives each server a folder of its own, also when one test starts
        // several; the POP3 servers draw from the same counter.
        auto s = std::make_unique<testsupport::SmtpTestServer>(dir.file(QString("smtp%1").arg(++servers)));
        EXPECT_TRUE(s->start("starttls", s_certs->cert, s_certs->key, login ? kUser : QString(), kPassword));
        anna()->m_SmtpPort = s->port();
        return s;
    }
    // Keeps the order of the attachments in the mail, which several tests compare.
    static QStringList attachmentNames(const QJsonObject& mail)
    {
        QStringList names;
        for (const auto& a : mail["attachments"].toArray()) names << a.toObject()["filename"].toString();
        return names;
    }

    static TempDir* s_dir;
    static testsupport::MailCertificates* s_certs;
    TempDir dir;
    platform::RecordingSink sink;
    FakeAbsence absence;
    std::unique_ptr<platform::ServiceRoot> services;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<UsersCollaborationClient> client;
    QString work, usersIni;
    int servers = 0;
};
TempDir* SendTest::s_dir = nullptr;
testsupport::MailCertificates* SendTest::s_certs = nullptr;

// Keeps the order of the list. The order counts, because the first LAN target decides whether the
// headers are changed.
CViaData targets(std::initializer_list<std::pair<QString, CViaData::VIA>> list)
{
    CViaData via;
    for (const auto& [t, v] : list) via.Add(t, v);
    return via;
}

} // namespace

// ---- the network ----

TEST_F(SendTest, LanAndFailedMailLeaveTheLanCopyAndEveryHeaderGoesBack)
{
    // The two dictations start from different headers, status 100 with Olga and status 250 with
    // Paul and a received stamp, so putting them back is checked for both kinds.
    const QString a = dictation("a.dss", 100, "Olga", true);
    const QString b = dictation("b.dss", 250, "Paul");
    const HeaderState beforeA = stateOf(a), beforeB = stateOf(b);
    // Both steps get the same list and each serves its own kind: SendEmail leaves bob alone and
    // SendLan leaves carl alone.
    CViaData via = targets({{"bob", CViaData::VIA_LAN}, {"carl", CViaData::VIA_EMAIL_USER_TO}});
    CFiles files {a, textOf(a), b};
    CDlgEmailSend::StatusMap statuses;

    // The mail part first, as the dialog does: its server is not there.
    EXPECT_FALSE(
        CDlgEmailSend::SendEmail(nullptr, "Scrivo", nullptr, via, files, statuses, "Subject", "Text", "bob", 0));
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_SEND_FAILED));
    // The headers are changed before the mail goes out and are not put back by SendEmail when it
    // fails; that is left to the caller, who holds the map.
    EXPECT_EQ(stateOf(a).status, 200);
    EXPECT_EQ(stateOf(a).typist, "bob");
    // Three files were given but two are recorded, as the text document has no dictation header.
    ASSERT_EQ(statuses.size(), 2);

    EXPECT_TRUE(CDlgEmailSend::SendLan(via, files, statuses, false));
    EXPECT_EQ(inbox("bob"), QStringList({"a.dss", "a.txt", "b.dss"}));
    // The copy is made after the header change, so the receiver sees the new status and typist.
    EXPECT_EQ(stateOf(dir.file("bob/in/a.dss")).status, 200);
    EXPECT_EQ(stateOf(dir.file("bob/in/b.dss")).typist, "bob");
    // The network step recorded the headers again after the mail step had changed them; the map
    // still holds what they were before either.
    EXPECT_EQ(statuses.value(b).typist, "Paul");
    EXPECT_TRUE(QFileInfo::exists(a)) << "a copy leaves its source";

    ASSERT_TRUE(CDlgEmailSend::RestoreDssHeaders(statuses));
    EXPECT_EQ(stateOf(a), beforeA);
    EXPECT_EQ(stateOf(b), beforeB);
}

TEST_F(SendTest, HeadersStayAsTheyAreForNoTypistOrAnAuthorFirst)
{
    // Each row fills one of the two pointers: firstLan selects the network send, otherwise typist
    // is passed to the mail send.
    struct Case
    {
        const char* name;
        const char* typist; // for the mail send
        const char* firstLan; // for the LAN send; null: mail
    } cases[] = {
        {"empty typist", "", nullptr},
        {"first LAN target an author", nullptr, "dora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name with its blanks replaced, for example
        // empty_typist.dss, so the rows do not share a dictation.
        const QString a = dictation(QString("%1.dss").arg(c.name).replace(' ', '_'), 100, "Olga");
        const HeaderState before = stateOf(a);
        CFiles files {a};
        CDlgEmailSend::StatusMap statuses;
        if (c.firstLan) {
            // dora comes first and is an author, so no header changes, not even for the typist
            // behind her; bob still gets his copy.
            CViaData via = targets({{c.firstLan, CViaData::VIA_LAN}, {"bob", CViaData::VIA_LAN}});
            EXPECT_TRUE(CDlgEmailSend::SendLan(via, files, statuses, false));
            EXPECT_EQ(inbox("bob").size(), 1);
        } else {
            CViaData via = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}});
            // The result is not looked at, since no mail server is running; the headers are what
            // counts here.
            CDlgEmailSend::SendEmail(nullptr, "Scrivo", nullptr, via, files, statuses, "", "", c.typist, 0);
        }
        EXPECT_TRUE(statuses.isEmpty());
        EXPECT_EQ(stateOf(a), before);
    }
}

TEST_F(SendTest, AnAbsentReceiverIsAskedAbout)
{
    struct Case
    {
        const char* name;
        users::AbsenceAnswer answer;
        bool result;
        QStringList bob, carl;
    } cases[] = {
        {"anyway", users::AbsenceAnswer::SendAnyway, true, {"a.dss"}, {}},
        {"to the substitute", users::AbsenceAnswer::SendToSubstitute, true, {}, {"a.dss"}},
        {"not at all", users::AbsenceAnswer::DoNotSend, false, {}, {}},
    };
    // Changes the client's own record of bob, so the mark holds for all rows.
    client->GetUserData(QStringLiteral("bob")).m_Absence = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* u : {"bob", "carl"}) {
            // Starts each row with empty inboxes. A file left from the row before would show up in
            // the list and force another name on the new copy.
            QDir(dir.file(QString("%1/in").arg(u))).removeRecursively();
            QDir().mkpath(dir.file(QString("%1/in").arg(u)));
        }
        absence.asked = 0;
        absence.answer = c.answer;
        absence.substitute = QStringLiteral("carl");
        // The earlier rows may have changed the header of this file, so each row makes its
        // dictation anew.
        QFile::remove(work + "/a.dss");
        const QString a = dictation("a.dss");
        const HeaderState before = stateOf(a);
        CViaData via = targets({{"bob", CViaData::VIA_LAN}});
        CFiles files {a};
        CDlgEmailSend::StatusMap statuses;
        EXPECT_EQ(CDlgEmailSend::SendLan(via, files, statuses, false), c.result);
        // One question for one absent receiver, also when the answer passes the dictation on to
        // the substitute.
        EXPECT_EQ(absence.asked, 1);
        EXPECT_EQ(inbox("bob"), c.bob);
        EXPECT_EQ(inbox("carl"), c.carl);
        if (!c.result) {
            EXPECT_EQ(stateOf(a), before) << "nothing sent, nothing changed";
        }
    }
}

TEST_F(SendTest, MissingFolderAndFileInItsPlaceAreReportedAndTheNextTargetIsServed)
{
    const QString a = dictation("a.dss");
    // The two broken targets stand before bob on purpose: his copy shows that the loop goes on
    // after a failure.
    CViaData via = targets({{"eve", CViaData::VIA_LAN}, {"frank", CViaData::VIA_LAN}, {"bob", CViaData::VIA_LAN}});
    CFiles files {a};
    CDlgEmailSend::StatusMap statuses;
    // One target that failed is enough for false, even though a later one was served.
    EXPECT_FALSE(CDlgEmailSend::SendLan(via, files, statuses, false));
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_FOLDER_MISSING, dir.file("eve/in")));
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_NOT_A_FOLDER, dir.file("frank-in")));
    EXPECT_EQ(inbox("bob"), QStringList({"a.dss"}));
    // A missing inbox is reported and not created, and the file in frank's place keeps its
    // content.
    EXPECT_FALSE(QFileInfo::exists(dir.file("eve/in")));
    EXPECT_EQ(testsupport::readFile(dir.file("frank-in")), "a file where the inbox should be");
}

TEST_F(SendTest, UniqueNamesAgainstTheTwinAndTheDocumentFollowsItsDictation)
{
    // The receiver holds a.ds2 and a document a.txt of another dictation.
    testsupport::writeFile(dir.file("bob/in/a.ds2"), "bob's own");
    testsupport::writeFile(dir.file("bob/in/a.txt"), "bob's own document");
    const QString a = dictation("a.dss", 100, "Olga", true);
    CViaData via = targets({{"bob", CViaData::VIA_LAN}});
    CFiles files {a, textOf(a)};
    CDlgEmailSend::StatusMap statuses;
    ASSERT_TRUE(CDlgEmailSend::SendLan(via, files, statuses, false));
    const QStringList in = inbox("bob");
    // The two files bob already had, plus the new dictation and its document.
    ASSERT_EQ(in.size(), 4) << in.join(' ').toStdString();
    EXPECT_EQ(testsupport::readFile(dir.file("bob/in/a.txt")), "bob's own document");
    QString copy;
    for (const QString& f : in)
        if (f.endsWith(".dss")) copy = f;
    ASSERT_FALSE(copy.isEmpty());
    // No a.dss was in the folder, yet the name is not taken: a.ds2 has the same base name and
    // counts as its twin.
    EXPECT_NE(copy, "a.dss");
    // The document takes over the new base name of the copy, so the pair still belongs together
    // and bob's own a.txt is left alone.
    EXPECT_EQ(testsupport::readFile(dir.file("bob/in/" + textOf(copy))), "document of a.dss");
}

TEST_F(SendTest, ReceiversSharingOneInboxGetEachDictationOnce)
{
    // A typing pool: carl's inbox is bob's folder, written as it is, with a trailing slash, or through
    // a link to it.
    ASSERT_TRUE(QFile::link(dir.file("bob/in"), dir.file("pool-link")));
    struct Case
    {
        const char* name;
        QString carlsInbox;
    } cases[] = {
        {"same path", dir.file("bob/in")},
        {"trailing slash", dir.file("bob/in") + u'/'},
        {"through a link", dir.file("pool-link")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is made again under the same path, so the link made above leads to it in each
        // row.
        QDir(dir.file("bob/in")).removeRecursively();
        QDir().mkpath(dir.file("bob/in"));
        client->GetUserData(QStringLiteral("carl")).m_MailPath = c.carlsInbox;
        QFile::remove(work + "/a.dss");
        QFile::remove(work + "/a.txt");
        const QString a = dictation("a.dss", 100, "Olga", true);
        // dora has an inbox of her own and stands last. She shows that skipping carl's copy does
        // not end the loop.
        CViaData via = targets({{"bob", CViaData::VIA_LAN}, {"carl", CViaData::VIA_LAN}, {"dora", CViaData::VIA_LAN}});
        CFiles files {a, textOf(a)};
        CDlgEmailSend::StatusMap statuses;
        EXPECT_TRUE(CDlgEmailSend::SendLan(via, files, statuses, false));
        // Two files and not four: carl's path is recognised as the folder already served, however
        // it is written.
        EXPECT_EQ(inbox("bob"), QStringList({"a.dss", "a.txt"}));
        EXPECT_EQ(inbox("dora"), QStringList({"a.dss", "a.txt"}));
        QDir(dir.file("dora/in")).removeRecursively();
        QDir().mkpath(dir.file("dora/in"));
    }
}

TEST_F(SendTest, AReceiverWhoseCopyFailedIsNamedAndNotInTheHistory)
{
    // bob's inbox takes nothing; carl, after him, receives. The history tells carl's copy only.
    if (testsupport::rerunUnprivileged()) return;
    // Reading and entering stay allowed, so the folder passes as an inbox and the copying fails.
    // The line before is needed because root can write regardless of the mode bits.
    ASSERT_TRUE(QFile::setPermissions(dir.file("bob/in"), QFile::ReadOwner | QFile::ExeOwner));
    const QString a = dictation("a.dss", 100, "Olga", true);
    CViaData via = targets({{"bob", CViaData::VIA_LAN}, {"carl", CViaData::VIA_LAN}});
    CFiles files {a, textOf(a)};
    CDlgEmailSend::StatusMap statuses;
    EXPECT_FALSE(CDlgEmailSend::SendLan(via, files, statuses, false));
    EXPECT_TRUE(inbox("bob").isEmpty());
    EXPECT_EQ(inbox("carl"), QStringList({"a.dss", "a.txt"}));
    // The user learns which receiver got nothing, and why.
    QStringList told;
    for (const platform::Prompt& p : sink.prompts()) told << p.text;
    // Exactly one message holds both the folder and the reason, although the dictation has a
    // document that could not be delivered either.
    EXPECT_EQ(told.filter(dir.file("bob/in")).filter(FileOpResultText(FOR_ACCESS_DENIED)).size(), 1)
        << told.join('|').toStdString();
    EXPECT_TRUE(told.filter(dir.file("carl/in")).isEmpty()) << told.join('|').toStdString();
    const QString log = client->LogFileNameOfDssFileName(a);
    // Makes sure the history could be written, so that bob's absence from it below is not due to a
    // lost record.
    EXPECT_FALSE(prompted(FileJobTell::IDS_HISTORY_NOT_WRITTEN, log));
    QStringList copies;
    // Reads the number of records first and then each by its index; other operations may be among
    // them, so only copies are collected.
    const uint32_t n = CCollaborationClient::CDescrRecord().ReadNumRecords(log);
    for (uint32_t i = 0; i < n; ++i) {
        CCollaborationClient::CDescrRecord r;
        ASSERT_TRUE(r.Read(i, log));
        if (r.m_Operation == CCollaborationClient::OP_COPY) copies << r.m_PostPath;
    }
    EXPECT_EQ(copies, QStringList({dir.file("carl/in/a.dss")}));
}

TEST_F(SendTest, AFailedEncryptionDropsTheDictationAndItsDocument)
{
    // The rule encrypts; the password is asked for and the question cancelled, so b cannot be
    // encrypted. a is encrypted already and goes as it is.
    anna()->m_CryptAction[1] = 1;
    // Not const, unlike b, because Encrypt is handed the path itself. The encrypted dictation
    // arrives at bob as a.ds2.
    QString a = dictation("a.dss", 100, "Olga", true);
    ASSERT_TRUE(Dss::Encrypt(a, QStringLiteral("secret-1")));
    const QString b = dictation("b.dss", 100, "Olga", true);
    CViaData via = targets({{"bob", CViaData::VIA_LAN}});
    // The documents are not in the order of their dictations: that of a comes last, behind that of
    // b. Dropping b must therefore find its document by name and not by position.
    CFiles files {a, b, textOf(b), textOf(a)};
    CDlgEmailSend::StatusMap statuses;
    // The dictation left out does not make the send fail; all that remained in the list was
    // delivered.
    EXPECT_TRUE(CDlgEmailSend::SendLan(via, files, statuses, false));
    // The caller's list is changed in place, so it afterwards holds what was really sent.
    EXPECT_EQ(files, CFiles({a, textOf(a)}));
    EXPECT_EQ(inbox("bob"), QStringList({"a.ds2", "a.txt"}));
    EXPECT_FALSE(Dss::IsEncrypted(b));
}

TEST_F(SendTest, CardModuleInUseWithNoDictationOnTheCardStillRecordsEveryHeader)
{
    IdleCardModule card;
    // The module is held by a global pointer, so it is taken out again below, before card leaves
    // its scope.
    MmcRedirect::Set(&card);
    const QString a = dictation("a.dss", 100, "Olga");
    const QString b = dictation("b.dss", 220, "Paul");
    const HeaderState beforeA = stateOf(a), beforeB = stateOf(b);
    CViaData via = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}});
    CFiles files {a, b};
    CDlgEmailSend::StatusMap statuses;
    EXPECT_FALSE(CDlgEmailSend::SendEmail(nullptr, "Scrivo", nullptr, via, files, statuses, "", "", "bob", 0));
    EXPECT_EQ(stateOf(a).status, 200);
    // Files that are not on the card take the normal way, and both headers are recorded. If the
    // module swallowed them, the restore below would have nothing to put back.
    EXPECT_EQ(statuses.size(), 2);
    EXPECT_TRUE(CDlgEmailSend::RestoreDssHeaders(statuses));
    MmcRedirect::Set(nullptr);
    EXPECT_EQ(stateOf(a), beforeA);
    EXPECT_EQ(stateOf(b), beforeB);
}

// ---- mail ----

TEST_F(SendTest, OneSmtpMailToTheUserWithTheCopyAddressAndBothFilesInOrder)
{
    auto server = smtpServer();
    const QString a = dictation("a.dss"), b = dictation("b.dss");
    CViaData via
        = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}, {"boss@elsewhere.example", CViaData::VIA_EMAIL_ADDRESS_CC}});
    // b stands before a, so the attachment check would notice if the send sorted the names.
    CFiles files {b, a};
    ASSERT_TRUE(EmailSendAccess::SendEmailSmtp("Scrivo", via, files, "Two dictations", "Hello", 0));
    const auto mails = server->mails();
    // Both receivers share one mail: the user as To, with the address from the user's record, and
    // the plain address as Cc.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["to"].toString(), "carl@office.example");
    EXPECT_EQ(mails[0]["cc"].toString(), "boss@elsewhere.example");
    EXPECT_EQ(attachmentNames(mails[0]), QStringList({"b.dss", "a.dss"}));
    EXPECT_EQ(mails[0]["subject"].toString(), "Two dictations");
}

TEST_F(SendTest, SmtpIdentifyChoosesTheLoginAndThePop3TestComesFirst)
{
    // 0 logs in with the SMTP user, 1 with the POP3 user and password, 2 checks the POP3 login
    // first and then sends to a server without login, and -1 uses no login at all.
    struct Case
    {
        int identify;
        bool serverLogin; // the SMTP server asks for a login
        bool pop3Accepts; // -1: no POP3 test
        bool sent;
        unsigned message;
    } cases[] = {
        {0, true, true, true, 0},
        {1, true, true, true, 0},
        {2, false, true, true, 0},
        {2, false, false, false, CDlgEmailSend::IDS_LOGIN_REFUSED},
        {-1, false, true, true, 0},
    };
    const QString a = dictation("a.dss");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identify);
        sink.clear();
        auto smtp = smtpServer(c.serverLogin);
        // Started in every row, also where it should not be used; its empty log then proves that
        // nobody connected.
        testsupport::Pop3TestServer pop3(dir.file(QString("pop%1").arg(++servers)));
        ASSERT_TRUE(pop3.start("stls", s_certs->cert, s_certs->key, "pop-user", "pop-pass"));
        anna()->m_SmtpIdentify = c.identify;
        anna()->m_Pop3Server = "localhost";
        anna()->m_Pop3Port = pop3.port();
        // For 1 the good login is put into the POP3 fields and "nobody" into the SMTP user, so the
        // mail gets through only if the POP3 pair is the one used.
        anna()->m_Pop3User = c.identify == 1 ? kUser : QStringLiteral("pop-user");
        anna()->m_Pop3Password = c.identify == 1 ? kPassword : (c.pop3Accepts ? "pop-pass" : "wrong");
        anna()->m_SmtpUser = c.identify == 1 ? QStringLiteral("nobody") : kUser;
        CViaData via = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}});
        CFiles files {a};
        EXPECT_EQ(EmailSendAccess::SendEmailSmtp("Scrivo", via, files, "", "", 0), c.sent)
            << smtp->log().join('|').toStdString();
        EXPECT_EQ(smtp->mails().size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            // The POP3 check comes before the connection to the SMTP server, so a refused login
            // leaves no trace there.
            EXPECT_TRUE(smtp->log().isEmpty()) << "no SMTP connection after a failed POP3 test";
            EXPECT_TRUE(prompted(c.message));
        }
        const bool pop3Used = !pop3.log().isEmpty();
        EXPECT_EQ(pop3Used, c.identify == 2);
    }
}

TEST_F(SendTest, HeaderOptionsOverSmtpSendTheRestFirstAndOnlyPlainAddressesCount)
{
    // Dictations whose header holds one plain sender address form a group for that address, the
    // others are the rest. In the first row the rest is one dictation and goes to carl, then the
    // two others go to x, which makes two mails. Where no group address results, the rest still
    // goes out but the send returns false.
    struct Case
    {
        const char* name;
        QStringList senders; // header sender address of each dictation
        int mails; // sent before the answer
        bool result;
    } cases[] = {
        {"one address", {"x@client.example", "x@client.example", ""}, 2, true},
        {"two addresses, chooser cancelled", {"x@client.example", "y@client.example", ""}, 1, false},
        {"no address", {"", "", ""}, 1, false},
        {"address list in a header", {"a@client.example, c@client.example", "", ""}, 1, false},
        {"line break in a header", {"a@client.example\r\nBcc: spy@client.example", "", ""}, 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = smtpServer();
        // Only the dictations are listed; their documents are found and added by the send.
        CFiles files;
        for (const QString& s : c.senders)
            files.push_back(dictation(QString("h%1.dss").arg(++n), 100, "Olga", true, s));
        // Set again in each row, because every send puts the mode back to 0.
        anna()->m_HeaderOptions = 2;
        CViaData via = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}});
        CDlgEmailSend::StatusMap statuses;
        EXPECT_EQ(
            CDlgEmailSend::SendEmail(nullptr, "Scrivo", nullptr, via, files, statuses, "", "", "bob", 0), c.result);
        EXPECT_EQ(anna()->m_HeaderOptions, 0);
        const auto mails = server->mails();
        ASSERT_EQ(int(mails.size()), c.mails);
        // The rest goes first, to the receivers chosen, each dictation followed by its document.
        const QStringList rest = attachmentNames(mails[0]);
        EXPECT_EQ(mails[0]["to"].toString(), "carl@office.example");
        // The last dictation has no sender address in any row, so it must be among the rest each
        // time.
        EXPECT_TRUE(rest.contains(QFileInfo(files.back()).fileName()));
        // Checks the receivers of the envelope too, and not just the visible headers, for what
        // stood behind the line break.
        for (const auto& m : mails)
            for (const auto& r : m["rcpt_tos"].toArray()) EXPECT_FALSE(r.toString().contains("spy"));
        if (c.mails == 2) {
            EXPECT_EQ(mails[1]["to"].toString(), "x@client.example");
            // Two dictations with a document each; the rest holds the third pair.
            EXPECT_EQ(attachmentNames(mails[1]).size(), 4);
            EXPECT_EQ(rest.size(), 2);
        } else if (QString(c.name).contains("header")) {
            // Three dictations with their documents: a field with a list or a line break counts as
            // no address, so none is held back.
            EXPECT_EQ(rest.size(), 6) << "the dictation goes with the rest";
        }
    }
}

TEST_F(SendTest, UsersIniNeverHoldsTheHeaderOptionsMode)
{
    // Works on a copy, so neither the cleared password nor the mode reaches the record of the
    // logged-in user.
    CGUserData record = *anna();
    record.m_SmtpPassword.clear(); // no password store here
    const QString plain = dir.file("plain.ini"), withMode = dir.file("mode.ini");
    record.m_HeaderOptions = 0;
    ASSERT_NE(record.Write(plain), 0);
    record.m_HeaderOptions = 2;
    ASSERT_NE(record.Write(withMode), 0);
    // The two files are equal byte for byte although the mode was 0 in one and 2 in the other, so
    // nothing of the mode is written.
    EXPECT_EQ(testsupport::readFile(plain), testsupport::readFile(withMode));
}

TEST_F(SendTest, MapiSendsTheGroupFirstAndTheModeIsResetAfterAFailure)
{
    // 0 sends through the mail object passed in, while the 1 from SetUp sends over SMTP.
    anna()->m_EmailInterface = 0;
    const QString x1 = dictation("x1.dss", 100, "Olga", true, "x@client.example");
    // x2 has no document, unlike x1, so the attachment list also shows that a missing document is
    // simply left out.
    const QString x2 = dictation("x2.dss", 100, "Olga", false, "x@client.example");
    const QString r = dictation("r.dss");
    for (const int fail : {0, 1}) {
        SCOPED_TRACE(fail);
        RecordingMail mailer;
        mailer.failFirst = fail;
        anna()->m_HeaderOptions = 2;
        CViaData via = targets(
            {{"carl", CViaData::VIA_EMAIL_USER_TO}, {"boss@elsewhere.example", CViaData::VIA_EMAIL_ADDRESS_CC}});
        // r stands between the two dictations for x, so the group has to be gathered from separate
        // places while keeping their order.
        CFiles files {x1, r, x2};
        CDlgEmailSend::StatusMap statuses;
        EXPECT_EQ(
            CDlgEmailSend::SendEmail(nullptr, "Scrivo", &mailer, via, files, statuses, "", "Text", "bob", 0), !fail);
        EXPECT_EQ(anna()->m_HeaderOptions, 0);
        if (fail) {
            // The order is the reverse of the SMTP way: the group goes first here, and when it
            // fails the rest is not tried.
            EXPECT_TRUE(mailer.sent.isEmpty()) << "the rest waits for the group";
            EXPECT_TRUE(sink.last().text.contains("client error 17")) << sink.last().text.toStdString();
            EXPECT_TRUE(sink.last().details.contains("17")) << sink.last().details.toStdString();
            // Nothing was recorded in this round, so the indexed checks below must not be reached.
            continue;
        }
        ASSERT_EQ(mailer.sent.size(), 2);
        const auto& group = mailer.sent[0];
        EXPECT_EQ(group.to, QStringList({"x@client.example"}));
        // The receivers and copies chosen in the dialog belong to the rest; the group goes to its
        // own address alone.
        EXPECT_TRUE(group.cc.isEmpty());
        EXPECT_EQ(group.attachments, QStringList({x1 + "|<null>", textOf(x1) + "|<null>", x2 + "|<null>"}));
        const auto& rest = mailer.sent[1];
        EXPECT_EQ(rest.to, QStringList({"carl@office.example"}));
        EXPECT_EQ(rest.cc, QStringList({"boss@elsewhere.example"}));
        EXPECT_EQ(rest.attachments, QStringList({r + "|<null>"}));
        EXPECT_EQ(rest.from, "anna@office.example");
        // An empty subject was passed in, so the default from the resources takes its place.
        EXPECT_EQ(rest.subject, Utils::LoadStringA(CDlgEmailSend::IDS_MAIL_SUBJECT));
    }
}

TEST_F(SendTest, MapiWithoutAModuleSaysSoAndSendsNothing)
{
    anna()->m_EmailInterface = 0;
    const QString a = dictation("a.dss");
    CViaData via = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}});
    CFiles files {a};
    CDlgEmailSend::StatusMap statuses;
    EXPECT_FALSE(CDlgEmailSend::SendEmail(nullptr, "Scrivo", nullptr, via, files, statuses, "", "", "bob", 0));
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_NO_MAPI_CLIENT));
    // The headers may have been changed before the missing mail object was noticed, so the map
    // must still be good for a restore.
    EXPECT_TRUE(CDlgEmailSend::RestoreDssHeaders(statuses));
}

TEST_F(SendTest, ThePlayerTravelsFromItsManifestAndTheTextNamesItEitherWay)
{
    testsupport::EnvGuard env;
    const QString lib = dir.file("lib");
    // Sends the search for components into the temporary folder, where the manifest and the player
    // file are written below.
    env.set("ZURUZI_LIB_DIR", QFile::encodeName(lib));
    const QString player = lib + "/tools/Auralo.exe";
    QDir().mkpath(lib + "/components");
    QDir().mkpath(lib + "/tools");
    testsupport::writeFile(player, "player program");
    const QString a = dictation("a.dss");
    const QString playerText = Utils::LoadStringA(CDlgEmailSend::IDS_PLAYER_TEXT);
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        // The first column names the program the entry is for. The player file exists in both
        // rounds, so the change from "Scrivo" to "Other" is what makes it count as not installed.
        testsupport::writeFile(lib + "/components/" + CDlgEmailSend::kPlayerCategory + ".txt",
            installed ? "Scrivo\tplayer\ttools/Auralo.exe\n" : "Other\tplayer\ttools/Auralo.exe\n");
        auto server = smtpServer();
        CViaData via = targets({{"carl", CViaData::VIA_EMAIL_USER_TO}});
        CFiles files {a};
        // The last argument asks for the player; the other tests pass 0 there.
        ASSERT_TRUE(EmailSendAccess::SendEmailSmtp("Scrivo", via, files, "", "Hello", 1));
        const auto mails = server->mails();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_TRUE(mails[0]["text"].toString().trimmed().endsWith(playerText.trimmed()));
        // The player travels under the name Auralo.ex_, not Auralo.exe. When it is not installed
        // the mail still goes out, with the dictation alone and the same closing text.
        EXPECT_EQ(attachmentNames(mails[0]), installed ? QStringList({"a.dss", "Auralo.ex_"}) : QStringList({"a.dss"}));
        EXPECT_EQ(EmailSendAccess::GetAuraloerPath("Scrivo", false).isEmpty(), !installed);
    }
}

TEST_F(SendTest, ChooseEmailAsksOverTwoGroupsAndTakesOnlyAGroupsAddress)
{
    CDlgEmailSend::AddressGroups none;
    // With no group there is no address, and with a single one there is nothing to choose, so its
    // address comes back directly.
    EXPECT_EQ(CDlgEmailSend::ChooseEmail(none), "");
    CDlgEmailSend::AddressGroups one {{"x@client.example", {"/a.dss"}}};
    EXPECT_EQ(CDlgEmailSend::ChooseEmail(one), "x@client.example");

    CDlgEmailSend::AddressGroups two {{"x@client.example", {"/a.dss"}}, {"y@client.example", {"/b.dss"}}};
    // Answers other boxes with cancel and lets the chooser show. The click is queued before
    // ShowToUser goes back, so that it runs inside the chooser's event loop.
    platform::FunctionSink pick([](const platform::Prompt& p) {
        if (p.source != "CDocSelectDlg") return int(platform::IDCANCEL);
        // The user clicks the second row and OK.
        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<CDocSelectDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            QWidget* viewport = d->list()->viewport();
            // The middle of the second row, in the coordinates of the viewport. Item views take
            // their mouse events there, so the events go to the viewport and not to the list.
            const QPoint pos = d->list()->visualItemRect(d->list()->topLevelItem(1)).center();
            QMouseEvent press(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &press);
            QApplication::sendEvent(viewport, &release);
            d->OnOK();
        });
        return platform::PromptSink::ShowToUser;
    });
    platform::GuiBridge::setSink(&pick);
    EXPECT_EQ(CDlgEmailSend::ChooseEmail(two), "y@client.example");
    // pick is local to this test, so the bridge gets the fixture's sink back before pick is
    // destroyed.
    platform::GuiBridge::setSink(&sink);
    // With this sink nobody picks a row, and the result is empty instead of falling back to the
    // first group.
    EXPECT_EQ(CDlgEmailSend::ChooseEmail(two), "") << "cancelled";
}
