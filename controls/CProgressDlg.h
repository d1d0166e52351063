#pragma once
// The progress dialog with an endlessly running bar, shown while a long file operation runs. The dialog
// and its bar live on the GUI thread; a worker opens it with DoProgressDlg (a blocking queued call) and
// ends it with EndProgressDlg, which is queued to the GUI thread from any thread, or asks for it with
// StartProgressDlg and goes on at once. CProgressThread owns the dialog's life: it deletes the dialog
// once it has closed.
#include "controls/CProgressReceiver.h"

#include <QBasicTimer>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class CButtonEx;
class CProgressCtrlX;
class CProgressDlg;
class CProgressThread;
class QPushButton;

// A progress dialog asked for without waiting (CProgressDlg::StartProgressDlg): the GUI thread builds it
// when it gets there, and an end asked for before then is applied once it is built, so nothing of it is
// lost. Asked for with a delay, it is built only when the progress still runs after it: a progress that
// ends sooner shows nothing. EndProgress is usable from any thread, once.
class CProgressDlgRequest : public CProgressReceiver
{
public:
    void EndProgress(long timeout) override;
    void EndProgressDlg(long timeout) { EndProgress(timeout); }

private:
    friend class CProgressDlg;
    CProgressDlgRequest();
    // Read and written on the GUI thread only.
    struct Slot
    {
        QPointer<CProgressDlg> dialog; // once it is built
        bool ended = false; // the end came before the dialog
    };
    std::shared_ptr<Slot> m_slot;
};

// Ejecting the card from the dialog; the application object installs it.
class IProgressEject
{
public:
    virtual ~IProgressEject() = default;
    // Whether the running application object is a card container (then EjectMmc, else sEjectMmc).
    virtual bool IsCardContainer() const = 0;
    virtual bool EjectMmc() = 0;
    virtual bool sEjectMmc() = 0;
};

class CProgressDlg : public QDialog, public CProgressReceiver
{
    Q_OBJECT
public:
    enum {
        IDD = 7400,
        IDC_PROGRESS = 983,
        IDC_FINISHED = 7410,
        IDC_EJECT_NOTE1 = 7411,
        IDC_EJECT_NOTE2 = 7412,
        IDC_EJECT = 7414,
        IDS_EJECT_TIP = 7408,
        IDS_FINISHED = 7409,
        IDI_EJECT = 7400
    };
    static constexpr unsigned WM_PROGRESS = 0x0400 + 1432;
    static constexpr int kRunTimerMs = 20;

    explicit CProgressDlg(QWidget* owner = nullptr);
    ~CProgressDlg() override;

    // Builds the modeless dialog from its template and shows it.
    bool Create();

    // Opens a dialog (from any thread) and returns it; valid until it closes. Null without a GUI.
    static CProgressDlg* DoProgressDlg(bool modal, bool topMost);
    // Opens a dialog like DoProgressDlg without waiting for the GUI thread to build it (built at once on
    // the GUI thread), or, with showAfterMs, only once the progress has run that long. Null without a GUI.
    static std::unique_ptr<CProgressDlgRequest> StartProgressDlg(bool modal, bool topMost, int showAfterMs = 0);
    // Ends the progress, queued to the GUI thread: 0 closes at once; otherwise the finished text shows,
    // OK is enabled, and a positive time-out closes the dialog after that many milliseconds.
    void EndProgressDlg(long timeout);
    void EndProgress(long timeout) override { EndProgressDlg(timeout); }
    // The message the dialog understands, queued from any thread: wParam 0 ends the progress with the
    // time-out lParam, 1 closes; other values are ignored.
    void PostProgressMessage(int wParam, long lParam);

    // With notifyWindow: a container for window (null for none); else a new modal dialog.
    static CProgressReceiver* GetProgressReceiver(bool notifyWindow, QObject* window);
    static bool IsEjectAvailable();
    static bool CanEjectFromHere() { return IsEjectAvailable(); }
    static void SetEjectService(IProgressEject* service);

    // Runs work on a worker thread while a local event loop keeps the GUI thread, and the bar, running.
    static void RunWhileBusy(const std::function<void()>& work);

    void BeginModal(bool modal);
    void EndModal();
    bool OnInitDialog();
    void OnOK();
    void OnOKEject();

    CProgressCtrlX* progress() const { return m_progress; }
    QPushButton* okButton() const { return m_btnOK; }
    CButtonEx* ejectButton() const { return m_btnEject; }
    bool parentDisabled() const { return m_bParentDisabled; }
    bool isTopMost() const { return m_bTopMost; }

signals:
    void closed();

protected:
    // Escape and the close box never close the dialog.
    void reject() override { }
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class CProgressThread;
    friend class CProgressDlgRequest;
    static CProgressDlg* openOnGui(bool modal, bool topMost);
    void handleProgressMessage(int wParam, long lParam);
    void endProgressOnGui(long timeout);

    CProgressCtrlX* m_progress = nullptr;
    QPushButton* m_btnOK = nullptr;
    CButtonEx* m_btnEject = nullptr;
    bool m_bParentDisabled = false;
    QPointer<QWidget> m_hWndParent;
    bool m_bModal = true;
    bool m_bTopMost = false;
    QBasicTimer m_closeTimer;
    bool m_closing = false;
};

// The owner of one progress dialog: creates it, and deletes it and itself when the dialog closes.
class CProgressThread : public QObject
{
    Q_OBJECT
public:
    CProgressThread(bool modal, bool topMost);
    bool InitInstance();
    void ExitInstance();
    CProgressDlg* dialog() const { return m_pDlg; }

private:
    CProgressDlg* m_pDlg = nullptr;
    bool m_bModal;
    bool m_bTopMost;
};
