#pragma once
// The program's hidden main window: the notification-area icon and its menu, the timer of timed runs, the
// messages of other programs ("HalvornVessikon"), the run block's parallel-run state and the job runner.
// The window's flags belong to the GUI thread; the job runs on the runner's worker and reads them through
// atomics only. Every trigger (timer, menu, other programs, cards, resume, the settings sheet) asks the
// runner for a run; the job claims itself once (BeginJob) and works on a snapshot of the settings.
#include "controls/CTrayIcon2.h"
#include "platform/WindowChannel.h"
#include "transfer/CJobRunner.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CCollaborationClient;
class CRunBlock;
class CTransferJob;
class CVessikonData;
class CVessikonSettings;
class QMenu;
class QWidget;

class CMainFrame : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 WM_VESSIK_ASK = platform::WM_USER + 1;
    static constexpr quint32 WM_VESSIK_RUN = platform::WM_USER + 2;
    static constexpr quint32 WM_VESSIK_CLIENTSTATE = platform::WM_USER + 111;
    static constexpr quint32 WM_VESSIK_TRAY = platform::WM_USER + 3343;
    enum Command : unsigned {
        ID_SETTINGS = 40048,
        ID_MOVE_NOW = 40049,
        ID_PAUSE_RESUME = 40086,
        ID_PROTOCOL = 40087,
        ID_EJECT = 41013,
        ID_APP_ABOUT = 57664,
        ID_APP_EXIT = 57665,
    };
    static constexpr unsigned IDR_TRAY = 104; // the icon's id and its menu
    static constexpr unsigned IDS_TIP_READY = 5102, IDS_TIP_PAUSED = 5104, IDS_TIP_BUSY = 5106,
                              IDS_TIP_NOT_READY = 5108;
    static constexpr unsigned IDS_RESUME = 10161, IDS_PAUSE = 10162, IDS_SETTINGS_TITLE = 11507, IDS_SUMMARY = 11508,
                              IDS_ASK_PARALLEL = 11509;
    static constexpr int kDefaultMenuItem = 3;
    static constexpr int kIdleRefreshMs = 15000;
    static constexpr int kRestartDelayMs = 500;

    // The settings sheet (tests put their own in).
    using SheetRunner = std::function<bool(QWidget* parent, CVessikonData& copy, const QString& title)>;

    // block and client may be null (no run block, no collaboration client).
    CMainFrame(CVessikonSettings& settings, CRunBlock* block = nullptr, CCollaborationClient* client = nullptr,
        QObject* parent = nullptr);
    ~CMainFrame() override;

    // Registers "HalvornVessikon", shows the icon, reads the run state and starts the timer. False when
    // another program of this user holds the class.
    bool Create();
    // Ends the program as the tray's exit does: refuses further runs, waits for the job (serving the GUI
    // calls it makes meanwhile), then quits the event loop.
    void Exit();
    // Refuses further runs and waits for the job while the GUI thread keeps serving it; without the display
    // only the calls the job posts are served.
    void WaitForJob(bool displayGone = false);

    // ---- the job ----
    // A run on the runner's worker (every trigger). A run asked for during a job follows it once.
    void RequestRun();
    // The card's status changed: a run on the worker.
    void StartWorker(bool status = false);
    // The job over all sources; runs on the worker.
    void OnMoveNow();
    // One atomic claim: false when the run is not allowed, paused, the settings are open or a job runs.
    bool BeginJob();
    void EndJob();
    // A card the container took up on its arrival, and its removal. Each such card gets a run of its own
    // while it is the card, also when further cards were taken up before that run read it.
    void CardArrived(const QString& root);
    void CardGone(const QString& root);

    // ---- run state ----
    bool IsRunAllowed() const;
    bool ReadRunState();
    bool AdjustAgreedCount(bool up);
    void OnAskParallelRun();
    long OnClientState(quint64 wParam);

    // ---- commands and the icon ----
    void OnCommand(unsigned id);
    void OnTimer();
    void OnPauseResume();
    void TogglePause();
    void OnTrayNotify(quintptr wParam, quintptr lParam);
    void ShowTrayMenu(unsigned menuId, bool defaultOnly);
    // The tray menu as it shows (item texts, default item); null when the module has no menu 104. The
    // returned menu owns the submenu it points sub at.
    std::unique_ptr<QMenu> PrepareTrayMenu(unsigned menuId, QMenu*& sub);
    void OnSettings();
    void OnProtocol();
    void OnEject();
    void OnAbout();
    void UpdateTip();
    void StartRefreshTimer();
    void StopRefreshTimer();

    // ---- what tests read ----
    int TimerInterval() const { return m_timer.isActive() ? m_timer.interval() : 0; }
    CJobRunner& Runner() { return m_runner; }
    CTrayIcon2& TrayIcon() { return m_trayIcon; }
    QString Tip() const;
    unsigned TipId() const { return m_nTipId; }
    bool IsActive() const { return m_bActive.load(); }
    bool IsAgreed() const { return m_bAgreed; }
    bool IsBusy() const { return m_bBusy.load(); }
    bool SourcesPresent() const { return m_bSourcesPresent.load(); }
    int JobsDone() const { return m_jobsDone.load(); }
    void SetSheetRunner(SheetRunner runner) { m_sheet = std::move(runner); }
    // Called inside every claimed job before the sources are worked on (tests).
    void SetJobProbe(std::function<void(CTransferJob&)> probe) { m_probe = std::move(probe); }

private:
    void onMessage(quint32 message, quint64 wParam, qint64 lParam);
    void setTip(const QString& tip);
    void onGui(std::function<void()> fn);
    // On the GUI thread after a run: the next card still owed a run becomes the card and gets its run.
    void RunOwedCard();

    CVessikonSettings& m_settings;
    CRunBlock* m_pBlock;
    CCollaborationClient* m_pClient;
    QTimer m_timer;
    std::unique_ptr<platform::WindowClassListener> m_channel;
    CTrayIcon2 m_trayIcon;

    std::atomic<bool> m_bActive {true};
    bool m_bResumeAfterAsk = false;
    std::atomic<bool> m_bDialogOpen {false};
    std::atomic<bool> m_bClientsRunning {false};
    std::atomic<bool> m_bAllClientsAllow {false};
    std::atomic<bool> m_bAgreed {false};
    bool m_bAgreedBeforeAsk = false;
    std::atomic<bool> m_bSourcesPresent {false};
    std::atomic<bool> m_bBusy {false};
    std::atomic<int> m_jobsDone {0};
    std::mutex m_owedLock;
    QStringList m_owedCards; // taken up on arrival, not yet run over whole
    mutable std::mutex m_tipLock;
    QString m_strTip;
    unsigned m_nTipId = 0;

    SheetRunner m_sheet;
    std::function<void(CTransferJob&)> m_probe;
    CJobRunner m_runner; // last: its worker ends before the members it uses
};
