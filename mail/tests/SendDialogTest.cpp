// The send dialog, the directory lookup against a real slapd, and the grid dialog, offscreen with real
// users, inboxes and dictations.
#include "base/FileOpResultText.h"
#include "base/UtilsStrings.h"
#include "controls/CDualGridCtrl.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "documents/DocumentsServices.h"
#include "history/tests/PlainClient.h"
#include "mail/CDlgAddressBook.h"
#include "mail/CDlgEmailSend.h"
#include "mail/CDlgEmailSendSchule.h"
#include "mail/MailServices.h"
#include "mail/ServerAddress.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "mail/tests/LdapServers.h"
#include "testsupport/LdapServer.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"
#include "users/AbsenceQuestion.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::LdapTestServer;
using testsupport::TempDir;

// Opens members of CDlgEmailSend to the tests: it forwards to ResolveDest and AddDest and hands
// out the To, CC and file widgets. It does not derive from the dialog, so the dialog must grant it
// access to each of these members. The pointers are the dialog's own; use them only while that
// dialog lives.
struct EmailSendDialogAccess
{
    // kind goes in as the wanted way (-1 leaves the choice open) and comes back as the way taken,
    // or -1 when there is none. typist is left as it was unless the entry names a new typist.
    static QString Resolve(int& kind, const QString& text, QString& typist, QString& path, bool noMail, bool noLan)
    {
        return CDlgEmailSend::ResolveDest(kind, text, typist, path, noMail, noLan);
    }
    // The tests read the effect from GetVia() rather than from the returned flag. typist is
    // carried from one call to the next, as a dialog with several receivers does.
    static bool AddDest(CDlgEmailSend& d, int kind, const QString& text, QString& typist)
    {
        return d.AddDest(kind, text, typist);
    }
    static QComboBox* to(CDlgEmailSend& d) { return d.m_ComboTo; }
    static QComboBox* cc(CDlgEmailSend& d) { return d.m_ComboCC; }
    static QListWidget* ccList(CDlgEmailSend& d) { return d.m_ListCC; }
    static QListWidget* files(CDlgEmailSend& d) { return d.m_ListFiles; }
};
using Access = EmailSendDialogAccess;

namespace {

const QString kLdapPassword = QStringLiteral("Dir-pw-42");

// Answers boxes with their default and records them; lets the dialogs named show, with an action run
// inside the dialog's own event loop.
class DialogSink : public platform::PromptSink
{
public:
    // Gets whatever modal widget is active when it runs, so it has to check the type itself. While
    // it is empty, an address book prompt is answered with its default button like other boxes.
    std::function<void(QWidget*)> onAddressBook;
    bool showSendDialog = true; // false: answer OK in its place
    // Each prompt is recorded before it is decided, so prompts() also lists the dialogs that are
    // then shown. The lock covers the append alone, because QMutex is not recursive and the rest
    // may come to call prompts().
    int answer(const platform::Prompt& p) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_prompts << p;
        }
        if (p.source == QLatin1String("CDlgAddressBook") && onAddressBook) {
            // The timer is queued before ShowToUser goes back, and fires once the dialog's event
            // loop turns. Called directly, the action would find no address book open yet.
            QTimer::singleShot(0, [this] { onAddressBook(QApplication::activeModalWidget()); });
            return ShowToUser;
        }
        if (p.source == QLatin1String("CDlgEmailSend")) return showSendDialog ? ShowToUser : int(platform::IDOK);
        return p.defaultButton;
    }
    // Hands out a copy taken under the lock, so a caller can loop over it while further prompts
    // are added.
    QList<platform::Prompt> prompts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_prompts;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_prompts.clear();
    }

private:
    // Mutable so that the const prompts() can lock it.
    mutable QMutex m_mutex;
    QList<platform::Prompt> m_prompts;
};

