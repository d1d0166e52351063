/*
 * Tests the colour gradient, the progress bar and the progress dialog, from computed bands up to
 * dialogs that a worker thread opens and ends. The gradient and bar tests compare tables,
 * positions and painted pixels directly. The dialog tests run on ProgressDialogTest, which puts
 * calls on a worker while the GUI thread spins its event loop, since the dialogs live there. A
 * QPointer turning null is the sign that a dialog is gone, and an application-wide event filter
 * counts the dialogs that were shown at all.
 */
#include "ControlsFixture.h"
#include "controls/CButtonEx.h"
#include "controls/CFileOpProgressDlg.h"
#include "controls/CGradient.h"
#include "controls/CProgressCtrlX.h"
#include "controls/CProgressDlg.h"
#include "platform/DialogTemplate.h"
#include "testsupport/TextFit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <future>
#include <thread>

namespace {

// The colours passed in have equal channels, so red alone stands for the grey level.
int grey(QRgb c)
{
    return qRed(c);
}

struct GradientCanvas : QWidget
{
    CGradient gradient;
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // An end of -1 stands for the full length, as in CalcElements(512, 0, -1), whose bands add
        // up to 512.
        gradient.Draw(&p, rect(), 0, -1);
    }
};

} // namespace

TEST(Gradient, BandTables)
{
    CGradient g;
    g.SetColors({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const QList<CGradElement> wide = g.CalcElements(512, 0, -1);
    // Black to white has 255 steps, so 512 pixels give 255 bands of 512 / 255, about 2.008 pixels.
    // With lengths of 2 or 3 only, two bands must be 3 long to reach the total. The greys run from
    // 0 to 254; the end colour itself gets no band.
    ASSERT_EQ(wide.size(), 255);
    int total = 0;
    for (int i = 0; i < wide.size(); ++i) {
        EXPECT_EQ(grey(wide[i].color), i);
        EXPECT_TRUE(wide[i].length == 2 || wide[i].length == 3) << i;
        total += wide[i].length;
    }
    EXPECT_EQ(total, 512);

    const QList<CGradElement> narrow = g.CalcElements(100, 0, -1);
    // With fewer pixels than steps each pixel is a band of its own, and the grey grows by 255 /
    // 100 = 2.55. The last is int(99 * 2.55) = 252, so white is not reached.
    ASSERT_EQ(narrow.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(grey(narrow[i].color), int(float(i) * 2.55f));
        EXPECT_EQ(narrow[i].length, 1);
    }
    EXPECT_EQ(grey(narrow.last().color), 252);

    // A part in the middle is cut at from and at to.
    const QList<CGradElement> part = g.CalcElements(512, 5, 11);
    // Grey 2 covers pixels 4 and 5, of which only 5 is in the part. Greys 3 and 4 are whole. Grey
    // 5 covers 10 and 11, and 11 is already past the exclusive end. The lengths 1 + 2 + 2 + 1 give
    // 11 - 5 = 6.
    const QList<CGradElement> expected {{qRgb(2, 2, 2), 1}, {qRgb(3, 3, 3), 2}, {qRgb(4, 4, 4), 2}, {qRgb(5, 5, 5), 1}};
    EXPECT_EQ(part, expected);

    g.SetColors({qRgb(9, 9, 9), qRgb(9, 9, 9)});
    EXPECT_EQ(g.CalcElements(300, 10, 200), (QList<CGradElement> {{qRgb(9, 9, 9), 190}})) << "equal colours: one band";
}

TEST(Gradient, SharesAndMendedCases)
{
    CGradient g;
    g.SetColors({1, 2, 3});
    // Shares are percentages of the length between neighbouring colours, so there is one less than
    // there are colours. A fourth colour makes three shares and evens them out to a third each.
    EXPECT_EQ(g.shares(), (QList<double> {50, 50}));
    g.AddColor(4);
    ASSERT_EQ(g.shares().size(), 3);
    for (double s : g.shares()) EXPECT_NEAR(s, 100.0 / 3, 1e-9);

    // One colour: the added colour takes the whole length, no division by zero.
    CGradient one;
    one.SetColors({qRgb(0, 0, 0)});
    one.AddColor(qRgb(255, 255, 255));
    EXPECT_EQ(one.shares(), (QList<double> {100}));
    EXPECT_EQ(one.CalcElements(512, 0, -1).size(), 255);

    // After ClearCache the shares no longer fit: the first colour over the whole part.
    one.ClearCache();
    // The band is as long as the part, 50 - 10 = 40, not the 80 of the whole.
    EXPECT_EQ(one.CalcElements(80, 10, 50), (QList<CGradElement> {{qRgb(0, 0, 0), 40}}));
}

TEST_F(ControlsTest, GradientPaintsInItsDirection)
{
    GradientCanvas canvas;
    canvas.resize(100, 40);
    canvas.gradient.SetColors({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    canvas.gradient.setDirection(CGradient::RightToLeft);
    QImage shot = canvas.grab().toImage();
    // The mask drops the alpha byte, so that only the colour is compared.
    EXPECT_EQ(shot.pixel(99, 20) & 0xFFFFFF, 0xFF0000u) << "first colour at the right edge";
    // The end colour has no band of its own, so the far edge is only nearly blue; hence a lower
    // bound and not an exact colour.
    EXPECT_GT(qBlue(shot.pixel(0, 20)), 200);

    canvas.gradient.setDirection(CGradient::BottomToTop);
    shot = canvas.grab().toImage();
    EXPECT_EQ(shot.pixel(50, 39) & 0xFFFFFF, 0xFF0000u) << "first colour at the bottom";
    EXPECT_GT(qBlue(shot.pixel(50, 0)), 150);
    EXPECT_EQ(shot.pixel(0, 10), shot.pixel(99, 10)) << "bands cover the whole width";
}

TEST_F(ControlsTest, ProgressRangePositionAndStep)
{
    CProgressCtrlX bar;
    // The limits come in the wrong order and are swapped: the lower end becomes 0 and the upper
    // 500.
    bar.SetRange32(500, 0);
    EXPECT_EQ(bar.GetRange(true), 0);
    EXPECT_EQ(bar.GetRange(false), 500);
    // The result is the position before the change. 600 is cut to the upper limit of 500, and the
    // old 0 is returned; StepIt and DeltaPos return the old position in the same way.
    EXPECT_EQ(bar.SetPosition(600), 0);
    EXPECT_EQ(bar.GetPos(), 500);
    bar.SetStepSize(7);
    EXPECT_EQ(bar.StepIt(), 500);
    EXPECT_EQ(bar.GetPos(), 500) << "outside running mode the bar stays at the end";
    // The old range comes back packed, the upper limit in the high word and the lower in the low
    // word: 500 and 0.
    EXPECT_EQ(bar.SetRange32(10, 20), quint32(500) << 16);
    EXPECT_EQ(bar.GetPos(), 20) << "the position follows the range";
    EXPECT_EQ(bar.DeltaPos(-5), 20);
    EXPECT_EQ(bar.GetPos(), 15);
}

// The bar is a span of 100 between tail and head that moves by 2 a step. The head stops at 500
// while the tail runs on; once the tail has passed the end, PBSX_REVERSED flips and a new span
// starts from 0.
TEST_F(ControlsTest, ProgressRunsBackAndForth)
{
    CProgressCtrlX bar;
    bar.SetRange32(0, 500);
    bar.SetStepSize(2);
    bar.SetRunLength(100);
    bar.ModifyPaintStyle(0, CProgress::PBSX_RUNNING | CProgress::PBSX_SPAN_BAR);
    // 50 steps of 2 bring the head to 100 while the tail is still at 0; the 200 steps after that
    // add 400 to both.
    for (int i = 0; i < 50; ++i) bar.StepIt();
    EXPECT_EQ(bar.GetPos(), 100);
    EXPECT_EQ(bar.GetTail(), 0);
    for (int i = 0; i < 200; ++i) bar.StepIt();
    EXPECT_EQ(bar.GetPos(), 500);
    EXPECT_EQ(bar.GetTail(), 400);
    int steps = 0;
    // The tail needs 50 steps from 400 to 500 and one more to wrap, which makes 51. The bound of
    // 1000 ends the loop if the bar never turns.
    while (!(bar.GetPaintStyle() & CProgress::PBSX_REVERSED) && steps < 1000) {
        bar.StepIt();
        ++steps;
        if (!(bar.GetPaintStyle() & CProgress::PBSX_REVERSED)) {
            EXPECT_EQ(bar.GetPos(), 500) << "leaving the track";
        }
    }
    EXPECT_EQ(steps, 51) << "the rear end passes 500, then the bar comes back";
    // The wrapping step already moves the new span, so the head is at 2 and not at 0.
    EXPECT_EQ(bar.GetPos(), 2);
    EXPECT_EQ(bar.GetTail(), 0);
    // From 2 the head takes 249 steps to 500, then the tail 50 to 500 and 1 to wrap: 300 in all,
    // so the flip falls on the last step.
    for (int i = 0; i < 300; ++i) bar.StepIt();
    EXPECT_FALSE(bar.GetPaintStyle() & CProgress::PBSX_REVERSED) << "flips again at the next wrap";
}

TEST_F(ControlsTest, ProgressLabels)
{
    CProgressCtrlX bar;
    bar.SetRange32(0, 200);
    bar.SetPosition(25);
    // Percent is cut, not rounded: 25 of 200 is 12.5 and shows as 12%. With both styles set the
    // value put into the format is 0, and without a format there is no label.
    struct Case
    {
        quint32 style;
        QString format;
        QString label;
    } cases[] = {
        {CProgress::PBSX_SHOW_PERCENT, "", "12%"},
        {CProgress::PBSX_SHOW_POSITION, "", "25"},
        {CProgress::PBSX_SHOW_POSITION, "%d of 200", "25 of 200"},
        {CProgress::PBSX_SHOW_PERCENT | CProgress::PBSX_SHOW_POSITION, "", ""},
        {CProgress::PBSX_SHOW_PERCENT | CProgress::PBSX_SHOW_POSITION, "at %d", "at 0"},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        bar.SetPaintStyle(c.style);
        bar.SetWindowText(c.format);
        EXPECT_EQ(bar.text(), c.label) << c.style;
        EXPECT_EQ(bar.GetWindowText(), c.format) << "the text is the format";
    }
    // A range of zero width: value 0, an empty track, no division.
    bar.SetPaintStyle(CProgress::PBSX_SHOW_PERCENT);
    bar.SetWindowText("");
    bar.SetRange32(5, 5);
    EXPECT_EQ(bar.text(), "0%");
    bar.resize(100, 20);
    EXPECT_FALSE(bar.grab().isNull());
}

TEST_F(ControlsTest, ProgressPaintsBarAndLabelInBar)
{
    CProgressCtrlX bar;
    bar.resize(200, 20);
    // With a gradient the pixels would differ along the bar; one colour allows exact comparisons
    // at any place in it.
    bar.SetBarColor(QColor(255, 0, 0)); // one colour
    bar.SetPosition(50);
    QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixel(2, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(97, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(QColor(shot.pixel(150, 10)), bar.palette().color(QPalette::Button)) << "beyond the bar: the face";

    // A bar shorter than its label draws no label.
    bar.SetPosition(1);
    bar.SetPaintStyle(0);
    // This picture without a label is the measure for the next two: equal when the label is left
    // out, different when it is drawn.
    const QImage plain = bar.grab().toImage();
    bar.SetPaintStyle(CProgress::PBSX_SHOW_PERCENT | CProgress::PBSX_TEXT_IN_BAR);
    EXPECT_EQ(bar.grab().toImage(), plain);
    bar.SetPaintStyle(CProgress::PBSX_SHOW_PERCENT);
    EXPECT_NE(bar.grab().toImage(), plain) << "outside the bar the label shows";
}

namespace {

class ProgressDialogTest : public ControlsTest
{
protected:
    // Runs fn on a worker while the GUI thread keeps going.
    void onWorker(const std::function<void()>& fn)
    {
        // The fatal assertion below needs a function that returns void, so results come back
        // through captured variables, as in openFromWorker. A plain wait() here would stop the
        // event loop that the worker's call may depend on.
        std::atomic<bool> done {false};
        QThread* worker = QThread::create([&] {
            fn();
            done = true;
        });
        worker->start();
        ASSERT_TRUE(spinUntil([&] { return done.load(); }));
        // done is set inside the thread's function, so the thread may still be running at this
        // point, and a QThread must have finished before it is deleted.
        worker->wait();
        delete worker;
    }
    CProgressDlg* openFromWorker(bool modal = true)
    {
        CProgressDlg* dialog = nullptr;
        onWorker([&] { dialog = CProgressDlg::DoProgressDlg(modal, false); });
        return dialog;
    }
};

// A receiver window that writes down the active flag of each CProgressActiveEvent, in the order of
// arrival.
struct ActiveRecorder : QObject
{
    QList<int> got;
    bool event(QEvent* e) override
    {
        if (e->type() == CProgressActiveEvent::eventType()) {
            got << static_cast<CProgressActiveEvent*>(e)->active();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

// The time-out decides how a dialog ends: 0 closes it at once, -1 leaves it finished until OK is
// clicked, and a positive value closes it after that time.
TEST_F(ProgressDialogTest, EndsAtOnceWaitsOrTimesOut)
{
    QPointer<CProgressDlg> dialog = openFromWorker();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_TRUE(dialog->progress()->IsRunTimerActive());
    EXPECT_EQ(dialog->ejectButton(), nullptr) << "a template without the eject button";
    const int before = dialog->progress()->GetPos();
    ASSERT_TRUE(spinUntil([&] { return dialog->progress()->GetPos() != before; })) << "the bar runs";
    onWorker([&] { dialog->EndProgressDlg(0); });
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));

    dialog = openFromWorker();
    ASSERT_TRUE(dialog);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    dialog->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog && dialog->isVisible()) << "Escape and the close box never close it";
    onWorker([&] { dialog->EndProgressDlg(-1); });
    ASSERT_TRUE(spinUntil([&] { return dialog->okButton()->isEnabled(); }));
    EXPECT_EQ(dialog->windowTitle(), "All done");
    EXPECT_EQ(platform::dialogControl<QLabel>(dialog, 7410)->text(), "All done");
    EXPECT_FALSE(dialog->progress()->IsRunTimerActive());
    // A close that was queued by mistake takes effect only in the event loop, so it gets several
    // rounds before the check.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(dialog) << "-1 waits for the user";
    dialog->okButton()->click();
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));

    dialog = openFromWorker();
    ASSERT_TRUE(dialog);
    dialog->EndProgress(50);
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); })) << "a positive time-out closes it by itself";
}

TEST_F(ProgressDialogTest, ModalOwnerAndEjectButton)
{
    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    // No owner is passed to the dialog; it takes the active window, so the test has to wait until
    // the owner really is that window.
    owner.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &owner; }));
    QPointer<CProgressDlg> dialog = openFromWorker(true);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(dialog->parentDisabled());
    dialog->EndProgressDlg(0);
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(owner.isEnabled()) << "re-enabled: the dialog disabled it";

    // This time the owner is disabled beforehand. The dialog then has nothing to disable, and its
    // end must not enable a window that somebody else turned off.
    owner.setEnabled(false);
    owner.activateWindow();
    QCoreApplication::processEvents();
    dialog = openFromWorker(true);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->parentDisabled());
    dialog->EndProgressDlg(0);
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    EXPECT_FALSE(owner.isEnabled()) << "left alone: it was disabled before";
    owner.setEnabled(true);

    // The suite's own template has the eject button: hidden on this system, its picture and tip loaded.
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    dialog = openFromWorker(false);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->ejectButton());
    EXPECT_FALSE(dialog->ejectButton()->isVisible());
    EXPECT_FALSE(platform::dialogControl<QLabel>(dialog, 7411)->isVisible());
    EXPECT_TRUE(dialog->ejectButton()->_IsIcon());
    EXPECT_EQ(dialog->ejectButton()->GetToolTipCtrl()->GetText(dialog->ejectButton()), "Eject the memory card");
    dialog->EndProgressDlg(-1);
    ASSERT_TRUE(spinUntil([&] { return dialog->okButton()->isEnabled(); }));
    EXPECT_EQ(dialog->windowTitle(), "Finished");
    EXPECT_FALSE(dialog->ejectButton()->isEnabled()) << "eject stays off from 6.0 on";
    dialog->PostProgressMessage(7, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog) << "other messages are ignored";
    dialog->PostProgressMessage(1, 0);
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    // setCurrent is given a plain pointer and module ends with this test, so the fixture's module
    // becomes the current one again first.
    platform::ResourceModule::setCurrent(english.get());
}

