// The login dialogs on the real templates of the language module, driven as a user would: the password
// dialog, the compact dialog with the account login, and new users made from placeholders.
#include "TestContainer.h"
#include "UsersTestSupport.h"

#include "dictfile/tests/DialogTestSupport.h"

#include "base/UtilsStrings.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "users/LoginDialogWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::IniFile;

namespace {

// Lets the login dialogs show (the tests drive them) and records every message box, answering OK.
class Prompts
{
public:
    QStringList messages;
    // The message by its number; a text-only message (10328) by its text.
    bool contains(unsigned id) const
    {
        // The text's %1 is filled with 1 to match the message as shown. It is loaded at the time
        // of the call, so the language module must be current.
        const QString text = id == 10328 ? Utils::LoadStringA(id).replace(QLatin1String("%1"), QLatin1String("1"))
                                         : QString::number(id);
        for (const QString& m : messages)
            if (m.contains(text)) return true;
        return false;
    }

private:
    platform::FunctionSink m_sink {[this](const platform::Prompt& p) {
        if (p.kind == QLatin1String("login")) return platform::PromptSink::ShowToUser;
        messages << p.kind + QLatin1Char(':') + p.text;
        return int(platform::IDOK);
    }};
    // Declared last, so it is destroyed before the sink and the message list that the sink's
    // lambda writes to.
    platform::SinkGuard m_guard {&m_sink};
};

using dlgtest::onNextDialog;

// The dialogs' controls carry their template number as object name, so edit(w, 1003) finds the
// line edit named "1003".
QLineEdit* edit(const QWidget* w, int id)
{
    return w->findChild<QLineEdit*>(QString::number(id));
}
// Searches by the common base class, so the same helper serves push buttons, radio buttons and
// check boxes.
QAbstractButton* button(const QWidget* w, int id)
{
    return w->findChild<QAbstractButton*>(QString::number(id));
}

// A user section that is still free to be taken. CompactFlags=3 contains the bit 2 that marks it
// as a placeholder, and AUTHOR tells authors (1) from typists (0). The three folder names end in
// the ident, so a conversion can put the new name in its place: InboxAuthor_1 becomes Inboxcarl.
QByteArray placeholder(const char* ident, int author)
{
    return QByteArray("[") + ident + "]\r\nNAME=" + ident + "\r\nIDENT=" + ident
        + "\r\nAUTHOR=" + QByteArray::number(author) + "\r\nCompactFlags=3\r\nMAIL_PATH=Inbox" + ident
        + "\r\nDESKTOP=Workbox" + ident + "\r\nOUTBOX_PATH=Outbox" + ident + "\r\n";
}

// Unlike a fixture that logs in beforehand, SetUp stops at the language module. Each test loads
// its own user file with init(), as the login is what is being tested.
class LoginDialogs : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString ini = dir.file(QStringLiteral("Users.ini"));
    std::unique_ptr<platform::ResourceModule> module;
    Prompts prompts;
    TestContainer users;

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
    }
    void TearDown() override { platform::ResourceModule::setCurrent(nullptr); }

    // An ASSERT that fails here leaves this helper, not the calling test, which goes on with the
    // failure recorded.
    void init(const QByteArray& text)
    {
        ASSERT_TRUE(testsupport::writeFile(ini, text));
        ASSERT_TRUE(users.CGUser::Init(ini, false, QString(), false));
    }
    // Opens the file anew on each call, so it shows what is on disk and not what the container has
    // in memory. The "<missing>" text tells an absent key from an empty one.
    QString value(const QString& section, const QString& key)
    {
        return IniFile(ini).value(section, key).value_or(QStringLiteral("<missing>"));
    }
};

} // namespace

