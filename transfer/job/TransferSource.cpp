// One source entry of a run: scan, copy through a private temporary folder into the destinations, record,
// convert and describe, make backup copies, and take from the source exactly the files whose copy is
// complete and checked.
#include "base/CGErrBox.h"
#include "base/CopyEngine.h"
#include "base/FileAccess.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/InstallerComponents.h"
#include "base/ParallelWork.h"
#include "base/ProfileExchange.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/SpecialFolders.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationDialogs.h"
#include "dictfile/DictationShell.h"
#include "history/CCollaborationClient.h"
#include "history/CGObjList.h"
#include "platform/FileAttributes.h"
#include "platform/MessageFormat.h"
#include "platform/SharedTextFile.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "history/HistoryRecorder.h"
#include "transfer/job/HistoryRoad.h"
#include "transfer/job/RunProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <cerrno>
#include <csignal>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

void step(const char* name, const QString& path)
{
    const TransferJobTesting::StepHook* hook = platform::ServiceRoot::get<TransferJobTesting::StepHook>();
    if (hook && *hook) (*hook)(name, path);
}

// Free room the session's runtime folder must have to hold the private copies.
constexpr quint64 kMinRuntimeRoom = quint64(512) << 20;

// Where the runs' temporary folders go: $TMPDIR when it is set; otherwise the session's runtime folder
// (memory on a desktop: the private copies cost no disk writes) while it has room; else the system's.
QString tempBase(bool disk)
{
    if (!disk && qEnvironmentVariableIsEmpty("TMPDIR")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        struct statvfs vfs
        { };
        if (!runtime.isEmpty() && ::statvfs(QFile::encodeName(runtime).constData(), &vfs) == 0
            && quint64(vfs.f_bavail) * vfs.f_frsize >= kMinRuntimeRoom)
            return runtime;
    }
    return QDir::tempPath();
}