// Sets up a small office in a temporary folder and logs in anna, an author. bob has an inbox and a
// mail address, carl an inbox alone, gus an address alone; eva1 and eva2 share one display name,
// vic has no work box, and the inboxes of frank and hans cannot take a copy. A test makes
// dictations with dictation(), drives a dialog through Access, then reads inbox() and prompted().
class SendDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        documents::installDefaults(*services);
        mail::installDefaults(*services);
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        // A fatal failure in SetUp skips the test body but still runs TearDown, which therefore
        // copes with a client that was not made.
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        // Both folders point into the temporary directory, so what the program keeps there stays
        // with the test. LookupTest looks for its export file below "data".
        env.set("XDG_DATA_HOME", dir.file("data").toUtf8());
        env.set("XDG_CONFIG_HOME", dir.file("config").toUtf8());

        work = dir.file("work");
        QDir().mkpath(work);
        // hans is left out of this list, so the inbox path in his record leads nowhere.
        for (const char* u : {"anna", "bob", "carl", "eva1", "eva2", "vic"})
            QDir().mkpath(dir.file(QString("%1/in").arg(u)));
        testsupport::writeFile(dir.file("frank-in"), "a file where the inbox should be");
        QByteArray ini;
        // Appends one section to the ini text. section doubles as IDENT while NAME is given apart,
        // which is how eva1 and eva2 both come to be "Eva Roth". Sections follow each other
        // directly with CRLF line ends; GridWithoutFilesAndAllReachableEndsOk cuts sections out by
        // searching for a line end followed by a bracket.
        auto user = [&](const char* section, const char* name, int author, const QString& desktop, const QString& inbox,
                        const char* email) {
            ini += QByteArray("[") + section + "]\r\nNAME=" + name + "\r\nIDENT=" + section
                + "\r\nAUTHOR=" + QByteArray::number(author) + "\r\nDESKTOP=" + desktop.toUtf8()
                + "\r\nMAIL_PATH=" + inbox.toUtf8() + "\r\nEMAIL=" + email + "\r\n";
        };
        user("anna", "anna", 1, work, dir.file("anna/in"), "anna@office.example");
        user("bob", "bob", 0, work, dir.file("bob/in"), "bob@office.example");
        user("carl", "carl", 0, work, dir.file("carl/in"), "");
        user("gus", "gus", 0, work, "", "gus@office.example");
        user("eva1", "Eva Roth", 0, work, dir.file("eva1/in"), "");
        user("eva2", "Eva Roth", 0, work, dir.file("eva2/in"), "");
        user("vic", "vic", 0, "", dir.file("vic/in"), ""); // no work box
        user("frank", "frank", 0, work, dir.file("frank-in"), "");
        user("hans", "hans", 0, work, dir.file("hans/in"), ""); // never made
        usersIni = dir.file("Users.ini");
        testsupport::writeFile(usersIni, ini);
        client = std::make_unique<UsersCollaborationClient>(dir.path(), usersIni);
        users::RegisterUserContainer(client.get());
        // anna() reads the record of the logged-in user through a global, so registration and
        // login must come before the settings below.
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        anna()->m_EmailInterface = 1;
        anna()->m_SmtpServer = QStringLiteral("localhost");
        anna()->m_SmtpPort = testsupport::unusedPort(); // nothing listens: mail fails
        anna()->m_Pop3EmailAddress = QStringLiteral("anna@office.example");
    }
    // The global container lets go of the client before the client is deleted, and the bridge and
    // module pointers are cleared before the objects behind them go. The services are dropped
    // last.
    void TearDown() override
    {
        users::RegisterUserContainer(nullptr);
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        services.reset();
    }

    // Returns the record of whoever is logged in, which is anna because SetUp logs her in. Changes
    // made through it count for the dialogs opened afterwards.
    CGUserData* anna() { return AfxGetUserDataPtr(); }

    // Makes a dictation in the work folder in two passes: SaveAs creates the file, then a second
    // object opens it for writing and fills in the header. Returns the full path.
    QString dictation(const QString& name, const QString& typist, const QString& author = "anna",
        const QString& msgAuthor = {}, bool document = false)
    {
        const QString path = work + u'/' + name;
        {
            // The inner scope ends this object before the second one opens the same file for
            // writing.
            CDssFileHeader h;
            EXPECT_EQ(h.SaveAs(path, false), 0);
        }
        CDssFileHeader h;
        EXPECT_EQ(h.Open(path, true), 0);
        h.GetHeader().SetTypist(typist);
        h.GetHeader().SetAuthor(author);
        h.GetHeader().SetMsgAuthor(msgAuthor);
        // A fixed text unlike any author's note used here, so a test can tell which of the two
        // notes the dialog took.
        h.GetHeader().SetMsgTypist(QStringLiteral("typist note"));
        EXPECT_EQ(h.Close(true), 0);
        // The document shares the name up to the last dot: a.dss gets a.txt beside it.
        if (document) testsupport::writeFile(path.left(path.lastIndexOf('.')) + ".txt", "document");
        return path;
    }
    // Sorted by name, so a test can compare against a fixed list. A folder that does not exist
    // gives an empty list, the same as an empty one.
    QStringList inbox(const QString& user) const
    {
        return QDir(dir.file(user + "/in")).entryList(QDir::Files, QDir::Name);
    }
    // Searches for the resource text up to its first percent sign, since the shown text has the
    // placeholder filled in. This suits texts that have words before their first placeholder.
    bool prompted(unsigned id) const
    {
        const QString text = Utils::LoadStringA(id).section(u'%', 0, 0);
        for (const platform::Prompt& p : sink.prompts())
            if (p.text.contains(text)) return true;
        return false;
    }
    // Joins the two parallel arrays by index: entry i of the target array belongs to entry i of
    // the via array. The order of adding is kept.
    static QList<std::pair<QString, int>> entries(const CViaData& via)
    {
        QList<std::pair<QString, int>> out;
        for (size_t i = 0; i < via.GetToArray().size(); ++i)
            out.append({via.GetToArray()[i], int(via.GetViaArray()[i])});
        return out;
    }

    // Declared first, so it is destroyed last, after the objects that work with files inside it.
    TempDir dir;
    testsupport::EnvGuard env;
    DialogSink sink;
    std::unique_ptr<platform::ServiceRoot> services;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<UsersCollaborationClient> client;
    QString work, usersIni;
};

} // namespace