TEST_F(LoginDialogs, PasswordDialogOkAndCancel)
{
    // The section nowork has an IDENT and nothing else. Its name exists, but the login refuses it
    // with the same message as the unknown ghost.
    init(userstest::userSection("anna") + "[nowork]\r\nIDENT=nw\r\n");
    const struct
    {
        QString typed;
        bool closes;
        bool confirmed;
        unsigned message; // 0: none
    } cases[] = {
        {QString(), false, false, 10328},
        {QStringLiteral("ghost"), false, false, 11063},
        {QStringLiteral("nowork"), false, false, 11063},
        {QStringLiteral("ANNA"), true, true, 0},
    };
    // Each name gets a fresh dialog that is never shown: OnInitDialog sets it up, OnOK is called
    // directly, and result() tells whether it would have closed. "ANNA" finds the section anna, so
    // letter case does not matter.
    for (const auto& c : cases) {
        prompts.messages.clear();
        CPassword d(users);
        ASSERT_TRUE(d.OnInitDialog());
        EXPECT_EQ(edit(&d, 1003)->maxLength(), 16);
        edit(&d, 1003)->setText(c.typed);
        d.OnOK();
        EXPECT_EQ(d.result() == platform::IDOK, c.closes) << qPrintable(c.typed);
        EXPECT_EQ(d.m_Confirmed, c.confirmed) << qPrintable(c.typed);
        if (c.message) {
            EXPECT_TRUE(prompts.contains(c.message)) << qPrintable(prompts.messages.join('|'));
            EXPECT_TRUE(prompts.messages.first().startsWith(QLatin1String("warning")));
        }
        // A refused name is wiped, so the user starts over with an empty field.
        if (c.message == 11063) {
            EXPECT_TRUE(edit(&d, 1003)->text().isEmpty());
        }
    }

    // Through the login: the dialog is shown, a name typed, OK pressed; cancel gives cancelled.
    onNextDialog([](QWidget* w) {
        // Login blocks while its dialog is open, so this handler is set beforehand. It types the
        // name and presses button 1, and button 2 further down cancels.
        edit(w, 1003)->setText(QStringLiteral("anna"));
        button(w, 1)->click();
    });
    EXPECT_EQ(users.Login(QString(), true), CGUser::LOGIN_OK);
    EXPECT_EQ(users.GetLoggedInUserData()->m_Section, QStringLiteral("anna"));
    // Ends anna's session, so the cancelled login that follows starts with nobody logged in.
    users.Logoff();
    onNextDialog([](QWidget* w) { button(w, 2)->click(); });
    EXPECT_EQ(users.Login(QString(), true), CGUser::LOGIN_CANCELLED);
}

TEST_F(LoginDialogs, CompactDialogOkAndCancel)
{
    init(userstest::userSection("anna") + "[nowork]\r\nIDENT=nw\r\n");
    const struct
    {
        QString typed;
        bool closes;
        unsigned message;
    } cases[] = {
        {QString(), false, 10328},
        {QStringLiteral("ghost"), false, 11063},
        {QStringLiteral("nowork"), false, 11063},
        {QStringLiteral("Anna"), true, 0},
    };
    for (const auto& c : cases) {
        prompts.messages.clear();
        CLoginCompact d(users, QString(), false);
        ASSERT_TRUE(d.OnInitDialog());
        EXPECT_TRUE(button(&d, 1041)->isHidden()); // no placeholders
        // The dialog opens folded to the login part; m_FullHeight is its height with the new-user
        // fields unfolded.
        EXPECT_LT(d.height(), d.m_FullHeight); // collapsed at the fold
        edit(&d, 1003)->setText(c.typed);
        d.OnOK();
        EXPECT_EQ(d.result() == platform::IDOK, c.closes) << qPrintable(c.typed);
        if (c.closes) {
            // The typed "Anna" leads to the section anna: the dialog hands over the user record
            // found, not the text as typed.
            EXPECT_EQ(d.m_Selected->m_Section, QStringLiteral("anna"));
        }
        if (c.message) {
            EXPECT_TRUE(prompts.contains(c.message)) << qPrintable(prompts.messages.join('|'));
        }
        if (c.message == 11063) {
            // The compact dialog reports an unknown name as an error, where the password dialog
            // uses a warning for the same message number.
            EXPECT_TRUE(prompts.messages.first().startsWith(QLatin1String("error")));
        }
    }
    onNextDialog([](QWidget* w) { button(w, 2)->click(); });
    EXPECT_EQ(users.LoginCompact(QString(), true, false), CGUser::LOGIN_CANCELLED);
}

