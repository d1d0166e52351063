// The communication and mobile-mail settings of a recorder, offscreen, on a card folder listed in the
// test's own mount table, with the files the card writers made; a user list with authors and typists
// with and without mail addresses, a dummy user, administrator and user SMTP data.
#include "cards/CMMCContainerEx.h"
#include "cards/CMountTable.h"
#include "controls/PasswordMask.h"
#include "devconfig/CBegleitzettelCfgViewAdmin.h"
#include "devconfig/CKorvoCommunicationDlg.h"
#include "devconfig/CKorvoSmtp.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "dictfile/DictationHeader.h"
#include "platform/DialogTemplate.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <functional>

namespace commtest {

using Recipient = CMMCContainer::CRecipient;
using RecipientList = CMMCContainer::CRecipientList;

// The same names stand in the user list that SetUp writes, so the tests can look them up in the
// combos and in the recipient list.
const QString kJuergen = QString::fromUtf8("J\u00fcrgen M\u00fcller");
const QString kTina = QString::fromUtf8("Tina Y\u00fcksel");
// Digits no time of the card's header (YYMMDDhhmmss, in ASCII) can hold: its files are searched for them.
const QString kPin = QStringLiteral("9753");
// The secrets differ from one another, so a value that lands under the wrong key or in the wrong
// field fails its comparison.
const QString kPuk = QStringLiteral("87654321");
const QString kGprs = QStringLiteral("gprs-Geheim9");
const QString kSmtp = QStringLiteral("smtp-Geheim7");
const QString kOwnSmtpPwd = QStringLiteral("own-Kennwort3");

// Records every prompt; the password dialog and the dialogs named in show are shown, everything else
// gets its default answer.
class Sink : public platform::PromptSink
{
public:
    // A prompt answered with ShowToUser opens its dialog and waits there, so a test has to queue a
    // timer that answers it before the click that brings it up. With the default answer the code
    // under test goes on at once.
    int answer(const platform::Prompt& p) override
    {
        // Recorded before the decision, so dialogs that are shown count in of() just like those
        // answered by default.
        prompts.append(p);
        if (p.source == QLatin1String("CDssPassword") || show.contains(p.source)) return ShowToUser;
        return p.defaultButton;
    }
    QList<platform::Prompt> prompts;
    QStringList show;
    // Gives the prompts of one source in the order they came; an empty list means that source
    // asked nothing.
    QList<platform::Prompt> of(const QString& source) const
    {
        QList<platform::Prompt> out;
        for (const auto& p : prompts)
            if (p.source == source) out.append(p);
        return out;
    }
};

// The control has to exist, since the pointer is used as it comes.
bool on(QWidget* dialog, int id)
{
    return GetDlgItem(dialog, id)->isEnabled();
}

template<class T> T* item(QWidget* dialog, int id)
{
    return platform::dialogControl<T>(dialog, id);
}

// A missing button fails the test with its id, but the assertion leaves only this helper and the
// calling test runs on. Qt ignores click() on a disabled button, so then nothing happens and the
// checks after it have to show that.
void clickButton(QWidget* dialog, int id)
{
    auto* b = item<QAbstractButton>(dialog, id);
    ASSERT_TRUE(b) << id;
    b->click();
}

// Types value twice into the next password dialog and confirms it.
void answerPasswordDialog(const QString& value)
{
    // The timer fires in the event loop of the password dialog, so this has to be called before
    // the click that opens it. The value is captured by copy because the call has long returned by
    // then.
    QTimer::singleShot(0, [value] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            // Dialogs that are hidden or have no line edit 1003 are passed over, which keeps the
            // timer away from other open windows. Fields 1003 and 1004 take the value and its
            // repetition, button 1 confirms.
            if (!d || !d->isVisible() || !item<QLineEdit>(d, 1003)) continue;
            item<QLineEdit>(d, 1003)->setText(value);
            item<QLineEdit>(d, 1004)->setText(value);
            item<QAbstractButton>(d, 1)->click();
        }
    });
}

// Every text a user or a screen reader could get from the dialog's widgets.
QStringList visibleTexts(QWidget* dialog)
{
    QStringList texts;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Both are needed: a field in password mode displays dots while text() still returns the
        // real characters, which would count as a leak here.
        if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->text() << e->displayText();
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) texts << e->toPlainText();
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        // Asked separately because the accessible value can differ from what the widget paints. A
        // widget without an interface adds nothing.
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) {
            texts << a->text(QAccessible::Name) << a->text(QAccessible::Value) << a->text(QAccessible::Description);
        }
    }
    return texts;
}

// SetUp prepares the users, the administrator's server and a card folder. A test then calls
// writeCard and insertCard, in that order, because insertCard makes the temporary copies from the
// card's files. The dialogs save into these copies, and savedRecipients and savedTransfer read
// them back.
struct Communication : DevconfigFixture
{
    // Declared before the guard that points to it, so it is destroyed after the guard.
    Sink prompts;
    std::unique_ptr<platform::SinkGuard> promptGuard;
    QString root, head, conf;
    // The server values found in the application, put back by TearDown. The initial ones are used
    // when SetUp fails before it has read the real ones, since TearDown runs in that case too.
    int savedPort = 25;
    QString savedServer;
    int savedIdentify = 0;