TEST_F(ProgressDialogTest, ReceiversForWindowsAndDialogs)
{
    EXPECT_EQ(CProgressDlg::GetProgressReceiver(true, nullptr), nullptr);
    auto* gone = new ActiveRecorder;
    // The QPointer turns null with the delete, so the call below gets the same null as the one
    // above.
    QPointer<QObject> dead(gone);
    delete gone;
    EXPECT_EQ(CProgressDlg::GetProgressReceiver(true, dead.data()), nullptr) << "a closed window";

    ActiveRecorder window;
    CProgressReceiver* receiver = nullptr;
    onWorker([&] { receiver = CProgressDlg::GetProgressReceiver(true, &window); });
    ASSERT_TRUE(receiver);
    // The event is handled in the GUI thread's loop, so the test spins until it is there. The
    // window gets 1 at the start and 0 at the end.
    ASSERT_TRUE(spinUntil([&] { return window.got.size() == 1; }));
    EXPECT_EQ(window.got, QList<int> {1});
    onWorker([&] { receiver->EndProgress(3000); });
    ASSERT_TRUE(spinUntil([&] { return window.got.size() == 2; }));
    EXPECT_EQ(window.got, (QList<int> {1, 0}));

    CProgressReceiver* dialogReceiver = nullptr;
    onWorker([&] { dialogReceiver = CProgressDlg::GetProgressReceiver(false, &window); });
    auto* dialog = dynamic_cast<CProgressDlg*>(dialogReceiver);
    ASSERT_TRUE(dialog);
    // Taken before the end, because the raw pointers can no longer be used once the dialog has
    // gone.
    QPointer<CProgressDlg> watch(dialog);
    onWorker([&] { dialogReceiver->EndProgress(0); });
    ASSERT_TRUE(spinUntil([&] { return watch.isNull(); }));

    // A GUI-thread caller keeps the bar running while its work runs on a worker.
    QPointer<CProgressDlg> busy = CProgressDlg::DoProgressDlg(false, false);
    ASSERT_TRUE(busy);
    const int start = busy->progress()->GetPos();
    // The call returns only after the work is done, yet the bar has moved by then: the GUI thread
    // handled events during the 150 ms.
    CProgressDlg::RunWhileBusy([] { QThread::msleep(150); });
    EXPECT_NE(busy->progress()->GetPos(), start);
    busy->EndProgressDlg(0);
    ASSERT_TRUE(spinUntil([&] { return busy.isNull(); }));
}