// The user's own folder for the runs' temporary folders: made 0700, and used only when it is a real
// folder of this user (not a link someone else put there).
QString privateTempRoot(const QString& base)
{
    const QString root = base + QStringLiteral("/vessikon-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(root);
    ::mkdir(native.constData(), 0700);
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return QString();
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return QString();
    return root;
}

// Removes the folders of runs whose process has ended (a killed run leaves its folder behind).
void removeDeadRunFolders(const QString& root)
{
    if (root.isEmpty()) return;
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        bool ok = false;
        const pid_t pid = pid_t(name.toLongLong(&ok));
        if (!ok || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        QDir(root + u'/' + name).removeRecursively();
    }
}

// A fresh temporary folder below this process's folder; the folders of ended runs go first.
QString makeTempFolder(bool disk)
{
    const QString root = privateTempRoot(tempBase(disk));
    if (root.isEmpty()) return QString();
    removeDeadRunFolders(root);
    if (!disk) {
        const QString other = tempBase(true);
        if (other != tempBase(false) && QFileInfo::exists(other + QStringLiteral("/vessikon-%1").arg(::getuid())))
            removeDeadRunFolders(privateTempRoot(other));
    }
    const QString folder = root + u'/' + QString::number(::getpid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    if (!QFileInfo(folder).isDir()) return QString();
    return Utils::MakeTempDir(folder + u'/');
}

// Removes a temporary folder and, when it was the last one, this process's folder above it.
void removeTempFolder(const QString& folder)
{
    if (folder.isEmpty()) return;
    if (QFileInfo::exists(folder)) QDir(folder).removeRecursively();
    ::rmdir(QFile::encodeName(QFileInfo(folder).absolutePath()).constData());
}

QString format(unsigned id, const QVariantList& inserts)
{
    return platform::formatMessage(Utils::LoadStringA(id), inserts);
}

// Where a file's backup copy goes: into its backup folder under its own name; beside its copy in the
// inbox, under the next free name after that copy's (the copy itself is no backup).
QString backupName(const QString& folder, const QString& inboxCopy, const QString& from)
{
    const QString name = HistoryRecorder::plannedName(folder, from);
    if (QDir::cleanPath(name) != QDir::cleanPath(inboxCopy)) return name;
    return Utils::NextUniqueName(inboxCopy, [&](const QString& n) { return n == inboxCopy; });
}

// How many files of an entry go their road together.
constexpr size_t kSliceFiles = 1024;

size_t sliceFiles()
{
    const TransferJobTesting::SliceSize* size = platform::ServiceRoot::get<TransferJobTesting::SliceSize>();
    const size_t files = size && *size ? (*size)() : 0;
    return files > 0 ? files : kSliceFiles;
}

} // namespace

namespace TransferJobTesting {
void SetSliceSize(size_t files)
{
    if (files > 0)
        platform::ServiceRoot::process().installValue<SliceSize>(SliceSize([files] { return files; }));
    else
        platform::ServiceRoot::process().clear<SliceSize>();
}

void SetStepHook(std::function<void(const char* step, const QString& path)> hook)
{
    if (hook)
        platform::ServiceRoot::process().installValue<StepHook>(
            StepHook([h = std::move(hook)](const char* s, const QString& p) { h(s, p); }));
    else
        platform::ServiceRoot::process().clear<StepHook>();
}
} // namespace TransferJobTesting

QString CTransferJob::MakeEntryTempFolder()
{
    return makeTempFolder(false);
}

namespace {

// Gives the heaps' free memory back at the end of an entry once there is enough of it to matter: a trim
// walks every heap and unmaps each free page, and the next entry faults them in again, which cost more
// than a small entry's copies (a long entry trims between its slices as well).
void trimHeaps()
{
    constexpr size_t kWorthTrimming = size_t(8) << 20;
    const struct mallinfo2 heaps = mallinfo2();
    if (heaps.fordblks < kWorthTrimming) return;
    malloc_trim(0);
}

// The end of an entry, on every path.
struct EntryEnd
{
    CCollaborationClient* client;
    QString& temp;
    ~EntryEnd()
    {
        client->SetProtocolList(nullptr);
        removeTempFolder(temp);
        // The entry's lists were freed by its helper threads' heaps too, which keep them otherwise:
        // the next timed run would start from this run's peak.
        trimHeaps();
    }
};

} // namespace

void CTransferJob::TransferSource(int index)
{
    if (!m_data.GetSrcActive(index) || CopyEngine::StopRequested()) return;
    const QString source = GetSourcePathIfPresent(index);
    if (source.isEmpty()) return;
    if (index >= CVessikonData::kFirstUserFolder && !m_data.IsDeviceSubfolderName(index)) return;
    if (!m_client) return;

    CGObjList protocol;
    QString tempFolder;
    EntryEnd end {m_client, tempFolder};
    m_client->SetProtocolList(&protocol);

    const int deleteAfter = m_data.GetCopyMode(index) ? 1 : 2;
    CTransferScanner scanner(m_data, m_client);
    tempFolder = MakeEntryTempFolder();
    if (tempFolder.isEmpty()) return;

    const int mode = scanner.GetMode(&index);
    if (mode == 1 || mode == 2) moveHalf(scanner, source, index, mode, deleteAfter, tempFolder);
    if (mode != 1) MailHalf(source, index, mode, deleteAfter, tempFolder);
}

void CTransferJob::moveHalf(
    CTransferScanner& scanner, const QString& source, int index, int mode, int deleteAfter, const QString& tempFolder)
{
    QString error;
    CFiles idents, sources, targets, copies;
    // The scan reads each header that the history records read next: they take it from the scan, those
    // of the first slice only, so that a long card's headers do not all stay in memory while it moves.
    std::optional<CCollaborationClient::KeptHeaders> kept;
    if (m_client->IsLoggingAllowed()) kept.emplace(*m_client, sliceFiles());
    const bool scanned = scanner.ScanSource(source, error, idents, sources, targets, copies, false, &index);
    step("scanned", tempFolder);
    if (mode == 1 && !scanned) return;
    QString last;
    if (!sources.empty() && !targets.empty())
        last = MoveFiles(index, deleteAfter, tempFolder, sources, targets, idents, copies, error);
    // In mode 2 the mail half reports the entry.
    if (mode != 1) return;
    ReportEntry(error, last);
}

void CTransferJob::ReportEntry(const QString& error, const QString& reached)
{
    if (!error.isEmpty()) {
        m_nResultFlags = 0;
        CGErrBox& box = CGErrBox::GetErrBox();
        box.ErrDetailsDirect(error);
        box.ErrBox(CGErrBox::Warning, TransferStrings::IDS_ENTRY_ERRORS);
    }
    if (!reached.isEmpty() && m_host.setTip) {
        const QString tip = m_host.tip ? m_host.tip() : QString();
        m_host.setTip(QStringLiteral("%1 (%2:%3)").arg(tip, reached).arg(m_nFileCounter));
    }
}

// The files of one entry on their way: each carries its outcome from the first copy on.
struct CTransferJob::EntryFiles
{
    EntryFiles(const CFiles& from, CFiles& to, const QString& temp, IOperationLog* protocol)
        : sources(from)
        , targets(to)
        , tempFolder(temp)
        , lines(protocol, from, RunProtocol::Lines::All, to)
    { }
    const CFiles& sources;
    CFiles& targets;
    const QString& tempFolder;
    std::vector<int> result;
    CFiles temps; // the private copies
    QString spare; // the folder on the disk for what the one in memory had no room for
    std::vector<bool> done; // whole in its destination
    std::vector<bool> folderGone; // its destination folder was not there for the copy into it
    std::vector<int> stagedStatus; // the status the private copy's header got (-1: none known)
    // The private copies are not compared where they are made: the copies into the destinations are
    // compared with the sources themselves, their first bytes with what the private copy's header change
    // wrote (no path: compared with the private copy, which was compared with its source already).
    std::vector<CopyOriginal> originals;
    // Each source as its bytes were compared with what arrived: the delete takes only that file, unchanged.
    std::vector<FileSeen> compared;
    std::unique_ptr<HistoryRecorder> road; // the records of each file's road, written ahead
    bool recorded() const { return road && !road->empty(); }
    CFiles planned; // where each copy into its destination was expected to arrive
    const CFiles* backups = nullptr; // each file's backup folder (empty: none)
    // Each source's record as its header tells (read before the copies), whether it has a history, and
    // the histories made ahead (folder and empty file) while the private copies are made.
    std::vector<CCollaborationClient::CDescrRecord> head;
    std::vector<char> made;
    std::vector<QString> madeAhead;
    std::jthread making;
    // The protocol lines of the slice's copies, written once the copies into the destinations are done.
    RunProtocol lines;
    ~EntryFiles() { removeTempFolder(spare); }
    size_t size() const { return sources.size(); }
};

QString CTransferJob::MoveFiles(int index, int deleteAfter, const QString& tempFolder, const CFiles& sources,
    const CFiles& targets, const CFiles& idents, const CFiles& copies, QString& error)
{
    if (!m_client) return {};
    ShowProgress();
    // A long entry goes its whole road slice by slice: only one slice's pairs, outcomes, history records
    // and written paths are held at once, and what a slice finished stays finished if the run is stopped.
    const size_t n = sources.size();
    const size_t slice = sliceFiles();
    auto part = [n](const CFiles& list, size_t begin, size_t end) {
        end = std::min({end, n, list.size()});
        return begin < end ? CFiles(list.data() + begin, list.data() + end) : CFiles();
    };
    // The destinations as the entry sets out: each slice's copies go only into the very same folders.
    m_destinations.clear();
    for (const QString& target : targets) {
        if (m_destinations.count(target)) continue;
        struct stat st
        { };
        m_destinations[target]
            = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? FolderId {st.st_dev, st.st_ino} : FolderId {};
    }
    QString last;
    for (size_t begin = 0; begin < n && !CopyEngine::StopRequested(); begin += slice) {
        const size_t end = std::min(n, begin + slice);
        CFiles to = part(targets, begin, end);
        if (n <= slice)
            moveSlice(index, deleteAfter, tempFolder, sources, to, idents, copies, error);
        else
            moveSlice(index, deleteAfter, tempFolder, part(sources, begin, end), to, part(idents, begin, end),
                part(copies, begin, end), error);
        for (auto t = to.crbegin(); t != to.crend(); ++t)
            if (!t->isEmpty()) {
                last = *t;
                break;
            }
        // What the slice freed on its helper threads' heaps goes back before the next one starts.
        if (n > slice) malloc_trim(0);
    }
    return last;
}

bool CTransferJob::sameDestination(const QString& folder) const
{
    const auto it = m_destinations.find(folder);
    if (it == m_destinations.end()) return true;
    struct stat st
    { };
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && it->second == FolderId {st.st_dev, st.st_ino};
}

void CTransferJob::moveSlice(int index, int deleteAfter, const QString& tempFolder, const CFiles& sources,
    CFiles& targets, const CFiles& idents, const CFiles& copies, QString& error)
{
    EntryFiles files {sources, targets, tempFolder, m_client->ProtocolList()};
    files.backups = &copies;
    readRoad(files);
    stageCopies(files);
    {
        // What the slice will do to each dictation is in its history before anything leaves the private
        // folder; what then does not happen is taken back. The records reach the disk before a source
        // goes: with the copies' own flush where they share its file system, else with one of their own.
        platform::SharedTextFile::SyncBatch durable;
        writeAhead(files, idents, deleteAfter);
        refuseGoneDestinations(files);
        step("destinations checked", files.tempFolder);
        publishCopies(files);
    }
    // Quitting from here on waits: the dictations that arrived get their backups and leave the card.
    CopyEngine::StopHold finishing;
    recordArrivals(files, index, idents, error);
    makeBackupCopies(files, copies);
    cleanUp(files, index, deleteAfter, error);
}

void CTransferJob::stageCopies(EntryFiles& files)
{
    const size_t n = files.size();
    files.temps = CFiles(n, files.tempFolder);
    const bool record = false; // the road's records are written ahead (writeAhead)
    std::vector<PairOutcome> outcomes;
    // The sources keep their marks: only a complete copy in its destination may mark one.
    files.result = CopyEach(files.sources, files.temps,
        {.keepSourceMarks = true,
            .record = record,
            .outcomes = &outcomes,
            .protocol = files.lines.Watch(),
            .comparedOnward = true});
    files.stagedStatus.assign(n, -1);
    files.originals.assign(n, CopyOriginal());
    auto keep = [&files, &outcomes](size_t i, size_t k) {
        if (k >= outcomes.size()) return;
        files.stagedStatus[i] = outcomes[k].headerStatus;
        files.originals[i] = {files.sources[i], outcomes[k].head, outcomes[k].seen};
    };
    for (size_t i = 0; i < n; ++i) keep(i, i);
    // Files the temporary folder had no room for (in memory) go through one on the disk.
    std::vector<size_t> full;
    for (size_t i = 0; i < n; ++i)
        if (files.result[i] == FOR_DISK_FULL) full.push_back(i);
    if (!full.empty() && tempBase(false) != tempBase(true)) {
        files.spare = makeTempFolder(true);
        if (!files.spare.isEmpty()) {
            CFiles from, to(full.size(), files.spare);
            for (size_t i : full) from.push_back(files.sources[i]);
            const std::vector<int> again = CopyEach(from, to,
                {.keepSourceMarks = true,
                    .record = record,
                    .outcomes = &outcomes,
                    .protocol = files.lines.Watch(full),
                    .comparedOnward = true});
            for (size_t k = 0; k < full.size(); ++k) {
                files.result[full[k]] = again[k];
                files.temps[full[k]] = to[k];
                keep(full[k], k);
            }
        }
    }
    step("temporary copies", files.tempFolder);
}

void CTransferJob::readRoad(EntryFiles& files)
{
    if (!m_client->IsLoggingAllowed()) return;
    // Reading the headers and making each history's folder and file is most of what its first records
    // cost: a long slice's are done beside its private copies (writeAhead waits for them).
    auto prepare = [client = m_client, &files, context = m_client->ThisThreadsRecordContext()] {
        client->PrepareRecords(context, files.sources, files.head, files.made, CCollaborationClient::OP_COPY);
    };
    if (files.size() >= Utils::kParallelFrom) {
        try {
            files.making = std::jthread([&files, prepare] {
                prepare();
                for (size_t i = 0; i < files.size(); ++i)
                    if (files.made[i] && HistoryFiles::MakeNewLog(files.head[i].m_LogFile))
                        files.madeAhead.push_back(files.head[i].m_LogFile);
            });
            return;
        } catch (const std::system_error&) {
            // none to be had: read here, and the records make their histories
        }
    }
    prepare();
}

void CTransferJob::writeAhead(EntryFiles& files, const CFiles& idents, int deleteAfter)
{
    const size_t n = files.size();
    files.road = std::make_unique<HistoryRecorder>(*m_client, n);
    files.planned.assign(n, QString());
    if (files.making.joinable()) files.making.join();
    if (files.head.size() != n) return;
    std::unordered_set<QString> recorded;
    for (size_t i = 0; i < n; ++i) {
        if (files.result[i] != FOR_OK || !roadHistory(files, i)) continue;
        addRoad(files, i, i < idents.size() ? idents[i] : QString(), deleteAfter);
        recorded.insert(files.head[i].m_LogFile);
    }
    // A history made ahead for a dictation whose private copy failed goes again while it is empty.
    for (const QString& log : files.madeAhead)
        if (!recorded.count(log)) HistoryFiles::RemoveEmptyLog(log);
    // The roads hold what their records need: the headers' records go before the copies on.
    std::vector<CCollaborationClient::CDescrRecord>().swap(files.head);
    std::vector<QString>().swap(files.madeAhead);
    if (!files.recorded()) return;
    // One transaction per history and one flush for the slice; a long slice's beside the copies into the
    // destinations, whose job waits for them before its flush.
    files.road->writeBeside();
}

bool CTransferJob::roadHistory(EntryFiles& files, size_t i)
{
    if (files.made[i]) return true;
    // A dictation without a usable UUID: its private copy gets one, which the copy on carries.
    CCollaborationClient::CDescrRecord& r = files.head[i];
    if (r.m_PrePath.isEmpty() || !Utils::IsDssFileName(files.temps[i])) return false;
    // The new UUID changes the private copy: compared with its source before, the copy on is compared
    // with it instead.
    FileSeen seen;
    if (CopyEngine::CompareWithOriginal(files.temps[i], files.originals[i], &seen) != FOR_OK) return false;
    files.originals[i] = CopyOriginal();
    if (files.compared.size() != files.size()) files.compared.assign(files.size(), FileSeen());
    files.compared[i] = seen;
    const QString uuid = DssHeader::CreateUuidOfFile(files.temps[i], true);
    r.m_LogFile = m_client->LogFileNameOfUUID(uuid);
    if (r.m_LogFile.isEmpty()) return false;
    r.m_UUID = uuid;
    return true;
}

void CTransferJob::addRoad(EntryFiles& files, size_t i, const QString& ident, int deleteAfter)
{
    const CCollaborationClient::CDescrRecord& r = files.head[i];
    const int staged = files.stagedStatus[i] >= 0 ? files.stagedStatus[i] : r.m_PreStatus;
    HistoryRecorder& road = *files.road;
    files.planned[i] = HistoryRecorder::plannedName(files.targets[i], files.temps[i]);
    road.start(i, HistoryRoad::idOf(files.sources[i], r), r);
    // The private copy, then the copy on from it.
    road.add(CCollaborationClient::OP_COPY, HistoryRecorder::CopyOut, files.sources[i], r.m_PreStatus, files.temps[i],
        staged);
    road.add(CCollaborationClient::OP_COPY, HistoryRecorder::CopyIn, files.temps[i], staged, files.planned[i], staged);
    // A file without a user has no take-over.
    if (!ident.isEmpty())
        road.add(CCollaborationClient::OP_TAKE_OVER, HistoryRecorder::TakeOver, files.planned[i], staged,
            files.planned[i], staged, ident);
    // The backup copy, made from the private copy once the copy on arrived, before the source goes.
    if (const QString folder = i < files.backups->size() ? (*files.backups)[i] : QString(); !folder.isEmpty())
        road.add(CCollaborationClient::OP_COPY, HistoryRecorder::Backup, files.temps[i], staged,
            backupName(folder, files.planned[i], files.temps[i]), CDssHeader::STATUS_200);
    if (deleteAfter == 1)
        road.add(CCollaborationClient::OP_DELETE, HistoryRecorder::Gone, files.sources[i], r.m_PreStatus, QString(),
            CDssHeader::STATUS_NONE);
}

void CTransferJob::refuseGoneDestinations(EntryFiles& files)
{
    const size_t n = files.size();
    files.folderGone.assign(n, false);
    std::map<QString, bool> same; // each destination looked at once per slice
    for (size_t i = 0; i < n; ++i) {
        if (files.result[i] != FOR_OK) continue;
        auto known = same.find(files.targets[i]);
        if (known == same.end()) known = same.emplace(files.targets[i], sameDestination(files.targets[i])).first;
        if (known->second) continue;
        // Not the folder the entry set out for (a share gone from its mount point, a folder made anew):
        // nothing goes into it and the file stays; its history keeps only the private copy, as for a copy
        // on that failed.
        if (files.road) files.road->didNotHappen(i, HistoryRecorder::CopyIn);
        files.result[i] = FOR_PATH_NOT_FOUND;
        files.folderGone[i] = true;
        files.lines.Refused(i, files.targets[i], FOR_PATH_NOT_FOUND,
            RunProtocol::NotCopiedText(files.sources[i], FOR_PATH_NOT_FOUND, files.targets[i]));
    }
}

void CTransferJob::publishCopies(EntryFiles& files)
{
    // Only what reached the temporary folder goes on into the destinations.
    const size_t n = files.size();
    // A dictation whose history could not tell its road ahead does not take it: it stays on its card.
    for (size_t i = 0; files.recorded() && i < n; ++i) {
        if (files.result[i] != FOR_OK || !files.road->unwrittenAhead(i)) continue;
        files.road->didNotHappen(i, HistoryRecorder::CopyIn);
        files.result[i] = FOR_HISTORY_UNWRITTEN;
        files.lines.Refused(i, files.targets[i], FOR_HISTORY_UNWRITTEN,
            RunProtocol::NotCopiedText(files.sources[i], FOR_HISTORY_UNWRITTEN));
    }
    std::vector<size_t> pos;
    CFiles fromTemp, toTarget;
    std::vector<CopyOriginal> originals;
    for (size_t i = 0; i < n; ++i) {
        if (files.result[i] != FOR_OK) continue;
        pos.push_back(i);
        fromTemp.push_back(files.temps[i]);
        toTarget.push_back(files.targets[i]);
        originals.push_back(i < files.originals.size() ? files.originals[i] : CopyOriginal());
    }
    if (!pos.empty()) {
        // The records written ahead are complete before the copies' flush, which they share where they
        // are on its file systems, and before any copy gets its name. A copy that did not arrive has
        // what its records announced taken back; one that took another name (one in the way, or the one an
        // interrupted run's copy has) is recorded under it, and where an interrupted run's copy of it is
        // in the way, changed since, this run's private copy is new too.
        std::unique_ptr<IFileJobObserver> history;
        if (files.recorded())
            history = files.road->watch({.files = pos,
                .step = HistoryRecorder::CopyIn,
                .redone = HistoryRecorder::CopyOut,
                .headerStatus = false,
                .rideJobFlush = true,
                .told = [&files](const char* name) { step(name, files.tempFolder); }});
        // The private copies are removed after the entry: marking them archived would serve nobody. Their
        // headers have the status the copies take.
        std::vector<PairOutcome> outcomes;
        const std::vector<int> second = CopyEach(fromTemp, toTarget,
            {.keepSourceMarks = true,
                .record = false,
                .outcomes = &outcomes,
                .protocol = files.lines.Watch(pos),
                .beside = history.get(),
                .intoExistingFolders = true,
                .originals = &originals,
                .keepStatus = true});
        if (files.compared.size() != n) files.compared.assign(n, FileSeen());
        for (size_t k = 0; k < pos.size(); ++k) {
            files.result[pos[k]] = second[k];
            files.folderGone[pos[k]] = second[k] == FOR_PATH_NOT_FOUND;
            if (second[k] == FOR_OK) files.targets[pos[k]] = toTarget[k];
            // Compared with the card's file itself, unless a new UUID had it compared with the private copy.
            if (k < outcomes.size() && !originals[k].path.isEmpty()) files.compared[pos[k]] = outcomes[k].seen;
        }
    } else if (files.recorded()) {
        // No copy goes on (every destination gone): what the records announced is taken back all the same.
        files.road->settleWithoutJob();
    }
    // Told once the copies are done: the copy job is not held up by the user.
    if (files.road) {
        // A full disk may refuse the take-back of what its copies' records announced as well: the next run
        // that carries them sets those histories right, and the protocol says so meanwhile.
        size_t promised = 0, first = n;
        for (size_t i = 0; i < n; ++i)
            if (files.result[i] == FOR_DISK_FULL && files.road->holdsUnwritten(i) && promised++ == 0) first = i;
        if (promised > 0)
            files.lines.Note(QFileInfo(files.sources[first]).absolutePath(), files.targets[first], FOR_DISK_FULL,
                format(TransferStrings::IDS_HISTORIES_TELL_COPY, {qulonglong(promised)}));
        FileJobResult told;
        told.unwrittenHistories = files.road->takeUnwritten();
        if (!told.unwrittenHistories.isEmpty()) ShowJobResult(told);
    }
    files.done.assign(n, false);
    // A copy that answered well was read back from its medium after the flush: it is there, whole.
    for (size_t i = 0; i < n; ++i) files.done[i] = files.result[i] == FOR_OK;
    step("targets copied", files.tempFolder);
}

void CTransferJob::recordArrivals(EntryFiles& files, int index, const CFiles& idents, QString& error)
{
    const size_t n = files.size();
    files.lines.Write();
    for (size_t i = 0; i < n; ++i) {
        // A quit is no failure: what it left on the card the next run carries.
        if (files.done[i] || files.result[i] == FOR_CANCELLED) continue;
        const int code = files.result[i] == FOR_OK ? FOR_FAILED : files.result[i];
        const bool gone = i < files.folderGone.size() && files.folderGone[i];
        error += RunProtocol::NotCopiedText(files.sources[i], code, gone ? files.targets[i] : QString())
            + QStringLiteral("\r\n");
    }
    step("protocol written", files.tempFolder);

    CFiles moved;
    for (size_t i = 0; i < n; ++i)
        if (files.done[i]) moved.push_back(files.targets[i]);
    PostProcessTargets(moved, index);
    step("post-processed", files.tempFolder);
    if (!moved.empty()) m_nResultFlags |= FilesMoved;
}

void CTransferJob::makeBackupCopies(EntryFiles& files, const CFiles& copies)
{
    // Backup copies of the files that reached their destination.
    CFiles shown, from, to;
    std::vector<size_t> pos;
    for (size_t i = 0; i < files.size() && i < copies.size(); ++i) {
        if (!files.done[i] || copies[i].isEmpty()) continue;
        shown.push_back(files.sources[i]);
        from.push_back(files.temps[i]);
        to.push_back(backupName(copies[i], files.targets[i], files.temps[i]));
        pos.push_back(i);
    }
    if (from.empty()) return;
    RunProtocol lines(m_client->ProtocolList(), shown);
    // Each backup is a step of its file's road, recorded ahead with it: one an interrupted run made is
    // taken, not made again. Its sources are the private copies, which go after the entry: no mark on them.
    std::unique_ptr<IFileJobObserver> history;
    if (files.recorded()) history = files.road->watch({.files = pos, .step = HistoryRecorder::Backup, .aside = true});
    const std::vector<int> made = CopyEach(from, to,
        {.keepSourceMarks = true, .record = !files.recorded(), .protocol = lines.Watch(), .beside = history.get()});
    history.reset();
    lines.Write();
    CFiles written;
    for (size_t k = 0; k < to.size(); ++k)
        if (made[k] == FOR_OK) written.push_back(to[k]);
    if (!written.empty()) m_data.AddNetworkCopies(written);
    step("copies made", files.tempFolder);
}

void CTransferJob::cleanUp(EntryFiles& files, int index, int deleteAfter, QString& error)
{
    // The private copies have served: the mail half of the entry starts from an empty folder. Freeing
    // a folder in memory file by file takes a while, so a long list is freed on a few threads.
    const QString& temp = files.tempFolder;
    Utils::ForEachParallel(Utils::ParallelWork::RemoveCopies, files.size(), [&](size_t i) {
        const QString& copy = files.temps[i];
        const bool own
            = copy.startsWith(temp + u'/') || (!files.spare.isEmpty() && copy.startsWith(files.spare + u'/'));
        if (own) ::unlink(QFile::encodeName(copy).constData()); // a name only: never a folder
    });
    // Only the sources whose copy is complete and checked leave the source, or, when the entry copies,
    // get the mark that keeps them out of the next scans.
    std::vector<size_t> finished;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files.done[i]) continue;
        finished.push_back(i);
        if (deleteAfter != 1)
            FileAccess::For(files.sources[i]).ChangeAttributes(files.sources[i], platform::FA_ARCHIVE, 0);
    }
    if (deleteAfter == 1) {
        deleteFinished(files, finished, index, error);
        step("sources deleted", temp);
    } else {
        step("sources marked", temp);
    }
}

