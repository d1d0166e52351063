/*
 * Opens, converts or creates the text document of a dictation and follows the program that shows
 * it. StartTxtEditor settles which document is meant, then either starts the desktop's program
 * itself or leaves the work to a CDocConversion on a detached thread, whose result is queued back
 * to the controller. Both ways fill m_Editor, which a timer polls through ControlTmr until the
 * window is gone. endControl has to run once for each counted start, because it lowers a count
 * shared by the whole process. The static functions near the end find, view and copy documents
 * without this tracking.
 */
#include "documents/CTextFileUtil.h"

#include "base/CGErrBox.h"
#include "base/CLengthyOLEOperation.h"
#include "base/DesktopEntry.h"
#include "base/SplashDialog.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "base/WaitCursor.h"
#include "controls/CFileDialogEx.h"
#include "dictfile/Dictation.h"
#include "documents/CDefWriteProgData.h"
#include "documents/CDocumentDialogs.h"
#include "documents/CDocConversion.h"
#include "documents/CDocLogRecord.h"
#include "documents/TextFileUtils.h"
#include "history/CCollaborationClient.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "users/UserContainer.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <sys/stat.h>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned IDS_COPIED = 10213;
constexpr unsigned IDS_NO_HISTORY_CLIENT = 10366;
constexpr unsigned IDS_NAME_CHANGED = 10380;
constexpr unsigned IDS_NAME_NOT_FOUND = 10381;
constexpr unsigned IDS_NEW_DOCUMENT_TITLE = 10382;
constexpr unsigned IDS_RENAMED_DOCUMENT_TITLE = 10383;

// Guards g_timing. Readers get a copy, so a change reaches the next reader but not a timer that
// already has its interval.
std::mutex g_timingMutex;
CTextFileUtil::Timing g_timing;

// Controls whose timer runs; touched on the owners' thread only, atomic for the static questions.
std::atomic<int> s_nRunning {0};
// Conversion threads that have been started and have not finished, across all controllers.
std::atomic<int> s_nWorkers {0};

// The descriptor stays bound to this one process and turns readable when it exits, whereas a bare
// pid can be reused for another process. The result is -1 for a pid of 0 or less and when the
// kernel refuses.
int pidfdOpen(qint64 pid)
{
    if (pid <= 0) return -1;
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// The history client: the application object, or the user container the program installed.
CCollaborationClient* collaborationClient()
{
    if (CCollaborationClient* client = AfxGetCollaborationClientAppPtr()) return client;
    // The cast gives null when there is no container or it is not a client, so callers have to
    // test the result.
    return dynamic_cast<CCollaborationClient*>(AfxGetUserContainerAppPtr());
}

} // namespace

// ---- timing ----

void CTextFileUtil::SetTiming(const Timing& timing)
{
    std::lock_guard lock(g_timingMutex);
    g_timing = timing;
}

CTextFileUtil::Timing CTextFileUtil::GetTiming()
{
    std::lock_guard lock(g_timingMutex);
    return g_timing;
}

// ---- the tracking record ----

CTextFileUtil::EDITORINFO::~EDITORINFO()
{
    if (processFd >= 0) ::close(processFd);
}

// Leaves strDocFile and bConvertAllowed as they are: StartTxtEditor sets them before it resets the
// record, and StartThreadProc reads them afterwards.
void CTextFileUtil::EDITORINFO::Reset()
{
    if (processFd >= 0) ::close(processFd);
    processFd = -1;
    dwProcessId = 0;
    windowProcess = 0;
    hWnd = 0;
    strSearch.clear();
    strTitle.clear();
    strNewName.clear();
    bNameChanged = false;
    bWindowSeen = false;
    bNoDelay = true;
}

void CTextFileUtil::EDITORINFO::WatchProcess(qint64 pid)
{
    // The old descriptor is closed first. If the new one cannot be opened, processFd is -1 and
    // ProcessRunning answers false.
    if (processFd >= 0) ::close(processFd);
    processFd = pidfdOpen(pid);
}

bool CTextFileUtil::EDITORINFO::ProcessRunning() const
{
    if (processFd < 0) return false;
    pollfd p {processFd, POLLIN, 0};
    // Polls without waiting: 0 means nothing to report, so the process still runs. An exited
    // process gives 1 and an error -1, and both count as not running.
    return ::poll(&p, 1, 0) == 0;
}