    void SetUp() override
    {
        DevconfigFixture::SetUp();
        promptGuard = std::make_unique<platform::SinkGuard>(&prompts);
        const QString usersIni = dir.file("MailUsers.ini");
        // Of the six users only jm, ol and ty may be offered as receivers: ab and tz have no
        // address, and da is the dummy although it has one. The name of ol contains brackets,
        // which the list also uses to mark recipients who are no user. The DESKTOP folder of jm is
        // made later, by login().
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            (QString::fromUtf8("[jm]\r\nNAME=J\u00fcrgen M\u00fcller\r\nIDENT=JM\r\nAUTHOR=1\r\n"
                               "EMAIL=jm@example.org\r\nDESKTOP=")
                + dir.file("jm")
                + QString::fromUtf8(
                    "\r\n[ab]\r\nNAME=Anna Berg\r\nIDENT=AB\r\nAUTHOR=1\r\n"
                    "[ol]\r\nNAME=Office [Legal]\r\nIDENT=OL\r\nAUTHOR=1\r\nEMAIL=office@example.org\r\n"
                    "[ty]\r\nNAME=Tina Y\u00fcksel\r\nIDENT=TY\r\nAUTHOR=0\r\nEMAIL=ty@example.org\r\n"
                    "[tz]\r\nNAME=Theo Zorn\r\nIDENT=TZ\r\nAUTHOR=0\r\n"
                    "[da]\r\nNAME=Dummy Author\r\nIDENT=DA\r\nAUTHOR=1\r\nCompactFlags=2\r\n"
                    "EMAIL=dummy@example.org\r\n"))
                .toUtf8()));
        ASSERT_TRUE(devconfigApp().loadUsers(usersIni, dir.file("Select.ini")));
        CGGlobalData& global = devconfigApp().GetGlobalData();
        savedServer = global.m_SmtpServer;
        savedPort = global.m_SmtpPort;
        savedIdentify = global.m_SmtpIdentify;
        // The administrator's server, the user's own one in login() and the card's host in some
        // tests all have different names, so a field's text tells which source filled it.
        global.SetSmtpServer("admin.example", 587, 1);

        // Fills the three paths: the card's folder, and the two files that insertCard copies. The
        // card is not in the device yet; that is left to insertCard.
        makeCard(root, head, conf);
        if (HasFatalFailure()) return;
    }
    // Undoes the changes to the application, which the next test uses again. The card path is
    // cleared before CheckMmc, so that the check finds no card, and the prompt guard goes only
    // after that, so a prompt raised on the way still ends in the sink. The base fixture comes
    // last, as it came first in SetUp.
    void TearDown() override
    {
        devconfigApp().Logoff();
        devconfigApp().GetGlobalData().SetSmtpServer(savedServer, savedPort, savedIdentify);
        devconfigApp().RemoveTempCopies();
        CMMCContainer::SetPathMMC(QString());
        devconfigApp().CheckMmc(true, false);
        CMountTable::SetPath(QString());
        promptGuard.reset();
        DevconfigFixture::TearDown();
    }

    // Logs in jm and gives the user an SMTP server, login and password of their own. The desktop
    // folder from the user list is made first. Tests that need the state without a user simply
    // don't call this, or call it halfway through.
    void login()
    {
        ASSERT_TRUE(QDir().mkpath(dir.file("jm")));
        ASSERT_EQ(devconfigApp().Login("jm", false), CGUser::LOGIN_OK);
        CGUserData* me = devconfigApp().GetUserDataPtr(QString(), false);
        ASSERT_TRUE(me);
        me->m_SmtpServer = "own.example";
        me->m_SmtpPort = 2525;
        me->m_SmtpUser = "jm-mail";
        me->m_SmtpPassword = kOwnSmtpPwd;
    }

    // The recipients and transfer values, as the card writers put them.
    void writeCard(const RecipientList& recipients, const CMMCContainer::CKeyMap& transfer = {})
    {
        CMMCContainer::CKeyMap values = transfer;
        // A subject given by the test is kept; otherwise "Diktat" goes in, so the transfer section
        // has at least one value.
        if (!values.contains("SMTP_SUBJECT")) values.insert("SMTP_SUBJECT", "Diktat");
        ASSERT_TRUE(CMMCContainer::WriteTransferSect(values, conf));
        ASSERT_TRUE(CMMCContainer::WriteRecipientSect(recipients, conf));
    }
    static RecipientList recipients(const Recipient& first, const QList<Recipient>& others)
    {
        // The default is kept apart from the further recipients, which are keyed by ident. The
        // case of an ident counts: "JM" as default and "jm" as a further one are two recipients.
        RecipientList l;
        l.m_First = first;
        for (const Recipient& r : others) l.m_mapOthers.insert(r.m_strIdent, r);
        return l;
    }
    // Puts the card in: first the path, then the check that takes it in, then the copies. The
    // copies exist before the notice goes out, so a dialog that reads again on the notice finds
    // them. Without notify an open dialog is not told and keeps its contents.
    void insertCard(bool notify = false)
    {
        CMMCContainer::SetPathMMC(root);
        ASSERT_TRUE(devconfigApp().CheckMmc(true, false));
        // The copies a caller of the mobile-mail dialog has made.
        ASSERT_TRUE(devconfigApp().CreateTempCopies(head, conf));
        if (notify) {
            devconfigApp().OnMMCDeviceChange(root, true, true);
            // Delivers what the notice may have posted, so the caller can check the dialogs
            // directly after this call.
            QCoreApplication::sendPostedEvents();
        }
    }
    // Here notify is on by default, the reverse of insertCard. The temporary copies are not
    // removed by this helper; a test in which OK must find nothing to write to calls
    // RemoveTempCopies as well.
    void removeCard(bool notify = true)
    {
        CMMCContainer::SetPathMMC(QString());
        devconfigApp().CheckMmc(true, false);
        if (notify) {
            devconfigApp().OnMMCDeviceChange(root, false, false);
            QCoreApplication::sendPostedEvents();
        }
    }
    QString copy() const
    {
        // The copies come in the order in which insertCard names the files, head then conf, so
        // index 1 is the copy of conf. With fewer than two the path is empty.
        const CFiles copies = devconfigApp().TempCopies();
        return copies.size() >= 2 ? copies[1] : QString();
    }
    // Reads the copy and not the card, because the dialogs' OK writes there and leaves the card's
    // file alone.
    RecipientList savedRecipients() const
    {
        RecipientList l;
        CMMCContainer::ReadRecipientSect(l, copy());
        return l;
    }
    // The passwords come back in plain text under their versioned keys, for example SMTP_PWD1, and
    // line breaks come back as CR LF. Tests of the stored form read the file through IniFile
    // instead.
    CMMCContainer::CKeyMap savedTransfer() const
    {
        CMMCContainer::CKeyMap m;
        CMMCContainer::ReadTransferSect(m, copy());
        return m;
    }
};

// The dialog is built but neither loaded nor shown: a test calls OnInitDialog itself and then
// works on the controls. result() stays 0 until OK or Cancel goes through, which is how the tests
// tell that a dialog is still open.
struct CommDialog
{
    CKorvoCommunicationDlg dlg {false};