TEST_F(LoginDialogs, AccountLoginConfirmsItselfForAKnownAccountOnly)
{
    // The test runs under whatever account executes it, so the name is asked for and used to build
    // a matching user section.
    const QString account = CLoginCompact::AccountName();
    ASSERT_FALSE(account.isEmpty());
    users.GetGlobalData().m_UseWindowsLogin = 1;
    // An environment variable naming another user changes nothing.
    qputenv("USERNAME", "anna");
    init(userstest::userSection("anna") + userstest::userSection(account));

    onNextDialog([&](QWidget* w) {
        // The cast holds because LoginCompact is the call that opens the next dialog.
        auto* d = static_cast<CLoginCompact*>(w);
        EXPECT_TRUE(button(w, 2475)->isChecked());
        EXPECT_FALSE(edit(w, 1003)->isEnabled());
        EXPECT_EQ(edit(w, 1003)->text(), account);
        EXPECT_TRUE(d->m_Timer.isActive());
        // Fires the timer's handler by hand instead of waiting. With a known account this alone
        // confirms the dialog: no button is pressed, and LoginCompact still returns LOGIN_OK.
        d->OnTimer(CLoginCompact::kTimerId);
    });
    EXPECT_EQ(users.LoginCompact(QString(), true, false), CGUser::LOGIN_OK);
    EXPECT_EQ(users.GetLoggedInUserData()->m_Section, account);
    users.Logoff();

    // Unknown account: the message, the field emptied, the dialog stays.
    users.Exit();
    // The users loaded before are dropped with Exit, and the new file has no section for the
    // account. The Windows login setting stays on, which gives the unknown-account case.
    init(userstest::userSection("anna") + userstest::userSection("bob"));
    CLoginCompact d(users, QString(), false);
    ASSERT_TRUE(d.OnInitDialog());
    d.OnTimer(CLoginCompact::kTimerId);
    EXPECT_NE(d.result(), platform::IDOK);
    // Being unconfirmed matters as much as staying open: the account name alone must not count as
    // a login when no user belongs to it.
    EXPECT_FALSE(d.m_Confirmed);
    EXPECT_TRUE(prompts.contains(11063));
    EXPECT_TRUE(edit(&d, 1003)->text().isEmpty());
    // The variable belongs to the whole process and would otherwise still be set for the tests
    // that run later.
    qunsetenv("USERNAME");
}

TEST_F(LoginDialogs, NewAuthorAndTypistFromPlaceholders)
{
    // One author and two typist placeholders, exactly what the three cases use up. Their order
    // matters: tina takes Typist_1, so tom gets Typist_2.
    init(userstest::userSection("anna") + placeholder("Author_1", 1) + placeholder("Typist_1", 0)
        + placeholder("Typist_2", 0));
    // An author's folders are renamed after him without the box being ticked. A typist keeps the
    // placeholder's folders, as tina does with InboxTypist_1, unless own folders are chosen: tom
    // gets Inboxtom, and the old InboxTypist_2 becomes his AdditionalInbox1.
    const struct
    {
        QString name;
        int radio; // 0 author, 1 typist
        bool ownFolders;
        QString from; // the placeholder taken
        QString inbox, workbox, outbox;
        bool supervises;
    } cases[] = {
        {QStringLiteral("carl"), 0, false, QStringLiteral("Author_1"), QStringLiteral("Inboxcarl"),
            QStringLiteral("Workboxcarl"), QStringLiteral("Outboxcarl"), false},
        {QStringLiteral("tina"), 1, false, QStringLiteral("Typist_1"), QStringLiteral("InboxTypist_1"),
            QStringLiteral("WorkboxTypist_1"), QStringLiteral("OutboxTypist_1"), false},
        {QStringLiteral("tom"), 1, true, QStringLiteral("Typist_2"), QStringLiteral("Inboxtom"),
            QStringLiteral("Workboxtom"), QStringLiteral("Outboxtom"), true},
    };
    for (const auto& c : cases) {
        CLoginCompact d(users, QString(), true);
        ASSERT_TRUE(d.OnInitDialog());
        ASSERT_FALSE(button(&d, 1041)->isHidden());
        button(&d, 1041)->click();
        EXPECT_EQ(d.height(), d.m_FullHeight);
        button(&d, c.radio == 0 ? 2543 : 2477)->click();
        // The box for own folders can be used for a typist but is disabled for an author.
        EXPECT_EQ(button(&d, 2482)->isEnabled(), c.radio == 1);
        button(&d, 2482)->setChecked(c.ownFolders);
        // The leading blank must be trimmed: the section name is compared with the bare name
        // below.
        edit(&d, 1003)->setText(QStringLiteral(" ") + c.name);
        edit(&d, 1208)->setText(QStringLiteral("Full ") + c.name);
        d.OnOK();
        ASSERT_EQ(d.result(), platform::IDOK) << qPrintable(prompts.messages.join('|'));
        ASSERT_TRUE(d.m_Selected);
        EXPECT_EQ(d.m_Selected->m_Section, c.name);
        // On disk: the placeholder's section renamed and turned into the user.
        EXPECT_EQ(value(c.from, QStringLiteral("IDENT")), QStringLiteral("<missing>"));
        EXPECT_EQ(value(c.name, QStringLiteral("IDENT")), c.name);
        EXPECT_EQ(value(c.name, QStringLiteral("NAME")), QStringLiteral("Full ") + c.name);
        // Clearing bit 2 is what ends the placeholder state. If it stayed set, the new user could
        // be handed out again.
        EXPECT_EQ(value(c.name, QStringLiteral("CompactFlags")).toInt() & 2, 0);
        EXPECT_EQ(value(c.name, QStringLiteral("MAIL_PATH")), c.inbox);
        EXPECT_EQ(value(c.name, QStringLiteral("DESKTOP")), c.workbox);
        EXPECT_EQ(value(c.name, QStringLiteral("OUTBOX_PATH")), c.outbox);
        // A user without supervised folders has no such key at all, hence the comparison with the
        // missing marker and not with an empty value.
        EXPECT_EQ(value(c.name, QStringLiteral("AdditionalInbox1")),
            c.supervises ? QStringLiteral("InboxTypist_2") : QStringLiteral("<missing>"));
    }
    // None left of a kind: the message and back to the login form.
    CLoginCompact d(users, QString(), true);
    // The constructor already settles this, without OnInitDialog, because the three conversions
    // have used up all placeholders.
    EXPECT_FALSE(d.m_DummiesAvailable);
}