// ---- receivers ----

TEST_F(SendDialogTest, ResolveDestTurnsEntriesIntoTargets)
{
    // Twenty characters stand before the @. The typist expected for it is cut to sixteen
    // characters, the first fifteen letters and an @, while the target and path keep the whole
    // address.
    const QString longAddress = QStringLiteral("abcdefghijklmnopqrst@office.example");
    // In these rows kind 0 means the inbox, 1 the mail address of a user and 2 a plain address. A
    // kindAfter of -1 means refused, with an empty target. The typist "keep" means the argument
    // was not touched; the row for gus shows that a refusal can still set it.
    struct Case
    {
        const char* name;
        int kind;
        QString text;
        bool noMail, noLan;
        QString target;
        int kindAfter;
        QString typist, path;
    } cases[] = {
        {"@ at 2, ten characters", -1, "ab@cd.efg1", false, false, "ab@cd.efg1", 2, "ab@cd.efg1", "ab@cd.efg1"},
        {"@ at 20", -1, longAddress, false, false, longAddress, 2, "abcdefghijklmno@", longAddress},
        {"user with inbox and address, LAN on", -1, "bob", false, false, "bob", 0, "bob", dir.file("bob/in")},
        {"the same, LAN off", -1, "bob", false, true, "bob", 1, "bob", "bob@office.example"},
        {"kind 1 asks for the mail", 1, "bob", false, false, "bob", 1, "bob", "bob@office.example"},
        {"kind 0 without an inbox", 0, "gus", false, false, "", -1, "gus", ""},
        {"kind 2 without @ is an address", 2, "bob", false, false, "bob", 2, "keep", "bob"},
        {"kind 2 with @, mail off", 2, "x@office.example", true, false, "", -1, "keep", ""},
        {"no such user", -1, "nobody", false, false, "nobody", 2, "keep", "nobody"},
        {"no such user, mail off", -1, "nobody", true, false, "", -1, "keep", ""},
        {"an author is no new typist", -1, "anna", false, false, "anna", 0, "keep", dir.file("anna/in")},
        {"both off", -1, "bob", true, true, "", -1, "keep", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int kind = c.kind;
        // Both start with marks: "keep" shows whether the typist was written, and "stale" would
        // show up if a way was found but its path not filled in.
        QString typist = "keep", path = "stale";
        EXPECT_EQ(Access::Resolve(kind, c.text, typist, path, c.noMail, c.noLan), c.target);
        EXPECT_EQ(kind, c.kindAfter);
        EXPECT_EQ(typist, c.typist);
        // After a refusal the path is not compared, as no way exists that it could belong to.
        if (c.kindAfter != -1) {
            EXPECT_EQ(path, c.path);
        }
    }
}

TEST_F(SendDialogTest, AddDestAddsOnlyWhatTheDialogMaySend)
{
    using V = CViaData;
    // Each row feeds its entries in order to one dialog and compares the whole target list. In the
    // first row bob by mail is the first mail target and becomes a To, so the address after it
    // becomes a copy; the LAN target before them does not count as the first.
    struct Case
    {
        const char* name;
        bool noLan, noMail;
        std::vector<std::pair<int, QString>> entries;
        QList<std::pair<QString, int>> via;
    } cases[] = {
        {"LAN user, then mail user and address as copies", false, false,
            {{0, "bob"}, {1, "bob"}, {-1, "x@office.example"}},
            {{"bob", V::VIA_LAN}, {"bob", V::VIA_EMAIL_USER_TO}, {"x@office.example", V::VIA_EMAIL_ADDRESS_CC}}},
        {"LAN off: a LAN entry gives nothing, typed name goes by mail", true, false, {{0, "bob"}, {-1, "bob"}},
            {{"bob", V::VIA_EMAIL_USER_TO}}},
        {"mail off: addresses refused", false, true, {{2, "x@office.example"}, {-1, "y@office.example"}, {-1, "carl"}},
            {{"carl", V::VIA_LAN}}},
        {"empty text", false, false, {{-1, ""}, {2, ""}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes LAN off before mail off, whereas ResolveDest takes them the other
        // way round. Both are plain bools, so a swap would compile without complaint.
        CDlgEmailSend dialog("Scrivo", c.noLan, c.noMail, false);
        QString typist;
        for (const auto& [kind, text] : c.entries) Access::AddDest(dialog, kind, text, typist);
        EXPECT_EQ(entries(dialog.GetVia()), c.via);
    }
}

// ---- the dialog ----

TEST_F(SendDialogTest, DefaultReceiverAndPresetText)
{
    // With bob as typist in the header the dictation goes to bob. With "ANNA" the typist is the
    // logged-in user herself, whatever the case of the letters, so it goes back to its author
    // carl.
    struct Case
    {
        const char* name;
        QString typist, author;
        QString selected; // the To entry's user
        int kind;
    } cases[] = {
        {"typist of the header", "bob", "anna", "bob", CViaData::SEND_LAN},
        {"the author when the user is the typist", "ANNA", "carl", "carl", CViaData::SEND_LAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dictation(QString("%1.dss").arg(c.selected), c.typist, c.author, "please type it");
        CDlgEmailSend dialog("Scrivo", false, false, false);
        // The files go in before OnInitDialog, because the default receiver and the preset text
        // are taken from their header.
        EXPECT_EQ(dialog.AddFiles({file}), 1);
        ASSERT_TRUE(dialog.OnInitDialog());
        QComboBox* to = Access::to(dialog);
        ASSERT_GE(to->currentIndex(), 0);
        EXPECT_EQ(to->currentText(), c.selected);
        EXPECT_EQ(to->currentData().toInt(), c.kind);
        // The logged-in user is an author: the author's note is the text.
        EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("1046")->toPlainText(), "please type it");
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("1074")->isEnabled()) << "no player program here";
    }
}

TEST_F(SendDialogTest, PlaceholderRecipientAndPresetAddress)
{
    CDlgEmailSend empty("Scrivo", false, false, false);
    ASSERT_TRUE(empty.OnInitDialog());
    // With no file, no m_Recipient and no preset address there is nothing to choose a receiver
    // from, so the placeholder stands in the box.
    EXPECT_EQ(Access::to(empty)->currentText(), Utils::LoadStringA(CDlgEmailSend::IDS_TO_PLACEHOLDER));
    empty.OnOK();
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_NO_RECEIVER));
    EXPECT_EQ(empty.result(), 0) << "the dialog stays open";
    EXPECT_TRUE(empty.GetVia().IsEmpty());

    // With no file to name a typist, the recipient kept in the user's record is preselected.
    anna()->m_Recipient = QStringLiteral("carl");
    CDlgEmailSend recipient("Scrivo", false, false, false);
    ASSERT_TRUE(recipient.OnInitDialog());
    EXPECT_EQ(Access::to(recipient)->currentText(), "carl");

    CDlgEmailSend preset("Scrivo", false, false, false);
    // m_Recipient is still carl at this point, so the preset address wins over it. It is not an
    // entry of the list and stands as typed text, hence the index of -1 below.
    preset.SetDelAddress(QStringLiteral("boss@office.example"));
    ASSERT_TRUE(preset.OnInitDialog());
    EXPECT_EQ(Access::to(preset)->currentText(), "boss@office.example");
    EXPECT_EQ(Access::to(preset)->currentIndex(), -1);
}

