// The save, history and notification dialogs with the real templates of the language module, on a
// logged-in user's boxes, dictations made by the library and history files written by the client.
#include "controls/CCheckComboBox.h"
#include "controls/CListCtrl2.h"
#include "dictfile/Dictation.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/CDssHeader.h"
#include "dictfile/shell/CDssContainer.h"
#include "history/dialogs/CDSaveDlg.h"
#include "history/dialogs/CFileNotification.h"
#include "history/dialogs/CSyslogDlg.h"
#include "history/tests/PlainClient.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "base/UtilsStrings.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Rec = CCollaborationClient::CDescrRecord;

namespace {

// Header fields of a test dictation.
struct Fields
{
    int status = 100;
    int priority = 8;
    // Invalid unless a test sets it; dictation() then leaves the due date of the file unset.
    QDateTime due;
    QDateTime created = QDateTime(QDate(2024, 1, 1), QTime(8, 0));
};

// Base of the dialog tests: a temporary office with two users, of whom anna is logged in with an
// inbox and a work box, the language module set as current, and a sink that records prompts
// instead of showing them.
struct HistoryDialogs : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<UsersCollaborationClient> client;
    QString inbox, work;

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        // The module and the sink are handed over as plain pointers, so they must stay alive until
        // TearDown takes them back.
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        inbox = dir.file(QStringLiteral("Inbox"));
        work = dir.file(QStringLiteral("Work"));
        QDir().mkpath(inbox);
        QDir().mkpath(work);
        const QString ini = dir.file(QStringLiteral("Users.ini"));
        // The inbox without, the work box with a trailing separator.
        testsupport::writeFile(ini,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + work.toUtf8() + "/\r\nMAIL_PATH=" + inbox.toUtf8()
                + "\r\n[bob]\r\nNAME=Bob Stein\r\nIDENT=bob\r\n");
        // The client takes the temporary folder as its base and reads the users from the file just
        // written, so the file has to exist first.
        client = std::make_unique<UsersCollaborationClient>(dir.path(), ini);
        users::RegisterUserContainer(client.get());
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    }
    void TearDown() override
    {
        // The container is deregistered before the client is destroyed, as the registration holds
        // only a pointer to it.
        users::RegisterUserContainer(nullptr);
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }

    // Dereferences without a check, so call it only while a user is logged in. Changes made
    // through the reference reach the data the dialogs use.
    CGUserData& anna() { return *client->GetLoggedInUserData(); }

    // The save dialog's data for a dictation file and status.
    static CDSaveDlg::CData saveData(const QString& file, int status = CDSaveDlg::CData().m_nStatus)
    {
        // The default status comes from CData itself, so a test that gives none runs with the
        // dialog data's own default.
        CDSaveDlg::CData data;
        data.m_strFile = file;
        data.m_nStatus = status;
        return data;
    }

    // A dictation saved by the library with the fields given.
    QString dictation(const QString& folder, const QString& name, const Fields& f = Fields())
    {
        const QString path = folder + u'/' + name;
        {
            // The block ends the life of the header object before the same file is opened again
            // for writing.
            CDssFileHeader h;
            EXPECT_EQ(h.SaveAs(path, true), 0);
        }
        Dss::Dictation d;
        EXPECT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
        d.SetPriority(f.priority);
        // The file gets a due date only when the test gave one; NextFileRanksTheWorkBox needs both
        // kinds.
        if (f.due.isValid()) d.SetDue(f.due);
        // The header holds the creation time as two texts with a two-digit year: 2 January 2024,
        // 8:00 becomes "240102" and "080000".
        d.Header().SetCreationDateText(f.created.toString(QStringLiteral("yyMMdd")));
        d.Header().SetCreationTimeText(f.created.toString(QStringLiteral("HHmmss")));
        d.SetStatus(f.status, true);
        EXPECT_EQ(d.Close(), 0);
        return path;
    }

    static bool enabled(QWidget* dlg, int id)
    {
        // A control missing from the template counts as disabled, so a false result does not prove
        // that the control exists.
        QWidget* w = platform::dialogControl<QWidget>(dlg, id);
        return w && w->isEnabled();
    }
    static QAbstractButton* button(QWidget* dlg, int id) { return platform::dialogControl<QAbstractButton>(dlg, id); }
};

// ---- save dialog ----

