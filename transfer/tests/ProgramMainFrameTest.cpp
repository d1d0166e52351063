// The main window in this process: the run block as dictation programs write it, the tips, the tray menu,
// the timer, the settings sheet and the one job at a time, with private runtime and configuration folders.
#include "base/CSingleInstance.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "platform/WindowChannel.h"
#include "testsupport/TestSupport.h"
#include "transfer/CMainFrame.h"
#include "transfer/CRunBlock.h"
#include "transfer/CVessikonSettings.h"
#include "transfer/job/CTransferJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A dictation program as the suite's programs count themselves in the run block.
class DictationProgram : public CSingleInstance
{
public:
    // The flag decides what IsOneVersion() answers: with false the main window's ReadRunState()
    // fails while this program is counted, with true it succeeds and the user may be asked.
    explicit DictationProgram(bool allowsParallel)
        : m_allows(allowsParallel)
    { }
    // Counts the object in the shared run block without a second process. The tests pair each
    // start() with an end(), since the count is what the main window reads back.
    void start() { IncAppRunCnt(false); }
    void end() { DecAppRunCnt(false); }

protected:
    bool IsOneVersion() const override { return m_allows; }

private:
    bool m_allows;
};

// Runs this thread's event loop while it waits, because queued calls and posted messages are
// delivered only there; a plain sleep would leave them lying. On success done is called at least
// twice, once to leave the loop and once for the result, so it must have no side effects. The
// bound of 120 s is reached only when something fails.
bool waitFor(const std::function<bool()>& done, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Each test gets its own folders, run block and window. The members are built in the order of
// declaration, so whatever is made from another member has to stand below it.
class MainFrameTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    // Built from dir, which therefore has to be declared first.
    QString card = dir.file("card");
    testsupport::EnvGuard env;
    std::unique_ptr<platform::ResourceModule> module;
    // Counts the parallel-run question alone; all other prompts go to recorded and leave this
    // number as it is.
    std::atomic<int> questions {0};
    // Read anew at each question, so a test can change the answer between two steps.
    std::atomic<int> answer {platform::IDYES};
    platform::RecordingSink recorded;
    // The question is recognised by its resource text, so the language module has to be current
    // when a prompt comes. Were that text empty, contains() would match every prompt and nothing
    // would reach recorded.
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        if (p.text.contains(Utils::LoadStringA(CMainFrame::IDS_ASK_PARALLEL))) {
            ++questions;
            return answer.load();
        }
        return recorded.answer(p);
    }};
    CVessikonSettings settings;
    std::unique_ptr<CRunBlock> block;
    std::unique_ptr<CMainFrame> frame;

    // The order matters: the environment is set before anything looks for its folders, the module
    // is current before texts are loaded, and the run block has its place before the window gets a
    // pointer to it.
    void SetUp() override
    {
        const QString runtime = dir.file("run");
        QDir().mkpath(runtime);
        // The XDG rules ask for a runtime folder that only its owner can use, hence the rights
        // 0700.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.set("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        env.set("XDG_CONFIG_HOME", dir.file("config").toLocal8Bit());
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        // Only a raw pointer is handed over here and in the next line; the fixture stays the owner
        // and TearDown() takes both back.
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        // The card exists but holds no dictation, so a job finds its source and has nothing to
        // move.
        QDir().mkpath(card + "/DSS");
        CMMCContainer::SetPathMMC(card);
        // Names the file without writing it; the settings sheet test relies on its absence until
        // OK.
        settings.SetPath(dir.file("Vessik.ini"));
        settings.With([](CVessikonData& d) {
            d.SetDirCount(1);
            d.SetSrcActive(0, 1);
        });
        block = std::make_unique<CRunBlock>();
        ASSERT_TRUE(block->CheckSingleRun());
        frame = std::make_unique<CMainFrame>(settings, block.get());
    }

    // The window goes before the block, since it holds a plain pointer to it. Sink and module are
    // unset only after that, so both are still there while the window is taken down.
    void TearDown() override
    {
        frame.reset();
        block.reset();
        CMMCContainer::SetPathMMC(QString());
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        env.restore();
    }

    // Replaces the whole bit set: a bit that is not passed is off afterwards.
    void setShowCopy(int bits)
    {
        settings.With([bits](CVessikonData& d) { d.m_nShowCopy = bits; });
    }
    // Reads the block afresh at each call. A block that cannot be read gives a default-built state
    // instead of an error.
    VessikRunState state() { return block->Read().value_or(VessikRunState {}); }
    // Tests join this with a JobsDone() count, so that the next step begins with no run still
    // under way in the runner or the window.
    bool idle() { return !frame->Runner().IsBusy() && !frame->IsBusy(); }
    // Fills the first placeholder with the program's name. A text with a second one needs a
    // further arg(), as the not-ready tip does for the card's folder.
    QString tipText(unsigned id) { return Utils::LoadStringA(id).arg(QCoreApplication::applicationName()); }
};

