/*
 * Runs one step of a wizard: it builds the controls, starts an optional worker when the page
 * becomes active, and turns the worker's report into texts, buttons and perhaps a timed move
 * onward. OnSetActive resets the page and starts the thread; PostReport queues an event, which
 * event() hands to OnWorkerReport in the page's own thread. SetPageState then records done or
 * error and informs the wizard. The atomic cancel flag carries the stop request to the worker.
 */
#include "cards/CWizardPage.h"

#include "base/UtilsStrings.h"
#include "cards/CWizard.h"
#include "controls/CProgressCtrlX.h"
#include "controls/CProgressReceiver.h"
#include "controls/SubclassDlgItem.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QThread>
#include <QVBoxLayout>

namespace {

// WM_USER+60: a worker's report to its page.
class ReportEvent : public QEvent
{
public:
    ReportEvent(unsigned id, long code, const QString& insert)
        : QEvent(type())
        , m_id(id)
        , m_code(code)
        , m_insert(insert)
    { }
    static QEvent::Type type()
    {
        // Registered once, on first use; the static's initialization is thread-safe, so workers
        // and the page get the same number.
        static const int t = QEvent::registerEventType();
        return QEvent::Type(t);
    }
    unsigned m_id;
    long m_code;
    QString m_insert;
};

QString loadText(unsigned id)
{
    return id ? Utils::LoadStringA(id) : QString();
}

} // namespace

CWizardPage::CWizardPage(unsigned captionId, unsigned textId, quint32 options, unsigned templateId,
    unsigned headerTitleId, unsigned headerSubTitleId)
    : CWizardPage(captionId, textId, options, WorkerFunction(), templateId, headerTitleId, headerSubTitleId)
{ }

CWizardPage::CWizardPage(unsigned captionId, unsigned textId, quint32 options, WorkerFunction worker,
    unsigned templateId, unsigned headerTitleId, unsigned headerSubTitleId)
    : m_templateId(templateId)
    , m_textId(textId)
    , m_initialOptions(options)
    , m_options(options)
    , m_worker(std::move(worker))
{
    setTitle(loadText(captionId));
    // A header title replaces the caption set just before.
    if (headerTitleId) setTitle(loadText(headerTitleId));
    if (headerSubTitleId) setSubTitle(loadText(headerSubTitleId));
    // OnInitDialog: the template's controls, the progress bar in place of 26625.
    platform::loadDialogTemplate(templateId, this);
    m_upperLabel = platform::dialogControl<QLabel>(this, IDC_UPPER);
    m_lowerLabel = platform::dialogControl<QLabel>(this, IDC_LOWER);
    m_check = platform::dialogControl<QCheckBox>(this, IDC_CHECK);
    // One missing control is enough to come here. Those the template did supply are kept and moved
    // into the new layout, and the object names let the progress bar lookup below work the same
    // way.
    if (!m_upperLabel || !m_lowerLabel || !m_check) {
        // Without the language module's template the page still works, on a plain layout.
        auto* layout = new QVBoxLayout(this);
        for (QLabel** l : {&m_upperLabel, &m_lowerLabel}) {
            if (!*l) *l = new QLabel(this);
        }
        if (!m_check) m_check = new QCheckBox(this);
        m_upperLabel->setObjectName(QString::number(IDC_UPPER));
        m_lowerLabel->setObjectName(QString::number(IDC_LOWER));
        m_check->setObjectName(QString::number(IDC_CHECK));
        layout->addWidget(m_upperLabel);
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QString::number(IDC_PROGRESS));
        layout->addWidget(bar);
        layout->addWidget(m_lowerLabel);
        layout->addWidget(m_check);
    }
    m_upperLabel->setWordWrap(true);
    m_lowerLabel->setWordWrap(true);
    QWidget* barControl = findChild<QWidget*>(QString::number(IDC_PROGRESS));
    if (options & OPT_PROGRESS) {
        m_progress = new CProgressCtrlX(this);
        if (!barControl || !SubclassDlgItem(m_progress, IDC_PROGRESS, this)) m_progress->setParent(this);
        const QPalette pal = QApplication::palette();
        m_progress->SetBackgroundColor(pal.color(QPalette::Button));
        m_progress->SetBarColor(pal.color(QPalette::Button), pal.color(QPalette::Highlight));
        m_progress->hide();
    } else if (barControl) {
        barControl->hide();
    }
    m_check->hide();
    // clicked, unlike toggled, is not sent by setChecked, so ResetPage and ShowCheckBox can untick
    // the box without running OnCheckBox.
    connect(m_check, &QCheckBox::clicked, this, [this](bool ticked) { OnCheckBox(ticked); });
    m_advanceTimer.setSingleShot(true);
    connect(&m_advanceTimer, &QTimer::timeout, this, [this] { AutoAdvance(); });
}

