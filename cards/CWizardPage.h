#pragma once
// A wizard page on the language module's template 26624: an upper text (26624), an animated progress bar
// (26625), a lower text (26626) and a check box (26627). A page may run its work on one worker thread at
// a time; the worker never touches a widget: it reads the cancel request and reports to its page with a
// queued report (string id or 0, code), after which it ends. A page can also wait for a ticked box or a
// card change, and advance by itself after a delay.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWizardPage>

#include <atomic>
#include <functional>

class CProgressCtrlX;
class CWizard;
class QCheckBox;
class QLabel;
class QThread;

class CWizardPage : public QWizardPage
{
    Q_OBJECT
public:
    enum Options : quint32 {
        OPT_PROGRESS = 0x1,
        OPT_DONE_AT_ONCE = 0x10,
        OPT_CHECKBOX = 0x20,
        OPT_DONE_TEXT = 0x40, // a report without string id shows 26640 and completes the page
        OPT_CARD_HANDLER = 0x100,
        OPT_ARRIVAL_COMPLETES = 0x1000,
        OPT_REMOVAL_COMPLETES = 0x2000,
        OPT_ARRIVAL_SHOWS_BOX = 0x4000,
        OPT_REMOVAL_SHOWS_BOX = 0x8000,
        OPT_LAST = 0x80000000u,
    };
    static constexpr quint32 CARD_OPTIONS = OPT_CARD_HANDLER | OPT_ARRIVAL_COMPLETES | OPT_REMOVAL_COMPLETES
        | OPT_ARRIVAL_SHOWS_BOX | OPT_REMOVAL_SHOWS_BOX;
    enum State : quint32 { STATE_ACTIVE = 1, STATE_DONE = 2 };
    // Report codes: an error (Back allowed, error prefix), stopped without prefix; else the advance delay.
    static constexpr long REPORT_ERROR = -1;
    static constexpr long REPORT_STOPPED = long(qint32(0xBFFFFFFF));
    static constexpr unsigned TEMPLATE_ID = 26624;
    enum Controls { IDC_UPPER = 26624, IDC_PROGRESS = 26625, IDC_LOWER = 26626, IDC_CHECK = 26627 };

    using WorkerFunction = std::function<void(CWizardPage*)>;

    CWizardPage(unsigned captionId, unsigned textId, quint32 options, unsigned templateId = TEMPLATE_ID,
        unsigned headerTitleId = 0, unsigned headerSubTitleId = 0);
    CWizardPage(unsigned captionId, unsigned textId, quint32 options, WorkerFunction worker,
        unsigned templateId = TEMPLATE_ID, unsigned headerTitleId = 0, unsigned headerSubTitleId = 0);
    ~CWizardPage() override;

    // The property-page operations.
    virtual bool OnSetActive();
    virtual bool OnKillActive();
    virtual bool OnQueryCancel();
    virtual int OnWizardBack(); // -1 refuses; the page's template id stays on the first page; 0 goes back
    virtual bool OnWizardFinish();
    void DoDataExchange(bool toDialog);

    // The page's own operations.
    virtual void ResetPage();
    virtual bool PrepareActivation() { return true; }
    virtual void AutoAdvance();

    // For the worker: the cancel request, and its report to the page (the id is returned).
    bool IsCancelRequested() const { return m_cancel.load() != 0; }
    static unsigned PostReport(CWizardPage* page, unsigned stringId, long code);
    // The same with the insert of the text's "%1".
    static unsigned PostReport(CWizardPage* page, unsigned stringId, long code, const QString& insert);

    quint32 InitialOptions() const { return m_initialOptions; }
    quint32 Options() const { return m_options; }
    quint32 PageState() const { return m_state; }
    bool IsDone() const { return m_state & STATE_DONE; }
    bool IsActive() const { return m_state & STATE_ACTIVE; }
    bool HasError() const { return m_error; }
    bool IsWorkerRunning() const;
    int AdvanceDelay() const { return m_advanceDelay; }
    const QString& UpperText() const { return m_upper; }
    const QString& LowerText() const { return m_lower; }
    QCheckBox* CheckBox() const { return m_check; }
    CProgressCtrlX* ProgressBar() const { return m_progress; }
    unsigned TemplateId() const { return m_templateId; }
    // Called when the check box is ticked or unticked (the command of 26627).
    void OnCheckBox(bool ticked);

    bool isComplete() const override;
    bool validatePage() override;

protected:
    bool event(QEvent* e) override;
    // The worker's report (WM_USER+60).
    void OnWorkerReport(unsigned stringId, long code, const QString& insert);
    // A change of done or error, with the texts and buttons it brings.
    void SetPageState(bool done, bool error);
    void ShowCheckBox();
    void SetOptions(quint32 options) { m_options = options; }
    void SetProgressActive(bool active);
    CWizard* Wizard() const;
    bool IsLastPage() const { return m_options & OPT_LAST; }
    bool waitForWorker(int ms);

    unsigned m_templateId;
    unsigned m_textId;
    QString m_upper;
    QString m_lower;
    quint32 m_initialOptions;
    quint32 m_options;
    quint32 m_state = 0;
    int m_advanceDelay = -1;
    bool m_error = false;

private:
    void startAdvance();

    CProgressCtrlX* m_progress = nullptr;
    QLabel* m_upperLabel = nullptr;
    QLabel* m_lowerLabel = nullptr;
    QCheckBox* m_check = nullptr;
    QThread* m_thread = nullptr;
    WorkerFunction m_worker;
    std::atomic<int> m_cancel {0};
    QTimer m_advanceTimer;
};