TEST_F(HistoryDialogs, SaveDialogEnablesEndButtonsByStatusTypistAndFlagC)
{
    const QString file = dictation(work, QStringLiteral("cur.dss"));
    struct Case
    {
        int status;
        int flagB;
        int typistSwitch; // switch 2, read in author mode
        int flagC;
        // 1322 1321 1263 1261 1262 1260 2598; 2664 shown
        bool e1322, e1321, e1263, e1261, e1262, e1260, e2598, shown2664;
    };
    // Button 2664 is shown exactly in the rows with flag B. With B at status 400 and switch 2 off,
    // 1261 is disabled; without B it is enabled although the switch is off too, because the dialog
    // then starts in typist mode. Flag C takes away 1260 and 2598.
    const Case cases[] = {
        {400, 0, 0, 0, false, false, false, true, true, true, true, false},
        {400, 0, 0, 1, false, false, false, true, true, false, false, false},
        {400, 1, 0, 0, false, false, false, false, true, true, true, true},
        {0xFFFF, 0, 0, 0, false, false, false, false, false, true, true, false},
        {0xFFFF, 1, 0, 0, false, false, false, false, true, true, true, true},
        {100, 0, 0, 0, false, true, true, true, false, true, true, false},
        {250, 1, 1, 0, false, false, true, true, true, true, true, true},
        {250, 0, 0, 0, false, false, true, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        // The switches are counted from 1 and the array from 0, so switch 2 is element 1. It is
        // set before the dialog is built because the dialog reads it while it starts.
        anna().m_CloseDictFlags[1] = c.typistSwitch;
        CDSaveDlg::CData data = saveData(file, c.status);
        CDSaveDlg dlg(0, c.flagB, data, nullptr, c.flagC);
        ASSERT_TRUE(dlg.OnInitDialog());
        // The text names the row, as a failure inside the loop would otherwise show only the line.
        const std::string at = "status " + std::to_string(c.status) + " B " + std::to_string(c.flagB) + " switch2 "
            + std::to_string(c.typistSwitch) + " C " + std::to_string(c.flagC);
        EXPECT_EQ(enabled(&dlg, 1322), c.e1322) << at;
        EXPECT_EQ(enabled(&dlg, 1321), c.e1321) << at;
        EXPECT_EQ(enabled(&dlg, 1263), c.e1263) << at;
        EXPECT_EQ(enabled(&dlg, 1261), c.e1261) << at;
        EXPECT_EQ(enabled(&dlg, 1262), c.e1262) << at;
        EXPECT_EQ(enabled(&dlg, 1260), c.e1260) << at;
        EXPECT_EQ(enabled(&dlg, 2598), c.e2598) << at;
        // Button 1093 has no column in the table because it is enabled in each of the rows.
        EXPECT_TRUE(enabled(&dlg, 1093)) << at;
        // The dialog is not shown here, so isVisible() would be false for its controls; isHidden()
        // tells whether the control itself was hidden.
        EXPECT_EQ(!button(&dlg, 2664)->isHidden(), c.shown2664) << at;
        EXPECT_EQ(button(&dlg, 1261)->text(), c.flagC ? Utils::LoadStringA(10136) : QStringLiteral("&Finished")) << at;
        EXPECT_EQ(platform::dialogControl<QLabel>(&dlg, 1084)->text(), CDssContainer::GetStatusString(c.status)) << at;
    }
}

// Each row ends a new dialog that starts with status 200 and checks what the caller gets back:
// result, status, note flag and target file.
TEST_F(HistoryDialogs, SaveDialogEndButtonsGiveResultStatusAndNote)
{
    const QString file = dictation(work, QStringLiteral("cur.dss"));
    struct Case
    {
        int id;
        int flagC;
        int result;
        int status;
        int note;
        bool accepted;
    };
    // Buttons 2, 1262 and 2664 leave the status at 200, the others set one of their own. Button
    // 1261 depends on flag C: result 4 with status 500 without it, result 9 with status 350 with
    // it.
    const Case cases[] = {
        {2, 0, 0, 200, 0, false},
        {1093, 0, 5, 400, 1, true},
        {1260, 0, 6, 100, 0, true},
        {1261, 0, 4, 500, 0, true},
        {1261, 1, 9, 350, 0, true},
        {1262, 0, 1, 200, 0, true},
        {1263, 0, 7, 350, 0, true},
        {1321, 0, 3, 100, 0, true},
        {1322, 0, 2, 50, 0, true},
        {2664, 0, 8, 200, 0, true},
    };
    for (const Case& c : cases) {
        CDSaveDlg::CData data = saveData(file, 200);
        CDSaveDlg dlg(0, 0, data, nullptr, c.flagC);
        dlg.OnInitDialog();
        // The flag is 1 before the end, so the zeros in the table show that OnEnd clears it; only
        // 1093 keeps it.
        EXPECT_EQ(dlg.GetData().m_bOpenNote, 1); // 1127 is in the template
        // -1 is neither Accepted nor Rejected, so a dialog that does not finish fails the check
        // below.
        int finished = -1;
        QObject::connect(&dlg, &QDialog::finished, [&](int r) { finished = r; });
        // Called directly because a click on a disabled button does nothing; the rows hold whether
        // or not the button is enabled at status 200.
        dlg.OnEnd(c.id);
        const std::string at = "button " + std::to_string(c.id) + " C " + std::to_string(c.flagC);
        EXPECT_EQ(dlg.GetData().m_nResult, c.result) << at;
        EXPECT_EQ(dlg.GetData().m_nStatus, c.status) << at;
        EXPECT_EQ(dlg.GetData().m_bOpenNote, c.note) << at;
        EXPECT_EQ(finished, c.accepted ? QDialog::Accepted : QDialog::Rejected) << at;
        // A cancelled dialog names no target. Without a changed name the target is the dictation's
        // own file.
        EXPECT_EQ(dlg.GetData().m_strTargetFile, c.accepted ? file : QString()) << at;
    }
}

TEST_F(HistoryDialogs, SaveDialogIgnoresOkAndStoresProtestsOnEscAndClose)
{
    const QString file = dictation(work, QStringLiteral("cur.dss"));
    CGGlobalData& global = client->GetGlobalData();
    // The protest box needs the notes to be in use and at least one to offer; three are set up
    // here.
    global.m_ProtestNotesInUse = 1;
    global.m_TypistNotes[0] = QStringLiteral("Noise");
    global.m_TypistNotes[1] = QStringLiteral("Too fast");
    global.m_TypistNotes[2] = QStringLiteral("Cut off");
    global.m_TypistNoteCount = 3;

    CDSaveDlg::CData data = saveData(file, 300);
    {
        CDSaveDlg dlg(0, 0, data, nullptr, 0);
        dlg.OnInitDialog();
        auto* protest = platform::dialogControl<CCheckComboBox>(&dlg, 2804);
        ASSERT_TRUE(protest);
        EXPECT_FALSE(protest->isHidden());
        ASSERT_EQ(protest->count(), 3);
        // The first and third notes are ticked, so the stored text has to leave out the one
        // between them.
        protest->SetCheck(0, 1);
        protest->SetCheck(2, 1);
        int finished = 0;
        QObject::connect(&dlg, &QDialog::finished, [&] { ++finished; });
        dlg.show();
        QApplication::processEvents();
        // QDialog by itself would press its default button on Return. This dialog swallows the
        // key, so a dictation is not closed by accident.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &enter);
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(dlg.isVisible());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &esc);
        // Esc ends the dialog exactly once, as a cancel: result 0 and the status as it came in.
        // The ticked protests are stored in the user's data even so.
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(dlg.GetData().m_nResult, 0);
        EXPECT_EQ(dlg.GetData().m_nStatus, 300);
        EXPECT_EQ(anna().m_ProtestText, QStringLiteral("Noise | Cut off"));
        // The stored text joins the notes with " | ", and SplitProtests takes it apart into the
        // same notes.
        EXPECT_EQ(CCollaborationClient::SplitProtests(anna().m_ProtestText),
            QStringList({QStringLiteral("Noise"), QStringLiteral("Cut off")}));
    }
    {
        // The window's close button is the cancel too; without a user it only skips storing.
        anna().m_ProtestText.clear();
        // From here on anna() must not be used, as nobody is logged in. The dialog has to cope
        // with the missing user when it would store the protests.
        client->Logoff();
        CDSaveDlg dlg(0, 0, data, nullptr, 0);
        dlg.OnInitDialog();
        dlg.show();
        EXPECT_TRUE(dlg.close());
        EXPECT_EQ(dlg.GetData().m_nResult, 0);
    }
    {
        // No cancel: Esc and close leave it open.
        data.m_bNoCancel = 1;
        CDSaveDlg dlg(0, 0, data, nullptr, 0);
        dlg.OnInitDialog();
        // Without cancel the button itself is disabled, and the window's close request is refused
        // as well.
        EXPECT_FALSE(enabled(&dlg, 2));
        dlg.show();
        EXPECT_FALSE(dlg.close());
        EXPECT_TRUE(dlg.isVisible());
        // The refused close leaves the result alone; a cancel would have set it to 0.
        EXPECT_EQ(dlg.GetData().m_nResult, 1);
    }
}

