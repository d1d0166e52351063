#include "cards/CMMCContainerEx.h"

#include "base/CGErrBox.h"
#include "base/CUserException.h"
#include "base/CWinVersion.h"
#include "base/CopyEngine.h"
#include "base/FileAccess.h"
#include "base/UtilsPaths.h"
#include "controls/CProgressDlg.h"
#include "controls/CProgressReceiver.h"
#include "platform/GuiBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The per-pair results the caller of the list form asked for; the base operation fills them.
thread_local std::vector<int>* t_results = nullptr;
thread_local std::vector<CMMCContainerEx::PairOutcome>* t_outcomes = nullptr;

QMutex s_staticMutex;
std::function<void(unsigned)> s_pause;
QHash<quint32, QPointer<QObject>> s_progressWindows;
quint32 s_nextHandle = 0x100;

void pause(unsigned ms)
{
    std::function<void(unsigned)> fn;
    {
        QMutexLocker lock(&s_staticMutex);
        fn = s_pause;
    }
    if (fn)
        fn(ms);
    else
        QThread::msleep(ms);
}

QObject* progressWindow(quint32 handle)
{
    QMutexLocker lock(&s_staticMutex);
    auto it = s_progressWindows.find(handle);
    if (it == s_progressWindows.end()) return nullptr;
    if (!it.value()) {
        s_progressWindows.erase(it);
        return nullptr;
    }
    return it.value().data();
}

// "E:/...": the client's card, reached through the card-access module.
bool isClientForm(const QString& path)
{
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter()
        && (path.size() == 2 || path[2] == u'/' || path[2] == u'\\');
}

// Blocking work of a GUI-thread caller runs on a worker while the GUI keeps running.
template<class F> auto blocking(F&& f)
{
    decltype(f()) result {};
    CProgressDlg::RunWhileBusy([&] { result = f(); });
    return result;
}

QByteArray enc(const QString& p)
{
    return QFile::encodeName(p);
}

// A private folder for the copies of the card's configuration (they hold the recorder's passwords).
QString makePrivateFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st
    { };
    if (base.isEmpty() || stat(enc(base).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) base = QDir::tempPath();
    QByteArray templ = enc(base + QStringLiteral("/zuruzi-cardcopy-XXXXXX"));
    if (!mkdtemp(templ.data())) return {};
    return QFile::decodeName(templ);
}

// The last byte of a configuration file written by a recorder may be NUL; editors need a blank there.
bool blankTrailingNul(const QString& path)
{
    const int fd = ::open(enc(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = true;
    struct stat st
    { };
    if (fstat(fd, &st) != 0)
        ok = false;
    else if (st.st_size > 0) {
        char c = 1;
        if (pread(fd, &c, 1, st.st_size - 1) != 1)
            ok = false;
        else if (c == 0) {
            const char blank = ' ';
            ok = pwrite(fd, &blank, 1, st.st_size - 1) == 1;
        }
    }
    return ::close(fd) == 0 && ok;
}

} // namespace

CMMCContainerEx::CMMCContainerEx(bool adoptArrivingCards)
    : CMMCContainer(adoptArrivingCards)
{ }

CMMCContainerEx::~CMMCContainerEx()
{
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    removeCopiesLocked();
}

QString CMMCContainerEx::GetIdent() const
{
    std::lock_guard<std::mutex> lock(m_identMutex);
    return m_strIdent;
}

void CMMCContainerEx::SetIdent(const QString& ident)
{
    std::lock_guard<std::mutex> lock(m_identMutex);
    m_strIdent = ident;
}

CMMCContainerEx::DWORD CMMCContainerEx::ProgressWindowHandle(QObject* window)
{
    if (!window) return 0;
    QMutexLocker lock(&s_staticMutex);
    for (auto it = s_progressWindows.begin(); it != s_progressWindows.end(); ++it)
        if (it.value() == window) return it.key();
    const quint32 handle = s_nextHandle++;
    s_progressWindows.insert(handle, QPointer<QObject>(window));
    return handle;
}

void CMMCContainerEx::SetPauseFunction(std::function<void(unsigned)> fn)
{
    QMutexLocker lock(&s_staticMutex);
    s_pause = std::move(fn);
}

void CMMCContainerEx::OnMMCDeviceChange(const QString& root, bool arrived, bool configured)
{
    // Any drive that leaves takes the copies with it.
    if (!arrived) RemoveTempCopies();
    CMMCContainer::OnMMCDeviceChange(root, arrived, configured);
}

// ---- the operation ----

bool CMMCContainerEx::DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, CFiles& targets,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress, std::vector<int>* fileResults)
{
    std::vector<int>* saved = t_results;
    if (fileResults) fileResults->assign(sources.size(), FOR_FAILED);
    t_results = fileResults;
    const bool ok = Call_DssAction(sources, op, targets, status, flags, progress);
    t_results = saved;
    return ok;
}