DesktopWindows::WindowId CTextFileUtil::EDITORINFO::FindEditorWindow()
{
    // Before a start has supplied a process or a name there is nothing to look for.
    if (windowProcess == 0 && strSearch.isEmpty()) return 0;
    DesktopWindows* desktop = DesktopWindows::current();
    if (!desktop) {
        // No windows to see: the program's process stands for its window.
        hWnd = ProcessRunning() ? DesktopWindows::WindowId(1) : 0;
        if (hWnd) bWindowSeen = true;
        return hWnd;
    }
    if (hWnd && desktop->exists(hWnd)) return hWnd;
    // Once a window has been seen and is gone, no other is sought. Otherwise a foreign window with
    // a similar title would keep the control alive after the editor was closed.
    if (bWindowSeen) return 0;
    hWnd = 0;
    // The started process is asked first. If it owns no window, a window with the sought title is
    // taken and its owner becomes windowProcess. If that fails as well, windowProcess stays 0 and
    // later calls search by title alone.
    if (windowProcess != 0) hWnd = desktop->findOfProcess(windowProcess);
    if (!hWnd && !strSearch.isEmpty()) {
        windowProcess = 0;
        hWnd = desktop->findTitled(strSearch);
        if (hWnd) windowProcess = desktop->processId(hWnd);
    }
    if (hWnd) bWindowSeen = true;
    // With the delay still due, this call blocks its thread for searchDelayMs and answers 0 even
    // if a window was just found. hWnd is already stored, so the next call returns it, and the
    // pause happens once per start.
    if (bNoDelay) return hWnd;
    bNoDelay = true;
    QThread::msleep(unsigned(GetTiming().searchDelayMs));
    return 0;
}

void CTextFileUtil::EDITORINFO::BringEditorToTop(DesktopWindows::WindowId window)
{
    if (!window && (windowProcess != 0 || !strSearch.isEmpty())) window = FindEditorWindow();
    DesktopWindows* desktop = DesktopWindows::current();
    if (window && desktop) desktop->raise(window);
}

void CTextFileUtil::EDITORINFO::CloseEditor()
{
    // An unused record is left alone; otherwise it is reset below even if no window was found to
    // close.
    if (windowProcess == 0 && strSearch.isEmpty()) return;
    const DesktopWindows::WindowId window = FindEditorWindow();
    DesktopWindows* desktop = DesktopWindows::current();
    if (window && desktop) desktop->close(window);
    Reset();
}

// ---- the controller ----

// What the worker shares with its controller: it outlives a controller freed while the worker still runs.
struct CTextFileUtil::Worker
{
    // Guards done and receiver. The worker holds it while it tests receiver and queues its result,
    // so the controller cannot be destroyed between the two steps.
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    CTextFileUtil* receiver = nullptr; // null once the controller is going
};

CTextFileUtil::CTextFileUtil()
    : m_pConversion(std::make_unique<CDocConversion>())
{
    m_Editor.Reset();
}

CTextFileUtil::~CTextFileUtil()
{
    // A rename that is not yet recorded is settled first, while the sound file and the new name
    // are still at hand. This can open message boxes and a file dialog.
    if (m_Editor.bNameChanged) SetDocFileNameAfterChange();
    StopControl();
    // A control still counted ends here: its owner will never see another tick of it.
    if (m_timer) endControl(false, false);
    // With receiver cleared, a worker that has not reported yet queues nothing; a call already
    // queued is dropped by Qt along with this object. The wait is limited to workerWaitMs, after
    // which a slow conversion carries on alone with its share of the Worker.
    if (m_worker) {
        std::unique_lock lock(m_worker->mutex);
        m_worker->receiver = nullptr;
        m_worker->doneChanged.wait_for(
            lock, std::chrono::milliseconds(GetTiming().workerWaitMs), [this] { return m_worker->done; });
    }
    m_pConversion->QuitWord();
}

bool CTextFileUtil::StopControl()
{
    // This is a request, not the end itself: the next tick of ControlTmr sees the 0 and ends the
    // control. That tick can still post a name change but not WM_DOC_TEXTAPP_ENDED.
    m_nTimer = 0;
    return true;
}