    CXListCtrl& list() { return *dynamic_cast<CXListCtrl*>(GetDlgItem(&dlg, CKorvoCommunicationDlg::IDC_LIST)); }
    QStringList column(int c = 0)
    {
        QStringList out;
        for (int r = 0; r < list().GetItemCount(); ++r) out << list().GetItemText(r, c);
        return out;
    }
    QString standard()
    {
        // A negative row means that no row is the default, which gives an empty string. The empty
        // item gives its own text, none(), when it is the default.
        const int r = CKorvoListDescr::GetStandardItem(&list());
        return r >= 0 ? list().GetItemText(r, 0) : QString();
    }
    // Takes the first row whose name is exactly text. A missing row is reported but does not stop
    // the test, and the selection stays as it was.
    void select(const QString& text)
    {
        for (int r = 0; r < list().GetItemCount(); ++r)
            if (list().GetItemText(r, 0) == text) return CKorvoListDescr::SelectRow(list(), r);
        ADD_FAILURE() << "no row " << qPrintable(text);
    }
    QComboBox* combo(int id) { return item<QComboBox>(&dlg, id); }
    // Chooses the combo entry that starts with name; false when there is none.
    bool choose(int id, const QString& name)
    {
        QComboBox* box = combo(id);
        // Entry 0 is the line that asks for a receiver, so the search starts at 1.
        for (int i = 1; i < box->count(); ++i) {
            // An entry reads name, three spaces, number in brackets. Asking for the three spaces
            // keeps "Office" from matching "Office [Legal]   [a2]"; the second comparison is for
            // none(), which has no number.
            if (!box->itemText(i).startsWith(name + "   [") && box->itemText(i) != name) continue;
            box->setCurrentIndex(i);
            // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the
            // user, so the signal is sent by hand.
            emit box->activated(i);
            EXPECT_EQ(box->currentIndex(), 0) << "the prompt shows again";
            // Says only that the entry was found. The list may still refuse it, as it does with
            // the 21st recipient.
            return true;
        }
        return false;
    }
    // For a control of another kind the result is empty as well, just like an empty field. Line
    // breaks in the plain text fields come as a single \n.
    QString text(int id)
    {
        if (auto* e = item<QLineEdit>(&dlg, id)) return e->text();
        if (auto* e = item<QPlainTextEdit>(&dlg, id)) return e->toPlainText();
        return QString();
    }
    bool enabled(int id) { return GetDlgItem(&dlg, id)->isEnabled(); }
};

// Comes in the order of the map, by ident, and not in the order of the rows: rows Office, Jürgen,
// Partner give EXT, JM, OL.
QStringList idents(const RecipientList& l)
{
    QStringList out;
    for (const Recipient& r : l.m_mapOthers) out << r.m_strIdent;
    return out;
}

TEST_F(Communication, ShowsTheCardsRecipientsAndOffersUsersWithAnAddress)
{
    // The card knows Jürgen under an older name, a partner who is no user, and "jm" in another case.
    writeCard(recipients({"JM", "J. M\u00fcller (alt)", "jm@example.org"},
                  {{"EXT", "Partner GmbH", "partner@example.com"}, {"jm", "Lower", "lower@example.org"}}),
        {{"SMTP_SUBJECT", "Neues Diktat"}, {"SMTP_BODY", "Zeile 1\r\nZeile 2"}, {"SMTP_SIGNATUR", "Gru\u00df"}});
    insertCard();
    CommDialog c;
    ASSERT_TRUE(c.dlg.OnInitDialog());

    // The default is shown under the name the card holds, not the one in the user list. The
    // brackets mark recipients who match no user; "jm" gets them too, because the user's ident is
    // "JM" and case counts.
    EXPECT_EQ(c.column(0), (QStringList {"J. M\u00fcller (alt)", "[Partner GmbH]", "[Lower]"}));
    EXPECT_EQ(c.column(1), (QStringList {"g1", "g2", "g3"}));
    EXPECT_EQ(c.standard(), "J. M\u00fcller (alt)");
    EXPECT_EQ(c.text(2660), "Neues Diktat");
    EXPECT_EQ(c.text(2662), "Zeile 1\nZeile 2");
    EXPECT_EQ(c.text(2666), "Gru\u00df");

    QStringList authors, typists;
    for (int i = 0; i < c.combo(1066)->count(); ++i) authors << c.combo(1066)->itemText(i);
    for (int i = 0; i < c.combo(1203)->count(); ++i) typists << c.combo(1203)->itemText(i);
    // The numbers run over the users offered, so those left out leave no gap and Office is a2.
    EXPECT_EQ(authors,
        (QStringList {"Receiver: choose up to 20 entries", none(), kJuergen + "   [a1]", "Office [Legal]   [a2]"}))
        << "no author without an address, no dummy user";
    EXPECT_EQ(typists, (QStringList {"Receiver: choose up to 20 entries", none(), kTina + "   [s1]"}));
    for (int id : {2660, 2662, 2666, 1066, 1203, 2655, 1315, 2654, 2653, 1}) EXPECT_TRUE(c.enabled(id)) << id;
    EXPECT_TRUE(prompts.prompts.isEmpty());
}