bool CMMCContainerEx::DssAction(const QString& source, CFileFnc::TAG_OPERATIONS op, const QString& target,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress)
{
    CFiles sources, targets;
    sources.push_back(source);
    targets.push_back(target);
    return DssAction(sources, op, targets, status, flags, progress);
}

bool CMMCContainerEx::DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, const QString& target,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress)
{
    if (sources.empty()) return false;
    CFiles targets;
    for (size_t i = 0; i < sources.size(); ++i) targets.push_back(target);
    return DssAction(sources, op, targets, status, flags, progress);
}

bool CMMCContainerEx::Call_DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, CFiles& targets,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress)
{
    if (IsSet(flags, DSSACT_NO_HOOK)) return CMMCContainerEx::_DssAction(sources, op, targets, status, flags, progress);
    return _DssAction(sources, op, targets, status, flags, progress);
}

bool CMMCContainerEx::RunDssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, CFiles& targets,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress, std::vector<PairOutcome>& outcomes)
{
    outcomes.assign(sources.size(), PairOutcome());
    std::vector<PairOutcome>* saved = t_outcomes;
    t_outcomes = &outcomes;
    const bool ok = CMMCContainerEx::_DssAction(sources, op, targets, status, flags, progress);
    t_outcomes = saved;
    return ok;
}

bool CMMCContainerEx::flushCard()
{
    // The card-access module writes through; there is nothing of it to flush here.
    if (isClientForm(GetMMCDrive())) return MMC_access(GetMMCDrive() + u'/', 0) == 0;
    return FlushMMC();
}