bool CTextFileUtil::Conv2DocRunning()
{
    return s_nRunning.load() > 0;
}

int CTextFileUtil::RunningControls()
{
    return s_nRunning.load();
}

int CTextFileUtil::RunningWorkers()
{
    return s_nWorkers.load();
}

// True does not prove that an editor was started: it is also returned when there is nothing to
// open, creation is switched off or the user cancels. False stands for failures such as a missing
// history client or program, and for an editor window that is still open.
bool CTextFileUtil::StartTxtEditor(const QString& file, QObject* owner, const QString& docFileName, bool openAsIs)
{
    WaitCursor wait;
    CLengthyOLEOperation lengthy;

    m_strSoundFile = file;
    const int app = CDefWriteProgData::App();
    QString txtFile;
    m_Editor.bConvertAllowed = true;

    CUserContainer* users = AfxGetUserContainerAppPtr();
    const bool workflow = users && users->IsWorkflowEnabled();
    if (workflow) {
        CCollaborationClient* client = collaborationClient();
        if (!client) {
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, IDS_NO_HISTORY_CLIENT);
            return false;
        }
        if (CDocLogRecord::GetExistingTxtDoc(file, *client, txtFile, nullptr, docFileName) == 0) return false;
        // A document the history bars from conversion is opened as it is, which also skips the
        // format comparison and the early return for app 4 below.
        m_Editor.bConvertAllowed = CDocLogRecord::IsConversionAllowed(file, *client, docFileName) != 0;
        if (!m_Editor.bConvertAllowed) openAsIs = true;
    } else {
        txtFile = GetExistingTxtFile(file);
    }

    // With this setting on, an existing document goes to the clipboard and no editor is started or
    // followed.
    if (!txtFile.isEmpty() && CDefWriteProgData::CopyClipboard() != 0) return CopyTxtToClipboard(txtFile);

    if (txtFile.isEmpty()) {
        // Without a document, status 500 or a switched-off AutoCreate ends the start quietly. In a
        // workflow with AutoCreateWorkFlow set, the user may first have to choose a path, which
        // SetDocLogPath leaves in strDocFile for the worker; cancelling that choice ends the start
        // too.
        if (DssHeader::GetStatusOfFile(file) == 500) return true;
        if (CDefWriteProgData::AutoCreate() == 0) return true;
        if (CDefWriteProgData::AutoCreateWorkFlow() != 0 && workflow && app != 4 && !SetDocLogPath(0)) return true;
    }
    if (app == 4 && !openAsIs) return true;

    bool convert = false;
    // A missing document counts as having the configured format, so the two orders below are equal
    // and neither a question nor a conversion arises.
    const QString docExt = txtFile.isEmpty() ? CDefWriteProgData::GetExtWithDot() : Utils::GetExt(txtFile);
    if (!openAsIs) {
        const int cfg = TextFileUtils::GetTextExtensionOrder(CDefWriteProgData::GetExtWithDot());
        const int doc = TextFileUtils::GetTextExtensionOrder(docExt);
        // A document the caller named in docFileName is exempt from conversion and is opened
        // directly further down.
        const bool differs = txtFile != docFileName;
        // A higher order than the configured one needs consent, from the stored TextConversion or
        // the dialog; a lower one is converted without asking. If the configured order is 1, a
        // document of order 2 raises the question and one of order 0 is simply converted.
        if (doc > cfg && differs) {
            int answer = platform::IDCANCEL;
            switch (CDefWriteProgData::TextConversion()) {
            case 1: answer = platform::IDYES; break;
            case 2: answer = platform::IDNO; break;
            default: {
                CDlgAskDoc ask(nullptr, Utils::GetFileName(txtFile),
                    TextFileUtils::GetTextExtension(TextFileUtils::tagFileExtOrder(cfg)));
                answer = ask.DoModal();
            }
            }
            if (answer == platform::IDYES) {
                openAsIs = false;
                convert = true;
            } else if (answer == platform::IDNO) {
                openAsIs = true;
            } else {
                return true;
            }
        } else if (doc < cfg && differs) {
            convert = true;
        }
    }

    // Still searches with the record of the previous start, so it must come before the Reset calls
    // below. If that editor's window is open, no second one is started.
    if (m_Editor.FindEditorWindow()) return false;

    if (!txtFile.isEmpty() && (openAsIs || txtFile == docFileName)) {
        // The desktop's program for the document's type, the document as one argument.
        const QString document = QFileInfo(txtFile).absoluteFilePath();
        const QString entry = DesktopEntry::defaultFor(QMimeDatabase().mimeTypeForFile(document).name());
        // Both failure exits come before the Reset, so a start that fails here leaves the earlier
        // record intact.
        if (entry.isEmpty()) return false;
        const qint64 pid = DesktopEntry::start(entry, document);
        if (pid <= 0) return false;
        m_Editor.Reset();
        if (convert) m_Editor.bNoDelay = false;
        // The file name serves as the title to search for and, in strTitle, as the text whose
        // absence ControlTmr takes for a rename.
        m_Editor.strSearch = Utils::GetFileName(txtFile);
        m_Editor.strTitle = m_Editor.strSearch;
        m_Editor.dwProcessId = pid;
        m_Editor.windowProcess = pid;
        m_Editor.WatchProcess(pid);
    } else {
        Dss::Dictation dictation;
        // The dictation is opened for its work type alone, which selects the template in
        // StartThreadProc. If it cannot be opened the type stays empty.
        m_strWorkType.clear();
        if (dictation.Open(file, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) == 0)
            m_strWorkType = dictation.WorkType();
        dictation.Close(false);
        m_Editor.Reset();
        if (convert) m_Editor.bNoDelay = false;
        // Without a document strDocFile keeps a path chosen in SetDocLogPath, or stays empty, in
        // which case the worker starts from the sound file.
        if (!txtFile.isEmpty() && txtFile != m_Editor.strDocFile) m_Editor.strDocFile = txtFile;
        StartThreadProc();
    }

    // Without an owner there is nobody to notify, so the editor runs unfollowed and uncounted.
    if (!owner) return true;

    // A control of an earlier start on this controller gives way, uncounted.
    if (m_timer) endControl(false, false);
    ++s_nRunning;
    m_nTicks = 1;
    m_timer = new QTimer(owner);
    m_timer->setInterval(GetTiming().tickMs);
    connect(m_timer, &QTimer::timeout, this, &CTextFileUtil::ControlTmr);
    m_timer->start();
    m_nTimer = 1;
    m_hWndOwner = owner;
    // An owner that goes takes its timer along; the control must not stay counted.
    m_ownerGone = connect(owner, &QObject::destroyed, this, [this] {
        // Forgotten before endControl runs, which would otherwise stop and schedule the deletion
        // of a timer that the owner destroys with its other children.
        m_timer = nullptr;
        endControl(false, false);
    });
    return true;
}