TEST_F(MainFrameTest, TimerIntervalsFollowTheRefreshTimeAndAZeroTimeNeverStartsAJob)
{
    struct Case
    {
        int refresh;
        bool timed;
        int interval;
    };
    // Seconds become milliseconds, 3600 giving 3600000. A refresh time of 0 still ticks every
    // 15000 ms, and without the timed run there is no interval at all.
    for (const Case c :
        {Case {15, true, 15000}, Case {0, true, 15000}, Case {3600, true, 3600000}, Case {15, false, 0}}) {
        settings.With([&](CVessikonData& d) {
            d.SetRefreshTime(c.refresh);
            d.SetTimedRun(c.timed);
        });
        // Stopped first, so that the interval measured comes from a start with the new settings
        // and not from the case before.
        frame->StopRefreshTimer();
        frame->StartRefreshTimer();
        EXPECT_EQ(frame->TimerInterval(), c.interval) << c.refresh << ' ' << c.timed;
    }
    settings.With([](CVessikonData& d) {
        d.SetRefreshTime(0);
        d.SetTimedRun(1);
    });
    frame->OnTimer(); // what every 15 s brings: the run state and the tip, no job
    EXPECT_EQ(frame->TipId(), unsigned(CMainFrame::IDS_TIP_NOT_READY));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->Runner().RunsDone(), 0);
    // With 20 s set, the same tick asks for a job. OnTimer() is called directly, so the test need
    // not wait for the timer.
    settings.With([](CVessikonData& d) { d.SetRefreshTime(20); });
    frame->OnTimer();
    EXPECT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));
}

TEST_F(MainFrameTest, TheTipSaysReadyNotReadyPausedAndBusy)
{
    frame->UpdateTip();
    EXPECT_EQ(frame->TipId(), unsigned(CMainFrame::IDS_TIP_NOT_READY)); // no job has found the card yet
    // The missing card: the tip names the folder it is looked for in.
    EXPECT_EQ(frame->Tip(), tipText(CMainFrame::IDS_TIP_NOT_READY).arg(CMMCContainer::GetPathMMC()));
    EXPECT_FALSE(CMMCContainer::GetPathMMC().isEmpty());

    // Holds the first job inside its probe until the busy tip has been seen. It stays true
    // afterwards, so the same probe lets the later job through at once.
    std::atomic<bool> release {false};
    frame->SetJobProbe([&](CTransferJob&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    frame->RequestRun();
    // EXPECT and not ASSERT: returning here would leave the job's thread waiting on a release flag
    // that went with this function's stack.
    EXPECT_TRUE(waitFor([&] { return frame->TipId() == CMainFrame::IDS_TIP_BUSY; }));
    EXPECT_EQ(frame->Tip(), Utils::LoadStringA(CMainFrame::IDS_TIP_BUSY));
    release = true;
    ASSERT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));
    EXPECT_TRUE(frame->SourcesPresent());
    EXPECT_TRUE(waitFor([&] { return frame->TipId() == CMainFrame::IDS_TIP_READY; }));
    EXPECT_EQ(frame->Tip(), tipText(CMainFrame::IDS_TIP_READY));

    frame->OnPauseResume();
    EXPECT_FALSE(frame->IsActive());
    EXPECT_EQ(frame->TipId(), unsigned(CMainFrame::IDS_TIP_PAUSED));
    frame->RequestRun(); // paused: the job refuses itself
    // RunsDone() counts a run that refused itself, JobsDone() does not. The second run therefore
    // shows in the first number while the other stays at 1.
    EXPECT_TRUE(waitFor([&] { return frame->Runner().RunsDone() == 2; }));
    EXPECT_EQ(frame->JobsDone(), 1);

    // With the folder gone the resumed job still counts as done, but it finds no source and the
    // tip falls back to not ready.
    QDir(card).removeRecursively();
    frame->OnPauseResume(); // resuming runs the job
    ASSERT_TRUE(waitFor([&] { return frame->JobsDone() == 2 && idle(); }));
    EXPECT_FALSE(frame->SourcesPresent());
    EXPECT_TRUE(waitFor([&] { return frame->TipId() == CMainFrame::IDS_TIP_NOT_READY; }));
}