TEST_F(HistoryDialogs, SaveDialogKeepsItselfOpenOnATakenNameAndAnswersHeadlessAsCancel)
{
    const QString file = dictation(work, QStringLiteral("cur.dss"));
    // The current dictation is a .dss file and this one a .ds2, so a clash appears only when both
    // forms of the name are compared.
    dictation(work, QStringLiteral("taken.ds2"));
    CDSaveDlg::CData data = saveData(file, 200);
    {
        // Flag B is set, as in the rows above that show button 2664; the name can be edited here.
        CDSaveDlg dlg(0, 1, data, nullptr, 0);
        dlg.OnInitDialog();
        auto* name = platform::dialogControl<QLineEdit>(&dlg, 1091);
        ASSERT_TRUE(name);
        EXPECT_FALSE(name->isReadOnly());
        int finished = 0;
        QObject::connect(&dlg, &QDialog::finished, [&] { ++finished; });
        name->setText(QStringLiteral("taken")); // the other dictation form counts as taken
        // The name is refused and the dialog stays open. The result is already 8 at this point, so
        // m_nResult alone does not say that the dialog ended; the finished signal and the target
        // file do.
        dlg.OnEnd(2664);
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(dlg.GetData().m_nResult, 8);
        EXPECT_TRUE(dlg.GetData().m_strTargetFile.isEmpty());
        // The refused name has been replaced in the field by a free one, which the second press
        // accepts as it stands.
        const QString proposed = name->text();
        EXPECT_NE(proposed, QStringLiteral("taken"));
        dlg.OnEnd(2664);
        EXPECT_EQ(finished, 1);
        // The target is the dictation's folder plus exactly the text of the field.
        EXPECT_EQ(dlg.GetData().m_strTargetFile, work + u'/' + proposed);
    }
    {
        // Nobody can answer: nothing changes.
        CDSaveDlg dlg(0, 0, data, nullptr, 0);
        // With the recording sink no one can answer the modal dialog, so DoModal returns a cancel,
        // leaves the status alone and enters the dialog's name in the sink.
        EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
        EXPECT_EQ(dlg.GetData().m_nResult, 0);
        EXPECT_EQ(dlg.GetData().m_nStatus, 200);
        EXPECT_EQ(sink.last().source, QStringLiteral("CDSaveDlg"));
    }
}