TEST_F(SendDialogTest, AutomaticSendPostsOkAndDelivers)
{
    const QString file = dictation("auto.dss", "bob");
    CDlgEmailSend dialog("Scrivo", false, true, true);
    dialog.AddFiles({file});
    // The sink lets the dialog show, so this call runs a real event loop. No test code presses a
    // button: the loop ends by the OK which the dialog, created with its last argument true, posts
    // to itself.
    EXPECT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(inbox("bob"), QStringList({"auto.dss"}));
    EXPECT_EQ(dialog.GetNewTypistID(), "bob");

    // An OK given in the dialog's place sends nothing, so it is no OK.
    sink.showSendDialog = false;
    CDlgEmailSend unseen("Scrivo", false, true, true);
    unseen.AddFiles({dictation("unseen.dss", "bob")});
    EXPECT_EQ(unseen.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(inbox("bob"), QStringList({"auto.dss"}));
}

TEST_F(SendDialogTest, FilesCcListAndDeleting)
{
    const QString a = dictation("a.dss", "bob", "anna", {}, true);
    const QString b = dictation("b.dss", "bob");
    CDlgEmailSend dialog("Scrivo", false, false, false);
    // The result counts the entries really added: a.dss brings a.txt along and gives 2, the same
    // path again gives 0.
    EXPECT_EQ(dialog.AddFiles({a}), 2) << "the dictation and its document";
    EXPECT_EQ(dialog.AddFiles({a}), 0);
    EXPECT_EQ(dialog.AddFiles({b}), 1);
    ASSERT_TRUE(dialog.OnInitDialog());

    QListWidget* files = Access::files(dialog);
    ASSERT_EQ(files->count(), 3);
    // The document stands right behind its dictation, so the rows are a.dss, a.txt and b.dss.
    EXPECT_EQ(files->item(1)->text(), "a.txt");
    files->item(1)->setSelected(true);
    dialog.OnDeleteSelectedAnlagenItems();
    // A document can be removed without its dictation. The current row then moves to the one
    // before, from 1 to 0.
    EXPECT_EQ(dialog.GetFiles(), CFiles({a, b}));
    EXPECT_EQ(files->currentRow(), 0);

    QComboBox* cc = Access::cc(dialog);
    QListWidget* list = Access::ccList(dialog);
    EXPECT_FALSE(list->isEnabled());
    cc->setCurrentIndex(0);
    dialog.OnSelchangeComboCC();
    EXPECT_EQ(list->count(), 0) << "the first entry adds nobody";
    for (const QString& who : {QStringLiteral("bob"), QStringLiteral("carl")}) {
        cc->setCurrentIndex(cc->findText(who));
        dialog.OnSelchangeComboCC();
        // The box returns to its first entry after each pick, so choosing the same name again
        // would count as a change.
        EXPECT_EQ(cc->currentIndex(), 0);
    }
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->isEnabled());
    // Clears whatever the adding left selected, so that Delete acts on bob alone.
    list->clearSelection();
    list->item(0)->setSelected(true);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, which is why the event may live on
    // the stack.
    QApplication::sendEvent(list, &del);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "carl");
    // The remaining line is selected, so a further Delete has something to work on.
    EXPECT_TRUE(list->item(0)->isSelected());
    dialog.OnDeleteAllCCItems();
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(list->isEnabled());
}