void CTextFileUtil::StartThreadProc()
{
    // The settings are read here, on the owner's thread; the worker gets its own copy of them.
    struct Settings
    {
        QString templ, ext, customApp;
        int app = 0;
    } settings {CDefWriteProgData::GetDefaultTemplate(m_strWorkType), CDefWriteProgData::GetExt(),
        CDefWriteProgData::CustomApp(), CDefWriteProgData::App()};
    // The document's path, existing or newly chosen, takes precedence over the sound file.
    const QString path = !m_Editor.strDocFile.isEmpty() ? m_Editor.strDocFile : m_strSoundFile;
    const bool convertAllowed = m_Editor.bConvertAllowed;

    if (m_worker) {
        // A worker of an earlier start answers no more.
        std::lock_guard lock(m_worker->mutex);
        m_worker->receiver = nullptr;
    }
    auto worker = std::make_shared<Worker>();
    worker->receiver = this;
    m_worker = worker;
    // Counted before the thread exists, so RunningWorkers cannot overlook one that is just
    // starting.
    ++s_nWorkers;
    std::thread([worker, settings, path, convertAllowed] {
        WorkerResult result;
        result.path = path;
        {
            // The inner block destroys the conversion before the worker reports, so whatever its
            // destructor does is over by the time done is set.
            CDocConversion conversion;
            conversion.SetStringProperty(0, settings.templ);
            conversion.Initialize();
            conversion.SetAppIndex(settings.app);
            conversion.SetExt(settings.ext);
            conversion.SetCustomApp(settings.customApp);
            long pid = 0, tid = 0;
            result.name = conversion.DoAppStart(path, convertAllowed, pid, tid);
            result.processId = pid;
        }
        {
            std::lock_guard lock(worker->mutex);
            // The result is queued, not applied here, because m_Editor and the timers belong to
            // the controller's thread.
            if (worker->receiver) {
                CTextFileUtil* receiver = worker->receiver;
                QMetaObject::invokeMethod(
                    receiver, [receiver, result] { receiver->applyWorkerResult(result); }, Qt::QueuedConnection);
            }
            worker->done = true;
            worker->doneChanged.notify_all();
        }
        --s_nWorkers; // last: everything the worker does comes before
    }).detach();
}