// The list's edits, each saved by OK into the copy.
TEST_F(Communication, EditsOfTheRecipientListReachTheCopy)
{
    const Recipient jm {"JM", kJuergen, "jm@example.org"};
    const Recipient ext {"EXT", "Partner GmbH", "partner@example.com"};
    // One round of the table: the card before, the edit, then what the list shows and what OK
    // saves. standard is the text of the default row, first the ident saved as default; with the
    // empty item as default they are none() and an empty ident.
    struct Case
    {
        const char* what;
        RecipientList card;
        std::function<void(CommDialog&)> edit;
        QStringList shown;
        QString standard;
        QString first; // the saved default's ident
        QStringList others;
    };
    const QString n = none();
    const QList<Case> cases = {
        {"no complete entry 1: the empty item in bold after the others; an added one is a further recipient",
            recipients({}, {ext}), [](CommDialog& c) { ASSERT_TRUE(c.choose(1203, kTina)); },
            {kTina, "[Partner GmbH]", n}, n, "", {"EXT", "TY"}},
        {"then made the default", recipients({}, {ext}),
            [](CommDialog& c) {
                // Choosing puts Tina in row 0 but leaves the empty item as default. Only button
                // 2655 changes that, and TY then moves from the further recipients to the default.
                // The empty item stays in the list but is not saved.
                ASSERT_TRUE(c.choose(1203, kTina));
                c.select(kTina);
                clickButton(&c.dlg, 2655);
            },
            {kTina, "[Partner GmbH]", n}, kTina, "TY", {"EXT"}},
        {"the empty item made the default: the former default is a further recipient", recipients(jm, {ext}),
            [n](CommDialog& c) {
                // Each chosen entry goes in at the top: from Jürgen, Partner the first choice
                // makes Office, Jürgen, Partner, and the second puts the empty item above them.
                // Once that is the default, JM is saved next to EXT and OL.
                ASSERT_TRUE(c.choose(1066, "Office [Legal]"));
                ASSERT_TRUE(c.choose(1066, n));
                c.select(n);
                clickButton(&c.dlg, 2655);
            },
            {n, "Office [Legal]", kJuergen, "[Partner GmbH]"}, n, "", {"EXT", "JM", "OL"}},
        {"default on the default changes nothing", recipients(jm, {ext}),
            [](CommDialog& c) {
                c.select(kJuergen);
                clickButton(&c.dlg, 2655);
            },
            {kJuergen, "[Partner GmbH]"}, kJuergen, "JM", {"EXT"}},
        {"deleting the default makes item 0 the default", recipients(jm, {ext}),
            [](CommDialog& c) {
                // With Jürgen gone, the partner moves up to row 0 and becomes the default, so EXT
                // is saved as the first recipient and no further ones remain.
                c.select(kJuergen);
                clickButton(&c.dlg, 1315);
            },
            {"[Partner GmbH]"}, "[Partner GmbH]", "EXT", {}},
        {"deleting the only recipient leaves the empty item and no default", recipients(jm, {}),
            [](CommDialog& c) {
                // The list does not stay blank: the empty item takes the place of the last
                // recipient and is the default, and nothing is saved.
                c.select(kJuergen);
                clickButton(&c.dlg, 1315);
            },
            {n}, n, "", {}},
        {"deleting a further recipient", recipients(jm, {ext}),
            [](CommDialog& c) {
                c.select("[Partner GmbH]");
                clickButton(&c.dlg, 1315);
            },
            {kJuergen}, kJuergen, "JM", {}},
        {"a name the list shows is selected, not added", recipients(jm, {}),
            [](CommDialog& c) {
                c.select(kJuergen);
                ASSERT_TRUE(c.choose(1066, kJuergen));
                EXPECT_EQ(c.list().GetCurSel(), 0);
            },
            {kJuergen}, kJuergen, "JM", {}},
        {"an empty card: an added recipient is a further one until made the default", recipients({}, {}),
            [](CommDialog& c) {
                c.select(none());
                clickButton(&c.dlg, 1315); // the empty item cannot be deleted
                ASSERT_TRUE(c.choose(1066, "Office [Legal]"));
            },
            {"Office [Legal]", n}, n, "", {"OL"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The copies still hold what the last round saved. They go before the new card is written,
        // so that insertCard copies the new contents.
        devconfigApp().RemoveTempCopies();
        writeCard(k.card);
        insertCard();
        CommDialog c;
        ASSERT_TRUE(c.dlg.OnInitDialog());
        k.edit(c);
        EXPECT_EQ(c.column(0), k.shown);
        EXPECT_EQ(c.standard(), k.standard);
        clickButton(&c.dlg, 1);
        EXPECT_EQ(c.dlg.result(), int(platform::IDOK));
        const RecipientList saved = savedRecipients();
        EXPECT_EQ(saved.m_First.m_strIdent, k.first);
        EXPECT_EQ(idents(saved), k.others);
        // Entry 1 of the section belongs to the default. Without a default its name has to stay
        // empty, or a further recipient would come back as the default the next time.
        if (k.first.isEmpty()) {
            EXPECT_TRUE(platform::IniFile(copy(), platform::IniFile::Encoding::Windows1252)
                            .string("RECIPIENTLIST", "NAME1", QString())
                            .isEmpty());
        }
        EXPECT_TRUE(prompts.prompts.isEmpty());
    }
}

TEST_F(Communication, TheTwentyFirstRecipientIsRefusedAndAUserNameWithBracketsIsKept)
{
    QList<Recipient> others;
    // Eighteen partners, P02 to P19, make 19 rows together with the default, which leaves one
    // place free. The zero in front keeps the idents in numeric order when sorted as text.
    for (int i = 2; i <= 19; ++i)
        others.append({QString("P%1").arg(i, 2, 10, QChar('0')), QString("Partner %1").arg(i), "p@example.com"});
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, others));
    insertCard();
    CommDialog c;
    ASSERT_TRUE(c.dlg.OnInitDialog());
    ASSERT_EQ(c.list().GetItemCount(), 19);
    ASSERT_TRUE(c.choose(1066, "Office [Legal]"));
    EXPECT_EQ(c.list().GetItemText(0, 0), "Office [Legal]");
    EXPECT_EQ(c.list().GetItemText(0, 1), "a2");
    // choose() succeeds since Tina is offered, but Office has just taken the twentieth place.
    ASSERT_TRUE(c.choose(1203, kTina));
    EXPECT_EQ(c.list().GetItemCount(), 20) << "the 21st is not added";
    EXPECT_EQ(c.combo(1066)->itemText(0), "Receiver: choose up to 20 entries");
    clickButton(&c.dlg, 1);
    const RecipientList saved = savedRecipients();
    ASSERT_TRUE(saved.m_mapOthers.contains("OL"));
    // The brackets belong to this user's name and must not be taken off on saving as if they were
    // the list's mark.
    EXPECT_EQ(saved.m_mapOthers["OL"].m_strName, "Office [Legal]");
    EXPECT_EQ(saved.m_mapOthers["OL"].m_strAddress, "office@example.org");
    EXPECT_FALSE(saved.m_mapOthers.contains("TY"));
    EXPECT_TRUE(prompts.prompts.isEmpty()) << "a full list says nothing";
}