TEST_F(SendDialogTest, TypingOverAChosenUserSendsToTheTypedText)
{
    const QString file = dictation("typed.dss", "bob");
    CDlgEmailSend dialog("Scrivo", false, false, false);
    dialog.AddFiles({file});
    ASSERT_TRUE(dialog.OnInitDialog());
    QComboBox* to = Access::to(dialog);
    ASSERT_EQ(to->currentText(), "bob");
    // Typing has to drop the marked entry; otherwise its index and data would still name bob while
    // the text reads carl.
    dialog.OnEditchangeComboTo(QStringLiteral("carl"));
    EXPECT_EQ(to->currentIndex(), -1);
    EXPECT_EQ(to->currentText(), "carl");
    // Even text set without the change signal does not go to the entry still marked.
    to->setCurrentIndex(to->findText("bob"));
    to->lineEdit()->setText(QStringLiteral("carl"));
    // Here the index of the box says bob and its text says carl. The file arriving in carl's inbox
    // shows that OnOK goes by the text.
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), platform::IDOK);
    EXPECT_EQ(inbox("carl"), QStringList({"typed.dss"}));
    EXPECT_TRUE(inbox("bob").isEmpty());
}

TEST_F(SendDialogTest, FailedSendEndsCancelledWithTheHeadersPutBack)
{
    const QString file = dictation("fail.dss", "bob");
    // Loaded before the send, which writes the new typist and status into the file itself.
    const CDssHeader before = DssHeader::LoadFromFile(file);
    CDlgEmailSend dialog("Scrivo", false, false, false);
    dialog.AddFiles({file});
    ASSERT_TRUE(dialog.OnInitDialog());
    // Taking the mark off first leaves no list entry behind the typed address, so it is sent by
    // mail, and no server listens on the port set up.
    Access::to(dialog)->setCurrentIndex(-1);
    Access::to(dialog)->setEditText(QStringLiteral("someone@elsewhere.example"));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_SEND_FAILED));
    const CDssHeader after = DssHeader::LoadFromFile(file);
    EXPECT_EQ(after.GetTypist(), before.GetTypist());
    EXPECT_EQ(after.GetStatus(), before.GetStatus());
    // Without this check the comparison above would also pass if the send had not touched the
    // headers at all.
    EXPECT_FALSE(dialog.GetStatuses().isEmpty()) << "the send had changed them";
}