TEST_F(MainFrameTest, TheParallelRunQuestionOverTheRunBlockAsDictationProgramsWriteIt)
{
    setShowCopy(8); // ask before running beside a dictation program
    DictationProgram strict(false);
    strict.start();
    EXPECT_FALSE(frame->ReadRunState()); // it does not allow a transfer beside it
    EXPECT_FALSE(frame->IsRunAllowed());
    // There is nothing to ask while a program forbids the transfer; the user's Yes could not
    // change that.
    frame->OnAskParallelRun();
    EXPECT_EQ(questions.load(), 0);
    frame->RequestRun();
    // The request reaches the runner and ends there as a refused run: one run done, no job.
    EXPECT_TRUE(waitFor([&] { return frame->Runner().RunsDone() == 1; }));
    EXPECT_EQ(frame->JobsDone(), 0);
    // Ended before the next program starts, so that only one that allows a transfer is counted
    // from here on.
    strict.end();

    DictationProgram lenient(true);
    lenient.start();
    // The block now permits a question, but the run itself stays forbidden until the user agrees.
    ASSERT_TRUE(frame->ReadRunState());
    EXPECT_FALSE(frame->IsRunAllowed());
    frame->OnAskParallelRun(); // Yes: counted in byte 1, and the job runs at once
    EXPECT_EQ(questions.load(), 1);
    EXPECT_TRUE(frame->IsAgreed());
    EXPECT_TRUE(frame->IsActive());
    EXPECT_EQ(state().transferParallel, 1);
    EXPECT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));

    frame->OnAskParallelRun(); // asked again while active and agreed: the agreement is withdrawn
    // Withdrawing needs no question, so the count stays at 1.
    EXPECT_EQ(questions.load(), 1);
    EXPECT_FALSE(frame->IsAgreed());
    EXPECT_EQ(state().transferParallel, 0);

    answer = platform::IDNO;
    frame->OnPauseResume(); // pause
    frame->OnPauseResume(); // resume asks once; No keeps the job off
    EXPECT_EQ(questions.load(), 2);
    EXPECT_FALSE(frame->IsAgreed());
    EXPECT_EQ(state().transferParallel, 0);

    answer = platform::IDYES;
    frame->OnAskParallelRun();
    EXPECT_EQ(state().transferParallel, 1);
    lenient.end(); // the dictation program ended: nothing to agree to any more
    // The window learns of the change only by this notice, called directly here; the message test
    // posts the same number from another process.
    frame->OnClientState(21);
    EXPECT_TRUE(frame->IsRunAllowed());
    EXPECT_FALSE(frame->IsAgreed());
    EXPECT_EQ(state().transferParallel, 0);
    // The agreement and the program's own place are counted apart: the first goes back to 0, the
    // second stays 1.
    EXPECT_EQ(state().transferRunning, 1);
}

