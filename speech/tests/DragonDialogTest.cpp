// The recognition dialog offscreen against the tests' engine: transcription, automatic close, cancel,
// playback and correction, and the engine's own events.
#include "base/UtilsStrings.h"
#include "controls/CButtonEx.h"
#include "platform/MessageCodes.h"
#include "speech/CDragonDlg.h"
#include "speech/tests/DragonTestSupport.h"

#include <QAbstractButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using dragontest::EngineHome;
using Kind = CDragonEngine::UserDir;

namespace {

// A logged-in session, an engine of version 9 with the speaker "digits" in its engine directory, and a
// WAV of spoken digits.
struct DialogFixture : ::testing::Test
{
    speechtest::LoggedIn session;
    EngineHome engine;
    QString dir1, wav;
    bool hasSpeech = dragontest::speechTools();

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on wav
        // being there.
        if (!hasSpeech) GTEST_SKIP() << "espeak-ng and sox are needed";
        dir1 = engine.folder(QStringLiteral("d1"));
        engine.speaker(dir1, QStringLiteral("digits"));
        // Needs dir1, which it writes into the engine's settings, so it comes after the folder is
        // made.
        configure({});
        wav = engine.dir.file(QStringLiteral("digits.wav"));
        ASSERT_TRUE(dragontest::speechWav(engine.dir, dragontest::spoken, wav));
    }
    // emplace leaves an existing key alone, so a value given by the test wins over the defaults.
    // Version and directory are added on each call because a write replaces the earlier settings.
    void configure(std::map<QString, QString> extra)
    {
        extra.emplace(QStringLiteral("version"), QStringLiteral("9 0 100"));
        extra.emplace(QStringLiteral("dir1"), dir1);
        engine.write(extra);
    }
    static QTextEdit* text(CDragonDlg& d) { return d.findChild<QTextEdit*>(QStringLiteral("990")); }
    // Controls are found by their object names: 1366 is Play, 1367 Stop and 1324 the correction.
    static QAbstractButton* button(CDragonDlg& d, const QString& name) { return d.findChild<QAbstractButton*>(name); }
    // A failed start ends the dialog inside OnInitDialog, and a dialog that has ended must not be
    // shown again. StartFailures relies on this.
    static void start(CDragonDlg& d)
    {
        d.OnInitDialog(true);
        if (!d.HasEnded()) d.show();
    }
    // The wait keeps the event loop running, without which the engine's queued events would not
    // reach the dialog. It gives up after 120000 ms, two minutes.
    static void waitForText(CDragonDlg& d) { QTRY_VERIFY_WITH_TIMEOUT(!text(d)->toPlainText().isEmpty(), 120000); }
};

} // namespace

TEST_F(DialogFixture, AutomaticCloseTakesTheTextWithoutSaving)
{
    configure({{"changes", "1"}});
    CDragonDlg dialog(QStringLiteral("digits"), Kind::UserDirEngine, wav, true);
    start(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.HasEnded(), 120000);
    EXPECT_EQ(dialog.result(), int(platform::IDOK));
    EXPECT_EQ(dialog.GetText(false), dragontest::spoken);
    // With true the text is followed by a newline and then the log. Nothing was logged here, so
    // just the newline is added.
    EXPECT_EQ(dialog.GetText(true), dragontest::spoken + u'\n');
    EXPECT_FALSE(dialog.GetManualCorrection());
    // Call 7 saves the speaker. The engine reports changes here, so a save would have had
    // something to do and its absence means something.
    EXPECT_FALSE(engine.called(QStringLiteral("engine 7")));
    EXPECT_TRUE(engine.called(QStringLiteral("edit 101 ") + wav));
    // The speaker is closed and the text control let go when the dialog ends.
    EXPECT_TRUE(engine.called(QStringLiteral("engine 2")));
    EXPECT_TRUE(engine.called(QStringLiteral("edit 3")));
}