void CTextFileUtil::applyWorkerResult(const WorkerResult& result)
{
    m_Editor.strSearch = result.name;
    m_Editor.dwProcessId = result.processId;
    m_Editor.windowProcess = result.processId;
    // A handle from before this result would keep FindEditorWindow on the wrong window, so the
    // search begins again with the new process or name.
    m_Editor.hWnd = 0;
    // Every title contains an empty text, so ControlTmr reports no rename until searchWordWindow
    // has stored a title.
    m_Editor.strTitle.clear();
    m_Editor.strNewName.clear();
    m_Editor.bNameChanged = false;
    // A process id of 0 means there is no process of our own to watch; the delayed search below
    // then has to find the window's owner.
    if (result.processId != 0) {
        m_Editor.WatchProcess(result.processId);
        return;
    }
    // Handed to a word processor already running: its window carries the document's name.
    QTimer::singleShot(GetTiming().wordSearchDelayMs, this, [this, path = result.path] { searchWordWindow(path); });
}

void CTextFileUtil::searchWordWindow(const QString& path)
{
    DesktopWindows* desktop = DesktopWindows::current();
    if (!desktop) return;
    // The trailing dot ends the name but leaves the extension open, since path may be the sound
    // file: memo.dss gives "memo.", which matches a window showing memo.docx but not one showing
    // memo2.docx.
    const QString sought = Utils::GetBaseName(path) + u'.';
    const QString mark = CDocConversion::WordTitleMark();
    for (DesktopWindows::WindowId w : desktop->clientWindows()) {
        const qint64 pid = desktop->processId(w);
        // A window whose process is unknown is passed over, as there would be nothing to watch.
        if (pid == 0) continue;
        const std::optional<QString> title = desktop->title(w);
        if (!title || !title->contains(sought) || !title->contains(mark)) continue;
        // The first window that fits wins. Its whole title is kept, so any later change to that
        // title makes ControlTmr look for a new name.
        m_Editor.strTitle = *title;
        m_Editor.dwProcessId = pid;
        m_Editor.windowProcess = pid;
        m_Editor.WatchProcess(pid);
        return;
    }
}

void CTextFileUtil::ControlTmr()
{
    if (m_Editor.dwProcessId != 0 && m_Editor.hWnd) {
        DesktopWindows* desktop = DesktopWindows::current();
        const std::optional<QString> title = desktop ? desktop->title(m_Editor.hWnd) : std::nullopt;
        if (title && !title->contains(m_Editor.strTitle)) {
            // The new name runs from the start of the title to the first blank after the
            // extension: "b c.docx - Editor" has .doc at 3 and the blank at 8, which gives "b
            // c.docx". If no blank follows, the change is still noted but strNewName is empty.
            qsizetype p = title->indexOf(QLatin1String(".doc"));
            if (p < 0) p = title->indexOf(QLatin1String(".rtf"));
            if (p > 0) {
                m_Editor.bNameChanged = true;
                const qsizetype blank = title->indexOf(u' ', p);
                m_Editor.strNewName = blank >= 0 ? title->left(blank) : QString();
            }
        }
    }
    // Tested after the title, so a rename visible at this last tick is still reported.
    if (m_nTimer == 0) {
        endControl(true, false);
        return;
    }
    const int limit = GetTiming().windowlessTicks;
    // A window in sight uses up the waiting time, so the first tick without it ends the control.
    // Before that the editor has time to appear: with a limit of 5 and m_nTicks starting at 1,
    // four ticks just count and the fifth gives up.
    if (m_Editor.FindEditorWindow()) {
        m_nTicks = limit;
        return;
    }
    if (m_nTicks < limit) {
        ++m_nTicks;
        return;
    }
    // The owner hears of an ended editor only if a window was ever seen; one that never appeared
    // ends the control without that message.
    endControl(true, m_Editor.bWindowSeen);
}

