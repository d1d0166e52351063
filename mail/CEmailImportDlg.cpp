/*
 * Puts the import question for one mail and carries the answer back to the asking thread. An
 * installed sink, or nobody when there is no display, can answer without a window; otherwise a
 * host object builds the dialog on the GUI thread while the asker waits. Host, queued calls and
 * abort listener share one State, whose flags tell how far the question has come. A button, a
 * closed window or a shutdown runs through Finish, EndModal and ExitInstance in that order, so the
 * result is written before the end is announced. The caller's result and flag must live until
 * then.
 */
#include "mail/CEmailImportDlg.h"

#include "base/UtilsPaths.h"
#include "mail/CEmailImportDlgThread.h"
#include "platform/CEvent.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWaitCondition>

// Held by shared_ptr, so a queued shutdown or an abort listener can still use it after the host is
// gone. The mutex guards the flags, which are set but not cleared again; dialog has no lock and
// belongs to the GUI thread.
struct CEmailImportDlgThread::State
{
    QMutex mutex;
    QWaitCondition cond;
    bool started = false;
    bool ready = false;
    bool finished = false;
    bool aborted = false;
    QPointer<CEmailImportDlg> dialog;

    // Sets a flag and wakes every waiter: a worker on the condition, the GUI thread in its event loop.
    void mark(bool State::*flag)
    {
        {
            QMutexLocker lock(&mutex);
            this->*flag = true;
            cond.wakeAll();
        }
        // The condition cannot reach a GUI thread blocked in processEvents. The empty queued call
        // gives it an event, so WaitFor looks at its condition again.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
    }
    bool get(bool State::*flag)
    {
        QMutexLocker lock(&mutex);
        return this->*flag;
    }
};

namespace {

// A sink's answer stands for the user's: OK or Cancel, perhaps with the box cleared; nobody (0) is Cancel
// without touching the flag.
int takeSinkAnswer(int answer, const CEmailImportData& data)
{
    // The low byte is the button, 0x100 the cleared box: IDOK + 0x100 gives IDOK and sets the flag
    // to false, plain IDCANCEL gives Cancel and sets it to true.
    const int button = answer & 0xff;
    if (button != platform::IDOK && button != platform::IDCANCEL) return platform::IDCANCEL;
    if (data.m_pFlag) *data.m_pFlag = !(answer & CEmailImportDlg::AnswerBoxCleared);
    return button;
}

// The answer of an installed sink, or of nobody without a display; ShowToUser when the dialog shows.
int sinkAnswer(const CEmailImportData& data)
{
    if (platform::GuiBridge::closing()) return platform::NoAnswer;
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CEmailImportDlg"), {platform::IDOK, platform::IDCANCEL}, platform::IDOK, data.m_Subject);
    prompt.caption = data.m_Caption;
    prompt.details = data.m_Files.AsString(QStringLiteral("\n"));
    if (platform::PromptSink* sink = platform::ServiceRoot::get<platform::PromptSink>()) {
        const int answer = sink->answer(prompt);
        if (answer != platform::PromptSink::ShowToUser) return answer;
        return qobject_cast<QApplication*>(QCoreApplication::instance()) ? platform::PromptSink::ShowToUser
                                                                         : platform::NoAnswer;
    }
    if (platform::GuiBridge::headless())
        return platform::GuiBridge::ask(prompt, [] { return int(platform::NoAnswer); });
    return platform::PromptSink::ShowToUser;
}

} // namespace

// ---- the host -----------------------------------------------------------------------------------------

CEmailImportDlgThread::CEmailImportDlgThread(int& result, const CEmailImportData& data, bool modal)
    : m_State(std::make_shared<State>())
    , m_nResult(result)
    , m_Data(data)
    , m_bModal(modal)
{ }

CEmailImportDlgThread::~CEmailImportDlgThread()
{
    // InitInstance may still be queued with this host's pointer, so the destructor first waits
    // until it has run, then closes a question still open. A host that was not started has nothing
    // to wait for.
    if (!m_State->get(&State::started)) return;
    WaitReady();
    if (!IsFinished()) TriggerShutdown();
    Wait();
}

bool CEmailImportDlgThread::CreateThread()
{
    // One host carries one question. True means started, not shown: a dialog that cannot be built
    // appears as finished, with IDCANCEL as the result.
    if (m_State->get(&State::started)) return false;
    m_State->mark(&State::started);
    if (platform::GuiBridge::isGuiThread())
        InitInstance();
    else
        platform::GuiBridge::postToGui([this] { InitInstance(); });
    return true;
}

