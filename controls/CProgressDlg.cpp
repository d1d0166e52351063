/*
 * Shows a modeless progress dialog on the GUI thread for work that may run on another one. Opening
 * goes through openOnGui, where a CProgressThread prepares the owner window, creates the dialog
 * and later deletes it. An end request is queued to the GUI thread and either closes the dialog at
 * once or switches it to its finished state. The OK button, the eject button, the close timer and
 * the close message all meet in OnOK, which releases the owner window and emits closed().
 */
#include "controls/CProgressDlg.h"

#include "base/UtilsWinVersion.h"
#include "controls/CButtonEx.h"
#include "controls/CProgressCtrlX.h"
#include "controls/GuiThread.h"
#include "controls/ResUtils.h"
#include "controls/SubclassDlgItem.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

CProgressDlg::CProgressDlg(QWidget* owner)
    : QDialog(owner)
{
    CONTROLS_ASSERT_GUI();
}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::SetEjectService(IProgressEject* service)
{
    platform::ServiceRoot::process().install<IProgressEject>(service);
}

bool CProgressDlg::IsEjectAvailable()
{
    // True from version 5.0 up to, but not including, 6.0: 5.1 qualifies, 6.1 does not.
    return Utils::IsWindowsVersionAtLeast(5, 0, false) && !Utils::IsWindowsVersionAtLeast(6, 0, false);
}

bool CProgressDlg::Create()
{
    CONTROLS_ASSERT_GUI();
    // Its few words need no shaping: often the first text a transfer draws, it would otherwise bring the
    // shaping library's pages in for them.
    QFont plain = font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    if (!platform::loadDialogTemplate(IDD, this)) return false;
    m_progress = new CProgressCtrlX;
    if (!SubclassDlgItem(m_progress, IDC_PROGRESS, this)) {
        // The bar has no parent yet, so it must be deleted by hand; the null pointer keeps later
        // code from using it.
        delete m_progress;
        m_progress = nullptr;
        return false;
    }
    m_btnOK = platform::dialogControl<QPushButton>(this, 1);
    if (m_btnOK) connect(m_btnOK, &QPushButton::clicked, this, &CProgressDlg::OnOK);
    // A template without this button leaves m_btnEject null, which is why its later uses test the
    // pointer.
    if (platform::dialogControl<QPushButton>(this, IDC_EJECT)) {
        m_btnEject = new CButtonEx;
        SubclassDlgItem(m_btnEject, IDC_EJECT, this);
        connect(m_btnEject, &QPushButton::clicked, this, &CProgressDlg::OnOKEject);
    }
    // Blocking the owner is done by BeginModal, which disables that one window, so Qt's own
    // modality stays off.
    setModal(false);
    // Must run before show(): changing a window flag hides a visible window, and the no-activation
    // attribute matters at the moment of showing.
    OnInitDialog();
    show();
    return true;
}

bool CProgressDlg::OnInitDialog()
{
    CONTROLS_ASSERT_GUI();
    // Both buttons stay disabled while the work runs; endProgressOnGui enables them.
    if (m_btnOK) m_btnOK->setEnabled(false);
    if (m_btnEject) m_btnEject->setEnabled(false);

    const QColor face = palette().color(QPalette::Button);
    m_progress->SetBackgroundColor(face);
    // The gradient starts in the background colour, so that end of the bar blends into the dialog.
    m_progress->SetBarColor(face, palette().color(QPalette::Highlight));
    // With a step of 2 every 20 ms, the range of 500 takes 250 ticks, or 5 seconds.
    m_progress->SetRange32(0, 500);
    m_progress->SetStepSize(2);
    m_progress->ModifyPaintStyle(0, CProgress::PBSX_RUNNING | CProgress::PBSX_SPAN_BAR);
    m_progress->SetRunLength(100);
    m_progress->StopRunTimer();
    m_progress->StartRunTimer(kRunTimerMs);

    const bool eject = IsEjectAvailable();
    for (int id : {IDC_EJECT_NOTE1, IDC_EJECT_NOTE2}) {
        if (QWidget* w = platform::dialogControl<QWidget>(this, id)) w->setVisible(eject);
    }
    if (m_btnEject) {
        m_btnEject->setVisible(CanEjectFromHere());
        m_btnEject->SetImageSize(QSize(16, 16));
        m_btnEject->LoadIcons({IDI_EJECT, 0, 0, 0, 0, 0, 0, 0});
        m_btnEject->SetToolTipText(unsigned(IDS_EJECT_TIP), true);
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, m_bTopMost);
    // Activated unless it has an owner that it did not disable itself.
    const bool ownerLeftEnabled = m_hWndParent && !m_bParentDisabled;
    setAttribute(Qt::WA_ShowWithoutActivating, ownerLeftEnabled);
    return true;
}

