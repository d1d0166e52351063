#include "cards/CMMCContainerEx.h"

#include "base/CGErrBox.h"
#include "base/CUserException.h"
#include "base/CWinVersion.h"
#include "base/CopyEngine.h"
#include "base/FileAccess.h"
#include "base/UtilsPaths.h"
#include "cards/CMountTable.h"
#include "controls/CProgressDlg.h"
#include "controls/CProgressReceiver.h"
#include "platform/GuiBridge.h"
#include "platform/PathBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex s_staticMutex;
QHash<quint32, QPointer<QObject>> s_progressWindows;
quint32 s_nextHandle = 0x100;

void pause(unsigned ms)
{
    if (const CMMCContainerEx::Pause* fn = platform::ServiceRoot::get<CMMCContainerEx::Pause>(); fn && *fn)
        (*fn)(ms);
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
bool isClientFormPath(const QString& path)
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

// A private folder for the copies of the card's configuration (they hold the recorder's passwords).
QString makePrivateFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st
    { };
    if (base.isEmpty() || stat(platform::pathBytes(base).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        base = QDir::tempPath();
    QByteArray templ = platform::pathBytes(base + QStringLiteral("/zuruzi-cardcopy-XXXXXX"));
    if (!mkdtemp(templ.data())) return {};
    return QFile::decodeName(templ);
}

// The last byte of a configuration file written by a recorder may be NUL; editors need a blank there.
bool blankTrailingNul(const QString& path)
{
    const int fd = ::open(platform::pathBytes(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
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

void removeRegularFile(const QString& path)
{
    struct stat st
    { };
    if (lstat(platform::pathBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(platform::pathBytes(path).constData());
}

// The mount point of the listed volume a path lies on (the longest one that holds it); empty when only
// the root file system does.
QString mountPointOf(const QString& path)
{
    QFile table(CMountTable::Path());
    if (!table.open(QIODevice::ReadOnly)) return {};
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString best;
    for (const MountEntry& e : CMountTable::Parse(table.readAll())) {
        QString point = e.mountPoint;
        while (point.size() > 1 && point.endsWith(u'/')) point.chop(1);
        if (point == u"/") continue;
        if ((absolute == point || absolute.startsWith(point + u'/')) && point.size() > best.size()) best = point;
    }
    return best;
}

// SHA-256 of a file, read on its own route (the card-access module for the client's card); empty when it
// cannot be read.
QByteArray fileDigest(const QString& path)
{
    std::unique_ptr<IFileReader> reader = FileAccess::For(path).OpenRead(path);
    if (!reader) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
    QByteArray block;
    for (;;) {
        const long n = reader->ReadBlock(block);
        if (n < 0) return {};
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), size_t(qMin<long>(n, block.size()))) != 1) return {};
    }
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1) return {};
    digest.resize(int(length));
    return digest;
}

// Whether each file still has its digest.
bool holdDigests(const CFiles& files, const std::vector<QByteArray>& digests)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (fileDigest(files[i]) != digests[i]) return false;
    return true;
}

// The digest of each copy; false when one cannot be read, failedFile then names the card file it is for.
bool digestsOf(const CFiles& copies, const CFiles& cardFiles, std::vector<QByteArray>& digests, QString* failedFile)
{
    for (size_t i = 0; i < copies.size(); ++i) {
        digests.push_back(fileDigest(copies[i]));
        if (!digests.back().isEmpty()) continue;
        if (failedFile) *failedFile = cardFiles[i];
        return false;
    }
    return true;
}

// A copy of the card's configuration files: checked, outside the histories, never into the trash.
FileJob configCopy(const CFiles& sources, const CFiles& targets, FileJobProgress::Target progress)
{
    FileJob job;
    job.operation = FileJob::Copy;
    job.sources = sources;
    job.targets = targets;
    job.status = CDssHeader::STATUS_NONE;
    job.options = FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::Protocol
        | FileJobOption::SkipProtectionTest | FileJobOption::NoCompanions;
    job.progress.target = progress;
    return job;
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
    if (fn)
        platform::ServiceRoot::process().installValue<Pause>(Pause([f = std::move(fn)](unsigned ms) { f(ms); }));
    else
        platform::ServiceRoot::process().clear<Pause>();
}

void CMMCContainerEx::OnMMCDeviceChange(const QString& root, bool arrived, bool configured)
{
    // Any drive that leaves takes the copies with it.
    if (!arrived) RemoveTempCopies();
    CMMCContainer::OnMMCDeviceChange(root, arrived, configured);
}

// ---- the operation ----

FileJob CMMCContainerEx::MakeJob(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, const CFiles& targets,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress) const
{
    FileJob job;
    job.operation = FileJob::Operation(op);
    job.sources = sources;
    job.targets = targets;
    job.status = int(status);
    job.ident = CMMCContainerEx::GetIdent();
    FileJobOptions& o = job.options;
    o |= FileJobOption::Verify | FileJobOption::Pauses;
    o.setFlag(FileJobOption::WithText, IsSet(flags, DSSACT_WITH_TEXT));
    o.setFlag(FileJobOption::UniqueNames, IsSet(flags, DSSACT_UNIQUE));
    o.setFlag(FileJobOption::SkipProtectionTest, IsSet(flags, DSSACT_DELETE_PROTECTED));
    o.setFlag(FileJobOption::Protocol, !IsSet(flags, DSSACT_NO_PROTOCOL));
    o.setFlag(FileJobOption::ClearAttributes, IsSet(flags, DSSACT_ATTRIBUTES));
    o.setFlag(FileJobOption::TemporaryNames, IsSet(flags, DSSACT_TEMP_NAMES));
    o.setFlag(FileJobOption::KeepSourceMarks, IsSet(flags, DSSACT_KEEP_SOURCE_MARKS));
    o.setFlag(FileJobOption::QuietCardChecks, IsSet(flags, DSSACT_QUIET_CHECKS));
    o.setFlag(FileJobOption::History, !IsSet(flags, DSSACT_NO_HOOK));
    o.setFlag(FileJobOption::MergeHistory, IsSet(flags, DSSACT_MERGE_HISTORY));
    // Deletes go to the trash, other jobs keep their undo unless they make unique names.
    bool undo = job.isDelete() || !IsSet(flags, DSSACT_UNIQUE);
    if (IsSet(flags, DSSACT_UNDO_OFF))
        undo = false;
    else if (IsSet(flags, DSSACT_UNDO_ON))
        undo = true;
    o.setFlag(FileJobOption::AllowUndo, undo);
    job.progress.target = IsSet(flags, DSSACT_PROGRESS_WINDOW) ? FileJobProgress::Window : FileJobProgress::Dialog;
    job.progress.window = progress;
    job.progress.endTimeout = long(qint32(progress));
    return job;
}

FileJobResult CMMCContainerEx::Run(FileJob job)
{
    if (job.ident.isEmpty()) job.ident = CMMCContainerEx::GetIdent();
    if (job.has(FileJobOption::History)) return _DssAction(job);
    return CMMCContainerEx::_DssAction(job);
}

void CMMCContainerEx::TellUser(const FileJobResult& result, IAskUser& ask)
{
    FileJobTell::Refusals(result.pairs, ask);
    if (result.cardNotReady) ask.Message(CGErrBox::Error, IDS_JOB_CARD_NOT_READY, QString());
    FileJobTell::UnwrittenHistories(result.unwrittenHistories, ask);
}

bool CMMCContainerEx::RunAndTell(FileJob job, CFiles* targets, std::vector<int>* results)
{
    IAskUser& ask = AskUser::Of(job.ask);
    const size_t n = job.sources.size();
    const FileJobResult result = Run(std::move(job));
    TellUser(result, ask);
    if (results) results->assign(n, FOR_FAILED);
    if (result.pairs.size() == n) {
        for (size_t i = 0; i < n; ++i) {
            if (targets && targets->size() == n) (*targets)[i] = result.pairs[i].finalTarget;
            if (results) (*results)[i] = result.pairs[i].result;
        }
    }
    return result.ok();
}

bool CMMCContainerEx::DssAction(const CFiles& sources, CFileFnc::TAG_OPERATIONS op, CFiles& targets,
    CDssHeader::tagStatus status, DWORD flags, DWORD progress, std::vector<int>* fileResults)
{
    return RunAndTell(MakeJob(sources, op, targets, status, flags, progress), &targets, fileResults);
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

bool CMMCContainerEx::flushCard()
{
    // The card-access module writes through; there is nothing of it to flush here.
    if (isClientFormPath(GetMMCDrive())) return MMC_access(GetMMCDrive() + u'/', 0) == 0;
    return FlushMMC();
}

namespace {

// The progress display of a job that involves the card, ended once when the job ends.
class ReceiverProgress final : public IFileJobObserver
{
public:
    explicit ReceiverProgress(const FileJobProgress& progress)
    {
        if (progress.target == FileJobProgress::Window) {
            if (QObject* window = progressWindow(progress.window)) m_receiver = CProgressContainer::ForWindow(window);
        } else if (progress.target == FileJobProgress::Dialog) {
            m_receiver = CProgressDlg::GetProgressReceiver(false, nullptr);
        }
    }
    bool attached() const { return m_receiver != nullptr; }
    bool closeAtOnce = false; // a failed job's display does not linger
    void jobFinished(const FileJob& job, const FileJobResult& result) override
    {
        if (m_receiver) m_receiver->EndProgress(closeAtOnce || result.cardNotReady ? 0 : job.progress.endTimeout);
        m_receiver = nullptr;
    }

private:
    CProgressReceiver* m_receiver = nullptr;
};

} // namespace

// One job on the road through the card container: the caller's pairs as the engine's, and what became
// of them.
struct CMMCContainerEx::Road
{
    CMMCContainerEx& card;
    FileJob& job;
    CFileFnc engine;
    FileJobResult result;
    std::vector<int> jobIndex; // the engine's pair of each of the caller's, -1 for none
    std::vector<PairOutcome> copies; // the engine's outcomes of the copy half of a move
    bool involved = false, targetOnCard = false, sourceOnCard = false;
    bool failed = false, sourcesKept = false;
    bool visibleTold = false;

    Road(CMMCContainerEx& c, FileJob& j)
        : card(c)
        , job(j)
        , engine(CFileFnc::TAG_OPERATIONS(j.operation), j.status, j.typist, j.has(FileJobOption::ClearAttributes),
              c.ProtocolList(), j.ident)
    {
        engine.SetCompanions(!j.has(FileJobOption::NoCompanions));
        engine.SetIntoExistingFolders(j.has(FileJobOption::IntoExistingFolders));
        engine.SetFolderNames(j.names);
    }

    bool isMove() const { return job.operation == FileJob::Move; }
    bool notify() const { return !job.has(FileJobOption::QuietCardChecks); }

    // The engine's options of this job; the delete half of a move always keeps its protocol lines.
    FileJobOptions engineOptions(bool deleteHalf) const
    {
        FileJobOptions o = job.options
            & (FileJobOption::Verify | FileJobOption::ComparedOnward | FileJobOption::KeepSourceMarks
                | FileJobOption::ClearAttributes | FileJobOption::TemporaryNames | FileJobOption::Protocol
                | FileJobOption::TakeArrivedCopies | FileJobOption::HoldOriginals | FileJobOption::CarryCopies);
        // The copy half of a move finishes what an interrupted move copied already.
        if (isMove() && !deleteHalf) o |= FileJobOption::TakeArrivedCopies;
        if (deleteHalf) {
            o.setFlag(FileJobOption::TemporaryNames, false);
            o.setFlag(FileJobOption::Protocol, true);
        }
        o.setFlag(FileJobOption::AllowUndo, !deleteHalf && job.has(FileJobOption::AllowUndo));
        o.setFlag(FileJobOption::TargetsOnCard, targetOnCard);
        o.setFlag(FileJobOption::SourcesOnCard, sourceOnCard);
        return o;
    }

    // Enters each pair into the engine; a missing source of a delete is skipped, a refused pair kept out.
    void addPairs()
    {
        const size_t n = job.sources.size();
        jobIndex.assign(n, -1);
        result.pairs.assign(n, PairOutcome());
        const bool skipsMissing = job.isDelete() || job.operation == FileJob::MoveAlt;
        if (job.isDelete())
            engine.ReadDeleteProtections(job.sources, job.has(FileJobOption::SkipProtectionTest), &job.originals);
        for (size_t i = 0; i < n; ++i) {
            const QString& source = job.sources[i];
            const QString& target = job.targets[i];
            PairOutcome& o = result.pairs[i];
            o.source = source;
            o.plannedTarget = o.finalTarget = target;
            if (job.operation != FileJob::MoveAlt) {
                // Each path is asked once: the card's root is looked up under a lock for every question.
                const bool toCard = card.IsOnMMC(target), fromCard = card.IsOnMMC(source);
                involved = involved || toCard || fromCard;
                targetOnCard = targetOnCard || toCard;
                sourceOnCard = sourceOnCard || fromCard;
            }
            // A source the engine opened ahead is there.
            if (skipsMissing && !source.isEmpty() && target.isEmpty() && !engine.SourceOpenedAhead(source)
                && MMC_access(source, 0) != 0) {
                o.result = FOR_FILE_NOT_FOUND;
                continue;
            }
            if (job.operation == FileJob::Copy && source.isEmpty()) {
                o.result = FOR_INVALID_FILES;
                failed = true;
                continue;
            }
            const int before = int(engine.Sources().size());
            o.finalTarget = engine.AddFile(source, target, job.has(FileJobOption::WithText),
                job.has(FileJobOption::UniqueNames), job.has(FileJobOption::SkipProtectionTest));
            if (int(engine.Sources().size()) == before) {
                // refused (protected, or above the user's access level): the caller tells why
                o.result = FOR_ACCESS_DENIED;
                if (!engine.Refused().empty() && engine.Refused().back().source == source)
                    o.refused = engine.Refused().back().refused;
            } else {
                jobIndex[i] = before;
                if (i < job.originals.size()) engine.SetOriginal(before, job.originals[i]);
                if (i < job.opened.size()) engine.SetOpened(before, job.opened[i]);
            }
        }
    }

    bool runEngine(bool deleteHalf)
    {
        const FileJobOptions options = engineOptions(deleteHalf);
        // The engine's changes become visible: the job's observers hear it once (the rest they hear from
        // here, by the caller's pairs).
        struct Visible final : IFileJobObserver
        {
            Road& road;
            explicit Visible(Road& r)
                : road(r)
            { }
            void beforeVisible(const FileJob&) override
            {
                if (std::exchange(road.visibleTold, true)) return;
                FileJobEvents::beforeVisible(road.job);
            }
        } visible(*this);
        const int r = blocking([&] { return engine.Run(options, {&visible}).result; });
        if (r != FOR_OK) failed = true;
        return r == FOR_OK;
    }

    // The copy half of a move is whole and flushed: the card must have it, and still be there, before
    // a single source goes.
    void deleteMovedSources()
    {
        copies = engine.Outcomes();
        if (failed) {
            sourcesKept = true;
            return;
        }
        if (!blocking([&] { return card.flushCard(); }) || !card.CheckMmc(true, notify())) {
            failed = sourcesKept = true;
            return;
        }
        if (job.has(FileJobOption::Pauses))
            blocking([] {
                pause(1000);
                return true;
            });
        engine.ChangeOpMode(CFileFnc::OP_DELETE);
        runEngine(true);
    }

    // A copy onto the card counts only once the card has it; a card that is not ready is the caller's
    // to tell.
    void settleCard()
    {
        if (!blocking([&] { return card.flushCard(); })) failed = true;
        if (CWinVersion::IsWinNT() && !isClientFormPath(card.GetMMCDrive())) {
            blocking([&] {
                card.RemoveMMC(15);
                if (job.has(FileJobOption::Pauses)) pause(1000);
                return true;
            });
        }
        if (!card.CheckMmc(true, notify())) failed = result.cardNotReady = true;
    }

    // Each of the caller's pairs from the engine's outcome (a move: its copy, then its delete).
    void collect()
    {
        const bool writesTarget = !job.isDelete();
        const std::vector<PairOutcome>& last = engine.Outcomes();
        for (size_t i = 0; i < jobIndex.size(); ++i) {
            if (jobIndex[i] < 0) continue;
            const size_t k = size_t(jobIndex[i]);
            PairOutcome& o = result.pairs[i];
            if (writesTarget && k < engine.Targets().size()) o.finalTarget = engine.Targets()[int(k)];
            const PairOutcome& step = isMove() && k < copies.size() ? copies[k] : last[k];
            o.verified = step.verified;
            o.flushed = step.flushed;
            o.arrived = step.arrived;
            o.headerStatus = step.headerStatus;
            o.head = step.head;
            o.seen = step.seen;
            o.companions = step.companions;
            o.held = step.held;
            o.carried = step.carried;
            if (isMove() && involved) {
                // A move done as a copy and a delete: the copy stands whatever became of the delete.
                const int copied = step.result;
                o.result = copied != FOR_OK ? copied : sourcesKept ? RESULT_SOURCE_KEPT : engine.FileResult(int(k));
                o.written = copied == FOR_OK;
                o.deleted = copied == FOR_OK && o.result == FOR_OK;
            } else {
                o.result = engine.FileResult(int(k));
                o.written = o.result == FOR_OK && writesTarget;
                o.deleted = o.result == FOR_OK && job.removesSources();
            }
        }
        if (failed && result.result == FOR_OK) result.result = FOR_FAILED;
    }
};

FileJobResult CMMCContainerEx::_DssAction(FileJob& job)
{
    const size_t n = job.sources.size();
    if (n == 0 || job.targets.size() != n) {
        FileJobResult refused;
        refused.result = FOR_FAILED;
        refused.pairs.assign(n, PairOutcome());
        return refused;
    }
    Road road(*this, job);
    road.addPairs();
    ReceiverProgress progress(road.involved ? job.progress : FileJobProgress());
    if (progress.attached()) job.attach(&progress);
    FileJobEvents::jobStarted(job);
    // What the protocol says of files that go is on the disk before they are gone for good: the lines of
    // the jobs that brought them where they arrived before the first goes, and this job's own before the
    // card is flushed. A power cut leaves no removed file unsaid.
    const bool removes = job.isDelete() || road.isMove();
    const auto protocolOnDisk = [&] {
        if (IOperationLog* log = removes ? ProtocolList() : nullptr) log->sync();
    };
    protocolOnDisk();
    // A delete announced ahead tells its lines only once the card has its removals: a cut before that
    // brings the files back, and a line written then would tell a delete the next run makes and tells
    // again. The announcement stands for the lines until they are on the disk.
    std::optional<IOperationLog::Batch> heldLines;
    if (IOperationLog* log = job.isDelete() ? ProtocolList() : nullptr; log && log->announced()) heldLines.emplace(log);
    if (road.isMove() && road.involved) road.engine.ChangeOpMode(CFileFnc::OP_COPY);
    const bool copied = road.runEngine(false);
    // Without the card nothing more is to be done; a delete that failed on it ends here.
    const bool settle = road.involved && !(!copied && job.isDelete() && progress.attached());
    if (!settle) {
        progress.closeAtOnce = true;
    } else if (road.isMove()) {
        protocolOnDisk();
        road.deleteMovedSources();
    }
    protocolOnDisk();
    if (settle) road.settleCard();
    heldLines.reset();
    road.collect();
    for (const PairOutcome& o : road.result.pairs) FileJobEvents::pairDone(job, o);
    FileJobEvents::jobFinished(job, road.result);
    return road.result;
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
        if (!copy.isEmpty()) ::unlink(platform::pathBytes(copy).constData());
    if (!m_tempFolder.isEmpty()) CopyEngine::RemovePath(m_tempFolder);
    m_tempCopies.clear();
    m_tempFolder.clear();
    m_copiesRoot.clear();
    m_copiesDigests.clear();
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
    CFiles targets;
    std::vector<QByteArray> digests;
    const bool ok = copyIntoFolder(headFile, confFile, folder, targets, digests);
    std::lock_guard<std::mutex> lock(m_copiesMutex);
    if (!ok || m_removeWhenFree) {
        // Nothing half made is kept: editing an empty copy would write an empty file to the card.
        CopyEngine::RemovePath(folder);
        return false;
    }
    m_tempFolder = folder;
    m_tempCopies = targets;
    m_copiesRoot = root;
    m_copiesDigests = digests;
    return true;
}

bool CMMCContainerEx::copyIntoFolder(const QString& headFile, const QString& confFile, const QString& folder,
    CFiles& targets, std::vector<QByteArray>& digests)
{
    const CFiles sources {headFile, confFile};
    const QString headCopy = folder + u'/' + Utils::GetFileName(headFile);
    QString confCopy = folder + u'/' + Utils::GetFileName(confFile);
    if (confCopy.compare(headCopy, Qt::CaseInsensitive) == 0) confCopy += QStringLiteral(".conf");
    targets = {headCopy, confCopy};
    std::vector<int> results;
    bool ok = RunAndTell(configCopy(sources, targets, FileJobProgress::None), &targets, &results);
    ok = ok && targets.size() == 2 && targets[0] == headCopy && targets[1] == confCopy;
    for (int r : results) ok = ok && r == FOR_OK;
    // The copies were read back against the card's files: their digests are those of the card's.
    if (ok) digests = {fileDigest(headCopy), fileDigest(confCopy)};
    for (const QByteArray& d : digests) ok = ok && !d.isEmpty();
    return ok && blankTrailingNul(confCopy);
}

bool CMMCContainerEx::replaceCardFile(const QString& copy, const QString& cardFile, FileJobProgress::Target progress)
{
    if (isClientFormPath(cardFile)) {
        // The module cannot rename: the old file goes and the checked copy takes its place.
        if (MMC_access(cardFile, 0) == 0 && !FileAccess::Card().Remove(cardFile)) return false;
        std::vector<int> results;
        CFiles s, t;
        s.push_back(copy);
        t.push_back(cardFile);
        return RunAndTell(configCopy(s, t, progress), &t, &results) && t[0] == cardFile;
    }
    return false;
}

CMMCContainerEx::Restore CMMCContainerEx::RestoreTempCopiesChecked(
    const QString& headFile, const QString& confFile, bool progressDialog, QString* failedFile)
{
    CopiesLock hold(*this);
    CFiles copies;
    std::vector<QByteArray> noted;
    {
        std::lock_guard<std::mutex> lock(m_copiesMutex);
        copies = m_tempCopies;
        noted = m_copiesDigests;
    }
    if (copies.empty()) return Restore::Done;
    const CFiles cardFiles {headFile, confFile};
    for (const QString& f : cardFiles)
        if (f.isEmpty()) {
            if (failedFile) *failedFile = f;
            return Restore::Failed;
        }
    if (copies.size() != cardFiles.size() || noted.size() != cardFiles.size()) return Restore::CardChanged;
    const auto unchanged = [&] { return holdDigests(cardFiles, noted); };
    if (!unchanged()) return Restore::CardChanged;
    std::vector<QByteArray> sent;
    if (!digestsOf(copies, cardFiles, sent, failedFile)) return Restore::Failed;
    bool changed = false;
    const bool ok = replaceCardFiles(
        copies, cardFiles, progressDialog,
        [&] {
            changed = !unchanged();
            return !changed;
        },
        failedFile);
    if (changed) return Restore::CardChanged;
    // A card file that now holds what was sent is ours, also after a failure half way.
    for (size_t i = 0; i < cardFiles.size(); ++i)
        if (fileDigest(cardFiles[i]) == sent[i]) noted[i] = sent[i];
    {
        std::lock_guard<std::mutex> lock(m_copiesMutex);
        if (m_tempCopies == copies) m_copiesDigests = noted;
    }
    return ok ? Restore::Done : Restore::Failed;
}

bool CMMCContainerEx::flushCardOf(const QString& cardFile, const QString& mountPoint)
{
    if (IsOnMMC(cardFile)) return flushCard();
    const int fd = ::open(
        platform::pathBytes(QFileInfo(cardFile).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced && (mountPoint.isEmpty() || CMountTable::Find(mountPoint));
}

bool CMMCContainerEx::ReplaceCardFiles(const CFiles& sources, const CFiles& cardFiles, bool progressDialog)
{
    return replaceCardFiles(sources, cardFiles, progressDialog, {}, nullptr);
}

// Files on their way onto the card: each copied beside its card file as "<name>.new" first.
struct CMMCContainerEx::Staging
{
    CFiles sources, finals, staged;
    std::vector<QString> mounts; // the volume of each card file
    QString* failedFile;
    // Names the first card file that failed; false.
    bool failed(const QString& f)
    {
        if (failedFile && failedFile->isEmpty()) *failedFile = f;
        return false;
    }
};

bool CMMCContainerEx::replaceCardFiles(const CFiles& sources, const CFiles& cardFiles, bool progressDialog,
    const std::function<bool()>& beforeRename, QString* failedFile)
{
    if (sources.empty() || sources.size() != cardFiles.size()) return false;
    const FileJobProgress::Target progress = progressDialog ? FileJobProgress::Dialog : FileJobProgress::None;
    Staging s {{}, {}, {}, {}, failedFile};
    bool ok = true;
    for (size_t i = 0; i < cardFiles.size(); ++i) {
        if (cardFiles[i].isEmpty()) return false;
        if (isClientFormPath(cardFiles[i])) {
            if (ok && !replaceCardFile(sources[i], cardFiles[i], progress)) ok = s.failed(cardFiles[i]);
            continue;
        }
        const QString temp = cardFiles[i] + QStringLiteral(".new");
        removeRegularFile(temp);
        s.sources.push_back(sources[i]);
        s.finals.push_back(cardFiles[i]);
        s.staged.push_back(temp);
    }
    if (!ok || s.staged.empty()) return ok;
    // The last look at the card's files comes after the flush, before they are replaced.
    ok = stageOnCard(s, progress) && flushVolumes(s) && (!beforeRename || beforeRename()) && renameStaged(s)
        && flushVolumes(s);
    for (const QString& temp : s.staged) removeRegularFile(temp);
    return ok;
}

bool CMMCContainerEx::stageOnCard(Staging& s, FileJobProgress::Target progress)
{
    // The volumes are named before the copy, so a card pulled meanwhile is noticed after the flush.
    for (const QString& f : s.finals) s.mounts.push_back(mountPointOf(f));
    std::vector<int> results;
    CFiles staged = s.staged;
    if (RunAndTell(configCopy(s.sources, staged, progress), &staged, &results) && staged == s.staged) return true;
    for (size_t i = 0; i < s.finals.size(); ++i)
        if (i >= results.size() || results[i] != FOR_OK) s.failed(s.finals[i]);
    return s.failed(s.finals.front());
}

bool CMMCContainerEx::flushVolumes(Staging& s)
{
    // One flush per volume; files on the root file system are flushed each.
    const auto& mounts = s.mounts;
    for (size_t i = 0; i < s.finals.size(); ++i) {
        if (!mounts[i].isEmpty() && std::find(mounts.begin(), mounts.begin() + i, mounts[i]) != mounts.begin() + i)
            continue;
        if (!flushCardOf(s.finals[i], mounts[i])) return s.failed(s.finals[i]);
    }
    return true;
}

bool CMMCContainerEx::renameStaged(Staging& s)
{
    for (size_t i = 0; i < s.finals.size(); ++i)
        if (::rename(platform::pathBytes(s.staged[i]).constData(), platform::pathBytes(s.finals[i]).constData()) != 0)
            return s.failed(s.finals[i]);
    for (const QString& f : s.finals)
        if (CopyEngine::SyncFolderOf(f) != 0) return s.failed(f);
    return true;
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