CWizardPage::~CWizardPage()
{
    // The worker holds the page: it is asked to stop and waited for.
    m_cancel.store(1);
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

CWizard* CWizardPage::Wizard() const
{
    return qobject_cast<CWizard*>(wizard());
}

bool CWizardPage::IsWorkerRunning() const
{
    return m_thread && !m_thread->isFinished();
}

// True means that no thread object is left. On a timeout the thread is kept, and OnSetActive
// starts no other worker while it is there.
bool CWizardPage::waitForWorker(int ms)
{
    if (!m_thread) return true;
    if (!m_thread->wait(QDeadlineTimer(ms))) return false;
    delete m_thread;
    m_thread = nullptr;
    return true;
}

void CWizardPage::ResetPage()
{
    m_upper = loadText(m_textId);
    m_lower.clear();
    m_options = m_initialOptions;
    m_state = 0;
    m_error = false;
    m_cancel.store(0);
    // Collects a thread that ended only after its report had stopped waiting for it; otherwise
    // OnSetActive would refuse to start a new one.
    if (m_thread && m_thread->isFinished()) waitForWorker(0);
    m_advanceDelay = -1;
    m_advanceTimer.stop();
    SetProgressActive(false);
    m_check->hide();
    m_check->setChecked(false);
}

bool CWizardPage::OnSetActive()
{
    ResetPage();
    // Must come before SetPageState, which sets the wizard's buttons only for an active page.
    m_state |= STATE_ACTIVE;
    SetPageState(m_options & OPT_DONE_AT_ONCE, false);
    if (m_options & OPT_CHECKBOX) ShowCheckBox();
    if (!PrepareActivation()) {
        m_state &= ~STATE_ACTIVE;
        return false;
    }
    DoDataExchange(true);
    if (m_worker) {
        // A page that is already done has no work to start, and a thread still held may be
        // running. The false return makes CWizard go back to the previous page, unless the user
        // was going back already.
        if (IsDone() || m_thread) {
            m_state &= ~STATE_ACTIVE;
            return false;
        }
        m_cancel.store(0);
        m_thread = QThread::create([this] { m_worker(this); });
        if (!m_thread) {
            m_state &= ~STATE_ACTIVE;
            return false;
        }
        m_thread->start(QThread::NormalPriority);
    }
    return true;
}

bool CWizardPage::OnKillActive()
{
    // Leaving during work only requests the stop and keeps the page; the user can leave once the
    // worker has ended.
    if (IsWorkerRunning()) return OnQueryCancel();
    SetProgressActive(false);
    m_advanceTimer.stop();
    m_state &= ~STATE_ACTIVE;
    return true;
}

bool CWizardPage::OnQueryCancel()
{
    if (IsWorkerRunning()) {
        m_cancel.store(1);
        return false;
    }
    // On a completed last page there is nothing left to cancel, so only Finish closes the wizard.
    if (IsLastPage() && IsDone()) return false;
    return true;
}

int CWizardPage::OnWizardBack()
{
    if (IsWorkerRunning() || !Wizard()) return -1;
    if (Wizard()->currentId() == Wizard()->startId()) return int(m_templateId);
    return 0;
}

bool CWizardPage::OnWizardFinish()
{
    if (IsWorkerRunning()) return false;
    return OnKillActive();
}

bool CWizardPage::isComplete() const
{
    return IsDone();
}

bool CWizardPage::validatePage()
{
    // QWizard calls this for Next and Finish; false keeps the page shown.
    return IsLastPage() ? OnWizardFinish() : OnKillActive();
}

void CWizardPage::DoDataExchange(bool toDialog)
{
    if (!toDialog) return; // the texts are the page's; the dialog only shows them
    m_upperLabel->setText(m_upper);
    m_lowerLabel->setText(m_lower);
}

void CWizardPage::ShowCheckBox()
{
    m_options |= OPT_CHECKBOX;
    m_check->setChecked(false);
    m_check->setEnabled(true);
    m_check->show();
}

void CWizardPage::OnCheckBox(bool ticked)
{
    if (!(m_options & OPT_CHECKBOX)) return;
    SetPageState(ticked, false);
    DoDataExchange(true);
}

void CWizardPage::SetPageState(bool done, bool error)
{
    const bool wasDone = IsDone();
    // Text is added only while the page is not yet done. After an error "Copy failed" becomes
    // "Copy failed", a blank line, text 26625, a space and text 26627; a stop without error leaves
    // out 26625.
    if (!wasDone && !m_lower.isEmpty()) {
        m_lower += QStringLiteral("\n\n");
        if (!done) {
            if (error) m_lower += loadText(26625) + u' ';
            m_lower += loadText(26627);
        }
    }
    if (!wasDone && done) m_lower += loadText(IsLastPage() ? 26626 : 26624);
    if (done)
        m_state |= STATE_DONE;
    else
        m_state &= ~STATE_DONE;
    m_error = error;
    // A failed last page gives 1 + 8 = 9, a completed middle page 2. CWizard acts on bit 1 alone,
    // for Back; Next and Finish follow isComplete through completeChanged.
    unsigned buttons = error ? 1u : 0u;
    if (done && !IsLastPage()) buttons |= 2;
    if (done && IsLastPage()) buttons |= 4;
    if (!done && IsLastPage()) buttons |= 8;
    emit completeChanged();
    if (CWizard* w = Wizard(); w && IsActive()) {
        w->SetWizardButtons(buttons);
        if (done && IsLastPage()) w->CancelToClose();
    }
    if (done && m_advanceDelay >= 0) startAdvance();
}

void CWizardPage::startAdvance()
{
    if (m_advanceDelay <= 0)
        AutoAdvance();
    else
        m_advanceTimer.start(m_advanceDelay);
}

void CWizardPage::AutoAdvance()
{
    CWizard* w = Wizard();
    // The timer may fire after the user has moved on, and then it must not press Next on another
    // page.
    if (!w || !IsActive() || w->CurrentPage() != this) return;
    w->PressNext();
}

void CWizardPage::SetProgressActive(bool active)
{
    if (!m_progress) return;
    if (active) {
        m_progress->show();
        m_progress->StartRunTimer(20);
    } else {
        m_progress->StopRunTimer();
        m_progress->hide();
    }
}

unsigned CWizardPage::PostReport(CWizardPage* page, unsigned stringId, long code)
{
    // The event queue takes ownership of the event and may be filled from any thread. The page
    // outlives its worker because the destructor waits for it.
    QCoreApplication::postEvent(page, new ReportEvent(stringId, code, QString()));
    return stringId;
}

unsigned CWizardPage::PostReport(CWizardPage* page, unsigned stringId, long code, const QString& insert)
{
    QCoreApplication::postEvent(page, new ReportEvent(stringId, code, insert));
    return stringId;
}

void CWizardPage::OnWorkerReport(unsigned stringId, long code, const QString& insert)
{
    // The report is the worker's last act, so this is normally short. The thread must be gone
    // before the page advances, since OnKillActive refuses while it runs.
    waitForWorker(10000);
    if (stringId) {
        m_lower = platform::formatMessage(loadText(stringId), {insert});
        // Bit 30 tells the negative codes apart: REPORT_ERROR (-1) has it set and counts as an
        // error, REPORT_STOPPED (0xBFFFFFFF) has it clear and does not.
        SetPageState(false, code < 0 && (code & 0x40000000L));
    } else if (m_options & OPT_DONE_TEXT) {
        m_lower = loadText(26640);
        SetPageState(true, false);
    } else if (!IsDone()) {
        // The page still waits, for example for a ticked box. The delay is kept for SetPageState:
        // with code 3000 the page advances three seconds after it is done.
        m_advanceDelay = int(code);
    }
    // Here the page is done already: code 0 advances at once, a positive one after that many
    // milliseconds, a negative one not at all.
    if (IsDone() && code >= 0) {
        m_advanceDelay = int(code);
        startAdvance();
    }
    DoDataExchange(true);
}

bool CWizardPage::event(QEvent* e)
{
    if (e->type() == ReportEvent::type()) {
        auto* r = static_cast<ReportEvent*>(e);
        OnWorkerReport(r->m_id, r->m_code, r->m_insert);
        return true;
    }
    if (e->type() == CProgressActiveEvent::eventType()) {
        SetProgressActive(static_cast<CProgressActiveEvent*>(e)->active() != 0);
        return true;
    }
    return QWizardPage::event(e);
}