void CTextFileUtil::endControl(bool post, bool ended)
{
    int running = s_nRunning.load();
    // Lowers the count by one but never below 0, retrying when another thread has changed it in
    // between.
    while (running > 0 && !s_nRunning.compare_exchange_weak(running, running - 1)) { }
    // Without this, the later destruction of the owner would end the control again and take
    // another controller's start off the count.
    disconnect(m_ownerGone);
    if (m_timer) {
        // Possibly inside its own timeout: it goes once that has returned.
        m_timer->stop();
        m_timer->disconnect(this);
        m_timer->deleteLater();
    }
    m_timer = nullptr;
    Cleanup();
    // Posted rather than sent, so the owner handles them after this function has returned, the
    // rename before the end.
    if (post && m_hWndOwner) {
        if (m_Editor.bNameChanged)
            QCoreApplication::postEvent(m_hWndOwner, new OwnerMessage(WM_DOC_TEXTFILE_NAMECHANGED));
        if (ended) QCoreApplication::postEvent(m_hWndOwner, new OwnerMessage(WM_DOC_TEXTAPP_ENDED));
    }
    // A leftover path would be handed to the worker at the next start for a dictation without a
    // document.
    m_Editor.strDocFile.clear();
}

bool CTextFileUtil::StopTxtEditor()
{
    // The count covers the whole process, so this returns early only when no controller has a
    // control running.
    if (s_nRunning.load() == 0) return true;
    WaitCursor wait;
    StopControl();
    m_Editor.BringEditorToTop(0);
    m_pConversion->InitFromSettings(QString());
    m_pConversion->SetStringProperty(3, QStringLiteral("egal"));
    // Has to come before CloseEditor, whose Reset discards the new name and the flag.
    if (m_Editor.bNameChanged) SetDocFileNameAfterChange();
    m_pConversion->QuitWord();
    // The timer may still be running here; its next tick finds m_nTimer at 0 and takes the control
    // off the count.
    m_Editor.CloseEditor();
    Cleanup();
    return true;
}

QString CTextFileUtil::ChooseDocumentPath(bool existing, const QString& folder, const QString& proposed,
    const QString& filter, const QString& defExt, const QString& title)
{
    // An installed chooser replaces the dialog altogether and is not given the filter, default
    // extension or title.
    if (const DocumentPathChooser* chooser = platform::ServiceRoot::get<DocumentPathChooser>(); chooser && *chooser)
        return (*chooser)(existing, folder, proposed);
    // Filled by the dialog alone. An IDOK that came without it yields an empty path, which
    // SetDocLogPath treats as cancelled.
    QString chosen;
    const platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CFileDialogEx"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL, title);
    const int answer = platform::GuiBridge::ask(prompt, [&] {
        const unsigned flags = existing
            ? CFileDialogEx::OFN_FILEMUSTEXIST | CFileDialogEx::OFN_PATHMUSTEXIST | CFileDialogEx::OFN_HIDEREADONLY
            : CFileDialogEx::OFN_OVERWRITEPROMPT | CFileDialogEx::OFN_HIDEREADONLY;
        CFileDialogEx dialog(existing, defExt, proposed, flags, filter);
        dialog.setWindowTitle(title);
        if (!folder.isEmpty()) dialog.setDirectory(folder);
        if (dialog.exec() != QDialog::Accepted) return int(platform::IDCANCEL);
        chosen = dialog.GetFirstPathName();
        return int(platform::IDOK);
    });
    return answer == platform::IDOK ? chosen : QString();
}