// No protest notes are set up here, so the label and the box below it are hidden and the dialog is
// cut off at the label's top edge.
TEST_F(HistoryDialogs, SaveDialogHidesProtestBoxWithoutNotesAndShortens)
{
    const QString file = dictation(work, QStringLiteral("cur.dss"));
    CDSaveDlg::CData data = saveData(file);
    CDSaveDlg dlg(0, 0, data, nullptr, 0);
    dlg.OnInitDialog();
    QWidget* label = platform::dialogControl<QWidget>(&dlg, 2856);
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(platform::dialogControl<QWidget>(&dlg, 2804)->isHidden());
    // mapTo turns the label's corner into dialog coordinates, whatever widget the label sits in.
    EXPECT_EQ(dlg.height(), label->mapTo(&dlg, QPoint(0, 0)).y());
}

TEST_F(HistoryDialogs, SaveDialogStoresTheUserSwitches)
{
    const QString file = dictation(work, QStringLiteral("cur.dss"));
    // A second dictation gives the dialog something to propose; without a candidate control 1126
    // would be disabled.
    dictation(work, QStringLiteral("next.dss"));
    CDSaveDlg::CData data = saveData(file, 200);
    // Only switch 1 is on, the one that holds the wish for the next dictation while flag A is off.
    anna().m_CloseDictFlags = {1, 0, 0, 0, 0};
    {
        CDSaveDlg dlg(0, 0, data, nullptr, 0);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.GetData().m_bWantNextDict, 1); // switch 1
        EXPECT_TRUE(enabled(&dlg, 1126));
        // The click takes effect on the user's data at once, not only when the dialog ends. Switch
        // 3 stays as it was because flag A is off.
        button(&dlg, 1126)->click(); // off: switch 1
        EXPECT_EQ(anna().m_CloseDictFlags[0], 0);
        EXPECT_EQ(anna().m_CloseDictFlags[2], 0);
        button(&dlg, 2598)->click(); // typist mode off: switch 2, and 1261/1263 follow
        EXPECT_EQ(anna().m_CloseDictFlags[1], 0);
        // Without typist mode 1261 and 1263 are not offered at status 200, while 1262 is.
        EXPECT_FALSE(enabled(&dlg, 1261));
        EXPECT_FALSE(enabled(&dlg, 1263));
        EXPECT_TRUE(enabled(&dlg, 1262));
        // There is a candidate in the work box, but the wish was switched off above, so the caller
        // gets no next file.
        dlg.OnEnd(1262);
        EXPECT_TRUE(dlg.GetData().m_strNextFile.isEmpty()); // not wanted any more
    }
    {
        // Flag A stores the preference in switch 3.
        CDSaveDlg dlg(1, 0, data, nullptr, 0);
        dlg.OnInitDialog();
        // Switch 3 was off, so the click turns the wish on and stores it there.
        button(&dlg, 1126)->click();
        EXPECT_EQ(anna().m_CloseDictFlags[2], 1);
    }
    {
        // Author mode reads the typist flag from switch 2; flags A and B read switch 3 and take 3071.
        anna().m_CloseDictFlags = {0, 1, 1, 0, 0};
        // Switch 1 is off while 2 and 3 are on, so the wish for the next dictation found below can
        // only come from switch 3.
        CDSaveDlg dlg(1, 1, data, nullptr, 0);
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.GetWriterFlag(), 1);
        EXPECT_EQ(dlg.GetData().m_bWantNextDict, 1);
        // Code that uses control 2656 has to expect a null pointer in this template.
        EXPECT_FALSE(platform::dialogControl<QWidget>(&dlg, 2656)); // not in the author template
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Close dictation (author)"));
    }
}