// Must precede Create, because OnInitDialog decides about activation from the owner window and
// m_bParentDisabled set here.
void CProgressDlg::BeginModal(bool modal)
{
    CONTROLS_ASSERT_GUI();
    m_bModal = modal;
    if (!modal) return;
    m_hWndParent = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (m_hWndParent == this) m_hWndParent = nullptr;
    // Only a window that was enabled is disabled and marked. One that someone else had already
    // disabled stays unmarked, so EndModal will not enable it.
    if (m_hWndParent && m_hWndParent->isEnabled()) {
        m_hWndParent->setEnabled(false);
        m_bParentDisabled = true;
    } else {
        m_bParentDisabled = false;
    }
}

void CProgressDlg::EndModal()
{
    CONTROLS_ASSERT_GUI();
    if (m_bModal && m_hWndParent) {
        // The owner is enabled before it is activated and before the dialog hides, since a
        // disabled window cannot take over the input.
        if (m_bParentDisabled) m_hWndParent->setEnabled(true);
        if (isActiveWindow()) m_hWndParent->activateWindow();
    }
    m_bParentDisabled = false;
    hide();
}

void CProgressDlg::OnOK()
{
    CONTROLS_ASSERT_GUI();
    // Several routes can ask for closing, for example a click on OK while the close timer is
    // pending. The flag lets the first through, so closed() is emitted once.
    if (m_closing) return;
    m_closing = true;
    m_closeTimer.stop();
    if (m_progress) m_progress->StopRunTimer();
    EndModal();
    emit closed();
}

void CProgressDlg::OnOKEject()
{
    CONTROLS_ASSERT_GUI();
    if (IProgressEject* eject = platform::ServiceRoot::get<IProgressEject>()) {
        if (eject->IsCardContainer())
            eject->EjectMmc();
        else
            eject->sEjectMmc();
    }
    // The dialog closes whether or not a service is installed, and whatever the eject call
    // returns.
    OnOK();
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // Until OnOK has set m_closing, a close request from the window system is refused.
    if (!m_closing) event->ignore();
}

void CProgressDlg::timerEvent(QTimerEvent* event)
{
    CONTROLS_ASSERT_GUI();
    if (event->timerId() == m_closeTimer.timerId()) {
        handleProgressMessage(1, 0);
        return;
    }
    QDialog::timerEvent(event);
}

void CProgressDlg::PostProgressMessage(int wParam, long lParam)
{
    // Queued even when called on the GUI thread, so the caller returns before the message is
    // handled. With the dialog as context object, Qt drops the call if the dialog is deleted
    // first.
    QMetaObject::invokeMethod(
        this, [this, wParam, lParam] { handleProgressMessage(wParam, lParam); }, Qt::QueuedConnection);
}

void CProgressDlg::EndProgressDlg(long timeout)
{
    PostProgressMessage(0, timeout);
}

void CProgressDlg::handleProgressMessage(int wParam, long lParam)
{
    CONTROLS_ASSERT_GUI();
    if (wParam == 0)
        endProgressOnGui(lParam);
    else if (wParam == 1)
        OnOK();
}

// Zero closes straight away. With 3000 the finished state shows and the close timer fires after 3
// seconds; with -1 no timer starts and the dialog waits for a button.
void CProgressDlg::endProgressOnGui(long timeout)
{
    CONTROLS_ASSERT_GUI();
    if (timeout == 0) {
        handleProgressMessage(1, 0);
        return;
    }
    const QString text = ResUtils::LoadString(IDS_FINISHED);
    if (m_progress) {
        m_progress->StopRunTimer();
        const QColor bk = m_progress->GetBkColor();
        // Bar and background now share one colour, so the stopped bar vanishes.
        m_progress->SetBarColor(bk, bk);
        m_progress->repaint();
    }
    setWindowTitle(text);
    if (m_btnOK) m_btnOK->setEnabled(true);
    if (!Utils::IsWindowsVersionAtLeast(6, 0, false) && m_btnEject) m_btnEject->setEnabled(true);
    if (auto* finished = platform::dialogControl<QLabel>(this, IDC_FINISHED)) finished->setText(text);
    if (timeout > 0) m_closeTimer.start(int(timeout), this);
}