void CTransferJob::deleteFinished(EntryFiles& files, const std::vector<size_t>& finished, int index, QString& error)
{
    // A source that was missing at the delete (its folder moved away, or made unreadable), or that
    // stays after it, is said: its copy is in place, and the next run finishes the move. The delete's
    // own outcome tells which: no second look at each source.
    CFiles sources;
    // Each goes only as it was compared: one written since stays, and the next run carries it as it is now.
    std::vector<CopyOriginal> compared;
    for (size_t i : finished) {
        sources.push_back(files.sources[i]);
        compared.push_back({files.sources[i], {}, i < files.compared.size() ? files.compared[i] : FileSeen()});
    }
    // Its delete was recorded ahead: a source that stayed has the record taken back.
    std::unique_ptr<IFileJobObserver> history;
    if (files.recorded()) history = files.road->watch({.files = finished, .step = HistoryRecorder::Gone});
    const FileJobResult gone = deleteSources(sources, &index, !files.recorded(), history.get(), &compared);
    history.reset(); // a delete that never ran removed nothing
    const bool told = gone.pairs.size() == sources.size();
    for (size_t k = 0; k < sources.size(); ++k) {
        const PairOutcome* o = told ? &gone.pairs[k] : nullptr;
        if (o && o->result == FOR_OK && o->deleted) continue;
        const bool missing = o && (o->result == FOR_FILE_NOT_FOUND || o->result == FOR_PATH_NOT_FOUND);
        const bool changed = o && o->result == FOR_SOURCE_CHANGED;
        const int code = missing ? FOR_PATH_NOT_FOUND : changed ? FOR_SOURCE_CHANGED : FOR_ACCESS_DENIED;
        error += format(TransferStrings::IDS_SOURCE_NOT_REMOVED,
                     {QFileInfo(sources[k]).fileName(), FileOpResultText(code)})
            + QStringLiteral("\r\n");
    }
    if (!files.road) return;
    FileJobResult kept;
    kept.unwrittenHistories = files.road->takeUnwritten();
    ShowJobResult(kept);
}