// ---- the directory lookup ----

class LookupTest : public SendDialogTest
{
protected:
    // One set of directory servers serves the whole suite, with its entries handed over at the
    // start. Reader is the entry given a password, so binds are made as Reader; Tom's given name
    // holds a line break on purpose.
    static void SetUpTestSuite()
    {
        const QByteArray entries
            = LdapTestServer::person("Reader", "Rita", "Reader", {"rita@office.example"}, kLdapPassword)
            + LdapTestServer::person("Tom Tiller", "Tom\nTiller", "Tiller", {"tom@office.example"});
        s_servers = new mailtest::LdapServers(entries);
    }
    static void TearDownTestSuite()
    {
        delete s_servers;
        s_servers = nullptr;
    }
    // The base part comes first, as the settings below are written into the record of the
    // logged-in user. They point to the TLS port and bind as Reader, and each test departs from
    // there.
    void SetUp() override
    {
        SendDialogTest::SetUp();
        ASSERT_TRUE(s_servers->started);
        ASSERT_TRUE(s_servers->trustCertificates());
        anna()->m_LdapServer = QStringLiteral("localhost");
        anna()->m_LdapPort = s_servers->tls.port();
        anna()->m_LdapIdentify = 0;
        anna()->m_LdapUser = LdapTestServer::dnOf("Reader");
        anna()->m_LdapPassword = kLdapPassword;
        // The search base is kept in the global data and not in the user's record, so a test that
        // changes it must put it back apart from the user's settings.
        AfxGetGlobalDataPtr()->m_LdapImpBase = QString::fromLatin1(LdapTestServer::kBase);
    }

    // Picks the line holding text in the address book (or cancels it with an empty text); records the lines.
    void choose(const QString& text)
    {
        // text is captured by value because the action runs later, inside OnTo or OnCC, when
        // choose has long returned. It stays in force until the next call of choose.
        sink.onAddressBook = [this, text](QWidget* w) {
            auto* book = qobject_cast<CDlgAddressBook*>(w);
            ASSERT_TRUE(book);
            shown.clear();
            for (int i = 0; i < book->list()->count(); ++i) shown << book->list()->item(i)->text();
            if (text.isEmpty()) {
                book->reject();
                return;
            }
            const auto found = book->list()->findItems(text, Qt::MatchContains);
            // The text must single out one line: "rita@" does, while "office.example" would match
            // both people.
            ASSERT_EQ(found.size(), 1);
            book->list()->setCurrentItem(found.front());
            book->OnOK();
        };
    }

    static mailtest::LdapServers* s_servers;
    // The lines of the address book opened last, cleared at each opening.
    QStringList shown;
};
mailtest::LdapServers* LookupTest::s_servers = nullptr;