TEST_F(Communication, OkWithoutACardWarnsAndKeepsTheTextsCancelDiscards)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}));
    insertCard();
    // The card's file as it was, compared at the very end after a refused OK, a successful one and
    // a Cancel.
    const QByteArray before = testsupport::readFile(conf);
    CommDialog c;
    ASSERT_TRUE(c.dlg.OnInitDialog());
    item<QLineEdit>(&c.dlg, 2660)->setText("Betreff");
    item<QPlainTextEdit>(&c.dlg, 2662)->setPlainText("Erste Zeile\nZweite Zeile");
    ASSERT_TRUE(c.choose(1203, kTina));

    // The card goes without a notice reaching the dialog: OK finds out itself.
    removeCard(false);
    // With the copies gone too, OK has neither a card nor a copy left to write to.
    devconfigApp().RemoveTempCopies();
    clickButton(&c.dlg, 1);
    ASSERT_EQ(prompts.of("CGErrBox").size(), 1);
    EXPECT_TRUE(prompts.of("CGErrBox")[0].text.contains("memory card is not ready"));
    EXPECT_EQ(c.dlg.result(), 0) << "still open";
    EXPECT_EQ(CKorvoCommunicationDlg::OpenDialog(), &c.dlg);
    EXPECT_EQ(c.text(2660), "Betreff");
    EXPECT_EQ(c.column(0), (QStringList {kTina, kJuergen}));
    EXPECT_TRUE(devconfigApp().TempCopies().empty()) << "no copy is made of nothing";

    // Back in: OK saves what was typed.
    insertCard();
    // The card came back without a notice, so the dialog has not read it again and still holds the
    // typed texts and Tina.
    clickButton(&c.dlg, 1);
    EXPECT_EQ(c.dlg.result(), int(platform::IDOK));
    EXPECT_EQ(savedTransfer().value("SMTP_SUBJECT"), "Betreff");
    // A line break has three forms: \n in the field, CR LF in the values, and a backslash with an
    // n in the file, where a value has to stay on one line.
    EXPECT_EQ(savedTransfer().value("SMTP_BODY"), "Erste Zeile\r\nZweite Zeile");
    EXPECT_TRUE(testsupport::readFile(copy()).contains("SMTP_BODY=Erste Zeile\\nZweite Zeile\r\n"))
        << "one line in the file";
    EXPECT_EQ(idents(savedRecipients()), QStringList {"TY"});
    EXPECT_EQ(CKorvoCommunicationDlg::OpenDialog(), nullptr);

    // Cancel leaves the copy as it was.
    const QByteArray saved = testsupport::readFile(copy());
    {
        CommDialog d;
        ASSERT_TRUE(d.dlg.OnInitDialog());
        item<QLineEdit>(&d.dlg, 2660)->setText("Verworfen");
        clickButton(&d.dlg, 2);
        EXPECT_EQ(d.dlg.result(), int(platform::IDCANCEL));
    }
    EXPECT_EQ(testsupport::readFile(copy()), saved);
    EXPECT_EQ(testsupport::readFile(conf), before) << "nothing reaches the card before a send";
}

// A body or signature as long as its field takes comes back whole when the dialog opens again, so a later
// OK keeps it.
TEST_F(Communication, ALongBodyAndSignatureComeBackWhole)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}));
    insertCard();
    QStringList lines;
    // Each line has a letter of its own, so a lost or exchanged line shows in the comparison.
    for (int i = 0; i < 10; ++i) lines << QString(90, QChar(u'a' + i));
    const QString body = lines.join('\n'); // 909 characters, 927 in the file's one line
    // 200 + 14 + 19 + 19 characters and three line breaks make 255, exactly the limit of the
    // field. A change of the limit stops at the assertion below instead of testing a shorter text
    // unnoticed.
    const QString signature
        = QString(200, u's') + "\nKanzlei M\u00fcller\n" + QString(19, u'x') + '\n' + QString(19, u'y');
    ASSERT_EQ(signature.size(), CKorvoCommunicationDlg::kMaxSignature); // 258 in the file's one line
    {
        CommDialog c;
        ASSERT_TRUE(c.dlg.OnInitDialog());
        item<QPlainTextEdit>(&c.dlg, 2662)->setPlainText(body);
        item<QPlainTextEdit>(&c.dlg, 2666)->setPlainText(signature);
        clickButton(&c.dlg, 1);
        ASSERT_EQ(c.dlg.result(), int(platform::IDOK));
    }
    CommDialog again;
    ASSERT_TRUE(again.dlg.OnInitDialog());
    EXPECT_EQ(again.text(2662), body);
    EXPECT_EQ(again.text(2666), signature);
    // Only the subject changes. The other two fields are saved as they were loaded, so a text cut
    // on loading would now be lost in the copy as well.
    item<QLineEdit>(&again.dlg, 2660)->setText("Neuer Betreff");
    clickButton(&again.dlg, 1);
    ASSERT_EQ(again.dlg.result(), int(platform::IDOK));
    EXPECT_EQ(savedTransfer().value("SMTP_BODY"), QString(body).replace("\n", "\r\n"));
    EXPECT_EQ(savedTransfer().value("SMTP_SIGNATUR"), QString(signature).replace("\n", "\r\n"));
    EXPECT_TRUE(prompts.prompts.isEmpty());
}