TEST_F(MainFrameTest, RunAndClientStateMessagesFromAnotherProgram)
{
    // From here on the window can be found by its class name, which is how other processes address
    // it.
    ASSERT_TRUE(frame->Create());
    CMainFrame second(settings);
    EXPECT_FALSE(second.Create()); // the class is held

    // Sends from a process of its own, so the message really crosses a process border. It is true
    // only if the helper ended in time with exit code 0; whether the window reacted is awaited
    // separately with waitFor().
    auto post = [](quint32 message, quint64 wParam) {
        QProcess p;
        p.start(testsupport::binaryDir() + "/program_post",
            {"HalvornVessikon", QString::number(message), QString::number(wParam)});
        return p.waitForFinished(300000) && p.exitCode() == 0;
    };
    ASSERT_TRUE(post(CMainFrame::WM_VESSIK_RUN, 0));
    EXPECT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));

    setShowCopy(8);
    DictationProgram lenient(true);
    lenient.start();
    ASSERT_TRUE(post(CMainFrame::WM_VESSIK_CLIENTSTATE, 22)); // re-read: it asks
    EXPECT_TRUE(waitFor([&] { return questions.load() == 1; }));
    EXPECT_TRUE(waitFor([&] { return frame->IsAgreed(); }));
    ASSERT_TRUE(post(CMainFrame::WM_VESSIK_CLIENTSTATE, 5)); // unknown: nothing
    lenient.end();
    // Sent after the program's end has been counted, because the window reads the block again and
    // has to find the program gone.
    ASSERT_TRUE(post(CMainFrame::WM_VESSIK_CLIENTSTATE, 21));
    EXPECT_TRUE(waitFor([&] { return !frame->IsAgreed(); }));
    // Still the one question: neither the unknown number nor the notice of the end asked again.
    EXPECT_EQ(questions.load(), 1);
}

TEST_F(MainFrameTest, TheTrayMenuAndADoubleClickThatRunsItsDefaultItem)
{
    QMenu* sub = nullptr;
    // The call also sets sub. The returned menu is kept in a variable for as long as the actions
    // of sub are read.
    auto menu = frame->PrepareTrayMenu(CMainFrame::IDR_TRAY, sub);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(sub);
    ASSERT_TRUE(sub->defaultAction());
    // Checked by position and by command, since a double click depends on both: an item put in
    // before it in the resource would shift the default.
    EXPECT_EQ(sub->actions().indexOf(sub->defaultAction()), CMainFrame::kDefaultMenuItem);
    EXPECT_EQ(sub->defaultAction()->data().toUInt(), unsigned(CMainFrame::ID_MOVE_NOW));
    for (QAction* a : sub->actions()) {
        if (a->data().toUInt() == CMainFrame::ID_PAUSE_RESUME) {
            EXPECT_EQ(a->text(), Utils::LoadStringA(CMainFrame::IDS_PAUSE));
        }
        if (a->data().toUInt() == CMainFrame::ID_APP_ABOUT) {
            EXPECT_TRUE(a->text().contains(QCoreApplication::applicationName()));
            // The placeholder has to be gone, not merely joined by the name.
            EXPECT_FALSE(a->text().contains("%1"));
        }
    }
    frame->TogglePause();
    // Prepared again because the item's text is chosen from the pause state at this moment: Pause
    // while active, Resume while paused.
    menu = frame->PrepareTrayMenu(CMainFrame::IDR_TRAY, sub);
    for (QAction* a : sub->actions()) {
        if (a->data().toUInt() == CMainFrame::ID_PAUSE_RESUME) {
            EXPECT_EQ(a->text(), Utils::LoadStringA(CMainFrame::IDS_RESUME));
        }
    }
    frame->TogglePause();
    ASSERT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); })); // resuming ran it

    // Another icon's clicks are not ours; ours runs item 3 without a menu.
    emit frame->TrayIcon().trayMessage(CMainFrame::WM_VESSIK_TRAY, 7, CTrayIcon2::WM_LBUTTONDBLCLK);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->Runner().RunsDone(), 1);
    // The signal is emitted by hand, so no notification area is needed. Only the icon number
    // differs from the click above that was ignored.
    emit frame->TrayIcon().trayMessage(CMainFrame::WM_VESSIK_TRAY, CMainFrame::IDR_TRAY, CTrayIcon2::WM_LBUTTONDBLCLK);
    EXPECT_TRUE(waitFor([&] { return frame->JobsDone() == 2 && idle(); }));
}