QString CTransferJob::GetSourcePathIfPresent(int index) const
{
    if (!m_bSourcesPresent) return QString();
    const QString path = m_data.GetSourcePath(index);
    if (path.isEmpty() || CMMCContainer::MMC_access(path, 0) != 0) return QString();
    return path;
}

void CTransferJob::ReadDeviceSubfolders()
{
    auto clearAll = [this] {
        for (int k = 0; k < 6; ++k) m_data.SetDeviceSubfolderName(k, QString());
    };
    if (!m_client) return clearAll();
    const QString system = m_client->GetMMCDir(CMMCContainer::MMC_SYSTEM, true, true);
    if (system.isEmpty()) return clearAll();
    const QString path = Utils::AppendPath(system, QStringLiteral("HVConf.ini"));
    if (CMMCContainer::MMC_access(path, 6) != 0) return clearAll();
    // Read from a private copy: the card may go at any moment.
    const QString folder = MakeEntryTempFolder();
    if (folder.isEmpty()) return clearAll();
    // A private copy outside the histories, never into the trash.
    FileJob job = RunJob(FileJob::Copy, {path}, {folder}, FileJobOption::Protocol | FileJobOption::SkipProtectionTest,
        CDssHeader::STATUS_NONE);
    job.options.setFlag(FileJobOption::History, false);
    const FileJobResult copied = m_client->Run(job);
    ShowJobResult(copied);
    const QString copy = copied.pairs.size() == 1 ? copied.pairs.front().finalTarget : folder;
    for (int k = 0; k < 6; ++k) {
        const QString key = QStringLiteral("SUBFOLDER_") + QChar(u'A' + k);
        m_data.SetDeviceSubfolderName(k,
            QFileInfo(copy).isFile() ? ProfileExchange::GetString(QStringLiteral("DEVICE"), key, QString(), &copy)
                                     : QString());
    }
    removeTempFolder(folder);
}