// Ranks the files of the work box by taking the winner away after each call: soon, late, c, b, a,
// and then nothing.
TEST_F(HistoryDialogs, NextFileRanksTheWorkBox)
{
    // The fields are status, priority, due date and creation. With priority 1 and the earliest due
    // date this file and done.dss would win if they were not left out.
    const QString cur = dictation(work, QStringLiteral("cur.dss"), {200, 1, QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    dictation(work, QStringLiteral("done.dss"), {500, 1, QDateTime(QDate(2020, 1, 1), QTime(8, 0))});
    testsupport::writeFile(work + QStringLiteral("/broken.dss"), "not a dictation");
    // The creation dates run against the priorities: a.dss is the oldest but has priority 5, b.dss
    // and c.dss have 3. A lower number goes first.
    const QString a = dictation(work, QStringLiteral("a.dss"), {100, 5, {}, QDateTime(QDate(2024, 1, 2), QTime(8, 0))});
    const QString b = dictation(work, QStringLiteral("b.dss"), {100, 3, {}, QDateTime(QDate(2024, 1, 5), QTime(8, 0))});
    const QString c = dictation(work, QStringLiteral("c.dss"), {100, 3, {}, QDateTime(QDate(2024, 1, 3), QTime(8, 0))});
    const QString late
        = dictation(work, QStringLiteral("late.dss"), {100, 1, QDateTime(QDate(2031, 6, 1), QTime(9, 0))});
    // Priority 16 is the worst of the candidates, yet the earlier due date puts this file before
    // late.dss with priority 1.
    const QString soon
        = dictation(work, QStringLiteral("soon.dss"), {100, 16, QDateTime(QDate(2026, 3, 1), QTime(9, 0))});
    const QString pattern = QStringLiteral("*.dss");

    // Due dates first (never by wrap-around), then priority, then creation.
    EXPECT_EQ(CDSaveDlg::NextFile(cur, pattern), soon);
    QFile::remove(soon);
    EXPECT_EQ(CDSaveDlg::NextFile(cur, pattern), late);
    QFile::remove(late);
    // No due dates are left. Files b and c share priority 3, so the earlier creation decides, 3
    // January before 5 January.
    EXPECT_EQ(CDSaveDlg::NextFile(cur, pattern), c);
    QFile::remove(c);
    EXPECT_EQ(CDSaveDlg::NextFile(cur, pattern), b);
    QFile::remove(b);
    // The oldest file comes last because creation counts only between files of equal priority.
    EXPECT_EQ(CDSaveDlg::NextFile(cur, pattern), a);
    QFile::remove(a);
    // The current file (in any case) and finished or unreadable ones are never proposed.
    EXPECT_EQ(CDSaveDlg::NextFile(cur.toUpper().replace(work.toUpper(), work), pattern), QString());

    // Only a ".ds2" candidate: the dialog proposes it.
    const QString ds2 = dictation(work, QStringLiteral("other.ds2"));
    CDSaveDlg::CData data = saveData(cur);
    CDSaveDlg dlg(0, 0, data, nullptr, 0);
    // The proposal is there before OnInitDialog, so the constructor already looks for the next
    // file.
    EXPECT_EQ(dlg.GetData().m_strNextFile, ds2);
    EXPECT_EQ(dlg.GetData().m_bDisableNextDict, 0);
    // Nothing to propose: the choice is off and disabled.
    QFile::remove(ds2);
    // With the last candidate gone the dialog finds nothing, clears the wish and disables its
    // control so that it cannot be switched on.
    CDSaveDlg none(0, 0, data, nullptr, 0);
    none.OnInitDialog();
    EXPECT_EQ(none.GetData().m_bDisableNextDict, 1);
    EXPECT_EQ(none.GetData().m_bWantNextDict, 0);
    EXPECT_FALSE(enabled(&none, 1126));
}

// ---- history dialog ----

struct HistoryOfDictation : HistoryDialogs
{
    QString file, log;
    void SetUp() override
    {
        // The base comes first because it creates the inbox and the client used below.
        HistoryDialogs::SetUp();
        file = dictation(inbox, QStringLiteral("h.dss"));
        // The history's file name is derived from the dictation file, so that has to exist
        // already; an empty name would mean it has no history.
        log = client->LogFileNameOfDssFileName(file);
        ASSERT_FALSE(log.isEmpty());
        // The records form a chain: each starts with the status and path the one before ended
        // with, 50 to 300 to 400. The first has no earlier path and 0xFFFF as its earlier status.
        const struct
        {
            CCollaborationClient::tagOperations op;
            const char* ident;
            int pre, post;
            const char* prePath;
            const char* postPath;
        } records[] = {
            {CCollaborationClient::OP_CREATE, "anna", 0xFFFF, 50, "", "/srv/users$/anna/Inbox/h.dss"},
            {CCollaborationClient::OP_STATUS, "bob", 50, 300, "/a/h.dss", "/b/h.dss"},
            {CCollaborationClient::OP_MOVE, "anna", 300, 400, "/b/h.dss", "/c/h.dss"},
        };
        for (const auto& r : records) {
            Rec rec;
            rec.m_Time = QDateTime(QDate(2025, 4, 1), QTime(10, 0));
            rec.m_Operation = r.op;
            rec.m_Ident = QLatin1String(r.ident);
            rec.m_PreStatus = r.pre;
            rec.m_PostStatus = r.post;
            rec.m_PrePath = QLatin1String(r.prePath);
            rec.m_PostPath = QLatin1String(r.postPath);
            // Each call adds one record to the end, so the three are numbered 0, 1 and 2.
            ASSERT_TRUE(rec.Write(log, false));
        }
    }
    // Reads one column from top to bottom, so that the number and order of the rows are compared
    // in one step.
    static QStringList column(CListCtrl2* list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->GetItemCount(); ++i) out << list->GetItemText(i, c);
        return out;
    }
};

// Follows the records from the file into the rows and the detail texts, then changes the selection
// and asks for a record that does not exist.
TEST_F(HistoryOfDictation, ShowsEveryRecordWithDetailsAndSelection)
{
    CSyslogDlg dlg(*client, file, true);
    ASSERT_TRUE(dlg.OnInitDialog());
    CListCtrl2* list = dlg.list();
    ASSERT_TRUE(list);
    EXPECT_EQ(column(list, 0), QStringList({"0", "1", "2"}));
    // The operations written as create, status and move carry the values 1, 9 and 6.
    EXPECT_EQ(column(list, 1),
        QStringList({CCollaborationClient::GetOPName(1), CCollaborationClient::GetOPName(9),
            CCollaborationClient::GetOPName(6)}));
    // Column 2 holds the status after the operation and column 6 the one before it: row 1 ends
    // with 300, which is where row 2 starts.
    EXPECT_EQ(list->GetItemText(1, 2), CDssContainer::GetStatusString(300));
    EXPECT_EQ(list->GetItemText(1, 3), client->GetDisplayName("bob", false, true, true));
    // The path "/srv/users$/anna/Inbox/h.dss" is cut after its last "$" and led by "...". Paths
    // without a "$", such as "/c/h.dss" below, are shown whole.
    EXPECT_EQ(list->GetItemText(0, 5), QStringLiteral(".../anna/Inbox/h.dss"));
    EXPECT_EQ(list->GetItemText(2, 6), CDssContainer::GetStatusString(300));
    EXPECT_EQ(list->GetColumnCount(), 7);
    EXPECT_EQ(list->headerItem()->text(0), Utils::LoadStringA(10185));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("History of ") + file);

    // The last record fills the details.
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_RECORD), QStringLiteral("2"));
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_OPERATION), CCollaborationClient::GetOPName(6));
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_PRE_PATH), QStringLiteral("/b/h.dss"));
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_PRE_STATUS), CDssContainer::GetStatusString(300));
    // The control shows the same text as the detail field kept in the dialog, so both were
    // updated.
    EXPECT_EQ(platform::dialogControl<QLabel>(&dlg, 1430)->text(), QStringLiteral("/c/h.dss"));

    // Selecting the item is enough to refill the details; no call to SetRecord is needed.
    list->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_RECORD), QStringLiteral("1"));
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_IDENT), client->GetDisplayName("bob", false, true, true));
    EXPECT_EQ(platform::dialogControl<QLabel>(&dlg, 1428)->text(), CDssContainer::GetStatusString(300));
    list->clearSelection();
    // An empty selection keeps the record shown last instead of clearing the texts.
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_RECORD), QStringLiteral("1"));
    // Only records 0 to 2 exist, so 7 shows nothing: the call returns -1 and the details are
    // emptied.
    EXPECT_EQ(dlg.SetRecord(7), -1);
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_RECORD), QString());
}