void CEmailImportDlgThread::Answered(int result)
{
    m_nResult = result;
    // With all three flags set, waits return at once, the destructor has nothing to close and
    // CreateThread refuses to start.
    m_State->mark(&State::started);
    m_State->mark(&State::ready);
    m_State->mark(&State::finished);
}

bool CEmailImportDlgThread::InitInstance()
{
    auto* dialog = new CEmailImportDlg(m_nResult, m_Data, nullptr);
    dialog->m_pThread = this;
    // Must come before Create, whose show() can make the question itself the active window; the
    // owner is the window active until then.
    dialog->BeginModal(m_bModal);
    if (!dialog->Create()) {
        // Enables the owner again; a plain delete would do so too late for nobody but the ready
        // and finished flags below, which end the asker's waits.
        dialog->EndModal(platform::IDCANCEL);
        delete dialog;
        m_State->mark(&State::ready);
        m_State->mark(&State::finished);
        return false;
    }
    m_State->dialog = dialog;
    m_State->mark(&State::ready);
    return true;
}

void CEmailImportDlgThread::ExitInstance()
{
    // Called from the dialog's own Finish, so the dialog is deleted later and not under its
    // running handler. With the pointer cleared, a shutdown still queued finds no dialog.
    if (CEmailImportDlg* dialog = m_State->dialog) {
        m_State->dialog = nullptr;
        dialog->m_pThread = nullptr;
        dialog->deleteLater();
    }
    // Comes last, because a waiting thread may now return and destroy the host.
    m_State->mark(&State::finished);
}

void CEmailImportDlgThread::TriggerShutdown()
{
    // Takes the state and not this, as the host may be gone when the call runs.
    platform::GuiBridge::postToGui([state = m_State] {
        if (CEmailImportDlg* dialog = state->dialog) dialog->OnShutdownDialog();
    });
}

bool CEmailImportDlgThread::IsFinished() const
{
    return m_State->get(&State::finished);
}

CEmailImportDlg* CEmailImportDlgThread::Dialog() const
{
    return m_State->dialog;
}

bool CEmailImportDlgThread::WaitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
    if (platform::GuiBridge::isGuiThread()) {
        // The question lives on this thread: its events go on while we wait.
        QTimer wake;
        // WaitForMoreEvents sleeps until an event comes. With ms = 200 the timer supplies one
        // after about 200 ms, so the deadline is noticed in an otherwise quiet loop.
        if (ms >= 0) {
            QObject::connect(&wake, &QTimer::timeout, [] {});
            wake.start(std::max(1, int(deadline.remainingTime())));
        }
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
        return done();
    }
    QMutexLocker lock(&m_State->mutex);
    while (true) {
        lock.unlock();
        const bool ok = done();
        lock.relock();
        if (ok) return true;
        if (!m_State->cond.wait(&m_State->mutex, deadline)) {
            lock.unlock();
            return done();
        }
    }
}

bool CEmailImportDlgThread::WaitReady(int ms)
{
    return WaitFor([this] { return m_State->get(&State::ready); }, ms);
}

bool CEmailImportDlgThread::Wait(int ms)
{
    return WaitFor([this] { return m_State->get(&State::finished); }, ms);
}

void CEmailImportDlgThread::WaitForEndOrAbort(platform::CEvent* abort)
{
    int listener = 0;
    if (abort) listener = abort->Listen([state = m_State] { state->mark(&State::aborted); });
    WaitFor([this] { return m_State->get(&State::finished) || m_State->get(&State::aborted); }, -1);
    if (abort) abort->Unlisten(listener);
    if (!IsFinished()) {
        TriggerShutdown();
        Wait();
    }
}

// ---- the dialog ---------------------------------------------------------------------------------------

int CEmailImportDlg::DoEmailImportDlg(const CEmailImportData& data, platform::CEvent* abort, bool modal)
{
    const int answer = sinkAnswer(data);
    if (answer != platform::PromptSink::ShowToUser) {
        // An abort during the sink's answer counts as Cancel and leaves the flag alone.
        if (abort && abort->IsSet()) return platform::IDCANCEL;
        return takeSinkAnswer(answer, data);
    }
    int result = platform::IDCANCEL;
    CEmailImportDlgThread thread(result, data, modal);
    if (!thread.CreateThread()) return platform::IDCANCEL;
    thread.WaitReady();
    thread.WaitForEndOrAbort(abort);
    return result;
}