bool CTextFileUtil::SetDocLogPath(int bExisting)
{
    CCollaborationClient* client = collaborationClient();
    if (!client) return false;
    const QString ext = CDefWriteProgData::GetExtWithDot();
    const QString filter = u'*' + ext + QStringLiteral("|*") + ext + QStringLiteral("||");
    // With 1 the name read from the editor's title is proposed and the history entry is renamed;
    // with other values the sound file's name is proposed and an entry is created.
    const QString proposed
        = bExisting == 1 ? Utils::GetBaseName(m_Editor.strNewName) : Utils::GetBaseName(m_strSoundFile);
    const QString title = Utils::LoadStringA(bExisting == 1 ? IDS_RENAMED_DOCUMENT_TITLE : IDS_NEW_DOCUMENT_TITLE);
    QString path = ChooseDocumentPath(bExisting == 1, CDefWriteProgData::AutoCreatePath(), proposed, filter,
        CDefWriteProgData::GetExtWithoutDot(), title);
    if (path.isEmpty()) return false;

    // The path must end in the configured extension, ignoring case. With .rtf configured, "a"
    // becomes "a.rtf", "a.RTF" stays and "a.txt" becomes "a.txt.rtf"; the typed extension is kept,
    // not replaced.
    const QString chosenExt = Utils::GetExt(path);
    if (chosenExt.isEmpty())
        path += ext;
    else if (chosenExt.compare(ext, Qt::CaseInsensitive) != 0)
        path += path.endsWith(u'.') ? ext.mid(1) : ext;

    // Writes the chosen folder back to the setting, so the next dialog opens there.
    CDefWriteProgData::AutoCreatePath() = Utils::GetPath(path);
    if (bExisting == 1) {
        CDocLogRecord::RenameDocLogFile(m_strSoundFile, *client, path);
    } else {
        CDocLogRecord::CreateDocLogFile(m_strSoundFile, *client, path);
        m_Editor.strDocFile = path;
    }
    return true;
}

void CTextFileUtil::SetDocFileNameAfterChange()
{
    CGErrBox& box = CGErrBox::GetErrBox();
    box.ErrBox(CGErrBox::Error, IDS_NAME_CHANGED);
    // There are two attempts, the second only after a Yes. If neither records a path, bNameChanged
    // stays set and a later caller, such as the destructor, asks again.
    if (SetDocLogPath(1)) {
        m_Editor.bNameChanged = false;
        return;
    }
    if (box.ErrBox(platform::StyleWarningYesNo, IDS_NAME_NOT_FOUND) != platform::IDYES) return;
    if (SetDocLogPath(1)) m_Editor.bNameChanged = false;
}

// ---- the documents of dictations ----

void CTextFileUtil::SetConfiguredExtensionSource(ExtensionSource source)
{
    // An empty function removes the installed source instead of being stored as one that cannot be
    // called.
    if (source)
        platform::ServiceRoot::process().installValue(std::move(source));
    else
        platform::ServiceRoot::process().clear<ExtensionSource>();
}

QString CTextFileUtil::ConfiguredExtension()
{
    const ExtensionSource* source = platform::ServiceRoot::get<ExtensionSource>();
    QString ext = source && *source ? (*source)() : QString();
    // The source may answer "rtf" or ".rtf", and both come out as ".rtf"; an empty answer stays
    // empty.
    if (!ext.isEmpty() && !ext.startsWith(u'.')) ext.prepend(u'.');
    return ext;
}

QString CTextFileUtil::GetDesiredTxtFile(const QString& soundFile)
{
    // Builds the path only; whether such a file exists is not checked.
    return Utils::ChangeExt(soundFile, CDefWriteProgData::GetExtWithDot());
}