TEST_F(HistoryOfDictation, ShortAndFullForm)
{
    {
        CSyslogDlg dlg(*client, file, true);
        dlg.OnInitDialog();
        const int full = dlg.FullHeight();
        QWidget* marker = platform::dialogControl<QWidget>(&dlg, 1435);
        ASSERT_TRUE(marker);
        EXPECT_TRUE(dlg.IsShortForm());
        // The short form ends at the top edge of control 1435, so its height follows from the
        // template.
        EXPECT_EQ(dlg.height(), marker->mapTo(&dlg, QPoint(0, 0)).y());
        EXPECT_LT(dlg.height(), full);
        // The same button switches both ways, and the first click has to restore exactly the
        // height kept from the start.
        button(&dlg, 1427)->click();
        EXPECT_FALSE(dlg.IsShortForm());
        EXPECT_EQ(dlg.height(), full);
        button(&dlg, 1427)->click();
        EXPECT_TRUE(dlg.IsShortForm());
    }
    {
        // Without permission to switch, the button is disabled, a click does nothing and the
        // dialog stays in its short form.
        CSyslogDlg dlg(*client, file, false);
        dlg.OnInitDialog();
        EXPECT_FALSE(enabled(&dlg, 1427));
        button(&dlg, 1427)->click();
        EXPECT_TRUE(dlg.IsShortForm());
    }
}

TEST_F(HistoryOfDictation, AHostileRecordCountShowsTheRecordsHeld)
{
    // 2147483648 is 2 to the power of 31, one more than a signed 32-bit number can hold. A loop
    // that believed it would run over two billion records, or none if it were read as negative.
    ASSERT_TRUE(platform::IniFile(log).setValue(
        QStringLiteral("INFO"), QStringLiteral("NUM_RECORDS"), QStringLiteral("2147483648")));
    CSyslogDlg dlg(*client, file, true);
    dlg.OnInitDialog();
    // Only the three records with a section become rows, and the last of them fills the details.
    EXPECT_EQ(column(dlg.list(), 0), QStringList({"0", "1", "2"}));
    EXPECT_EQ(dlg.DetailText(CSyslogDlg::D_RECORD), QStringLiteral("2"));

    // No history at all: an empty list, the title still set.
    const QString bare = dictation(inbox, QStringLiteral("bare.dss"));
    CSyslogDlg empty(*client, bare, true);
    empty.OnInitDialog();
    EXPECT_EQ(empty.list()->GetItemCount(), 0);
    EXPECT_EQ(empty.DetailText(CSyslogDlg::D_RECORD), QString());
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("History of ") + bare);
}

// ---- notification dialog ----

class FakeReleases : public IDocLogQueries
{
public:
    bool IsIniFileCreated(const QString&, const CCollaborationClient&) const override { return true; }
    bool IsReleaseMe(const QString&, CCollaborationClient&) const override { return true; }
    // Knows a releasing user only for r1.dss; for other files it returns false with an empty name,
    // which gives the tests a release without a known person.
    bool LastRelease(const QString& file, CCollaborationClient&, unsigned& state, QString& name) const override
    {
        state = 0;
        name = file.endsWith(QStringLiteral("r1.dss")) ? QStringLiteral("Bob Stein") : QString();
        return !name.isEmpty();
    }
};