namespace {

// Counts the two ways to eject. One reports failure and the other success, which lets the test
// show that the dialog closes after either result.
struct FakeEject : IProgressEject
{
    bool container = false;
    int member = 0;
    int fromStatic = 0;
    bool IsCardContainer() const override { return container; }
    bool EjectMmc() override { return ++member, false; }
    bool sEjectMmc() override { return ++fromStatic, true; }
};

} // namespace

TEST_F(ProgressDialogTest, FileOperationsAndEject)
{
    // File-operation jobs report into the dialog from their worker.
    CFileOpProgressDlg progress;
    onWorker([&] { progress.BeginProgress("Copying"); });
    // The dialog is looked up among the top-level windows by its title, which is the text given to
    // BeginProgress.
    ASSERT_TRUE(spinUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CProgressDlg*>(w) && w->isVisible() && w->windowTitle() == "Copying") return true;
        return false;
    }));
    QPointer<CProgressDlg> dialog;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible()) dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(progress.StepProgress(0, 3, "a.dss"));
    onWorker([&] { progress.EndProgress(0); });
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    progress.EndProgress(0); // at most once: a second end finds nothing

    // Eject: the card container's own eject, else the static one; the dialog closes either way.
    FakeEject eject;
    CProgressDlg::SetEjectService(&eject);
    for (bool container : {true, false}) {
        eject.container = container;
        dialog = CProgressDlg::DoProgressDlg(false, false);
        ASSERT_TRUE(dialog);
        dialog->OnOKEject();
        ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    }
    EXPECT_EQ(eject.member, 1);
    EXPECT_EQ(eject.fromStatic, 1);
    CProgressDlg::SetEjectService(nullptr);
}