CEmailImportDlgThread* CEmailImportDlg::DoEmailImportDlg(int& result, const CEmailImportData& data, bool modal)
{
    result = platform::IDCANCEL;
    auto* thread = new CEmailImportDlgThread(result, data, modal);
    const int answer = sinkAnswer(data);
    if (answer != platform::PromptSink::ShowToUser) {
        thread->Answered(takeSinkAnswer(answer, data));
        return thread;
    }
    thread->CreateThread();
    thread->WaitReady();
    return thread;
}

// Texts and files are copied; result and flag stay the caller's own variables and are written when
// the question ends.
CEmailImportDlg::CEmailImportDlg(int& result, const CEmailImportData& data, QWidget* parent)
    : QDialog(parent)
    , m_Subject(data.m_Subject)
    , m_TextB(data.m_TextB)
    , m_TextA(data.m_TextA)
    , m_Files(data.m_Files)
    , m_nResult(result)
    , m_Caption(data.m_Caption)
    , m_pFlag(data.m_pFlag)
{ }

CEmailImportDlg::~CEmailImportDlg()
{
    // After a normal end nothing is written here: deleteLater may run when the caller's result no
    // longer exists.
    if (!m_bEnded) EndModal(platform::IDCANCEL);
}

bool CEmailImportDlg::Create()
{
    if (!platform::loadDialogTemplate(TemplateId, this)) return false;
    platform::connectOkCancel(this);
    return OnInitDialog();
}

bool CEmailImportDlg::OnInitDialog()
{
    // The mail's texts come from outside: shown as plain text only.
    auto* subject = platform::dialogControl<QLineEdit>(this, IDC_SUBJECT);
    auto* textA = platform::dialogControl<QLineEdit>(this, IDC_TEXT_A);
    auto* textB = platform::dialogControl<QPlainTextEdit>(this, IDC_TEXT_B);
    auto* check = platform::dialogControl<QCheckBox>(this, IDC_ASK_AGAIN);
    m_List = platform::dialogControl<QListWidget>(this, IDC_FILES);
    if (!subject || !textA || !textB || !check || !m_List) return false;
    if (!m_Caption.isEmpty())
        if (auto* caption = platform::dialogControl<QLabel>(this, IDC_CAPTION)) {
            caption->setTextFormat(Qt::PlainText);
            caption->setText(m_Caption);
        }
    if (m_pFlag)
        m_nCheck = *m_pFlag ? 1 : 0;
    else
        check->hide();
    // Each row goes in at the top, so the list shows the files in reverse order.
    for (const QString& file : m_Files) m_List->insertItem(0, Utils::GetFileName(file));
    subject->setText(m_Subject);
    textA->setText(m_TextA);
    textB->setPlainText(m_TextB);
    check->setChecked(m_nCheck != 0);
    show();
    return true;
}

void CEmailImportDlg::OnOK()
{
    Finish(platform::IDOK, true);
}

void CEmailImportDlg::OnCancel()
{
    // reject() leads here, and QDialog calls it for Escape and the window's close button too. The
    // box is stored even on Cancel.
    Finish(platform::IDCANCEL, true);
}

void CEmailImportDlg::OnShutdownDialog()
{
    Finish(platform::IDCANCEL, false);
}

void CEmailImportDlg::Finish(int result, bool store)
{
    // The first end wins: a shutdown that comes after OK changes neither result nor flag.
    if (m_bEnded) return;
    if (store && m_pFlag)
        if (auto* check = platform::dialogControl<QCheckBox>(this, IDC_ASK_AGAIN)) *m_pFlag = check->isChecked();
    // The result goes first, since the asker reads it as soon as ExitInstance has set finished.
    EndModal(result);
    if (m_pThread) m_pThread->ExitInstance();
}

void CEmailImportDlg::BeginModal(bool modal)
{
    m_bModal = modal;
    if (!modal) return;
    QWidget* owner = QApplication::activeWindow();
    if (owner == this) owner = nullptr;
    m_Owner = owner;
    // Only an enabled owner is disabled and remembered. If something else had disabled it before,
    // ending this question must not enable it.
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        m_bDisabledOwner = true;
    }
}

void CEmailImportDlg::EndModal(int result)
{
    m_bEnded = true;
    // Read before hide(), since a hidden window is no longer active. The owner is activated only
    // if the question was active, so focus is not taken from another window.
    const bool active = isActiveWindow();
    hide();
    m_nResult = result;
    if (m_bModal && m_Owner) {
        if (m_bDisabledOwner) m_Owner->setEnabled(true);
        if (active) m_Owner->activateWindow();
    }
}