TEST_F(LoginDialogs, NewUserNamesAreCheckedAndCancelLeavesNewUserMode)
{
    init(userstest::userSection("anna", "IDENT=AA\r\n") + placeholder("Author_1", 1));
    // Blank names count as empty. "ANNA" and "aa" clash with anna's section and her IDENT although
    // the letter case differs, so a new name must be free in both. "a/b" and "dict" are free but
    // still not allowed as names.
    const struct
    {
        QString name, fullName;
        unsigned message;
    } cases[] = {
        {QStringLiteral("  "), QStringLiteral("x"), 11106},
        {QStringLiteral("carl"), QStringLiteral(" "), 11104},
        {QStringLiteral("ANNA"), QStringLiteral("x"), 11111}, // a login name
        {QStringLiteral("aa"), QStringLiteral("x"), 11111}, // an IDENT
        {QStringLiteral("a/b"), QStringLiteral("x"), 11176},
        {QStringLiteral("dict"), QStringLiteral("x"), 11176},
    };
    // A name given at start that nobody has opens the new-user form.
    CLoginCompact d(users, QStringLiteral("newcomer"), true);
    ASSERT_TRUE(d.OnInitDialog());
    ASSERT_TRUE(d.m_NewUserMode);
    EXPECT_EQ(d.height(), d.m_FullHeight);
    EXPECT_FALSE(button(&d, 2477)->isEnabled()); // no typist placeholder
    EXPECT_FALSE(d.findChild<QLabel*>(QStringLiteral("2490"))->text().isEmpty());
    // One dialog goes through all six refusals, so each must leave it open and ready for the next
    // try. The messages are cleared per case, or an earlier number would satisfy a later check.
    for (const auto& c : cases) {
        prompts.messages.clear();
        edit(&d, 1003)->setText(c.name);
        edit(&d, 1208)->setText(c.fullName);
        d.OnOK();
        EXPECT_NE(d.result(), platform::IDOK) << qPrintable(c.name);
        EXPECT_TRUE(prompts.contains(c.message)) << qPrintable(c.name + ": " + prompts.messages.join('|'));
    }
    // After six refused attempts the placeholder on disk still has its full flags, so a rejected
    // name does not use one up.
    EXPECT_EQ(value(QStringLiteral("Author_1"), QStringLiteral("CompactFlags")), QStringLiteral("3"));
    // Cancel in new-user mode returns to the login form; a second cancel closes.
    d.OnCancel();
    // The first cancel leaves the mode and folds the dialog but sets no result. The name typed at
    // the start no longer forces the new-user form.
    EXPECT_FALSE(d.m_NewUserMode);
    EXPECT_LT(d.height(), d.m_FullHeight);
    EXPECT_NE(d.result(), platform::IDCANCEL);
    d.OnCancel();
    EXPECT_EQ(d.result(), platform::IDCANCEL);

    // No placeholder of the kind left: the message, and back to the login form.
    CLoginCompact e(users, QString(), true);
    ASSERT_TRUE(e.OnInitDialog());
    button(&e, 1041)->click();
    // Set directly, because click() does nothing on a disabled Qt button and there is no typist
    // placeholder to enable this one. That brings OnOK to the case of a kind with nothing left,
    // although an author placeholder is still free.
    button(&e, 2477)->setChecked(true);
    edit(&e, 1003)->setText(QStringLiteral("carl"));
    edit(&e, 1208)->setText(QStringLiteral("Carl"));
    prompts.messages.clear();
    e.OnOK();
    EXPECT_TRUE(prompts.contains(11173)) << qPrintable(prompts.messages.join('|'));
    EXPECT_FALSE(e.m_NewUserMode);
    EXPECT_NE(e.result(), platform::IDOK);
}