TEST_F(MainFrameTest, ProtocolAndAboutAreDialogsTheSinkAnswersAndTheTimerRunsAgainAfter)
{
    setShowCopy(32);
    // Runs before the dialogs open, so the interval checked at the end shows that it runs after
    // them as well.
    frame->StartRefreshTimer();
    frame->OnCommand(CMainFrame::ID_PROTOCOL);
    frame->OnCommand(CMainFrame::ID_APP_ABOUT);
    const auto prompts = recorded.prompts();
    // ASSERT, because the next lines index into the list.
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0].kind, "protocol");
    EXPECT_EQ(prompts[1].kind, "about");
    EXPECT_EQ(frame->TimerInterval(), 15000);
}

TEST_F(MainFrameTest, TheSettingsSheetRunsTheJobAfterOkAndAfterCancel)
{
    setShowCopy(32);
    QString title;
    // Takes the place of the dialog. It edits a copy of the settings, and its result stands for
    // the button: false for Cancel, true for OK.
    frame->SetSheetRunner([&](QWidget*, CVessikonData& copy, const QString& t) {
        title = t;
        copy.SetRefreshTime(42);
        EXPECT_FALSE(frame->BeginJob()); // the sheet is open: no job claims itself meanwhile
        return false;
    });
    frame->OnSettings();
    EXPECT_EQ(title, tipText(CMainFrame::IDS_SETTINGS_TITLE));
    EXPECT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));
    EXPECT_EQ(settings.Snapshot().GetRefreshTime(), 15); // Cancel kept the settings
    EXPECT_FALSE(QFileInfo::exists(dir.file("Vessik.ini")));

    frame->SetSheetRunner([](QWidget*, CVessikonData& copy, const QString&) {
        copy.SetRefreshTime(42);
        return true;
    });
    frame->OnSettings();
    EXPECT_TRUE(waitFor([&] { return frame->JobsDone() == 2 && idle(); }));
    // Loaded from the file and not taken from the settings in memory, which shows that OK wrote
    // them to disk.
    CVessikonData saved;
    const QString file = dir.file("Vessik.ini");
    saved.Load(&file);
    EXPECT_EQ(saved.GetRefreshTime(), 42);
    // The restarted timer takes the new time: 42 s give 42000 ms.
    frame->StopRefreshTimer();
    frame->StartRefreshTimer();
    EXPECT_EQ(frame->TimerInterval(), 42000);
}