bool CMMCContainerEx::_DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, CFiles& targets,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress)
{
    std::vector<int>* results = t_results;
    t_results = nullptr; // filled once, by this call
    std::vector<PairOutcome>* outcomes = t_outcomes;
    t_outcomes = nullptr;
    if (sources.empty() || targets.size() != sources.size()) return false;
    const size_t n = sources.size();
    std::vector<int> pairResult(n, FOR_OK);
    std::vector<int> jobIndex(n, -1);
    const bool removesSource = op == CFileFnc::OP_MOVE || op == CFileFnc::OP_MOVE_ALT || op == CFileFnc::OP_RENAME
        || op == CFileFnc::OP_DELETE || op == CFileFnc::OP_DELETE_FORCE;
    const bool writesTarget = op != CFileFnc::OP_DELETE && op != CFileFnc::OP_DELETE_FORCE;
    auto report = [&](const CFileFnc& job, const std::vector<int>* copyResults, bool sourcesKept) {
        // The job may have taken another free name while it ran.
        for (size_t i = 0; i < n; ++i)
            if (writesTarget && jobIndex[i] >= 0 && jobIndex[i] < int(job.Targets().size()))
                targets[i] = job.Targets()[jobIndex[i]];
        if (results) results->assign(n, FOR_OK);
        if (outcomes) outcomes->assign(n, PairOutcome());
        for (size_t i = 0; i < n; ++i) {
            int r = pairResult[i];
            PairOutcome o;
            if (jobIndex[i] >= 0) {
                const int copied = copyResults ? (*copyResults)[size_t(jobIndex[i])] : FOR_OK;
                if (copied != FOR_OK)
                    r = copied;
                else if (sourcesKept)
                    r = RESULT_SOURCE_KEPT;
                else
                    r = job.FileResult(jobIndex[i]);
                if (copyResults) {
                    // A move done as a copy and a delete: the copy stands whatever became of the delete.
                    o.targetWritten = copied == FOR_OK;
                    o.sourceGone = copied == FOR_OK && r == FOR_OK;
                } else {
                    o.targetWritten = r == FOR_OK && writesTarget;
                    o.sourceGone = r == FOR_OK && removesSource;
                }
            }
            o.result = r;
            if (results) (*results)[i] = r;
            if (outcomes) (*outcomes)[i] = o;
        }
    };

    CFileFnc job(op, int(status), QString(), IsSet(flags, DSSACT_ATTRIBUTES), ProtocolList(), GetIdent());
    job.SetVerifyCopies(true);
    job.SetMarkSources(!IsSet(flags, DSSACT_KEEP_SOURCE_MARKS));
    bool failed = false;
    bool involved = false, targetOnCard = false, sourceOnCard = false;
    const bool deleteKind = op == CFileFnc::OP_DELETE || op == CFileFnc::OP_DELETE_FORCE;
    for (size_t i = 0; i < n; ++i) {
        const QString& source = sources[i];
        const QString& target = targets[i];
        if (op != CFileFnc::OP_MOVE_ALT && (IsOnMMC(target) || IsOnMMC(source))) {
            involved = true;
            if (IsOnMMC(target)) targetOnCard = true;
            if (IsOnMMC(source)) sourceOnCard = true;
        }
        if ((deleteKind || op == CFileFnc::OP_MOVE_ALT) && !source.isEmpty() && target.isEmpty()
            && MMC_access(source, 0) != 0) {
            pairResult[i] = FOR_FILE_NOT_FOUND;
            continue;
        }
        if (op == CFileFnc::OP_COPY && source.isEmpty()) {
            pairResult[i] = FOR_INVALID_FILES;
            failed = true;
            continue;
        }
        const int before = int(job.Sources().size());
        targets[i] = job.AddFile(source, target, IsSet(flags, DSSACT_WITH_TEXT), IsSet(flags, DSSACT_UNIQUE),
            IsSet(flags, DSSACT_DELETE_PROTECTED));
        if (int(job.Sources().size()) == before)
            pairResult[i] = FOR_ACCESS_DENIED; // refused (protected, or above the user's access level)
        else
            jobIndex[i] = before;
    }

    bool undo = deleteKind ? true : !IsSet(flags, DSSACT_UNIQUE);
    if (IsSet(flags, DSSACT_UNDO_OFF))
        undo = false;
    else if (IsSet(flags, DSSACT_UNDO_ON))
        undo = true;
    const bool tempNames = IsSet(flags, DSSACT_TEMP_NAMES);
    const bool noProtocol = IsSet(flags, DSSACT_NO_PROTOCOL);

    if (!involved) {
        const int r = blocking(
            [&] { return job.Operate(undo, 0x200, nullptr, targetOnCard, sourceOnCard, tempNames, noProtocol); });
        if (r != 0) failed = true;
        report(job, nullptr, false);
        return !failed;
    }

    const bool isMove = op == CFileFnc::OP_MOVE;
    if (isMove) job.ChangeOpMode(CFileFnc::OP_COPY);
    CProgressReceiver* receiver = nullptr;
    if (IsSet(flags, DSSACT_PROGRESS_WINDOW)) {
        if (QObject* window = progressWindow(progress)) receiver = CProgressContainer::ForWindow(window);
    } else {
        receiver = CProgressDlg::GetProgressReceiver(false, nullptr);
    }
    auto endReceiver = [&](long code) {
        if (receiver) receiver->EndProgress(code);
        receiver = nullptr;
    };
    const int mode = (IsSet(flags, DSSACT_PROGRESS_WINDOW) && receiver) ? 0x204 : 0x200;
    const bool notify = !IsSet(flags, DSSACT_QUIET_CHECKS);

    int r
        = blocking([&] { return job.Operate(undo, mode, nullptr, targetOnCard, sourceOnCard, tempNames, noProtocol); });
    if (r != 0) {
        failed = true;
        if (deleteKind && receiver) {
            endReceiver(0);
            report(job, nullptr, false);
            return false;
        }
    }
    std::vector<int> copyResults;
    for (int i = 0; i < int(job.Sources().size()); ++i) copyResults.push_back(job.FileResult(i));
    bool sourcesKept = false;
    if (!failed && isMove) {
        // Every copy is whole and equal to its source; the card must have it, and still be there,
        // before a single source goes.
        if (!blocking([&] { return flushCard(); }) || !CheckMmc(true, notify)) {
            failed = true;
            sourcesKept = true;
        } else {
            blocking([] {
                pause(1000);
                return true;
            });
            job.ChangeOpMode(CFileFnc::OP_DELETE);
            r = blocking([&] { return job.Operate(false, mode, nullptr, targetOnCard, sourceOnCard, false, false); });
            if (r != 0) failed = true;
        }
    } else if (isMove) {
        sourcesKept = true;
    }
    // A copy onto the card counts only once the card has it.
    if (!blocking([&] { return flushCard(); })) failed = true;
    if (CWinVersion::IsWinNT() && !isClientForm(GetMMCDrive())) {
        blocking([&] {
            RemoveMMC(15);
            pause(1000);
            return true;
        });
    }
    if (!CheckMmc(true, notify)) {
        failed = true;
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Error, 0, 0, 7590u);
        endReceiver(0);
    } else {
        endReceiver(long(qint32(progress)));
    }
    if (!CheckMmc(true, notify)) failed = true;
    report(job, isMove ? &copyResults : nullptr, sourcesKept);
    return !failed;
}