TEST_F(Communication, CardNoticesReachEachOpenDialogAndNothingAfterItClosed)
{
    // The subject serves the first dialog, host and APN the second, so each has something to lose
    // and to read again.
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}),
        {{"SMTP_SUBJECT", "Vom Ger\u00e4t"}, {"SMTP_HOST", "card.example"}, {"APN", "internet"}});
    insertCard();
    {
        CommDialog c;
        ASSERT_TRUE(c.dlg.OnInitDialog());
        removeCard();
        EXPECT_EQ(c.list().GetItemCount(), 0);
        EXPECT_EQ(c.text(2660), "");
        for (int id : {2660, 2662, 2666, 1066, 1203, 2655, 1315, 2654, 2653, 1}) EXPECT_FALSE(c.enabled(id)) << id;
        insertCard(true);
        EXPECT_EQ(c.column(0), QStringList {kJuergen});
        EXPECT_EQ(c.text(2660), "Vom Ger\u00e4t");
        for (int id : {2660, 2654, 2653, 1}) EXPECT_TRUE(c.enabled(id)) << id;

        // The second dialog opens while the first one is still open, so the next notices have to
        // reach both.
        CKorvoSmtp s(false, savedTransfer());
        ASSERT_TRUE(s.OnInitDialog());
        EXPECT_EQ(item<QLineEdit>(&s, 2644)->text(), "internet");
        removeCard();
        for (int id : {2644, 2649, 2537, 2645, 2651, 1}) EXPECT_FALSE(on(&s, id)) << id;
        EXPECT_EQ(item<QLineEdit>(&s, 2644)->text(), "");
        EXPECT_EQ(item<QLineEdit>(&s, 2649)->text(), "");
        EXPECT_EQ(c.list().GetItemCount(), 0);
        insertCard(true);
        EXPECT_EQ(item<QLineEdit>(&s, 2644)->text(), "internet") << "read again from the card";
        EXPECT_EQ(item<QLineEdit>(&s, 2649)->text(), "card.example");
        EXPECT_TRUE(on(&s, 2644));
        // Cancel ends the registration of this dialog only; the first one is closed separately
        // below.
        clickButton(&s, 2);
        EXPECT_EQ(CKorvoSmtp::OpenDialog(), nullptr);
        clickButton(&c.dlg, 2);
        EXPECT_EQ(CKorvoCommunicationDlg::OpenDialog(), nullptr);

        // Closed: neither the notice nor a static call reaches them.
        removeCard();
        CKorvoCommunicationDlg::OnMmcDeviceChange(0);
        CKorvoSmtp::OnMmcDeviceChange(0);
        // While open, both dialogs emptied their fields when the card went. The texts still being
        // there proves that neither the notice nor the direct calls came through.
        EXPECT_EQ(c.column(0), QStringList {kJuergen});
        EXPECT_EQ(item<QLineEdit>(&s, 2644)->text(), "internet");
    }
    // Destroyed while registered: the statics reach nothing.
    insertCard();
    {
        // Neither dialog is ended by OK or Cancel, so their destructors have to take them out of
        // the static registration. Otherwise the calls below would reach deleted objects.
        auto c = std::make_unique<CommDialog>();
        ASSERT_TRUE(c->dlg.OnInitDialog());
        auto s = std::make_unique<CKorvoSmtp>(false, CMMCContainer::CKeyMap());
        ASSERT_TRUE(s->OnInitDialog());
    }
    EXPECT_EQ(CKorvoCommunicationDlg::OpenDialog(), nullptr);
    EXPECT_EQ(CKorvoSmtp::OpenDialog(), nullptr);
    CKorvoCommunicationDlg::OnMmcDeviceChange(1);
    CKorvoSmtp::OnMmcDeviceChange(1);
    removeCard();
}

// Every file under the folders, as bytes; the secrets must not be in any of them as text.
QStringList filesHolding(const QStringList& folders, const QStringList& secrets)
{
    QStringList found;
    for (const QString& folder : folders) {
        // Hidden and system files are named explicitly because QDir::Files alone leaves them out.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QByteArray bytes = testsupport::readFile(path);
            // A file is listed once for each secret found in it. For plain ASCII secrets the two
            // encodings give the same bytes; they differ only for characters such as umlauts.
            for (const QString& secret : secrets)
                if (bytes.contains(secret.toUtf8()) || bytes.contains(secret.toLatin1())) found << path;
        }
    }
    return found;
}

// Made from a one-letter password, yet compared with the masks of much longer ones: the mask must
// be the same for each of them, so it gives no hint of the length.
QString mask()
{
    return controls::PasswordMask(QStringLiteral("x"));
}

// A machine store without the password store's keys, for its own life.
class WithoutMachineKey
{
public:
    explicit WithoutMachineKey(const QString& emptyFile)
        : m_old(qgetenv("ZURUZI_REGISTRY_MACHINE"))
    {
        qputenv("ZURUZI_REGISTRY_MACHINE", emptyFile.toLocal8Bit());
    }
    ~WithoutMachineKey() { qputenv("ZURUZI_REGISTRY_MACHINE", m_old); }

private:
    QByteArray m_old;
};