TEST_F(DialogFixture, ALateStoppedEventAfterCancelKeepsTheCancel)
{
    // With hold the engine does not finish by itself, so the dialog is certain to be still
    // transcribing when Cancel is clicked.
    configure({{"hold", "1"}});
    CDragonDlg dialog(QStringLiteral("digits"), Kind::UserDirEngine, wav, true);
    start(dialog);
    ASSERT_FALSE(dialog.HasEnded());
    QTest::mouseClick(button(dialog, QStringLiteral("IDCANCEL")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(platform::IDCANCEL));
    EXPECT_TRUE(engine.called(QStringLiteral("edit 102")));
    // The engine stops and says so after the dialog has ended: the handler enables Play again.
    auto* play = button(dialog, QStringLiteral("1366"));
    // Play coming back shows that the late event was handled. Checking the result before this
    // point would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(play->isEnabled(), 120000);
    EXPECT_EQ(dialog.result(), int(platform::IDCANCEL));
    EXPECT_TRUE(dialog.GetText(false).isEmpty());
    EXPECT_TRUE(dialog.IsAborted());
}

TEST_F(DialogFixture, CorrectingByHandPlayingAndOk)
{
    CDragonDlg dialog(QStringLiteral("digits"), Kind::UserDirEngine, wav, false);
    start(dialog);
    waitForText(dialog);
    // The text can be there before the engine has reported its end, and Play is enabled only after
    // that.
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, QStringLiteral("1366"))->isEnabled(), 120000);
    EXPECT_FALSE(dialog.HasEnded());
    auto* play = button(dialog, QStringLiteral("1366"));
    auto* stop = button(dialog, QStringLiteral("1367"));
    EXPECT_TRUE(button(dialog, QStringLiteral("IDOK"))->isEnabled());
    EXPECT_TRUE(button(dialog, QStringLiteral("1324"))->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    // No selection: Play comes back and nothing plays.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(play->isEnabled());
    // The blank after 10 matters: without it the transcription's own "edit 101" would match.
    EXPECT_FALSE(engine.calls().join(u'|').contains(QLatin1String("edit 10 ")));
    // Correction needs a selection too.
    QTest::mouseClick(button(dialog, QStringLiteral("1324")), Qt::LeftButton);
    EXPECT_FALSE(engine.called(QStringLiteral("edit 6 0")));

    QTextCursor cursor = text(dialog)->textCursor();
    // An anchor at 4 and a cursor at 7 select three characters, which the engine must receive as
    // start 4 and length 3.
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    text(dialog)->setTextCursor(cursor);
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_TRUE(engine.called(QStringLiteral("edit 10 4 3")));
    // Stop is enabled by an event from the engine and not by the click itself, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(stop->isEnabled(), 120000);
    EXPECT_FALSE(play->isEnabled());
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(play->isEnabled(), 120000);
    QTest::mouseClick(button(dialog, QStringLiteral("1324")), Qt::LeftButton);
    EXPECT_TRUE(engine.called(QStringLiteral("edit 6 0")));

    // Playing and the engine's correction do not count as manual correction; typing into the text
    // does.
    EXPECT_FALSE(dialog.GetManualCorrection());
    text(dialog)->setFocus();
    // Moving to the end also drops the selection, which the typed text would otherwise replace.
    text(dialog)->moveCursor(QTextCursor::End);
    QTest::keyClicks(text(dialog), QStringLiteral(" six"));
    EXPECT_TRUE(dialog.GetManualCorrection());
    QTest::mouseClick(button(dialog, QStringLiteral("IDOK")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(platform::IDOK));
    EXPECT_EQ(dialog.GetText(false), dragontest::spoken + QStringLiteral(" six"));
}

TEST_F(DialogFixture, OkDuringTheTranscriptionStopsItAndLogsIt)
{
    configure({{"hold", "1"}});
    CDragonDlg dialog(QStringLiteral("digits"), Kind::UserDirEngine, wav, false);
    start(dialog);
    // No text arrives while the engine holds, so the change handler is called by hand before OK is
    // clicked.
    dialog.OnTextChangedDictedit1();
    QTest::mouseClick(button(dialog, QStringLiteral("IDOK")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(platform::IDOK));
    EXPECT_TRUE(engine.called(QStringLiteral("edit 102")));
    // The text is empty. The first newline separates it from the log, and the second one begins
    // the log entry.
    EXPECT_EQ(dialog.GetText(true),
        QStringLiteral("\n\n< ") + Utils::LoadStringA(7205) + QStringLiteral(": ") + Utils::LoadStringA(26641)
            + QStringLiteral(" >"));
}

TEST_F(DialogFixture, TheEnginesSpeakerEventsAbortTheRecognition)
{
    {
        CDragonDlg dialog(QStringLiteral("digits"), Kind::UserDirEngine, wav, false);
        start(dialog);
        waitForText(dialog);
        // Clears what was shown during the start, so that the count below covers the engine's
        // event alone.
        session.sink.clear();
        engine.raise("engine", 1); // speaker changed, from the engine's thread
        QTRY_VERIFY_WITH_TIMEOUT(dialog.IsAborted(), 120000);
        ASSERT_EQ(session.sink.prompts().size(), 1);
        EXPECT_TRUE(session.sink.last().text.contains(Utils::LoadStringA(11168)));
        EXPECT_EQ(text(dialog)->toPlainText(), dragontest::spoken);
        // A changed speaker leaves the text and the text control in place, unlike the closing
        // speaker in the second half, where both the control and the speaker are let go.
        EXPECT_FALSE(engine.called(QStringLiteral("edit 3")));
        EXPECT_TRUE(dialog.Log().contains(Utils::LoadStringA(11168)));
    }
    // The first dialog has been destroyed by now and its closing calls are in the record; left
    // there, they could satisfy the checks below.
    engine.clearCalls();
    {
        CDragonDlg dialog(QStringLiteral("digits"), Kind::UserDirEngine, wav, false);
        start(dialog);
        waitForText(dialog);
        // Waiting until Play is enabled makes the later check show a change, not a button that had
        // never been enabled.
        QTRY_VERIFY_WITH_TIMEOUT(button(dialog, QStringLiteral("1366"))->isEnabled(), 120000);
        engine.raise("engine", 10); // speaker closing
        QTRY_VERIFY_WITH_TIMEOUT(dialog.IsAborted(), 120000);
        EXPECT_TRUE(engine.called(QStringLiteral("edit 3")));
        EXPECT_TRUE(engine.called(QStringLiteral("engine 2")));
        EXPECT_FALSE(button(dialog, QStringLiteral("1366"))->isEnabled());
        EXPECT_FALSE(button(dialog, QStringLiteral("1324"))->isEnabled());
        EXPECT_TRUE(dialog.Log().contains(Utils::LoadStringA(11171)));
    }
}

TEST_F(DialogFixture, NoEventReachesADestroyedDialog)
{
    configure({{"hold", "1"}});
    // Holds the engine module beyond the dialog's end, so the later raises still have an engine to
    // go through.
    CDragonEngine keepsTheModuleLoaded(nullptr, -1);
    auto dialog = std::make_unique<CDragonDlg>(QStringLiteral("digits"), Kind::UserDirEngine, wav, true);
    start(*dialog);
    ASSERT_FALSE(dialog->HasEnded());
    // Nothing runs the event loop between this raise and the reset, so the event is certainly
    // still queued when the dialog goes.
    engine.raise("engine", 1);
    dialog.reset(); // the transcription still holds; the queued event is pending
    engine.raise("engine", 10);
    engine.raise("edit", 7);
    // Each raise returns once its events are queued: a call queued now runs after every one of them.
    bool behind = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&behind] { behind = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(behind, 120000);
    // Destroying the dialog in the middle of a transcription must still let go of the text
    // control. Beyond that the test passes by surviving: an event delivered to the destroyed
    // dialog would use freed memory.
    EXPECT_TRUE(engine.called(QStringLiteral("edit 3")));
}

TEST_F(DialogFixture, StartFailures)
{
    {
        // No user: 10339 and Cancel.
        CDragonDlg dialog(QString(), Kind::UserDirEngine, wav, true);
        start(dialog);
        EXPECT_TRUE(dialog.HasEnded());
        EXPECT_EQ(dialog.result(), int(platform::IDCANCEL));
        EXPECT_EQ(session.shown(), std::vector<int> {10339});
    }
    // The next block expects no prompt whatever, so the message 10339 must go first.
    session.sink.clear();
    {
        // A speaker the engine does not have: logged, no box.
        CDragonDlg dialog(QStringLiteral("nobody"), Kind::UserDirEngine, wav, true);
        start(dialog);
        EXPECT_EQ(dialog.result(), int(platform::IDCANCEL));
        EXPECT_TRUE(session.sink.prompts().isEmpty());
        // The user sees no message in this case, so the log is the one place that names the
        // failure, with 7 put in for the %d of the text.
        EXPECT_EQ(dialog.Log(),
            QStringLiteral("\n< ") + Utils::LoadStringA(10341).replace(QLatin1String("%d"), QLatin1String("7"))
                + QStringLiteral(" >"));
    }
    {
        // The engine refuses the transcription: the log carries the engine's version.
        CDragonDlg dialog(
            QStringLiteral("digits"), Kind::UserDirEngine, engine.dir.file(QStringLiteral("none.wav")), true);
        start(dialog);
        EXPECT_EQ(dialog.result(), int(platform::IDCANCEL));
        // The three numbers of the configured version "9 0 100" are joined with dots.
        EXPECT_TRUE(dialog.Log().endsWith(Utils::LoadStringA(10228) + QStringLiteral(": 9.0.100 >")))
            << qPrintable(dialog.Log());
    }
}