// ---- temporary copies of the card's configuration ----

CMMCContainerEx::CopiesLock::CopiesLock(CMMCContainerEx& c)
    : m_c(c)
{
    std::lock_guard<std::mutex> lock(m_c.m_copiesMutex);
    ++m_c.m_copiesUsers;
}

CMMCContainerEx::CopiesLock::~CopiesLock()
{
    m_c.releaseCopies();
}

void CMMCContainerEx::releaseCopies()
{
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    if (--m_copiesUsers == 0 && m_removeWhenFree.exchange(false)) removeCopiesLocked();
}

void CMMCContainerEx::removeCopiesLocked()
{
    for (const QString& copy : m_tempCopies)
        if (!copy.isEmpty()) ::unlink(enc(copy).constData());
    if (!m_tempFolder.isEmpty()) CopyEngine::RemovePath(m_tempFolder);
    m_tempCopies.clear();
    m_tempFolder.clear();
    m_copiesRoot.clear();
}

void CMMCContainerEx::RemoveTempCopies()
{
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    if (m_copiesUsers > 0) {
        m_removeWhenFree = true; // in use on another thread: gone once it is done
        return;
    }
    removeCopiesLocked();
}

CFiles CMMCContainerEx::TempCopies() const
{
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    return m_tempCopies;
}

bool CMMCContainerEx::CreateTempCopies(const QString& headFile, const QString& confFile)
{
    if (headFile.isEmpty() || confFile.isEmpty() || MMC_access(headFile, 0) != 0 || MMC_access(confFile, 0) != 0)
        return false;
    // The card the files lie on: the configured one, else the folder above "SYSTEM".
    const QString cardFolder = Utils::GetPath(headFile);
    const QString root = IsOnMMC(headFile)
        ? GetMMCDrive()
        : (cardFolder.size() > 1 ? Utils::GetPath(cardFolder.chopped(1)) : cardFolder);
    CopiesLock hold(*this);
    {
        std::lock_guard<std::mutex> lock(m_copiesMutex);
        if (!m_tempCopies.empty() && !m_removeWhenFree && m_copiesRoot == root) return true;
        removeCopiesLocked();
        m_removeWhenFree = false;
    }
    const QString folder = makePrivateFolder();
    if (folder.isEmpty()) return false;
    CFiles sources, targets;
    sources.push_back(headFile);
    sources.push_back(confFile);
    const QString headCopy = folder + u'/' + Utils::GetFileName(headFile);
    QString confCopy = folder + u'/' + Utils::GetFileName(confFile);
    if (confCopy.compare(headCopy, Qt::CaseInsensitive) == 0) confCopy += QStringLiteral(".conf");
    targets.push_back(headCopy);
    targets.push_back(confCopy);
    std::vector<int> results;
    bool ok
        = DssAction(sources, CFileFnc::OP_COPY, targets, CDssHeader::STATUS_NONE, 0x80000034u, 0xFFFFFFFFu, &results);
    ok = ok && targets.size() == 2 && targets[0] == headCopy && targets[1] == confCopy;
    for (int r : results) ok = ok && r == FOR_OK;
    ok = ok && blankTrailingNul(confCopy);
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    if (!ok || m_removeWhenFree) {
        // Nothing half made is kept: editing an empty copy would write an empty file to the card.
        CopyEngine::RemovePath(folder);
        return false;
    }
    m_tempFolder = folder;
    m_tempCopies = targets;
    m_copiesRoot = root;
    return true;
}