namespace {

// Counts the progress dialogs that came on the screen.
struct ShownDialogs : QObject
{
    int shown = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<CProgressDlg*>(watched)) ++shown;
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }
};

} // namespace

TEST_F(ProgressDialogTest, AShortJobShowsNothingALongOneItsWholeDialog)
{
    ShownDialogs counter;
    qApp->installEventFilter(&counter);
    // Shown at once, unless the job has ended by then: the first job ends before its dialog is due.
    CFileOpProgressDlg progress(0);
    // Begin and end run on the GUI thread with no event loop between them, so even a wait of 0
    // cannot come due before the job has ended. The same object then serves a second job.
    progress.BeginProgress("Short");
    progress.EndProgress(0);
    progress.BeginProgress("Long");
    ASSERT_TRUE(spinUntil([&] { return counter.shown > 0; }));
    EXPECT_EQ(counter.shown, 1) << "the short job's dialog never showed";
    QPointer<CProgressDlg> dialog;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible()) dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Long");
    // It shows whole: its texts fit.
    const QList<testsupport::TextFault> faults = testsupport::textFaults(dialog);
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(testsupport::describe(faults));
    onWorker([&] { progress.EndProgress(0); });
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));

    // With the usual wait a job that ends at once never shows its dialog, even after the wait.
    CFileOpProgressDlg usual(50);
    onWorker([&] {
        usual.BeginProgress("Quick");
        usual.EndProgress(0);
    });
    // A later job's dialog, due after the quick one's: once it is up, the quick one's wait is over.
    CFileOpProgressDlg marker(60);
    marker.BeginProgress("Marker");
    QPointer<CProgressDlg> shown;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible() && d->windowTitle() == "Marker")
                shown = d;
        return !shown.isNull();
    }));
    // One for Long and one for Marker; a dialog for Quick would make it 3.
    EXPECT_EQ(counter.shown, 2) << "the quick job's dialog never showed";
    marker.EndProgress(0);
    ASSERT_TRUE(spinUntil([&] { return shown.isNull(); }));
    qApp->removeEventFilter(&counter);
}