TEST_F(Communication, SecretsAreTypedTwiceNeverShownAndReachOnlyTheCopyEnciphered)
{
    login();
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}), {{"APN", "internet"}});
    insertCard();
    const QStringList secrets {kPin, kPuk, kGprs, kSmtp, kOwnSmtpPwd};
    {
        CommDialog c;
        ASSERT_TRUE(c.dlg.OnInitDialog());
        // The false selects the administrator's server rather than the user's own; login and
        // password still come from the user.
        CKorvoSmtp s(false, savedTransfer());
        ASSERT_TRUE(s.OnInitDialog());
        // Empty SMTP fields show the administrator's server and the user's own login.
        EXPECT_EQ(item<QLineEdit>(&s, 2649)->text(), "admin.example");
        EXPECT_EQ(item<QLineEdit>(&s, 2537)->text(), "587");
        EXPECT_EQ(item<QLineEdit>(&s, 2517)->text(), "jm-mail");
        EXPECT_EQ(item<QLineEdit>(&s, 2657)->text(), "jm@example.org");
        EXPECT_EQ(item<QLineEdit>(&s, 2643)->text(), mask()) << "the user's SMTP password, masked";
        for (int id : {2641, 2642, 2647}) EXPECT_EQ(item<QLineEdit>(&s, id)->text(), "") << id;

        const struct
        {
            // The button opens the password dialog, and the field next to it shows the mask
            // afterwards.
            int button, field;
            QString value;
            const char* prompt;
        } rows[]
            = {{2645, 2641, kPin, "SIM PIN:"}, {2648, 2642, kPuk, "SIM PUK:"}, {2650, 2647, kGprs, "GPRS password:"}};
        for (const auto& r : rows) {
            // Queued before the click, because the click returns only when the password dialog has
            // closed.
            answerPasswordDialog(r.value);
            clickButton(&s, r.button);
            ASSERT_FALSE(prompts.of("CDssPassword").isEmpty());
            EXPECT_EQ(item<QLineEdit>(&s, r.field)->text(), mask()) << r.field;
            // All the secrets are searched for after each entry, including the user's own
            // password, which the dialog has filled in without any typing.
            const QStringList texts = visibleTexts(&s);
            for (const QString& secret : secrets)
                for (const QString& t : texts) EXPECT_FALSE(t.contains(secret)) << r.field;
        }
        // A cancelled password dialog changes nothing.
        const int asked = prompts.of("CDssPassword").size();
        // Rejects the password dialog instead of filling it in. The count below proves that it did
        // open, and the stored PIN checked later proves that the earlier entry survived.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && item<QLineEdit>(d, 1003)) d->reject();
        });
        clickButton(&s, 2645);
        EXPECT_EQ(prompts.of("CDssPassword").size(), asked + 1);

        clickButton(&s, 1);
        ASSERT_EQ(s.result(), int(platform::IDOK))
            << (prompts.prompts.isEmpty() ? "" : qPrintable(prompts.prompts.last().text));
        for (const QString& secret : secrets)
            for (const QString& t : visibleTexts(&s)) EXPECT_FALSE(t.contains(secret));
    }

    // The copy holds version-1 values only, and they decrypt to what was typed.
    platform::IniFile ini(copy(), platform::IniFile::Encoding::Windows1252);
    // The last row expects the user's own password although nobody typed it: the default shown as
    // a mask is stored on OK like a typed one.
    const struct
    {
        const char* key;
        QString plain;
    } stored[] = {{"SIM_PIN", kPin}, {"SIM_PUK", kPuk}, {"GPRS_PWD", kGprs}, {"SMTP_PWD", kOwnSmtpPwd}};
    for (const auto& k : stored) {
        // The digit after the key is the version of the cipher: SIM_PIN is read from SIM_PIN1,
        // while SIM_PIN0 and SIM_PIN itself must not exist.
        const QString cipher = ini.string("TRANSFER", QString(k.key) + "1", QString());
        QString plain;
        ASSERT_TRUE(CGData::DecryptPassword(cipher, plain, 1)) << k.key;
        EXPECT_EQ(plain, k.plain) << k.key;
        EXPECT_FALSE(ini.value("TRANSFER", QString(k.key) + "0").has_value()) << k.key;
        EXPECT_FALSE(ini.value("TRANSFER", QString(k.key)).has_value()) << k.key;
    }
    EXPECT_EQ(ini.string("TRANSFER", "SMTP_HOST", QString()), "admin.example") << "the default shown is stored";
    EXPECT_EQ(ini.string("TRANSFER", "SMTP_PORT", QString()), "587");
    EXPECT_EQ(ini.string("TRANSFER", "APN", QString()), "internet");

    // The SMTP password's own button replaces the server's.
    {
        CKorvoSmtp s(false, savedTransfer());
        ASSERT_TRUE(s.OnInitDialog());
        answerPasswordDialog(kSmtp);
        clickButton(&s, 2651);
        EXPECT_EQ(item<QLineEdit>(&s, 2643)->text(), mask());
        clickButton(&s, 1);
        ASSERT_EQ(s.result(), int(platform::IDOK));
        for (const QString& secret : secrets)
            for (const QString& t : visibleTexts(&s)) EXPECT_FALSE(t.contains(secret));
    }
    EXPECT_EQ(savedTransfer().value("SMTP_PWD1"), kSmtp);
    // In this dialog the PIN was only a mask. OK has to save the value behind it and not the mask.
    EXPECT_EQ(savedTransfer().value("SIM_PIN1"), kPin) << "kept from the card";
    // Searches the test's own folder and the one with the copies, where enciphered values may lie
    // but none of the secrets in plain text.
    EXPECT_EQ(filesHolding({dir.path(), QFileInfo(copy()).absolutePath()}, secrets), QStringList {});
}

TEST_F(Communication, WithoutTheMachineKeyOkShowsTheFailureAndStaysOpen)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}));
    insertCard();
    CKorvoSmtp s(false, savedTransfer());
    ASSERT_TRUE(s.OnInitDialog());
    answerPasswordDialog(kPin);
    // The PIN is entered while the card is still in. Both refused OKs below have to keep it in the
    // dialog.
    clickButton(&s, 2645);

    // Without a card nothing is written anywhere, and the dialog says so.
    removeCard(false);
    devconfigApp().RemoveTempCopies();
    const QByteArray card = testsupport::readFile(conf);
    clickButton(&s, 1);
    ASSERT_EQ(prompts.of("CGErrBox").size(), 1);
    EXPECT_TRUE(prompts.of("CGErrBox")[0].text.contains("memory card is not ready"));
    EXPECT_EQ(s.result(), 0) << "still open";
    EXPECT_TRUE(devconfigApp().TempCopies().empty());
    EXPECT_EQ(testsupport::readFile(conf), card);
    insertCard();
    // Cleared so that the single error expected below is that of the second failure.
    prompts.prompts.clear();

    ASSERT_TRUE(testsupport::writeFile(dir.file("empty-machine.reg"), QByteArray()));
    {
        // Lasts for this one click; the second OK further down finds the key again.
        WithoutMachineKey none(dir.file("empty-machine.reg"));
        clickButton(&s, 1);
    }
    ASSERT_EQ(prompts.of("CGErrBox").size(), 1);
    EXPECT_TRUE(prompts.of("CGErrBox")[0].text.contains("could not be saved"));
    EXPECT_EQ(s.result(), 0) << "still open";
    EXPECT_EQ(CKorvoSmtp::OpenDialog(), &s);
    // The failed save must not have fallen back to writing the PIN in plain text.
    EXPECT_EQ(filesHolding({dir.path(), QFileInfo(copy()).absolutePath()}, {kPin}), QStringList {});
    // With the key back, the same OK goes through.
    clickButton(&s, 1);
    EXPECT_EQ(s.result(), int(platform::IDOK));
    EXPECT_EQ(savedTransfer().value("SIM_PIN1"), kPin);
}