struct Notification : HistoryDialogs
{
    FakeReleases releases;
    void SetUp() override
    {
        HistoryDialogs::SetUp();
        // Installed as a plain pointer for the whole program, so TearDown takes it out again
        // before the base is torn down.
        IDocLogQueries::Install(&releases);
    }
    void TearDown() override
    {
        IDocLogQueries::Install(nullptr);
        HistoryDialogs::TearDown();
    }
    // Writes one record to the history of the file. The operation is a plain number so that a test
    // can pass one without a display name; the status before is fixed at 350.
    void record(const QString& file, int op, int post)
    {
        Rec r;
        r.m_Operation = CCollaborationClient::tagOperations(op);
        r.m_Ident = QStringLiteral("bob");
        r.m_PreStatus = 350;
        r.m_PostStatus = post;
        ASSERT_TRUE(r.Write(client->LogFileNameOfDssFileName(file), false));
    }
    // Builds one event of the monitor; the two flags set the finished state and the release state
    // independently.
    static tagMONITORELEMENT element(const QString& file, USERBOX box, bool finished, bool released)
    {
        tagMONITORELEMENT e;
        e.file = file;
        e.userBox = box;
        e.state = finished ? tagMONITORELEMENT::ELEMENT_NEW : tagMONITORELEMENT::ELEMENT_KNOWN;
        e.docRelease = released ? RELEASE_NEW : RELEASE_NONE;
        return e;
    }
    // The dialog initialised with no stored column layout of an earlier one.
    static void init(CFileNotification& dlg)
    {
        // A layout stored by an earlier dialog would replace the default column widths that the
        // tests measure, so it is deleted before OnInitDialog reads it.
        if (auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser))
            store->deleteKey(dlg.list()->LayoutKey());
        dlg.OnInitDialog();
    }
    static QStringList row(CListCtrl2* list, int r)
    {
        QStringList out;
        for (int c = 0; c < list->GetColumnCount(); ++c) out << list->GetItemText(r, c);
        return out;
    }
    static QStringList header(CListCtrl2* list)
    {
        QStringList out;
        for (int c = 0; c < list->GetColumnCount(); ++c) out << list->headerItem()->text(c);
        return out;
    }
};

// Five events give four rows: the one with an empty file name is skipped, while the last, with no
// box and no news, still gets a row of its own.
TEST_F(Notification, FinishedOnly)
{
    QDir().mkpath(work + QStringLiteral("/sub"));
    const QString f1 = dictation(work, QStringLiteral("sub/f1.dss"));
    const QString f2 = dictation(work, QStringLiteral("f2.dss"));
    const QString moved = dictation(dir.path(), QStringLiteral("moved.dss"));
    record(f1, CCollaborationClient::OP_STATUS, 500);
    // Number 20 makes the dialog show the status alone, without a comma and an operation behind
    // it.
    record(f2, 20, 500); // an operation without a display name
    const CDssMonitoring::MonitorList events = {element(f1, BOX_WORKBOX, true, false),
        element(QString(), BOX_WORKBOX, true, false), element(f2, BOX_WORKBOX, true, false),
        element(moved, BOX_INBOX, true, false), element(f2, BOX_NONE, false, false)};
    CFileNotification dlg(&events, *client);
    init(dlg);
    CListCtrl2* list = dlg.list();
    EXPECT_EQ(dlg.windowTitle(), Utils::LoadStringA(10133));
    EXPECT_EQ(
        header(list), QStringList({Utils::LoadStringA(10032), Utils::LoadStringA(10030), Utils::LoadStringA(10054)}));
    const int w = list->frameGeometry().width();
    // The widths are shares of the list's width with the fraction cut off: a list 503 wide gets
    // columns of 100, 201 and 201.
    EXPECT_EQ(list->GetColumnWidth(0), int(w * 0.2));
    EXPECT_EQ(list->GetColumnWidth(1), int(w * 0.4));
    EXPECT_EQ(list->GetColumnWidth(2), int(w * 0.4));
    ASSERT_EQ(list->GetItemCount(), 4);
    const QString finished = CDssContainer::GetStatusString(500);
    // A file inside its box is shown relative to it, including the subfolder. The work box is
    // configured with a trailing separator, which must not cost or add a character.
    EXPECT_EQ(row(list, 0),
        QStringList({Utils::LoadStringA(10064), QStringLiteral("sub/f1.dss"),
            finished + QStringLiteral(", ") + CCollaborationClient::GetOPName(9)}));
    EXPECT_EQ(row(list, 1), QStringList({Utils::LoadStringA(10064), QStringLiteral("f2.dss"), finished}));
    // This file lies outside the inbox it is reported for, so its full path is shown.
    EXPECT_EQ(row(list, 2), QStringList({Utils::LoadStringA(10065), moved, QString()})); // no history: empty
    // The event without a box has neither a box name nor a file name; the status column holds one
    // blank.
    EXPECT_EQ(row(list, 3), QStringList({QString(), QString(), QStringLiteral(" ")}));
    EXPECT_TRUE(platform::dialogControl<QWidget>(&dlg, 2753)->isHidden());
    EXPECT_TRUE(platform::dialogControl<QWidget>(&dlg, 2)->isHidden());
    EXPECT_EQ(platform::dialogControl<QLabel>(&dlg, 2754)->text(), QString());
}