QString CTextFileUtil::GetExistingTxtFile(const QString& soundFile)
{
    if (soundFile.isEmpty()) return {};
    // A dot counts only after the last slash, so a folder name with a dot does no harm: /a.b/memo
    // keeps its name whole. /x/memo.dss splits into the base path /x/memo, the folder /x/ and the
    // base name memo.
    const qsizetype slash = soundFile.lastIndexOf(u'/');
    const qsizetype dot = soundFile.lastIndexOf(u'.');
    const QString basePath = dot > slash ? soundFile.left(dot) : soundFile;
    const QString folder = slash >= 0 ? soundFile.left(slash + 1) : QString();
    const QString baseName = basePath.mid(slash + 1);
    // For a name such as .dss nothing is left before the dot, and the prefix below would then
    // match hidden files.
    if (baseName.isEmpty()) return {};

    QStringList candidates;
    const QString configured = ConfiguredExtension();
    // The candidates are a set of accepted names, not a ranking: with memo.doc and memo.rtf both
    // present, the one the folder lists first is returned, whatever the configured extension.
    if (!configured.isEmpty()) candidates << basePath + configured;
    for (int i = TextFileUtils::FILE_EXT_COUNT - 1; i >= 0; --i)
        candidates << basePath + TextFileUtils::GetTextExtension(TextFileUtils::tagFileExtOrder(i));

    // Like a "<base>.*" search: names compare ignoring case, entries in the order the folder lists them.
    // The names are read raw: a folder of thousands of dictations is listed for every document asked for.
    DIR* listing = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (!listing) return {};
    const QString prefix = baseName + u'.';
    QString found;
    while (const dirent* entry = ::readdir(listing)) {
        // A cheap way to skip folders. Links, and file systems that do not report a type, are left
        // to the stat below, which runs for accepted names only.
        if (entry->d_type == DT_DIR) continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;
        const QString full = folder + name;
        const bool candidate = std::any_of(candidates.cbegin(), candidates.cend(),
            [&](const QString& c) { return full.compare(c, Qt::CaseInsensitive) == 0; });
        // A folder, or a link to one, is no document.
        struct stat st
        { };
        if (!candidate || (::stat(QFile::encodeName(full).constData(), &st) == 0 && S_ISDIR(st.st_mode))) continue;
        found = full;
        break;
    }
    ::closedir(listing);
    return found;
}

QString CTextFileUtil::GetExistingTxtFileExt(const QString& soundFile)
{
    const QString file = GetExistingTxtFile(soundFile);
    if (file.isEmpty()) return {};
    const QString name = QFileInfo(file).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Taken from the file found, so it has the spelling used on disk and includes the dot.
    return dot >= 0 ? name.mid(dot) : QString();
}

bool CTextFileUtil::StartTxtViewer(const QString& path)
{
    if (path.isEmpty()) return false;
    // True says that the desktop accepted the request, not that the document is on screen.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool CTextFileUtil::CopyTxtToClipboard(const QString& path)
{
    // The clipboard needs a QGuiApplication, so a program running with a plain QCoreApplication
    // gets false here.
    if (path.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    auto data = std::make_unique<QMimeData>();
    if (Utils::IsFileExtension(QStringLiteral(".txt"), path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray bytes = file.readAll();
        // readAll returns what it got even after an error, so without this test a partial text
        // could be copied as if complete.
        if (file.error() != QFileDevice::NoError) return false;
        // The bytes up to a zero byte, as a text ends there.
        const qsizetype end = bytes.indexOf('\0');
        data->setText(QString::fromLocal8Bit(end >= 0 ? bytes.left(end) : bytes));
    } else {
        // Other formats are offered as a link to the file, made absolute so that it does not
        // depend on the working directory.
        data->setUrls({QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())});
    }
    // The clipboard takes ownership of the data, hence the release.
    clipboard->setMimeData(data.release());
    CSplashDialog::DoSplashDialog(QString(),
        platform::formatMessage(Utils::LoadStringA(IDS_COPIED), {u'\'' + Utils::GetFileName(path) + u'\''}), 2000, true,
        true);
    return true;
}

bool CTextFileUtil::ApplyDocTemplateToSoundFile(const QString& soundFile)
{
    const QString txtFile = GetExistingTxtFile(soundFile);
    if (txtFile.isEmpty()) return false;
    QString workType;
    // The work type is read only from files IsDssFileName accepts; for others, and when opening
    // fails, it stays empty.
    if (Utils::IsDssFileName(soundFile)) {
        Dss::Dictation dictation;
        if (dictation.Open(soundFile, Dss::Dictation::Access::Read, QString(), Dss::Dictation::Audio::Skip) == 0)
            workType = dictation.WorkType();
        dictation.Close(false);
    }
    return ApplyDocTemplateToTxtFile(txtFile, workType);
}

bool CTextFileUtil::ApplyDocTemplateToTxtFile(const QString&, const QString&)
{
    return false;
}

bool CTextFileUtil::Conv2DocPresent()
{
    // Set after the first call has read the conversion settings, so later calls return at once.
    // Threads that arrive together at the start may each read them.
    static std::atomic<bool> present {false};
    if (present.load()) return true;
    CDocConversion conversion;
    conversion.InitFromSettings(QString());
    present.store(true);
    return true;
}

void CTextFileUtil::ShowConv2DocNotPresentError()
{
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, 0u, 0, 11065u);
}