TEST_F(Communication, APortIsEmptyOrOneTo65535)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}), {{"SMTP_HOST", "card.example"}});
    insertCard();
    // An empty port is accepted and stored as 0, although a typed 0 is refused. The stored column
    // is not looked at for the refused values.
    const struct
    {
        const char* typed;
        bool accepted;
        const char* stored;
    } cases[] = {{"", true, "0"}, {"25", true, "25"}, {"0", false, ""}, {"65536", false, ""}, {"abc", false, ""}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        prompts.prompts.clear();
        // A new dialog for each value, since an accepted OK closes it. It starts from the copy the
        // last round left, but the port is overwritten anyway.
        CKorvoSmtp s(false, savedTransfer());
        ASSERT_TRUE(s.OnInitDialog());
        s.show();
        QLineEdit* port = item<QLineEdit>(&s, 2537);
        // setText does not ask a validator, so values that could perhaps not be typed still reach
        // the check made by OK.
        port->setText(k.typed);
        clickButton(&s, 1);
        if (k.accepted) {
            EXPECT_EQ(s.result(), int(platform::IDOK));
            EXPECT_TRUE(prompts.prompts.isEmpty());
            // The question mark would appear if the key were missing, which tells that apart from
            // an empty value.
            EXPECT_EQ(platform::IniFile(copy(), platform::IniFile::Encoding::Windows1252)
                          .string("TRANSFER", "SMTP_PORT", "?"),
                k.stored);
        } else {
            EXPECT_EQ(s.result(), 0) << "still open";
            ASSERT_EQ(prompts.of("CGErrBox").size(), 1);
            EXPECT_TRUE(prompts.of("CGErrBox")[0].text.contains(QString("\"%1\"").arg(k.typed)));
            // The refused text has the focus and is selected, so the next key typed replaces it.
            EXPECT_EQ(s.focusWidget(), port);
            EXPECT_EQ(port->selectedText(), k.typed);
            s.reject();
        }
    }
}

TEST_F(Communication, ServerDefaultsFollowTheOwnSmtpFlag)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}), {{"SMTP_USER", "card-user"}});
    insertCard();
    // Own settings without a logged-in user: the card's values only, nothing filled in.
    {
        CKorvoSmtp s(true, savedTransfer());
        ASSERT_TRUE(s.OnInitDialog());
        EXPECT_EQ(item<QLineEdit>(&s, 2517)->text(), "card-user");
        // 2525 is the number of a control here; the user's own port in login() only happens to
        // have the same digits.
        for (int id : {2649, 2537, 2643, 2657, 2525}) EXPECT_EQ(item<QLineEdit>(&s, id)->text(), "") << id;
        clickButton(&s, 1);
        ASSERT_EQ(s.result(), int(platform::IDOK));
        EXPECT_EQ(savedTransfer().value("SMTP_USER"), "card-user") << "kept, not emptied";
        EXPECT_EQ(savedTransfer().value("SMTP_HOST"), "");
    }
    login();
    // The OK above stored an empty host and the port 0. Both must still count as not set, or the
    // defaults would not come in.
    for (const bool own : {true, false}) {
        CKorvoSmtp s(own, savedTransfer());
        ASSERT_TRUE(s.OnInitDialog());
        EXPECT_EQ(item<QLineEdit>(&s, 2649)->text(), own ? "own.example" : "admin.example");
        EXPECT_EQ(item<QLineEdit>(&s, 2537)->text(), own ? "2525" : "587");
        EXPECT_EQ(item<QLineEdit>(&s, 2517)->text(), "card-user") << "a value on the card wins";
        // Leaves the copy as it is, so the second round starts from the same values as the first.
        s.reject();
    }
}

TEST_F(Communication, TheMobileMailButtonSavesFirstAndTakesTheValuesBackOnOk)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}));
    insertCard();
    // Lets the mobile-mail dialog really open; by default the sink would answer for it and no
    // field could be filled in.
    prompts.show << "CKorvoSmtp";
    CommDialog c;
    ASSERT_TRUE(c.dlg.OnInitDialog());
    item<QLineEdit>(&c.dlg, 2660)->setText("Vor dem Mobil-Dialog");
    ASSERT_TRUE(c.choose(1203, kTina));
    // Cancel comes first: the APN must still be empty after it, which could not be seen once a
    // confirmed value was stored.
    for (const bool confirm : {false, true}) {
        // The button returns only after the dialog it opens has closed, so its answer has to be
        // waiting beforehand. OpenDialog() is how the timer gets hold of it.
        QTimer::singleShot(0, [confirm] {
            CKorvoSmtp* s = CKorvoSmtp::OpenDialog();
            ASSERT_TRUE(s);
            item<QLineEdit>(s, 2644)->setText(confirm ? "apn.confirmed" : "apn.cancelled");
            clickButton(s, confirm ? 1 : 2);
        });
        clickButton(&c.dlg, 2653);
        // Holds in both rounds, so the first dialog's texts and recipients were saved by the
        // button and did not depend on how the second one ended.
        EXPECT_EQ(savedTransfer().value("SMTP_SUBJECT"), "Vor dem Mobil-Dialog") << "saved before it opened";
        EXPECT_EQ(idents(savedRecipients()), QStringList {"TY"});
        EXPECT_EQ(savedTransfer().value("APN"), confirm ? "apn.confirmed" : "");
    }
    item<QLineEdit>(&c.dlg, 2660)->setText("Danach");
    clickButton(&c.dlg, 1);
    // The last OK writes the transfer values as the first dialog knows them. Had it not taken over
    // the confirmed APN, it would have put the old one back.
    EXPECT_EQ(savedTransfer().value("APN"), "apn.confirmed") << "the values taken back are saved again";
    EXPECT_EQ(savedTransfer().value("SMTP_SUBJECT"), "Danach");
    EXPECT_EQ(prompts.of("CKorvoSmtp").size(), 2);
}

TEST_F(Communication, TheListsPageOpensTheDialogThroughTheBridge)
{
    writeCard(recipients({"JM", kJuergen, "jm@example.org"}, {}));
    insertCard();
    CBegleitzettelCfgViewAdmin page(&devconfigApp());
    ASSERT_TRUE(page.CreatePage());
    // Checked first, because a click on a disabled button would do nothing and the dialog would
    // not open.
    ASSERT_TRUE(page.GetDlgItem(1157)->isEnabled());
    prompts.show << "CKorvoCommunicationDlg";
    // Runs while the dialog is open inside the page's click and ends it with OK, which lets that
    // click return.
    QTimer::singleShot(0, [] {
        CKorvoCommunicationDlg* d = CKorvoCommunicationDlg::OpenDialog();
        ASSERT_TRUE(d);
        item<QLineEdit>(d, 2660)->setText("Vom Listenblatt");
        clickButton(d, 1);
    });
    clickButton(&page, 1157);
    ASSERT_EQ(prompts.of("CKorvoCommunicationDlg").size(), 1);
    EXPECT_EQ(savedTransfer().value("SMTP_SUBJECT"), "Vom Listenblatt");
    EXPECT_EQ(CKorvoCommunicationDlg::OpenDialog(), nullptr);
}

} // namespace commtest