// The kinds of events decide the form of the list: releases alone replace the status column by a
// release column, while a mix of both shows the two side by side.
TEST_F(Notification, ReleasesOnlyAndBoth)
{
    const QString r1 = dictation(inbox, QStringLiteral("r1.dss"));
    const QString r2 = dictation(inbox, QStringLiteral("r2.dss"));
    const QString f1 = dictation(work, QStringLiteral("f1.dss"));
    record(f1, CCollaborationClient::OP_STATUS, 500);
    const QString released = Utils::LoadStringA(10132);
    {
        const CDssMonitoring::MonitorList events
            = {element(r1, BOX_INBOX, false, true), element(r2, BOX_INBOX, false, true)};
        CFileNotification dlg(&events, *client);
        init(dlg);
        CListCtrl2* list = dlg.list();
        // The title has three versions: 10133 for finished dictations, 10134 for releases and
        // 10135 for both.
        EXPECT_EQ(dlg.windowTitle(), Utils::LoadStringA(10134));
        EXPECT_EQ(header(list),
            QStringList({Utils::LoadStringA(10032), Utils::LoadStringA(10030), Utils::LoadStringA(10055)}));
        EXPECT_EQ(list->GetColumnWidth(2), int(list->frameGeometry().width() * 0.4));
        // The inbox is configured without a trailing separator: bare names.
        EXPECT_EQ(row(list, 0),
            QStringList(
                {Utils::LoadStringA(10065), QStringLiteral("r1.dss"), released + QStringLiteral(", Bob Stein")}));
        // The releasing user is not known here; the separator is written all the same, with
        // nothing behind it.
        EXPECT_EQ(row(list, 1),
            QStringList({Utils::LoadStringA(10065), QStringLiteral("r2.dss"), released + QStringLiteral(", ")}));
    }
    {
        const CDssMonitoring::MonitorList events
            = {element(f1, BOX_WORKBOX, true, false), element(r1, BOX_INBOX, false, true)};
        CFileNotification dlg(&events, *client);
        init(dlg);
        CListCtrl2* list = dlg.list();
        EXPECT_EQ(dlg.windowTitle(), Utils::LoadStringA(10135));
        ASSERT_EQ(list->GetColumnCount(), 4);
        const int w = list->frameGeometry().width();
        // With four columns the last two get a fifth of the width each, where a single one got two
        // fifths.
        EXPECT_EQ(list->GetColumnWidth(2), int(w * 0.2));
        EXPECT_EQ(list->GetColumnWidth(3), int(w * 0.2));
        EXPECT_EQ(row(list, 0).mid(2),
            QStringList(
                {CDssContainer::GetStatusString(500) + QStringLiteral(", ") + CCollaborationClient::GetOPName(9),
                    QStringLiteral(" ")}));
        // The column that does not apply to an event holds one blank, here the status of the
        // released file and above the release of the finished one.
        EXPECT_EQ(row(list, 1).mid(2), QStringList({QStringLiteral(" "), released + QStringLiteral(", Bob Stein")}));
    }
}

} // namespace

// Both language modules carry the templates with the controls the dialogs need.
TEST(HistoryDialogTemplates, EveryLanguageHasTheControls)
{
    // Template 3071 lacks 2656 and 2658, which 3070 has, so the save dialog cannot count on them.
    const struct
    {
        unsigned id;
        std::vector<int> controls;
    } templates[] = {
        {3070,
            {1091, 1084, 2804, 2856, 1126, 1127, 2656, 2658, 2598, 1093, 1260, 1261, 1262, 1263, 1321, 1322, 2664, 2}},
        {3071, {1091, 1084, 2804, 2856, 1126, 1127, 2598, 1093, 1260, 1261, 1262, 1263, 1321, 1322, 2664, 2}},
        {3089, {986, 1429, 1208, 1432, 1430, 1433, 1434, 1428, 1431, 1427, 1435}},
        {CFileNotification::IDD, {2725, 2753, 2754, 1}},
    };
    // Both modules are checked against the same lists, since a control left out in one language
    // would show up only for its users.
    for (const char* name : {"/Resource.rcc", "/Resource_DE.rcc"}) {
        auto module = platform::ResourceModule::open(testsupport::binaryDir() + name);
        ASSERT_TRUE(module) << name;
        for (const auto& t : templates) {
            // A new host for each template keeps the controls of the one before from being found
            // in its place.
            QWidget host;
            ASSERT_TRUE(platform::loadDialogTemplate(module->dialogTemplate(t.id), &host)) << name << ' ' << t.id;
            // A missing control does not end the loop, so one run reports each gap with its
            // module, template and number.
            for (int id : t.controls)
                EXPECT_TRUE(platform::dialogControl<QWidget>(&host, id)) << name << ' ' << t.id << ' ' << id;
        }
    }
}
