// The question a sender sees for an absent recipient, filled from the recipient's record in a real user
// file, and the send-target check answered by it: by the user pressing its buttons, also when a worker
// asks, and by a sink.
#include "settings/tests/AbsenceFixture.h"

#include "base/UtilsStrings.h"
#include "dictfile/tests/DialogTestSupport.h"
#include "settings/AbsenceDate.h"
#include "settings/CAbsenceQuestDlg.h"
#include "users/CViaData.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QLabel>

#include <atomic>
#include <thread>

using settingstest::AbsenceFixture;

namespace absence_question_test {

enum : int { IDC_NOTE = 505, IDC_SUBSTITUTE = 1136, IDC_RETURN = 1085, IDC_NAMED = 1426, IDC_MESSAGE = 1423 };
enum : int { IDC_ALTERNATE = 1512 };

template<class W = QWidget> W* item(QWidget* dialog, int id)
{
    auto* w = qobject_cast<W*>(GetDlgItem(dialog, id));
    // Records the missing id but does not stop the test; the caller then gets null, as it does for
    // a control of another type.
    EXPECT_TRUE(w) << id;
    return w;
}
QString buttonText(QWidget* dialog, int id)
{
    return item<QAbstractButton>(dialog, id)->text();
}

class AbsenceQuestion : public AbsenceFixture
{
protected:
    // Runs the absence check on the targets and returns those left: a recipient may stay, be
    // replaced by the substitute or be dropped.
    QStringList checked(const QStringList& targets)
    {
        CViaData via;
        for (const QString& t : targets) via.Add(t, CViaData::SEND_LAN);
        via.CheckAbsense(true, true);
        return QStringList(via.GetToArray().begin(), via.GetToArray().end());
    }
};

TEST_F(AbsenceQuestion, ShowsTheRecipientsAbsence)
{
    const QString lanText = Utils::LoadStringA(CAbsenceQuestDlg::IDS_LAN);
    const QString otherText = Utils::LoadStringA(CAbsenceQuestDlg::IDS_NOT_LAN);
    // If both texts were equal, the message check below could not tell whether the dialog chose
    // the right one.
    ASSERT_NE(lanText, otherText);
    const struct
    {
        QString recipient;
        bool lan;
        QString shown; // empty: the template's texts stay
        QString note, substitute;
        bool dateShown, alternate;
    } cases[] = {
        {QStringLiteral("gg"), true, QStringLiteral("Gina Gone"), QStringLiteral("Back soon"), QStringLiteral("Ann"),
            true, true},
        {QStringLiteral("G2"), false, QStringLiteral("G2"), QString(), QStringLiteral("<none>"), false, false},
        {QStringLiteral("ghost"), true, QString(), QString(), QString(), true, true},
        {QString(), true, QString(), QString(), QString(), true, true},
    };
    // The recipient gg finds the record GG despite its case, and its AbsenceIdent AN1 is shown as
    // the name Ann. G2 has no name, so its ident takes that place. The unknown ghost and the empty
    // recipient leave the template texts and the controls as they are.
    for (const auto& c : cases) {
        const std::string what = c.recipient.toStdString();
        CAbsenceQuestDlg dialog(c.recipient, c.lan);
        ASSERT_TRUE(dialog.Create());
        // The name replaces %s and the rest stays, mnemonic included: GG gives "Send to Gina Gone
        // &anyway".
        const QString okTemplate = QStringLiteral("Send to %s &anyway");
        if (c.shown.isEmpty()) {
            EXPECT_EQ(buttonText(&dialog, DlgId::IDOK), okTemplate) << what;
            EXPECT_TRUE(item<QLabel>(&dialog, IDC_MESSAGE)->text().isEmpty()) << what;
        } else {
            EXPECT_EQ(buttonText(&dialog, DlgId::IDOK), QString(okTemplate).replace(QLatin1String("%s"), c.shown))
                << what;
            EXPECT_EQ(item<QLabel>(&dialog, IDC_NAMED)->text(), QStringLiteral("Note of %1:").arg(c.shown)) << what;
            EXPECT_EQ(item<QLabel>(&dialog, IDC_MESSAGE)->text(),
                QString(c.lan ? lanText : otherText).replace(QLatin1String("%s"), c.shown))
                << what;
        }
        EXPECT_EQ(item<QLineEdit>(&dialog, IDC_NOTE)->text(), c.note) << what;
        EXPECT_EQ(item<QLineEdit>(&dialog, IDC_SUBSTITUTE)->text(), c.substitute) << what;
        // The dialog is created but not shown here, so isVisible would be false for every child;
        // isHidden tells whether this control was hidden explicitly. For G2 it was, as its
        // AbsenceUntil is 0.
        EXPECT_EQ(!item(&dialog, IDC_RETURN)->isHidden(), c.dateShown) << what;
        EXPECT_EQ(item(&dialog, IDC_ALTERNATE)->isEnabled(), c.alternate) << what;
    }
    CAbsenceQuestDlg gone(QStringLiteral("GG"), true);
    ASSERT_TRUE(gone.Create());
    // The user file holds AbsenceUntil=46023.000000 for this recipient, a count of days from
    // AbsenceDateZero.
    EXPECT_EQ(item<QDateEdit>(&gone, IDC_RETURN)->date(), settings::AbsenceDateZero().addDays(46023));
}

// A translated template may hold other conversions than one text: the name is filled in, nothing is
// handed to printf.
TEST_F(AbsenceQuestion, TemplateTextsWithOtherConversions)
{
    auto testModule = platform::ResourceModule::open(testsupport::binaryDir() + "/SettingsTest.rcc");
    ASSERT_TRUE(testModule);
    platform::ResourceModule::setCurrent(testModule.get());
    CAbsenceQuestDlg dialog(QStringLiteral("GG"), true);
    const bool created = dialog.Create();
    // Set back before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // testModule would be destroyed while still current.
    platform::ResourceModule::setCurrent(module.get());
    ASSERT_TRUE(created);
    EXPECT_EQ(buttonText(&dialog, DlgId::IDOK), QStringLiteral("Send to Gina Gone anyway"));
    EXPECT_EQ(item<QLabel>(&dialog, IDC_NAMED)->text(), QStringLiteral("Gina Gone% of  "));
}

// A button that ends the dialog leaves its own id as the result. The substitute's button alone
// changes m_Recipient, from GG to AN1; for G2, which names no substitute, it must leave both the
// dialog and the recipient as they were.
TEST_F(AbsenceQuestion, ButtonsEndTheDialog)
{
    const struct
    {
        QString recipient;
        int button;
        bool ends;
        int result;
        QString recipientAfter;
    } cases[] = {
        {QStringLiteral("GG"), DlgId::IDOK, true, DlgId::IDOK, QStringLiteral("GG")},
        {QStringLiteral("GG"), IDC_ALTERNATE, true, IDC_ALTERNATE, QStringLiteral("AN1")},
        {QStringLiteral("GG"), DlgId::IDCANCEL, true, DlgId::IDCANCEL, QStringLiteral("GG")},
        {QStringLiteral("G2"), IDC_ALTERNATE, false, 0, QStringLiteral("G2")}, // no substitute
        {QStringLiteral("ghost"), DlgId::IDOK, true, DlgId::IDOK, QStringLiteral("ghost")},
        {QStringLiteral("ghost"), DlgId::IDCANCEL, true, DlgId::IDCANCEL, QStringLiteral("ghost")},
    };
    for (const auto& c : cases) {
        const std::string what = c.recipient.toStdString() + " " + std::to_string(c.button);
        CAbsenceQuestDlg dialog(c.recipient, true);
        ASSERT_TRUE(dialog.Create());
        // Shown without a modal loop, so the test goes on after the click and isVisible tells
        // whether the button closed the dialog.
        dialog.show();
        // QAbstractButton::click does nothing on a disabled button, so for G2 a click would never
        // reach the handler under test.
        if (c.button == IDC_ALTERNATE)
            dialog.OnSendAlternate(); // the command, also when the button is disabled
        else
            item<QAbstractButton>(&dialog, c.button)->click();
        EXPECT_EQ(dialog.isVisible(), !c.ends) << what;
        if (c.ends) {
            EXPECT_EQ(dialog.result(), c.result) << what;
        }
        EXPECT_EQ(dialog.m_Recipient, c.recipientAfter) << what;
    }
}

// The installed question answers the send-target check: each button the user presses, on the GUI thread
// and from a worker.
TEST_F(AbsenceQuestion, SendTargetCheckAsksTheUser)
{
    // Lets only the absence question through to the screen. Any other prompt gets its default
    // button, so an unexpected message cannot hold up the run.
    platform::FunctionSink showing([](const platform::Prompt& p) {
        return p.source == QLatin1String("CAbsenceQuestDlg") ? platform::PromptSink::ShowToUser : p.defaultButton;
    });
    platform::SinkGuard guard(&showing);
    // AN2 is not absent and stays in every case. GG stays with IDOK, becomes AN1 with the
    // substitute's button and is dropped with IDCANCEL.
    const struct
    {
        int button;
        QStringList left;
    } cases[] = {
        {DlgId::IDOK, {QStringLiteral("AN2"), QStringLiteral("GG")}},
        {IDC_ALTERNATE, {QStringLiteral("AN2"), QStringLiteral("AN1")}},
        {DlgId::IDCANCEL, {QStringLiteral("AN2")}},
    };
    for (bool worker : {false, true}) {
        for (const auto& c : cases) {
            const std::string what = std::to_string(c.button) + (worker ? " worker" : " gui");
            QString asked;
            std::atomic<bool> onGui {false};
            // Registered before the check starts, because checked returns only after the dialog
            // has been answered. The text and the thread are noted before the click that closes
            // it.
            dlgtest::onNextDialog([&](QWidget* dialog) {
                asked = item<QLabel>(dialog, IDC_MESSAGE)->text();
                onGui = platform::GuiBridge::isGuiThread();
                item<QAbstractButton>(dialog, c.button)->click();
            });
            QStringList left;
            if (worker) {
                // The worker waits for an answer that only the GUI thread can give. This thread
                // therefore keeps processing events until done is set; joining at once would leave
                // both waiting for each other.
                std::atomic<bool> done {false};
                std::thread t([&] {
                    left = checked({QStringLiteral("AN2"), QStringLiteral("GG")});
                    done = true;
                });
                while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                // After the join the worker's write to left is complete and can be read here.
                t.join();
            } else {
                left = checked({QStringLiteral("AN2"), QStringLiteral("GG")});
            }
            EXPECT_EQ(left, c.left) << what;
            // The text stays empty when no dialog came up, so this also proves that the question
            // was shown.
            EXPECT_TRUE(asked.contains(QStringLiteral("Gina Gone"))) << what;
            EXPECT_TRUE(onGui) << what;
        }
    }
}

// A sink answers without the dialog: the substitute is the one the recipient's record names, and the
// substitute's button is not offered when there is none.
TEST_F(AbsenceQuestion, SinkAnswers)
{
    // For GG, NoAnswer has the same effect as IDCANCEL: the recipient is dropped. G2 has no
    // substitute, so answering with the substitute's button drops it as well, while IDOK keeps it.
    const struct
    {
        QString recipient;
        int answer;
        QStringList left;
        bool alternateOffered;
    } cases[] = {
        {QStringLiteral("GG"), DlgId::IDOK, {QStringLiteral("GG")}, true},
        {QStringLiteral("GG"), IDC_ALTERNATE, {QStringLiteral("AN1")}, true},
        {QStringLiteral("GG"), DlgId::IDCANCEL, {}, true},
        {QStringLiteral("GG"), platform::NoAnswer, {}, true},
        {QStringLiteral("G2"), IDC_ALTERNATE, {}, false},
        {QStringLiteral("G2"), DlgId::IDOK, {QStringLiteral("G2")}, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.recipient.toStdString() + " " + std::to_string(c.answer);
        QList<platform::Prompt> prompts;
        // Records each prompt before answering, so the checks below can look at what was offered
        // and not only at the outcome.
        platform::FunctionSink answering([&](const platform::Prompt& p) {
            prompts << p;
            return c.answer;
        });
        platform::SinkGuard guard(&answering);
        EXPECT_EQ(checked({c.recipient}), c.left) << what;
        // Asserted, not just expected, because the next checks read prompts[0], which an empty
        // list does not have.
        ASSERT_EQ(prompts.size(), 1) << what;
        EXPECT_EQ(prompts[0].source, QStringLiteral("CAbsenceQuestDlg")) << what;
        EXPECT_EQ(prompts[0].buttons.contains(IDC_ALTERNATE), c.alternateOffered) << what;
    }
}

} // namespace absence_question_test
