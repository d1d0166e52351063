#pragma once
// A dictation's text document: finding it beside the dictation (static members), and the controller that
// opens it in the typist's text program and watches that program's window until it closes.
//
// The controller belongs to an owner object on a thread with an event loop. StartTxtEditor creates or
// converts the document (on a worker, through a CDocConversion of its own) or opens it unconverted, starts
// the program, and ticks on a timer of the owner's thread: when the window has been seen and has gone, the
// owner gets WM_DOC_TEXTAPP_ENDED, and before it WM_DOC_TEXTFILE_NAMECHANGED when the document was saved
// under another name (both as an OwnerMessage event, posted). Without X11 the started process stands for
// its window: the window counts as seen while the process runs.
#include "controls/DesktopWindows.h"
#include "platform/ServiceRoot.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class CDocConversion;
class QTimer;

class CTextFileUtil : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned WM_DOC_TEXTAPP_ENDED = 1040;
    static constexpr unsigned WM_DOC_TEXTFILE_NAMECHANGED = 1041;

    // What the controller posts to its owner.
    class OwnerMessage : public QEvent
    {
    public:
        static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1040);
        explicit OwnerMessage(unsigned message)
            : QEvent(kType)
            , m_message(message)
        { }
        unsigned message() const { return m_message; }
        quint64 wParam() const { return 0; }
        qint64 lParam() const { return 0; }

    private:
        unsigned m_message;
    };

    // The times of a control; tests shorten them.
    struct Timing
    {
        int tickMs = 50;
        // Ticks without a window before a control ends silently; a seen window sets the count to it.
        int windowlessTicks = 600;
        // The one pause of the first window search after a start that expects a conversion.
        int searchDelayMs = 300;
        // How long the destructor waits for its worker.
        int workerWaitMs = 30000;
        // Before the search for the word processor's window of a document it was handed.
        int wordSearchDelayMs = 250;
    };
    static void SetTiming(const Timing& timing);
    static Timing GetTiming();

    // The tracking record of one started program.
    struct EDITORINFO
    {
        QString strSearch; // text looked for in window titles: the document's file name
        int processFd = -1; // a pidfd of the program, watched where there are no windows to see
        qint64 dwProcessId = 0; // the program's process; 0 when none was obtained
        qint64 windowProcess = 0; // the process whose windows are the editor's; 0 when unknown
        DesktopWindows::WindowId hWnd = 0; // the editor window found last
        QString strTitle; // its disappearance from the title means a save under another name
        bool bNameChanged = false;
        QString strNewName; // the new name read from the title
        QString strDocFile; // the document to open or create; empty: derived from the dictation
        bool bNoDelay = true; // false: the next search pauses and reports no window
        bool bConvertAllowed = true;
        bool bWindowSeen = false;

        EDITORINFO() = default;
        EDITORINFO(const EDITORINFO&) = delete;
        EDITORINFO& operator=(const EDITORINFO&) = delete;
        ~EDITORINFO();

        // Forgets the program and its window; keeps strDocFile and bConvertAllowed.
        void Reset();
        // Watches the process through a pidfd (closing one it had).
        void WatchProcess(qint64 pid);
        bool ProcessRunning() const;

        DesktopWindows::WindowId FindEditorWindow();
        void BringEditorToTop(DesktopWindows::WindowId window);
        void CloseEditor();
    };

    CTextFileUtil();
    ~CTextFileUtil() override;
    CTextFileUtil(const CTextFileUtil&) = delete;
    CTextFileUtil& operator=(const CTextFileUtil&) = delete;

    // Opens the dictation's document in the text program. False when the start fails or the user
    // cancelled a choice among several documents; true otherwise, also when nothing was to be done. With
    // a null owner the program starts but nothing watches it.
    bool StartTxtEditor(const QString& file, QObject* owner, const QString& docFileName, bool openAsIs);
    // Ends the editing: the next tick ends the control without WM_DOC_TEXTAPP_ENDED; the editor is brought
    // to the front and asked to close.
    bool StopTxtEditor();
    // One tick of the control.
    void ControlTmr();

    // Where a new document goes (bExisting 0) or where the renamed one is now (1), recorded in the document
    // log; false when cancelled or without a history client.
    bool SetDocLogPath(int bExisting);
    // Leads the user to the document whose name changed while the program ran.
    void SetDocFileNameAfterChange();

    static bool Conv2DocRunning();
    static int RunningControls();
    // Start workers whose thread has not ended yet, a controller's that went included.
    static int RunningWorkers();
    // Whether documents can be converted here: true once a configured conversion object could be built,
    // which it always can; the first call in a process builds one.
    static bool Conv2DocPresent();
    static void ShowConv2DocNotPresentError();

    const EDITORINFO& Editor() const { return m_Editor; }
    bool ControlRunning() const { return m_timer != nullptr; }

    // ---- the documents of dictations ----
    // The document the configured extension gives the dictation.
    static QString GetDesiredTxtFile(const QString& soundFile);
    // The existing document of the dictation (its path as on disk), or empty.
    static QString GetExistingTxtFile(const QString& soundFile);
    // The extension, with its dot, of GetExistingTxtFile; empty when there is none.
    static QString GetExistingTxtFileExt(const QString& soundFile);
    // Opens the file in the desktop's program for it.
    static bool StartTxtViewer(const QString& path);
    // A ".txt" as its text, any other document as a one-file list; false for an empty path or a document
    // that cannot be read (the clipboard is then left alone).
    static bool CopyTxtToClipboard(const QString& path);
    static bool ApplyDocTemplateToSoundFile(const QString& soundFile);
    static bool ApplyDocTemplateToTxtFile(const QString& txtFile, const QString& workType);

    // Source of the extension configured for new documents (with or without its dot; may be empty), a slot
    // of the service root filled later by the settings library. Until one is set, no configured extension
    // takes part in the search.
    using ExtensionSource = platform::ServiceFunction<struct ExtensionSourceTag, QString()>;
    static void SetConfiguredExtensionSource(ExtensionSource source);
    static QString ConfiguredExtension();

    // Chooses the path of a new document (existing false) or of the document saved under a new name, in
    // place of the file dialog; empty for a cancel. A hook of the service root, for runs without a user.
    using DocumentPathChooser = platform::ServiceFunction<struct DocumentPathChooserTag,
        QString(bool existing, const QString& folder, const QString& proposedName)>;

protected:
    void Cleanup() { m_nTimer = 0; }
    bool StopControl();

private:
    struct Worker;
    struct WorkerResult
    {
        QString name;
        qint64 processId = 0;
        QString path;
    };
    // Creates or converts the document and starts the program on a worker thread with its own conversion
    // object; the results come back to the tracking record by a queued call.
    void StartThreadProc();
    void applyWorkerResult(const WorkerResult& result);
    void searchWordWindow(const QString& path);
    // Ends the control: uncounted, timer gone; the messages when asked to post them.
    void endControl(bool post, bool ended);
    static QString ChooseDocumentPath(bool existing, const QString& folder, const QString& proposed,
        const QString& filter, const QString& defExt, const QString& title);

    QPointer<QObject> m_hWndOwner;
    unsigned m_nTimer = 0;
    QTimer* m_timer = nullptr;
    QMetaObject::Connection m_ownerGone;
    std::shared_ptr<Worker> m_worker;
    int m_nTicks = 0;
    QString m_strSoundFile;
    QString m_strWorkType;
    EDITORINFO m_Editor;
    std::unique_ptr<CDocConversion> m_pConversion;
};