TEST_F(LookupTest, ChosenAddressGoesIntoToAndCc)
{
    for (const int identify : {0, -1}) { // bound, anonymous
        SCOPED_TRACE(identify);
        anna()->m_LdapIdentify = identify;
        CDlgEmailSend dialog("Scrivo", false, false, false);
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_TRUE(dialog.findChild<QWidget*>("1143")->isEnabled()) << "over SMTP the directory is the book";

        choose("rita@");
        // Opens the address book modally and returns when it is closed, so choose has to be called
        // before it.
        dialog.OnTo();
        QComboBox* to = Access::to(dialog);
        EXPECT_EQ(to->currentIndex(), 0);
        EXPECT_EQ(to->currentText(), "rita@office.example");
        // The chosen address becomes a real entry at the top of the list, and its data tells that
        // it is an address and not a user.
        EXPECT_EQ(to->currentData().toInt(), CViaData::SEND_EMAIL_ADDRESS);
        // A directory value with a line break shows on one line.
        EXPECT_EQ(shown, QStringList({"Rita Reader <rita@office.example>", "Tom Tiller Tiller <tom@office.example>"}));

        choose("tom@");
        dialog.OnCC();
        ASSERT_EQ(Access::ccList(dialog)->count(), 1);
        EXPECT_EQ(Access::ccList(dialog)->item(0)->text(), "tom@office.example");
        EXPECT_EQ(Access::cc(dialog)->currentIndex(), 0);
        EXPECT_TRUE(dialog.findChild<QWidget*>("1130")->isEnabled()) << "controls enabled again";
    }
    // The folder is named after the running program without its extension, so the path is built
    // from that and not written out.
    const QString exportFile = dir.file(
        "data/Scrivo/" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + "/LdapExport.txt");
    ASSERT_TRUE(QFileInfo::exists(exportFile));
    struct stat st
    { };
    ASSERT_EQ(::stat(QFile::encodeName(exportFile).constData(), &st), 0);
    // The mask leaves the permission bits alone; 0600 lets the owner read and write the exported
    // addresses and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LookupTest, CancelAndFailuresGiveNoAddress)
{
    // Each row spoils at most one setting and names the message it must lead to. The last row
    // gives the plain port with a bare host name, for which the lookup expects TLS.
    struct Case
    {
        const char* name;
        std::function<void(CGUserData&)> setup;
        unsigned message; // 0: none
    } cases[] = {
        {"cancelled", [](CGUserData&) {}, 0},
        {"wrong password", [](CGUserData& u) { u.m_LdapPassword = "wrong"; }, CDlgEmailSend::IDS_LOGIN_REFUSED},
        {"nothing found",
            [](CGUserData&) {
                AfxGetGlobalDataPtr()->m_LdapImpBase = "ou=nowhere," + QString::fromLatin1(LdapTestServer::kBase);
            },
            CDlgEmailSend::IDS_NOTHING_FOUND},
        {"plain server not written ldap://", [](CGUserData& u) { u.m_LdapPort = s_servers->plain.port(); },
            CDlgEmailSend::IDS_SEND_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        c.setup(*anna());
        CDlgEmailSend dialog("Scrivo", false, false, false);
        ASSERT_TRUE(dialog.OnInitDialog());
        const int before = Access::to(dialog)->count();
        // Should the address book open, it is cancelled. In the rows that fail before that the
        // action is not used.
        choose({});
        dialog.OnTo();
        EXPECT_EQ(Access::to(dialog)->count(), before);
        if (c.message) {
            EXPECT_TRUE(prompted(c.message));
        }
        // The next case starts from the working settings.
        anna()->m_LdapPassword = kLdapPassword;
        anna()->m_LdapPort = s_servers->tls.port();
        AfxGetGlobalDataPtr()->m_LdapImpBase = QString::fromLatin1(LdapTestServer::kBase);
    }
    // slapd logs a simple bind as method=128. The check has to stand before the part below, which
    // does bind over the plain connection because the address asks for it.
    EXPECT_EQ(s_servers->plain.log().count("method=128"), 0) << "no bind crossed the plain connection";

    anna()->m_LdapServer = QStringLiteral("ldap://localhost");
    anna()->m_LdapPort = s_servers->plain.port();
    CDlgEmailSend dialog("Scrivo", false, false, false);
    ASSERT_TRUE(dialog.OnInitDialog());
    choose("rita@");
    dialog.OnTo();
    EXPECT_EQ(Access::to(dialog)->currentText(), "rita@office.example") << "plain text when written so";
}

// ---- the grid ----

TEST_F(SendDialogTest, GridDeliversTickedDictationsToEachColumnsOwnUser)
{
    const QString a = dictation("a.dss", "bob");
    const QString b = dictation("b.dss", "bob");
    const QString text = work + "/note.txt";
    testsupport::writeFile(text, "a note");
    CDlgEmailSendSchule dialog;
    // Of five entries the empty one is dropped and the second a is kept, which gives 4.
    // CDlgEmailSend::AddFiles differs: it refuses a file it already has.
    EXPECT_EQ(dialog.AddFiles({a, "", b, text, a}), 4);
    ASSERT_TRUE(dialog.OnInitDialog());
    CDualGridCtrl* grid = dialog.grid();
    // No column for gus (no inbox) or vic (no work box).
    const std::vector<QString> idents {"anna", "bob", "carl", "eva1", "eva2", "frank", "hans"};
    // The columns follow the order of the sections in Users.ini.
    ASSERT_EQ(dialog.columnIdents(), idents);
    ASSERT_EQ(grid->GetColumnCount(), 7);
    // Because names can repeat, a column is found by its ident and not by its heading.
    EXPECT_EQ(grid->GetColumnName(3), grid->GetColumnName(4)) << "two users of one name";
    ASSERT_EQ(grid->GetRowCount(), 4);
    EXPECT_EQ(grid->GetRowName(2), "note.txt");

    // The column is the position of the ident in the expected list, for example 1 for bob and 4
    // for eva2. SetItemSymbol takes the column before the row.
    auto tick = [&](const char* ident, std::initializer_list<int> rows) {
        const auto column = int(std::find(idents.begin(), idents.end(), QString(ident)) - idents.begin());
        for (const int row : rows) ASSERT_TRUE(grid->SetItemSymbol(column, row, char(DualGridCtrl::SM_CHECK)));
    };
    tick("bob", {0, 2, 3}); // a, the note, a again
    tick("eva2", {1});
    tick("frank", {0}); // its inbox is a file
    tick("carl", {1});
    tick("hans", {0}); // its inbox does not exist
    dialog.OnSend();

    // Two inboxes failed, so the dialog ends as cancelled even though the other users got their
    // copies.
    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_NOT_A_FOLDER));
    EXPECT_TRUE(prompted(CDlgEmailSend::IDS_FOLDER_MISSING));
    // The reachable users still receive; the note is not a dictation; the same file twice arrives twice.
    EXPECT_EQ(inbox("bob").size(), 2);
    EXPECT_FALSE(inbox("bob").contains("note.txt"));
    EXPECT_EQ(inbox("carl"), QStringList({"b.dss"}));
    EXPECT_EQ(inbox("eva2"), QStringList({"b.dss"}));
    // The tick stood in the column of eva2; the other Eva Roth must get nothing.
    EXPECT_TRUE(inbox("eva1").isEmpty());
}