void CTransferJob::PostProcessTargets(CFiles& targets, int index)
{
    const int xml = m_data.GetXmlExport(index);
    const int wav = m_data.GetExportToWave(index);
    if (!xml && !wav) return;
    // A converter named by its file name is one of the plug-in folder.
    QString converter = wav ? m_data.GetWaveConverter(index) : QString();
    if (!converter.isEmpty() && !converter.contains(u'/') && !converter.startsWith(u'{'))
        converter = Utils::InstallerLibFolder() + u'/' + converter;
    const bool dictOnly = wav && m_data.GetDictOnly(index) != 0;
    for (const QString& target : targets) {
        if (!Utils::IsDssFileName(target)) continue;
        QString password;
        bool converted = false;
        if (wav) {
            const QString folder = Utils::GetPath(target);
            bool convert = true;
            if (Dss::IsEncrypted(target)) {
                if (CDssPassword::GetCryptPassword(password, target, nullptr, false, false) != CGErrBox::IDOK)
                    password.clear();
                if (!Dss::CheckPassword(target, password)) {
                    password.clear();
                    convert = false;
                }
            }
            if (convert) converted = CDssExport::DssFileConvert(target, password, folder, converter, true, dictOnly);
        }
        if (xml) {
            const QString description = target.left(target.lastIndexOf(u'.')) + QStringLiteral(".xml");
            if (CDssXMLExport::DssFileXMLExport(target, description, password)) m_nResultFlags |= DescriptionWritten;
        }
        if (converted) {
            m_nResultFlags |= Converted;
            if (QFileInfo::exists(Utils::ChangeExt(target, QStringLiteral(".wav")))) QFile::remove(target);
        }
    }
}

FileJobResult CTransferJob::deleteSources(const CFiles& sources, const int* index, bool record,
    IFileJobObserver* history, const std::vector<CopyOriginal>* compared)
{
    if (sources.empty() || !m_client) return {};
    if (!index) {
        if (m_data.GetCopyMode(index) == 0) return {};
    } else if (m_data.GetCopyMode(*index) == 0) {
        return {};
    }
    FileJob job = RunJob(
        FileJob::Delete, sources, CFiles(sources.size(), QString()), FileJobOption::Protocol, CDssHeader::STATUS_NONE);
    job.options.setFlag(FileJobOption::History, record);
    if (compared) job.originals = *compared;
    job.attach(history);
    FileJobResult gone = m_client->Run(job);
    ShowJobResult(gone);
    return gone;
}