// Asked for with a delay, a progress that ends before the delay never shows; one that still runs shows.
TEST_F(ProgressDialogTest, ADelayedDialogShowsOnlyForAProgressThatStillRuns)
{
    ShownDialogs counter;
    qApp->installEventFilter(&counter);
    std::unique_ptr<CProgressDlgRequest> quick, slow;
    onWorker([&] {
        quick = CProgressDlg::StartProgressDlg(true, true, 50);
        if (quick) quick->EndProgress(0);
        slow = CProgressDlg::StartProgressDlg(true, true, 50);
    });
    ASSERT_TRUE(quick && slow);
    // The later request's dialog is due after the quick one's: once it is up, the quick one's time is over.
    ASSERT_TRUE(spinUntil([&] { return counter.shown > 0; }));
    // One more round gives a dialog of the quick progress the chance to show, which would raise
    // the count to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.shown, 1) << "the quick progress showed its dialog";
    QPointer<CProgressDlg> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible()) shown = d;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->progress()->IsRunTimerActive());
    onWorker([&] { slow->EndProgress(0); });
    ASSERT_TRUE(spinUntil([&] { return shown.isNull(); }));
    qApp->removeEventFilter(&counter);
}

TEST_F(ProgressDialogTest, AStartedDialogDoesNotHoldItsCallerAndKeepsAnEarlyEnd)
{
    ShownDialogs counter;
    qApp->installEventFilter(&counter);
    auto visibleDialog = [] {
        CProgressDlg* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CProgressDlg*>(w); d && d->isVisible()) found = d;
        return found;
    };
    // The worker asks for the dialog and ends it while the GUI thread does nothing: neither waits for it.
    for (long timeout : {-1L, 0L}) {
        SCOPED_TRACE(timeout);
        const int shownBefore = counter.shown;
        std::unique_ptr<CProgressDlgRequest> request;
        std::promise<void> asked;
        std::future<void> asking = asked.get_future();
        std::thread worker([&] {
            request = CProgressDlg::StartProgressDlg(true, false);
            if (request) request->EndProgressDlg(timeout);
            asked.set_value();
        });
        // Blocks the GUI thread without handling events, which is the point: a worker that needed
        // this thread would still be waiting when the two minutes are up.
        const bool returned = asking.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the worker waited for the GUI thread";
        // After a failure the event loop has to run, otherwise the worker could not finish and
        // join() would hang.
        if (!returned) spinUntil([&] { return asking.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        worker.join();
        ASSERT_TRUE(request);
        EXPECT_EQ(counter.shown, shownBefore) << "nothing is built before the GUI thread gets there";
        if (timeout < 0) {
            // Built once the GUI thread gets there, with the end applied: finished, waiting for OK.
            QPointer<CProgressDlg> dialog;
            ASSERT_TRUE(spinUntil([&] {
                dialog = visibleDialog();
                return dialog && dialog->okButton()->isEnabled();
            }));
            EXPECT_EQ(dialog->windowTitle(), "All done");
            EXPECT_FALSE(dialog->progress()->IsRunTimerActive());
            dialog->okButton()->click();
            ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
        } else {
            // Built and closed at once: it came on the screen and left nothing behind.
            ASSERT_TRUE(spinUntil([&] {
                // Both conditions are needed: before the dialog is built there is none to be found
                // either, so the count must have grown as well.
                const QWidgetList all = QApplication::topLevelWidgets();
                return counter.shown > shownBefore
                    && std::none_of(all.begin(), all.end(), [](QWidget* w) { return qobject_cast<CProgressDlg*>(w); });
            }));
        }
    }

    // On the GUI thread it is there at once; its end is queued like EndProgressDlg.
    std::unique_ptr<CProgressDlgRequest> here = CProgressDlg::StartProgressDlg(false, false);
    ASSERT_TRUE(here);
    QPointer<CProgressDlg> dialog = visibleDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->progress()->IsRunTimerActive());
    here->EndProgress(0);
    // The request may go before its dialog does: the end is already queued and still closes it.
    here.reset();
    ASSERT_TRUE(spinUntil([&] { return dialog.isNull(); }));
    qApp->removeEventFilter(&counter);
}