TEST_F(SendDialogTest, GridNamesAnInboxThatTookNoCopy)
{
    // bob's inbox is there but takes nothing; carl's receives.
    if (testsupport::rerunUnprivileged()) return;
    // The folder can still be read and entered but not written to, so it passes as a folder and
    // the copying itself fails. Mode bits do not hold back root, hence the line before this one.
    ASSERT_TRUE(QFile::setPermissions(dir.file("bob/in"), QFile::ReadOwner | QFile::ExeOwner));
    const QString a = dictation("a.dss", "bob");
    CDlgEmailSendSchule dialog;
    dialog.AddFiles({a});
    ASSERT_TRUE(dialog.OnInitDialog());
    const std::vector<QString>& idents = dialog.columnIdents();
    for (const char* ident : {"bob", "carl"}) {
        const auto column = int(std::find(idents.begin(), idents.end(), QString(ident)) - idents.begin());
        ASSERT_TRUE(dialog.grid()->SetItemSymbol(column, 0, char(DualGridCtrl::SM_CHECK)));
    }
    dialog.OnSend();

    EXPECT_EQ(dialog.result(), platform::IDCANCEL);
    EXPECT_EQ(inbox("carl"), QStringList({"a.dss"}));
    QStringList told;
    for (const platform::Prompt& p : sink.prompts()) told << p.text;
    // The two filters leave the messages that hold both bob's folder and the reason; there must be
    // exactly one.
    EXPECT_EQ(told.filter(dir.file("bob/in")).filter(FileOpResultText(FOR_ACCESS_DENIED)).size(), 1)
        << told.join('|').toStdString();
    EXPECT_TRUE(told.filter(dir.file("carl/in")).isEmpty()) << told.join('|').toStdString();
}

TEST_F(SendDialogTest, GridWithoutFilesAndAllReachableEndsOk)
{
    CDlgEmailSendSchule dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    // Without files the grid has no rows, but the columns for the receivers are there all the
    // same.
    EXPECT_EQ(dialog.grid()->GetRowCount(), 0);
    EXPECT_GT(dialog.grid()->GetColumnCount(), 0);

    // Only reachable inboxes: drop the broken users from the list first.
    QByteArray ini = testsupport::readFile(usersIni);
    // Cuts a section from its bracket up to the bracket of the next one; the 2 added to next skips
    // the CRLF before it. hans stands last, so no next section is found and everything to the end
    // goes.
    for (const char* broken : {"[frank]", "[hans]"}) {
        const int at = ini.indexOf(broken);
        const int next = ini.indexOf("\r\n[", at + 1);
        ini.remove(at, next < 0 ? ini.size() - at : next + 2 - at);
    }
    testsupport::writeFile(usersIni, ini);
    // The columns come from the registered client, so a new one is made from the shortened file,
    // and anna has to log in again.
    client = std::make_unique<UsersCollaborationClient>(dir.path(), usersIni);
    users::RegisterUserContainer(client.get());
    ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    const QString a = dictation("ok.dss", "bob");
    CDlgEmailSendSchule send;
    send.AddFiles({a});
    ASSERT_TRUE(send.OnInitDialog());
    // Column 1 is bob, the second user in the file.
    ASSERT_TRUE(send.grid()->SetItemSymbol(1, 0, char(DualGridCtrl::SM_CHECK)));
    send.OnSend();
    EXPECT_EQ(send.result(), platform::IDOK);
    EXPECT_EQ(inbox("bob"), QStringList({"ok.dss"}));
}
