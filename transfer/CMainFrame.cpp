#include "transfer/CMainFrame.h"

#include "base/About.h"
#include "base/CGErrBox.h"
#include "base/CopyEngine.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "controls/MenuTemplate.h"
#include "dictfile/DictationDialogs.h"
#include "history/CCollaborationClient.h"
#include "history/CGObjList.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/PathWatch.h"
#include "transfer/CRunBlock.h"
#include "transfer/CVessikonSettings.h"
#include "transfer/CardFolder.h"
#include "transfer/ProtocolView.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/settings/SettingsSheetEntry.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>

namespace {

// Keeps the parallel-run question from showing twice at once.
std::atomic<bool> s_bAsking {false};

QString appName()
{
    return QCoreApplication::applicationName();
}

QString formatted(unsigned id)
{
    return Utils::LoadStringA(id).arg(appName());
}

// A modal dialog of the main window, through the bridge so that an answering sink stands in for it.
int runDialog(const QString& kind, const std::function<int()>& show)
{
    platform::Prompt prompt;
    prompt.source = QStringLiteral("CMainFrame");
    prompt.kind = kind;
    prompt.caption = appName();
    prompt.buttons = {platform::IDOK};
    return platform::GuiBridge::ask(prompt, show);
}

} // namespace

CMainFrame::CMainFrame(CVessikonSettings& settings, CRunBlock* block, CCollaborationClient* client, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_pBlock(block)
    , m_pClient(client)
    , m_trayIcon(IDR_TRAY)
    , m_sheet(&RunSettingsSheet)
    , m_runner([this] { OnMoveNow(); })
{
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
    connect(&m_trayIcon, &CTrayIcon2::trayMessage, this, [this](unsigned message, quintptr wParam, quintptr lParam) {
        if (message == WM_VESSIK_TRAY) OnTrayNotify(wParam, lParam);
    });
}

CMainFrame::~CMainFrame()
{
    m_runner.Stop();
    // Gives back this program's claim on the run block and its agreement.
    if (m_pBlock) m_pBlock->Release();
}

bool CMainFrame::Create()
{
    m_channel = std::make_unique<platform::WindowClassListener>();
    if (!m_channel->registerClass(QStringLiteral("HalvornVessikon"))) return false;
    connect(m_channel.get(), &platform::WindowClassListener::messageReceived, this, &CMainFrame::onMessage);
    m_trayIcon.SetNotificationWnd(this, WM_VESSIK_TRAY);
    if (ReadRunState()) OnAskParallelRun();
    UpdateTip();
    StartRefreshTimer();
    return true;
}

void CMainFrame::WaitForJob(bool displayGone)
{
    m_runner.Refuse();
    // A copy under way stops at its next block and leaves its source whole; the job starts nothing more.
    CopyEngine::RequestStop();
    // The job may wait for a box or a dialog on this thread: keep serving it until the job has ended,
    // without spinning while it works, and go on the moment it ends.
    while (m_runner.IsBusy()) {
        if (displayGone)
            QCoreApplication::sendPostedEvents();
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_runner.WaitIdle(std::chrono::milliseconds(10));
    }
    m_runner.Stop();
    // Nothing of this window runs any more: other jobs of the process copy whole again.
    CopyEngine::RequestStop(false);
}

void CMainFrame::Exit()
{
    // The kernel's teardown of the file watches, which the process's end would otherwise wait for, runs
    // beside the wait for the job; what is read from now on is compared with the disk.
    platform::PathWatch::endAll();
    StopRefreshTimer();
    WaitForJob();
    m_trayIcon.SetIcon(0u);
    // Ends the event loop whatever windows are up: quit() asks them first, and a busy one may refuse.
    QCoreApplication::exit(0);
}

void CMainFrame::onGui(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CMainFrame::onMessage(quint32 message, quint64 wParam, qint64)
{
    switch (message) {
    case WM_VESSIK_ASK: OnAskParallelRun(); break;
    case WM_VESSIK_RUN: RequestRun(); break;
    case WM_VESSIK_CLIENTSTATE: OnClientState(wParam); break;
    default: break;
    }
}

// ---- the job ----

void CMainFrame::RequestRun()
{
    m_runner.Request();
}

void CMainFrame::StartWorker(bool)
{
    // The job's own card checks report here too: the job that runs already covers them.
    if (m_runner.IsWorkerThread()) return;
    if (m_bActive) m_runner.Request();
}

bool CMainFrame::IsRunAllowed() const
{
    return !m_bClientsRunning || (m_bAllClientsAllow && m_bAgreed);
}

bool CMainFrame::BeginJob()
{
    if (!IsRunAllowed() || !m_bActive || m_bDialogOpen) return false;
    bool idle = false;
    if (!m_bBusy.compare_exchange_strong(idle, true)) return false;
    onGui([this] {
        StopRefreshTimer();
        m_nTipId = IDS_TIP_BUSY;
        m_trayIcon.SetIcon(IDS_TIP_BUSY);
        std::lock_guard<std::mutex> guard(m_tipLock);
        m_strTip = m_trayIcon.GetTip();
    });
    return true;
}

void CMainFrame::EndJob()
{
    ++m_jobsDone;
    m_bBusy = false;
    onGui([this] {
        QTimer::singleShot(kRestartDelayMs, this, [this] {
            if (m_bBusy) return; // the next job restarts it when it ends
            UpdateTip();
            StartRefreshTimer();
            RunOwedCard();
        });
    });
}

void CMainFrame::CardArrived(const QString& root)
{
    // Only a card that became the card folder; a refused one was never taken up.
    if (QDir::cleanPath(CMMCContainer::GetPathMMC()) != QDir::cleanPath(root)) return;
    std::lock_guard<std::mutex> guard(m_owedLock);
    if (!m_owedCards.contains(QDir::cleanPath(root))) m_owedCards.append(QDir::cleanPath(root));
}

void CMainFrame::CardGone(const QString& root)
{
    std::lock_guard<std::mutex> guard(m_owedLock);
    m_owedCards.removeAll(QDir::cleanPath(root));
}

void CMainFrame::RunOwedCard()
{
    // Paused, waiting or with the settings open: the run that follows does it when it ends.
    if (!m_bActive || !IsRunAllowed() || m_bDialogOpen) return;
    for (;;) {
        QString next;
        {
            std::lock_guard<std::mutex> guard(m_owedLock);
            if (m_owedCards.isEmpty()) return;
            next = m_owedCards.first();
        }
        if (QDir::cleanPath(CMMCContainer::GetPathMMC()) == next || (m_pClient && m_pClient->SetMMCDir(next, false))) {
            RequestRun();
            return;
        }
        // No longer a card: nothing of it to carry.
        std::lock_guard<std::mutex> guard(m_owedLock);
        m_owedCards.removeAll(next);
    }
}

void CMainFrame::OnMoveNow()
{
    if (!BeginJob()) return;
    // A card taken up while this run worked was not run over whole: it stays owed its own run.
    const QString cardAtStart = QDir::cleanPath(CMMCContainer::GetPathMMC());
    // Nobody waits at a run: its notices do not hold it up, nor the next run or the shutdown.
    CGErrBox::UnattendedRun unattended;
    CVessikonData data = m_settings.Snapshot();
    data.LoadCopyLists();
    CGObjList::SetKeepLines(data.GetProtocolLines());
    CGObjList::BeginRun();
    const CVessikonData before = data;

    if (CMMCContainer::GetIsUsbDevChanged() == 1) {
        CMMCContainer::SetIsUsbDevChanged(0);
        data.DetectDeviceDrive();
    }

    TransferJobHost host;
    host.setTip = [this](const QString& tip) { onGui([this, tip] { setTip(tip); }); };
    host.tip = [this] { return Tip(); };
    CTransferJob job(data, m_pClient, host);
    if (m_probe) m_probe(job);

    // The program's own card folder is given what a card holds whenever something of it is missing.
    const QString cardRoot = CMMCContainer::GetPathMMC();
    if (!cardRoot.isEmpty() && QDir::cleanPath(cardRoot) == QDir::cleanPath(CardFolder::DefaultPath()))
        CardFolder::MakeLayout(cardRoot);
    const QString cardPath = data.GetSourcePath(0);
    const QString drive = data.GetDeviceDrivePath();
    job.SetSourcesPresent((!cardPath.isEmpty() && CMMCContainer::MMC_access(cardPath, 0) == 0)
        || (!drive.isEmpty() && CMMCContainer::MMC_access(drive, 0) == 0));
    m_bSourcesPresent = job.SourcesPresent();
    if (job.SourcesPresent()) {
        job.ReadDeviceSubfolders();
        for (int i = 0; i < data.GetDirCount() && !CopyEngine::StopRequested(); ++i) job.TransferSource(i);
        if (!cardPath.isEmpty() && m_pClient) m_pClient->TransferMessage(cardPath.at(0).toLatin1());
        CMMCContainer::SetMmcMode(CMMCContainer::MMC_MODE_EXTDEVICE);
        CMMCContainer::SetExtDeviceDrive(drive);
        job.TransferDevice(drive);
        CMMCContainer::SetMmcMode(CMMCContainer::MMC_MODE_CARD);
        CMMCContainer::SetExtDeviceDrive(QString());
        data.TrimCopyLists();
        if (data.GetAutoEject()) OnEject();
        job.EndProgress();
        if (job.TakeResultFlags()) {
            if (data.IsBeepOn()) platform::GuiBridge::postToGui([] { QApplication::beep(); });
            if (data.IsShowSummary()) CGErrBox::GetErrBox().ErrBox(CGErrBox::Information, IDS_SUMMARY);
        }
    }
    m_settings.TakeJobChanges(before, data);
    if (QDir::cleanPath(CMMCContainer::GetPathMMC()) == cardAtStart) {
        std::lock_guard<std::mutex> guard(m_owedLock);
        m_owedCards.removeAll(cardAtStart);
    }
    EndJob();
}

// ---- run state ----

bool CMainFrame::ReadRunState()
{
    if (!m_pBlock || !m_pBlock->Exists()) {
        m_bClientsRunning = false;
        m_bAllClientsAllow = false;
        m_bAgreed = false;
    } else if (const auto s = m_pBlock->Read()) {
        m_bClientsRunning = s->dictationRunning();
        m_bAllClientsAllow = s->allowParallel();
        if (!m_bAllClientsAllow && m_bAgreed) {
            m_bAgreed = false;
            AdjustAgreedCount(false);
        }
    }
    UpdateTip();
    return m_bAllClientsAllow;
}

bool CMainFrame::AdjustAgreedCount(bool up)
{
    return m_pBlock && m_pBlock->AdjustAgreedCount(up);
}

void CMainFrame::OnAskParallelRun()
{
    if (s_bAsking.exchange(true)) return;
    if (m_bClientsRunning && m_bAllClientsAllow) {
        if (!m_bAgreed) {
            if (m_settings.Snapshot().IsAskParallelRun()) {
                StopRefreshTimer();
                m_bResumeAfterAsk = m_bActive;
                m_bAgreedBeforeAsk = m_bAgreed;
                if (m_bActive) TogglePause();
                const int answer = CGErrBox::GetErrBox().ErrBox(platform::StyleWarningYesNo, IDS_ASK_PARALLEL);
                m_bAgreed = answer == CGErrBox::IDYES;
                if (m_bResumeAfterAsk) {
                    if (m_bAgreed != m_bAgreedBeforeAsk) AdjustAgreedCount(true);
                    m_bResumeAfterAsk = false;
                    TogglePause();
                }
                StartRefreshTimer();
            }
            s_bAsking = false;
            return;
        }
        if (!m_bActive) {
            s_bAsking = false;
            return;
        }
    }
    // Only an agreement that was counted is withdrawn: byte 1 is shared with other programs.
    if (m_bAgreed) {
        m_bAgreed = false;
        AdjustAgreedCount(false);
    }
    s_bAsking = false;
}

long CMainFrame::OnClientState(quint64 wParam)
{
    if (wParam == 21) {
        if (ReadRunState()) OnAskParallelRun();
        UpdateTip();
    } else if (wParam == 22) {
        if (ReadRunState()) OnAskParallelRun();
    }
    return 0;
}

// ---- pause, timer, tip ----

void CMainFrame::OnPauseResume()
{
    const bool wasActive = m_bActive;
    if (!wasActive) OnAskParallelRun();
    if (m_bAgreed) AdjustAgreedCount(!wasActive);
    TogglePause();
}

void CMainFrame::TogglePause()
{
    StopRefreshTimer();
    m_bActive = !m_bActive;
    const bool allowed = IsRunAllowed();
    UpdateTip();
    if (m_bActive && allowed) RequestRun();
    if (m_bActive) StartRefreshTimer();
}

void CMainFrame::StartRefreshTimer()
{
    if (m_timer.isActive()) return;
    const CVessikonData data = m_settings.Snapshot();
    if (!data.IsTimedRun()) return;
    m_timer.start(data.GetRefreshTime() > 0 ? data.GetRefreshTime() * 1000 : kIdleRefreshMs);
}

void CMainFrame::StopRefreshTimer()
{
    m_timer.stop();
}

void CMainFrame::OnTimer()
{
    ReadRunState();
    const CVessikonData data = m_settings.Snapshot();
    // With no interval the timer only keeps the run state and the tip fresh.
    if (data.IsTimedRun() && data.GetRefreshTime() > 0 && !m_bBusy) RequestRun();
}

QString CMainFrame::Tip() const
{
    std::lock_guard<std::mutex> guard(m_tipLock);
    return m_strTip;
}

void CMainFrame::setTip(const QString& tip)
{
    {
        std::lock_guard<std::mutex> guard(m_tipLock);
        m_strTip = tip;
    }
    m_trayIcon.SetTip(tip);
}

void CMainFrame::UpdateTip()
{
    const bool ready = m_bActive && IsRunAllowed() && m_bSourcesPresent;
    unsigned textId = ready ? IDS_TIP_READY : IDS_TIP_NOT_READY;
    if (!m_bActive) textId = IDS_TIP_PAUSED;
    QString tip = formatted(textId);
    // The missing card: the folder it is looked for in.
    if (textId == IDS_TIP_NOT_READY) tip = tip.arg(QDir::toNativeSeparators(CMMCContainer::GetPathMMC()));
    {
        std::lock_guard<std::mutex> guard(m_tipLock);
        m_strTip = tip;
    }
    m_nTipId = textId;
    // Each state has its own icon; a module without the not-ready one shows the paused one.
    const bool own = textId != IDS_TIP_NOT_READY || !m_trayIcon.ResourceIcon(textId).isNull();
    m_trayIcon.SetIcon(own ? textId : IDS_TIP_PAUSED, &tip);
}

// ---- the icon and its menu ----

void CMainFrame::OnTrayNotify(quintptr wParam, quintptr lParam)
{
    if (m_trayIcon.OnTrayNotification(wParam, lParam) == 0) return;
    switch (lParam) {
    case CTrayIcon2::WM_LBUTTONDBLCLK: ShowTrayMenu(unsigned(wParam), true); break;
    case CTrayIcon2::WM_RBUTTONUP: ShowTrayMenu(unsigned(wParam), false); break;
    default: break; // a hidden window has no foreground to come to
    }
}

std::unique_ptr<QMenu> CMainFrame::PrepareTrayMenu(unsigned menuId, QMenu*& sub)
{
    sub = nullptr;
    std::unique_ptr<QMenu> root(LoadMenuTemplate(menuId & 0xFFFF));
    if (!root || root->actions().isEmpty() || !root->actions().first()->menu()) return nullptr;
    sub = root->actions().first()->menu();
    const QList<QAction*> items = sub->actions();
    if (items.size() > kDefaultMenuItem) sub->setDefaultAction(items[kDefaultMenuItem]);
    for (QAction* a : items) {
        const unsigned id = a->data().toUInt();
        if (id == ID_PAUSE_RESUME) a->setText(Utils::LoadStringA(m_bActive ? IDS_PAUSE : IDS_RESUME));
        if (id == ID_APP_ABOUT && !a->text().isEmpty()) a->setText(a->text().arg(appName()));
        if (id == ID_MOVE_NOW) a->setEnabled(m_bActive && IsRunAllowed());
    }
    return root;
}

void CMainFrame::ShowTrayMenu(unsigned menuId, bool defaultOnly)
{
    if (m_bDialogOpen) return;
    StopRefreshTimer();
    QMenu* sub = nullptr;
    std::unique_ptr<QMenu> root = PrepareTrayMenu(menuId, sub);
    if (!root) {
        StartRefreshTimer();
        return;
    }
    if (defaultOnly) {
        // A double click runs the default item without the menu; its handler restarts the timer.
        const QList<QAction*> items = sub->actions();
        if (items.size() > kDefaultMenuItem) OnCommand(items[kDefaultMenuItem]->data().toUInt());
        return;
    }
    QAction* chosen = platform::GuiBridge::headless() ? nullptr : sub->exec(QCursor::pos());
    StartRefreshTimer();
    const unsigned id = chosen ? chosen->data().toUInt() : 0;
    root.reset();
    if (id) OnCommand(id);
}

void CMainFrame::OnCommand(unsigned id)
{
    switch (id) {
    case ID_MOVE_NOW:
        RequestRun();
        StartRefreshTimer();
        break;
    case ID_SETTINGS: OnSettings(); break;
    case ID_PAUSE_RESUME: OnPauseResume(); break;
    case ID_PROTOCOL: OnProtocol(); break;
    case ID_EJECT: OnEject(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_APP_EXIT: Exit(); break;
    default: break;
    }
}

void CMainFrame::OnSettings()
{
    if (m_bDialogOpen.exchange(true)) return;
    StopRefreshTimer();
    CVessikonData copy = m_settings.Snapshot();
    if (m_sheet && m_sheet(nullptr, copy, formatted(IDS_SETTINGS_TITLE))) m_settings.Apply(copy);
    m_bDialogOpen = false;
    // Also after Cancel: the sheet kept the job from running while it was open.
    RequestRun();
    StartRefreshTimer();
}

void CMainFrame::OnProtocol()
{
    StopRefreshTimer();
    CGObjList list;
    list.create(CTransferScanner::GetProtocolFilePath());
    ProtocolView view(list);
    runDialog(QStringLiteral("protocol"), [&] {
        CDProtocolList dialog(&view, nullptr);
        dialog.m_hIcon = m_trayIcon.GetHICON();
        return dialog.DoModal();
    });
    StartRefreshTimer();
}

void CMainFrame::OnEject()
{
    if (m_pClient)
        m_pClient->EjectMmc();
    else
        CMMCContainer::sEjectMmc();
}

void CMainFrame::OnAbout()
{
    StopRefreshTimer();
    runDialog(QStringLiteral("about"), [] {
        CAbout about(100, QString(), false, false, true, CAbout::IDD, nullptr);
        return about.DoModal();
    });
    StartRefreshTimer();
}