CProgressDlg* CProgressDlg::openOnGui(bool modal, bool topMost)
{
    CONTROLS_ASSERT_GUI();
    auto* owner = new CProgressThread(modal, topMost);
    if (owner->InitInstance()) return owner->dialog();
    // After a failed start the owner has no dialog, and ExitInstance merely schedules the owner's
    // own deletion.
    owner->ExitInstance();
    return nullptr;
}

CProgressDlg* CProgressDlg::DoProgressDlg(bool modal, bool topMost)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    CProgressDlg* dialog = nullptr;
    // The lambda writes to a local by reference, which relies on runOnGui returning after the
    // lambda has run.
    platform::GuiBridge::runOnGui([&] { dialog = openOnGui(modal, topMost); });
    return dialog;
}

std::unique_ptr<CProgressDlgRequest> CProgressDlg::StartProgressDlg(bool modal, bool topMost, int showAfterMs)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    std::unique_ptr<CProgressDlgRequest> request(new CProgressDlgRequest);
    // The lambda shares ownership of the slot, so a delayed build still finds it after the request
    // object is gone. With a delay of 500 ms and an end at 200 ms, ended is already true and
    // nothing is built.
    auto build = [slot = request->m_slot, modal, topMost] {
        if (!slot->ended) slot->dialog = openOnGui(modal, topMost);
    };
    auto ask = [build = std::move(build), showAfterMs] {
        if (showAfterMs > 0)
            QTimer::singleShot(showAfterMs, QCoreApplication::instance(), build);
        else
            build();
    };
    // The delay is started from the GUI thread as well, so the timer and the build run there.
    if (platform::GuiBridge::isGuiThread())
        ask();
    else
        platform::GuiBridge::postToGui(std::move(ask));
    return request;
}

// ---------------------------------------------------------------------------------------------------

CProgressDlgRequest::CProgressDlgRequest()
    : m_slot(std::make_shared<Slot>())
{ }

void CProgressDlgRequest::EndProgress(long timeout)
{
    // Queued behind the asking, which the GUI thread takes first; a dialog still waiting for its delay is
    // never built.
    platform::GuiBridge::postToGui([slot = m_slot, timeout] {
        // Set before the dialog is looked up, so a delayed build sees it. The QPointer is null if
        // the dialog was not built or is already deleted, and then nothing more happens.
        slot->ended = true;
        if (slot->dialog) slot->dialog->handleProgressMessage(0, timeout);
    });
}

// The caller must not delete the result: a container deletes itself in EndProgress, and a dialog
// is deleted by its CProgressThread.
CProgressReceiver* CProgressDlg::GetProgressReceiver(bool notifyWindow, QObject* window)
{
    if (notifyWindow) return CProgressContainer::ForWindow(window);
    return DoProgressDlg(true, false);
}

void CProgressDlg::RunWhileBusy(const std::function<void()>& work)
{
    if (!platform::GuiBridge::isGuiThread() || !QCoreApplication::instance()) {
        // Without a GUI thread to keep responsive, the work simply runs in the caller.
        work();
        return;
    }
    QThread* worker = QThread::create(work);
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // The loop lives in another thread than the emitter, so quit arrives as a queued event and is
    // not lost if the worker finishes just before exec(). User input is handled meanwhile, so GUI
    // code can run before this method returns.
    if (!worker->isFinished()) loop.exec();
    // finished is emitted slightly before the thread has ended, and deleting a running QThread
    // aborts the program.
    worker->wait();
    delete worker;
}

// ---------------------------------------------------------------------------------------------------

CProgressThread::CProgressThread(bool modal, bool topMost)
    : m_bModal(modal)
    , m_bTopMost(topMost)
{ }

// Despite the class name no thread is started; this is a plain QObject on the GUI thread.
bool CProgressThread::InitInstance()
{
    CONTROLS_ASSERT_GUI();
    auto* dialog = new CProgressDlg(nullptr);
    dialog->m_bTopMost = m_bTopMost;
    dialog->BeginModal(m_bModal);
    if (!dialog->Create()) {
        // Gives the owner window back if BeginModal had disabled it.
        dialog->EndModal();
        delete dialog;
        return false;
    }
    m_pDlg = dialog;
    // Queued, so the deletion starts after OnOK has returned.
    connect(dialog, &CProgressDlg::closed, this, &CProgressThread::ExitInstance, Qt::QueuedConnection);
    return true;
}

void CProgressThread::ExitInstance()
{
    CONTROLS_ASSERT_GUI();
    if (m_pDlg) m_pDlg->deleteLater();
    m_pDlg = nullptr;
    deleteLater();
}