TEST_F(LoginDialogs, APlaceholderTakenElsewhereIsNeverTakenAgain)
{
    init(userstest::userSection("anna") + placeholder("Author_1", 1) + placeholder("Author_2", 1));
    // Another workstation read the same file.
    userstest::Users other;
    // This second container loads the file before the conversion below, so it keeps a record of
    // Author_1 that the disk will no longer have.
    ASSERT_TRUE(other.Init(ini, false, QString(), false));
    CGUserData* staleOne = other.GetUserDataBySearchWhat(QStringLiteral("Author_1"), CGUser::SEARCH_SECTION);
    ASSERT_TRUE(staleOne);

    CLoginCompact d(users, QString(), true);
    ASSERT_TRUE(d.OnInitDialog());
    button(&d, 1041)->click();
    edit(&d, 1003)->setText(QStringLiteral("carl"));
    edit(&d, 1208)->setText(QStringLiteral("Carl"));
    d.OnOK();
    ASSERT_EQ(d.result(), platform::IDOK);

    // The wanted user is built as a copy, and the stale record stays as it was read. The
    // conversion gets both, the placeholder to take and what it should become.
    CGUserData converted(*staleOne);
    converted.SetIsDummy(false);
    converted.m_Ident = QStringLiteral("dora");
    // The section Author_1 has already been renamed to carl on disk, so the attempt fails. It must
    // not overwrite carl, must not create dora, and must not move on to Author_2 by itself; the
    // stale record keeps its section name as well.
    EXPECT_FALSE(other.ConvertDummyForTest(staleOne, converted));
    EXPECT_EQ(value(QStringLiteral("carl"), QStringLiteral("IDENT")), QStringLiteral("carl"));
    EXPECT_EQ(value(QStringLiteral("dora"), QStringLiteral("IDENT")), QStringLiteral("<missing>"));
    EXPECT_EQ(staleOne->m_Section, QStringLiteral("Author_1"));
}

// The same rule under a real race: two processes hold the same list of placeholders and convert at
// the same moment. Each must end up with its own placeholder and neither may lose the other's
// section.
TEST_F(LoginDialogs, TwoProcessesConvertingAtOnceGetTwoPlaceholders)
{
    init(userstest::userSection("anna") + placeholder("Author_1", 1) + placeholder("Author_2", 1));
    // The start signal. The file does not exist yet, and it is created below once both processes
    // have sent output.
    const QString go = dir.file(QStringLiteral("go"));
    QProcess a, b;
    const QString probe = testsupport::binaryDir() + "/users_login_probe";
    const QString rcc = testsupport::binaryDir() + "/Resource.rcc";
    a.start(probe, {ini, QStringLiteral("carl"), go, rcc});
    b.start(probe, {ini, QStringLiteral("dora"), go, rcc});
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
    // Both have read the file before either converts.
    ASSERT_TRUE(a.waitForReadyRead(300000) && b.waitForReadyRead(300000));
    // Waiting for output from both comes first. Without it one process could finish before the
    // other has read the file, and there would be no race to test.
    ASSERT_TRUE(testsupport::writeFile(go, "go"));
    ASSERT_TRUE(a.waitForFinished(300000) && b.waitForFinished(300000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().constData();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().constData();
    // Takes the last line of the output, which leaves out the earlier line sent as the ready
    // signal. The two last lines have to differ, as each process must have taken another
    // placeholder.
    const QString fromA = QString::fromUtf8(a.readAllStandardOutput()).trimmed().section('\n', -1);
    const QString fromB = QString::fromUtf8(b.readAllStandardOutput()).trimmed().section('\n', -1);
    EXPECT_NE(fromA, fromB);
    IniFile file(ini);
    const QStringList sections = file.sectionNames();
    EXPECT_TRUE(sections.contains(QStringLiteral("carl")) && sections.contains(QStringLiteral("dora")))
        << qPrintable(sections.join(','));
    // Both placeholders are gone and both users are there, so neither process wrote back an old
    // copy of the file over the other's change.
    EXPECT_FALSE(sections.contains(QStringLiteral("Author_1")) || sections.contains(QStringLiteral("Author_2")));
    EXPECT_EQ(file.value(QStringLiteral("carl"), QStringLiteral("MAIL_PATH")).value_or(QString()),
        QStringLiteral("Inboxcarl"));
    EXPECT_EQ(file.value(QStringLiteral("dora"), QStringLiteral("MAIL_PATH")).value_or(QString()),
        QStringLiteral("Inboxdora"));
}