TEST_F(MainFrameTest, TriggersFromEverySourceAtOnceGiveOneJobAtATime)
{
    setShowCopy(32);
    settings.With([](CVessikonData& d) { d.SetRefreshTime(1); });
    ASSERT_TRUE(frame->Create());
    std::atomic<int> inside {0}, most {0};
    // The number of jobs inside is taken from the increment itself, so two at once could not both
    // see 1. The 20 ms pause gives the other triggers time to fall into a running job.
    frame->SetJobProbe([&](CTransferJob&) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
    });
    std::vector<std::thread> sources;
    for (int k = 0; k < 4; ++k) // card status notices and direct calls of the job from other threads
        sources.emplace_back([&] {
            // Four threads with 20 rounds of two calls make 160 calls, beside the 80 of the loop
            // on this thread.
            for (int n = 0; n < 20; ++n) {
                frame->StartWorker(true);
                frame->OnMoveNow();
            }
        });
    for (int n = 0; n < 20; ++n) {
        platform::postWindowMessage("HalvornVessikon", CMainFrame::WM_VESSIK_RUN);
        frame->OnTimer();
        frame->OnCommand(CMainFrame::ID_MOVE_NOW);
        emit frame->TrayIcon().trayMessage(
            CMainFrame::WM_VESSIK_TRAY, CMainFrame::IDR_TRAY, CTrayIcon2::WM_LBUTTONDBLCLK);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Joined before waiting for idle, so no thread can ask for another run afterwards. The wait
    // also has to end before inside and most go out of scope, since the probe uses them.
    for (auto& t : sources) t.join();
    EXPECT_TRUE(waitFor([&] { return idle(); }));
    EXPECT_EQ(most.load(), 1);
    // How many triggers merge into one run depends on timing, so only the lower limit is fixed.
    EXPECT_GE(frame->JobsDone(), 1);
}

TEST_F(MainFrameTest, TheJobsOwnCardChecksAskForNoFurtherRun)
{
    // The job reports the card from inside itself. If that counted as a trigger, each job would
    // ask for the next one and the runs would not end.
    frame->SetJobProbe([&](CTransferJob&) { frame->StartWorker(true); });
    frame->StartWorker(true); // the card's status from the detector
    ASSERT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->Runner().RunsDone(), 1);
}

TEST_F(MainFrameTest, ASummaryAndBeepFollowAnyResultAndQuittingWaitsForTheJob)
{
    setShowCopy(1 | 4);
    frame->SetJobProbe([](CTransferJob&) {});
    frame->RequestRun();
    ASSERT_TRUE(waitFor([&] { return frame->JobsDone() == 1 && idle(); }));
    EXPECT_TRUE(recorded.prompts().isEmpty()); // nothing done: no summary

    // The result is noted by the probe, so no file has to be converted for it.
    frame->SetJobProbe([](CTransferJob& job) { job.NoteResult(CTransferJob::Converted); }); // a conversion alone counts
    frame->RequestRun();
    ASSERT_TRUE(waitFor([&] { return frame->JobsDone() == 2 && idle(); }));
    // One prompt in all: it belongs to the second job, as the first left the list empty.
    ASSERT_EQ(recorded.prompts().size(), 1);
    EXPECT_TRUE(recorded.last().text.contains(Utils::LoadStringA(CMainFrame::IDS_SUMMARY)));

    // A job that needs the GUI thread while the program quits: no deadlock, the job ends first.
    std::atomic<bool> served {false};
    // The pause lets this thread get into WaitForJob() before the job asks for it.
    frame->SetJobProbe([&](CTransferJob&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::GuiBridge::runOnGui([&] { served = true; });
    });
    frame->RequestRun();
    // The job must have begun, or the wait below could end without having met it.
    ASSERT_TRUE(waitFor([&] { return frame->IsBusy(); }));
    // Has to serve calls for the GUI thread while it waits: the job waits for this thread and this
    // thread for the job.
    frame->WaitForJob();
    EXPECT_TRUE(served.load());
    EXPECT_EQ(frame->JobsDone(), 3);
    frame->RequestRun(); // refused once quitting
    EXPECT_FALSE(frame->Runner().IsBusy());
}

TEST_F(MainFrameTest, TheRunBlockHasOneTransferProgramAndGivesItsPlaceBack)
{
    EXPECT_EQ(state().transferRunning, 1);
    // The place is refused to a second block even within the same process, while the fixture's
    // block holds it.
    CRunBlock second;
    EXPECT_FALSE(second.CheckSingleRun());
    EXPECT_EQ(state().transferRunning, 1); // the refused one changed nothing
    // The window first, since it points to the block. TearDown() resets both once more, which does
    // nothing to an empty pointer.
    frame.reset();
    block.reset();
    CRunBlock after;
    EXPECT_TRUE(after.CheckSingleRun());
}

} // namespace