bool CMMCContainerEx::replaceCardFile(const QString& copy, const QString& cardFile, DWORD flags)
{
    if (isClientForm(cardFile)) {
        // The module cannot rename: the old file goes and the checked copy takes its place.
        if (MMC_access(cardFile, 0) == 0 && !FileAccess::Card().Remove(cardFile)) return false;
        std::vector<int> results;
        CFiles s, t;
        s.push_back(copy);
        t.push_back(cardFile);
        return DssAction(s, CFileFnc::OP_COPY, t, CDssHeader::STATUS_NONE, flags, 0, &results) && t[0] == cardFile;
    }
    Q_UNUSED(flags);
    return false;
}

bool CMMCContainerEx::RestoreTempCopies(const QString& headFile, const QString& confFile, bool progressDialog)
{
    CopiesLock hold(*this);
    const CFiles copies = TempCopies();
    if (copies.empty()) return true;
    if (headFile.isEmpty() || confFile.isEmpty()) return false;
    const DWORD flags = progressDialog ? 0x80000024u : 0x80000034u;
    const QString cardFiles[2] = {headFile, confFile};
    if (isClientForm(headFile) || isClientForm(confFile)) {
        bool ok = true;
        for (int i = 0; i < 2; ++i) ok = ok && replaceCardFile(copies[i], cardFiles[i], flags);
        return ok;
    }
    // Each file goes to the card under a name of its own, is flushed and read back, and only then
    // replaces the old one: a card pulled at any moment keeps the old file or the new one.
    CFiles sources, staged;
    for (int i = 0; i < 2; ++i) {
        const QString temp = cardFiles[i] + QStringLiteral(".new");
        struct stat st
        { };
        if (lstat(enc(temp).constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(enc(temp).constData());
        sources.push_back(copies[i]);
        staged.push_back(temp);
    }
    std::vector<int> results;
    const CFiles wanted = staged;
    bool ok = DssAction(sources, CFileFnc::OP_COPY, staged, CDssHeader::STATUS_NONE, flags, 0, &results);
    ok = ok && staged == wanted;
    ok = ok && flushCard();
    for (int i = 0; ok && i < 2; ++i) {
        if (::rename(enc(staged[i]).constData(), enc(cardFiles[i]).constData()) != 0) ok = false;
    }
    ok = ok && CopyEngine::SyncFolderOf(cardFiles[0]) == 0 && CopyEngine::SyncFolderOf(cardFiles[1]) == 0;
    ok = ok && flushCard();
    for (const QString& temp : staged) {
        struct stat st
        { };
        if (lstat(enc(temp).constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(enc(temp).constData());
    }
    return ok;
}

// ---- the application object ----

CMMCContainerEx* AfxGetMMCContainerExAppPtr()
{
    return dynamic_cast<CMMCContainerEx*>(QCoreApplication::instance());
}

CMMCContainerEx& AfxGetMMCContainerExApp()
{
    CMMCContainerEx* c = AfxGetMMCContainerExAppPtr();
    if (!c) throw CUserException("the application object is not a card container with file operations");
    return *c;
}
