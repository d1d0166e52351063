#include "base/CFileFnc.h"
#include "base/CFileFncPrivate.h"
#include "base/LocalRoad.h"
#include "base/RemoteCardRoad.h"

#include "base/MmcRedirect.h"
#include "base/ParallelWork.h"
#include "base/TextDocumentLookup.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

std::atomic<long> CFileFnc::m_lMaxFileUpLoadKByte {-1};
std::atomic<long> CFileFnc::m_lMaxFileDownLoadKByte {-1};
std::atomic<long> CFileFnc::m_lMaxFileUpLoadDelayTime {-1};
std::atomic<long> CFileFnc::m_lMaxFileDownLoadDelayTime {-1};

int FileOpResultFromErrno(int err, bool reading)
{
    switch (err) {
    case 0: return FOR_OK;
    case ENOENT:
    case ENOTDIR: return reading ? FOR_FILE_NOT_FOUND : FOR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return FOR_ACCESS_DENIED;
    case EROFS: return FOR_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT: return FOR_DISK_FULL;
    case EEXIST:
    case ENOTEMPTY: return FOR_ALREADY_EXISTS;
    case ENAMETOOLONG: return FOR_FILENAME_TOO_LONG;
    case ECANCELED: return FOR_CANCELLED;
    case EINVAL:
    case ELOOP: return FOR_INVALID_FILES;
    default: return reading ? FOR_READ_FAULT : FOR_WRITE_FAULT;
    }
}

namespace {

// Name questions about one folder while files are added, before the folder is read as a whole.
constexpr int kProbesBeforeListing = 8;

} // namespace

CFileFnc::CFileFnc(TAG_OPERATIONS operation, IOperationLog* log, const QString& ident)
{
    Reset(operation, log, ident);
}

CFileFnc::CFileFnc(TAG_OPERATIONS operation, int status, const QString& typist, bool clearAttributes,
    IOperationLog* log, const QString& ident)
{
    Reset(operation, status, typist, clearAttributes, log, ident);
}

CFileFnc::~CFileFnc() = default;

void CFileFnc::Reset(TAG_OPERATIONS operation, IOperationLog* log, const QString& ident)
{
    Reset(operation, STATUS_UNCHANGED, QString(), false, log, ident);
}

void CFileFnc::Reset(TAG_OPERATIONS operation, int status, const QString& typist, bool clearAttributes,
    IOperationLog* log, const QString& ident)
{
    m_sources.clear();
    m_targets.clear();
    m_info.clear();
    m_takenTargets.clear();
    m_refused.clear();
    m_sourceIndex.clear();
    m_results.clear();
    m_copyResults.clear();
    m_probedTarget.clear();
    m_ownNames.Clear();
    m_names = &m_ownNames;
    m_held.clear();
    m_operation = operation;
    m_status = status;
    m_typist = typist;
    m_options = clearAttributes ? FileJobOptions(FileJobOption::ClearAttributes) : FileJobOptions();
    m_log = log;
    m_ident = ident;
    readBandwidthLimits();
}

void CFileFnc::readBandwidthLimits()
{
    if (m_lMaxFileUpLoadDelayTime.load() >= 0 && m_lMaxFileDownLoadDelayTime.load() >= 0) return;
    const Utils::SESSION session = Utils::GetSession();
    QString upName, downName;
    if (session == Utils::SESSION_CITRIX) {
        upName = QStringLiteral("CitrixUploadBandwidthKB");
        downName = QStringLiteral("CitrixDownloadBandwidthKB");
    } else if (session == Utils::SESSION_RDP) {
        upName = QStringLiteral("WTSUploadBandwidthKB");
        downName = QStringLiteral("WTSDownloadBandwidthKB");
    } else {
        m_lMaxFileUpLoadDelayTime = 0;
        m_lMaxFileDownLoadDelayTime = 0;
        return;
    }
    const QString key = QStringLiteral("SOFTWARE\\Halvorn Systems GmbH");
    IMachineSettings* settings = FileOpServices::MachineSettings();
    auto readOne = [&](const QString& name, std::atomic<long>& kbytes, std::atomic<long>& delay) {
        if (delay.load() >= 0) return;
        const std::optional<std::uint32_t> v = settings ? settings->ReadDword(key, name) : std::nullopt;
        if (!v) {
            delay = 0;
            return;
        }
        kbytes = long(*v);
        delay = CalculateDelayTime(long(*v));
    };
    readOne(upName, m_lMaxFileUpLoadKByte, m_lMaxFileUpLoadDelayTime);
    readOne(downName, m_lMaxFileDownLoadKByte, m_lMaxFileDownLoadDelayTime);
}

long CFileFnc::CalculateDelayTime(long kbytes)
{
    if (kbytes <= 0) return 0;
    const long d = 6000 / kbytes;
    return d < 10 ? 0 : d;
}

long CFileFnc::CalculateDelayTimeDynamic(unsigned long startTicks, unsigned long nowTicks, long kbytes)
{
    if (kbytes < 1) return 0;
    const unsigned long elapsed = nowTicks >= startTicks ? nowTicks - startTicks : startTicks - nowTicks;
    const long d = 6000 / kbytes;
    if (elapsed > static_cast<unsigned long>(d) || d - long(elapsed) < 10) return 10;
    return d - long(elapsed);
}

bool CFileFnc::FilenameInUse(const QString& name, const QString* alternativeExtension) const
{
    QString alt;
    if (alternativeExtension && !alternativeExtension->isEmpty()) alt = Utils::ChangeExt(name, *alternativeExtension);
    if (m_takenTargets.contains(name.toCaseFolded()) || (!alt.isEmpty() && m_takenTargets.contains(alt.toCaseFolded())))
        return true;
    return Utils::FilenameInUse(name, alternativeExtension);
}

QString CFileFnc::UniqueName(const QString& name, const QString* alternativeExtension) const
{
    return Utils::NextUniqueName(name, [&](const QString& n) { return FilenameInUse(n, alternativeExtension); });
}

void CFileFnc::appendPair(
    const QString& source, const QString& target, bool unique, int companionOf, const QString& asked)
{
    appendPair(source, QDir::cleanPath(source), target, unique, companionOf, asked);
}

void CFileFnc::appendPair(const QString& source, const QString& cleanSource, const QString& target, bool unique,
    int companionOf, const QString& asked)
{
    m_copyResults.clear(); // the lists changed
    m_sourceIndex.insert(cleanSource, int(m_sources.size()));
    m_sources.push_back(source);
    if (!isDelete()) {
        m_targets.push_back(target);
        ++m_takenTargets[target.toCaseFolded()];
    }
    m_info.push_back({unique, companionOf, asked.isEmpty() ? target : asked, CopyOriginal(), nullptr, false});
}

bool CFileFnc::nameTaken(const QString& path)
{
    IFileAccess& files = FileAccess::For(path);
    if (files.OnCard()) return files.Exists(path);
    // A folder asked about again and again is read once; the single questions of small jobs stay single.
    const FolderNames::Answer listed = m_names->Ask(path, kProbesBeforeListing);
    if (listed == FolderNames::Answer::Absent || (listed == FolderNames::Answer::Unknown && !files.Exists(path)))
        return false;
    // A share's client may still list or stat a name another machine removed: asked afresh before a copy
    // takes a number because of it.
    if (!platform::ShareLocks::ExistsFresh(platform::pathBytes(path))) {
        m_names->Removed(path);
        return false;
    }
    return true;
}

bool CFileFnc::existsNow(const QString& path)
{
    // A name missing from the listing is free unless this job took it since (noteTaken); one listed may
    // have gone since. Whoever takes a name meanwhile is still caught: nothing is renamed over a file.
    if (m_names->Ask(path, kProbesBeforeListing) == FolderNames::Answer::Absent) return false;
    return cfilefnc::lexists(path);
}

void CFileFnc::noteTaken(const QString& path)
{
    m_names->Taken(path);
}

bool CFileFnc::targetIsFolder(const QString& target)
{
    if (target != m_probedTarget || target.isEmpty()) {
        m_probedTarget = target;
        m_probedIsFolder = FileAccess::For(target).IsDirectory(target, 0);
    }
    return m_probedIsFolder;
}

QString CFileFnc::AddFile(
    const QString& source, const QString& target, bool withText, bool unique, bool noProtectionTest)
{
    if (m_operation == OP_UPDATE) unique = false;
    // A lock file goes with its holder's work, never with a job: moved or removed, its holder's file
    // would be open to other workstations while it still writes.
    // (A name's ending is its path's: no separator ends a lock file's name.)
    if (platform::ShareLocks::IsLockFileName(source) || (!isDelete() && platform::ShareLocks::IsLockFileName(target)))
        return refuse(source, target, FOR_IN_USE, PairRefusal::LockFile);
    // A file that already travels with a dictation of this job goes with it only.
    const QString cleanSource = QDir::cleanPath(source);
    if (const auto added = m_sourceIndex.constFind(cleanSource);
        added != m_sourceIndex.cend() && m_info[size_t(added.value())].companionOf >= 0)
        return ToFile(added.value());
    // The companions are looked for once: they decide the free name and travel along.
    const QString xml = Utils::ChangeExt(source, QStringLiteral(".xml"));
    Companions with;
    with.xml = m_companions && xml != source && nameTaken(xml);
    with.textExt = withText ? TextDocumentLookup::GetExistingTxtFileExt(source) : QString();
    QString entered, asked;
    if (!isDelete()) {
        const bool intoFolder = m_options.testFlag(FileJobOption::IntoExistingFolders) || targetIsFolder(target);
        entered = intoFolder ? Utils::AddFileNameToPath(target, Utils::GetFileName(source)) : target;
        asked = entered;
        if (unique) entered = freeTarget(entered, with);
    } else if (const PairRefusal refused = deleteRefusal(source, noProtectionTest); refused != PairRefusal::None) {
        return refuse(source, target, FOR_ACCESS_DENIED, refused);
    }
    const int main = int(m_sources.size());
    appendPair(source, cleanSource, entered, unique, -1, asked);
    auto companion = [&](const QString& ext) {
        const QString from = Utils::ChangeExt(source, ext);
        // Added before as an entry of its own: it goes once, there.
        const QString cleanFrom = QDir::cleanPath(from);
        const auto added = m_sourceIndex.constFind(cleanFrom);
        if (added != m_sourceIndex.cend() && m_info[size_t(added.value())].companionOf < 0) return;
        appendPair(from, cleanFrom, isDelete() ? QString() : Utils::ChangeExt(entered, ext), unique, main,
            isDelete() ? QString() : Utils::ChangeExt(asked, ext));
    };
    if (with.xml) companion(QStringLiteral(".xml"));
    if (!with.textExt.isEmpty()) companion(with.textExt);
    return entered;
}

QString CFileFnc::refuse(const QString& source, const QString& target, int result, PairRefusal why)
{
    // What its protection read held is not the next pair's: that one takes its index.
    if (const auto held = m_held.byPair.find(int(m_sources.size())); held != m_held.byPair.end()) {
        if (held->second.fd) --m_held.open;
        m_held.byPair.erase(held);
    }
    PairOutcome& o = m_refused.emplace_back();
    o.source = source;
    o.plannedTarget = o.finalTarget = target;
    o.result = result;
    o.refused = why;
    return {};
}

QString CFileFnc::freeTarget(const QString& entered, const Companions& with)
{
    // The name must be free for the dictation and for the companions that travel with it.
    const QString alt = Utils::GetAlternativeDictExtension(entered);
    QStringList companionExts;
    if (with.xml) companionExts << QStringLiteral(".xml");
    if (!with.textExt.isEmpty()) companionExts << with.textExt;
    auto inUse = [&](const QString& n) { return m_takenTargets.contains(n.toCaseFolded()) || nameTaken(n); };
    return Utils::NextUniqueName(entered, [&](const QString& n) {
        if (inUse(n) || (!alt.isEmpty() && inUse(Utils::ChangeExt(n, alt)))) return true;
        for (const QString& ext : companionExts)
            if (inUse(Utils::ChangeExt(n, ext))) return true;
        return false;
    });
}

bool CFileFnc::readsProtection(bool noProtectionTest, std::optional<unsigned>& userAccess) const
{
    IUserAccessInfo* users = FileOpServices::UserAccess();
    userAccess = users ? users->LoggedInUserAccess() : std::nullopt;
    const bool protectionTest = m_operation == OP_DELETE && !noProtectionTest;
    return (protectionTest || userAccess) && FileOpServices::HeaderService();
}

PairRefusal CFileFnc::deleteRefusal(const QString& source, bool noProtectionTest)
{
    if (!Utils::IsDssFileName(source)) return PairRefusal::None;
    const bool protectionTest = m_operation == OP_DELETE && !noProtectionTest;
    std::optional<unsigned> userAccess;
    if (!readsProtection(noProtectionTest, userAccess)) return PairRefusal::None;
    IDictationHeaderService* headers = FileOpServices::HeaderService();
    const bool onCard = FileAccess::For(source).OnCard();
    const auto prot
        = onCard ? headers->ReadProtection(source, true) : readProtectionHeld(*headers, source, int(m_sources.size()));
    const unsigned level = prot ? prot->accessLevel : 0xFFFF;
    if (protectionTest && prot && prot->writeProtected) return PairRefusal::WriteProtected;
    if (userAccess && level != 0xFFFF && level > *userAccess) return PairRefusal::AboveAccessLevel;
    return PairRefusal::None;
}

bool CFileFnc::readAhead(IDictationHeaderService& headers, const QString& source, ReadAhead& read)
{
    // Non-blocking: a pipe under a dictation's name is never waited on.
    read.held.fd.reset(::open(platform::pathBytes(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!read.held.fd || ::fstat(read.held.fd.get(), &read.held.st) != 0 || !S_ISREG(read.held.st.st_mode)) {
        read.held.fd.reset();
        return false;
    }
    read.protection = headers.ReadProtectionAt(read.held.fd.get(), source);
    return true;
}

std::optional<IDictationHeaderService::Protection> CFileFnc::readProtectionHeld(
    IDictationHeaderService& headers, const QString& source, int index)
{
    ReadAhead read;
    if (const auto ahead = m_held.ahead.find(source); ahead != m_held.ahead.end()) {
        read = std::move(ahead->second);
        m_held.ahead.erase(ahead);
    } else if (!readAhead(headers, source, read)) {
        return std::nullopt;
    } else if (m_held.open < CopyEngine::CopyPlan::DefaultBatchFiles()) {
        ++m_held.open; // held while descriptors are plenty, as many as a copy batch holds
    } else {
        read.held.fd.reset();
    }
    // The rest keep only which file was read: opened again, it must be that one.
    m_held.byPair[index] = std::move(read.held);
    return read.protection;
}

void CFileFnc::ReadDeleteProtections(
    const FileList& sources, bool noProtectionTest, const std::vector<CopyOriginal>* originals)
{
    if (!isDelete()) return;
    std::optional<unsigned> userAccess;
    const bool reads = readsProtection(noProtectionTest, userAccess);
    for (size_t i = 0; originals && i < originals->size() && i < size_t(sources.size()); ++i) {
        const CopyOriginal& o = (*originals)[i];
        const QString& source = sources[qsizetype(i)];
        // The protection of a file whose header was not read with its comparison is read as for any other.
        if (!o.held || !o.held->fd || o.path != source || m_held.ahead.count(source)
            || (reads && Utils::IsDssFileName(source) && !o.held->protectionRead))
            continue;
        ReadAhead& a = m_held.ahead[source];
        a.held.fd = o.held->take();
        a.held.st = o.held->st;
        a.held.compared = true;
        a.protection = o.held->protection;
        ++m_held.open;
    }
    // A few are read one by one as they are added.
    if (size_t(sources.size()) < Utils::kParallelFrom || !reads) return;
    IDictationHeaderService& headers = *FileOpServices::HeaderService();
    std::vector<QString> wanted;
    wanted.reserve(size_t(sources.size()));
    for (const QString& source : sources) {
        if (Utils::IsDssFileName(source) && !m_held.ahead.count(source) && !FileAccess::For(source).OnCard())
            wanted.push_back(source);
    }
    // The first ones are held while descriptors are plenty, as in AddFile.
    const size_t holds = size_t(std::max(0, CopyEngine::CopyPlan::DefaultBatchFiles() - m_held.open));
    std::vector<ReadAhead> read(wanted.size());
    std::vector<char> opened(wanted.size(), 0);
    Utils::ForEachParallel(Utils::ParallelWork::ReadProtections, wanted.size(), [&](size_t k) {
        opened[k] = readAhead(headers, wanted[k], read[k]);
        if (k >= holds) read[k].held.fd.reset();
    });
    for (size_t k = 0; k < wanted.size(); ++k) {
        if (!opened[k]) continue;
        const bool held = bool(read[k].held.fd);
        if (m_held.ahead.try_emplace(wanted[k], std::move(read[k])).second && held) ++m_held.open;
    }
}

void CFileFnc::AddFiles(
    const FileList& sources, const FileList& targets, bool withText, bool unique, bool noProtectionTest)
{
    ReadDeleteProtections(sources, noProtectionTest);
    const qsizetype n = std::max<qsizetype>(qsizetype(sources.size()), qsizetype(targets.size()));
    for (qsizetype i = 0; i < n; ++i)
        AddFile(i < qsizetype(sources.size()) ? sources[i] : QString(),
            i < qsizetype(targets.size()) ? targets[i] : QString(), withText, unique, noProtectionTest);
}

void CFileFnc::SetOriginal(int index, const CopyOriginal& original)
{
    if (index < 0 || size_t(index) >= m_info.size() || original.path.isEmpty()) return;
    m_info[size_t(index)].original = original;
    // Only an original carried open for its comparison is read through its descriptor here.
    if (!original.held || !original.held->carried) m_info[size_t(index)].original.held.reset();
    // A delete takes the descriptor its comparison held where AddFile had no protection to read.
    if (isDelete() && !m_held.byPair.count(index)) {
        if (const auto ahead = m_held.ahead.find(m_sources[index]);
            ahead != m_held.ahead.end() && ahead->second.held.compared) {
            m_held.byPair[index] = std::move(ahead->second.held);
            m_held.ahead.erase(ahead);
        }
    }
    // A delete of a file as compared takes each companion only as its copy saw it.
    const bool asCompared = isDelete() && original.seen.known() && original.companions;
    for (size_t j = size_t(index) + 1; j < m_info.size() && m_info[j].companionOf == index; ++j) {
        const QString ext = Utils::GetExt(m_sources[qsizetype(j)]);
        m_info[j].original.path = Utils::ChangeExt(original.path, ext);
        if (!asCompared) continue;
        const std::vector<CompanionSeen>& copied = *original.companions;
        const auto seen = std::find_if(copied.cbegin(), copied.cend(),
            [&ext](const CompanionSeen& c) { return c.ext.compare(ext, Qt::CaseInsensitive) == 0; });
        if (seen != copied.cend()) m_info[j].original.seen = seen->seen;
        m_info[j].unseen = seen == copied.cend() || !seen->seen.known();
    }
}

void CFileFnc::SetOpened(int index, std::shared_ptr<OpenedSource> opened)
{
    if (index >= 0 && size_t(index) < m_info.size()) m_info[size_t(index)].opened = std::move(opened);
}

const CopyOriginal* CFileFnc::originalOf(int index) const
{
    const CopyOriginal& o = m_info[size_t(index)].original;
    return o.path.isEmpty() ? nullptr : &o;
}

QString CFileFnc::ToFile(int index) const
{
    if (isDelete() || index < 0 || index >= int(m_targets.size())) return {};
    return m_targets[index];
}

int CFileFnc::FileResult(int index) const
{
    return (index >= 0 && index < int(m_results.size())) ? m_results[index] : FOR_FAILED;
}

bool CFileFnc::takesArrivedCopies() const
{
    return m_operation == OP_MOVE || m_operation == OP_MOVE_ALT || has(FileJobOption::TakeArrivedCopies);
}

QString CFileFnc::arrivedCopy(int index, const QString& source, FileSeen* seen)
{
    const PairInfo& info = m_info[size_t(index)];
    // A companion is looked for only beside its dictation, under the name it takes there.
    const QString asked = info.companionOf >= 0 ? m_targets[index] : info.asked;
    if (asked.isEmpty()) return {};
    // A copy of a copy is the same dictation when it is its original's.
    const CopyOriginal* original = originalOf(index);
    const QString& holder = original ? original->path : source;
    QString found;
    Utils::NextUniqueName(asked, [&](const QString& name) {
        if (!existsNow(name)) return false; // the end of the names taken
        if (CopyEngine::SameDictation(name, holder, seen)) {
            found = name;
            return false;
        }
        return info.companionOf < 0 && mayRename(index);
    });
    return found;
}

bool CFileFnc::mayRename(int index) const
{
    return has(FileJobOption::RenameOnCollision) || m_info[size_t(index)].unique;
}

QString CFileFnc::nextFreeTarget(int index, const QString& target) const
{
    const QString alt = Utils::GetAlternativeDictExtension(target);
    // The companions that follow this file will take its new name too.
    QStringList companionExts;
    for (size_t j = size_t(index) + 1; j < m_info.size() && m_info[j].companionOf == index; ++j)
        companionExts << Utils::GetExt(m_targets[int(j)]);
    return Utils::NextUniqueName(target, [&](const QString& n) {
        if (FilenameInUse(n, &alt)) return true;
        for (const QString& ext : companionExts)
            if (FilenameInUse(Utils::ChangeExt(n, ext), nullptr)) return true;
        return false;
    });
}

void CFileFnc::setTarget(int index, const QString& target)
{
    const QString old = m_targets[index].toCaseFolded();
    if (--m_takenTargets[old] <= 0) m_takenTargets.remove(old);
    m_targets[index] = target;
    ++m_takenTargets[target.toCaseFolded()];
}

FileJobOptions CFileFnc::ShellOptions(int shellFlags)
{
    FileJobOptions o;
    o.setFlag(FileJobOption::AllowUndo, (shellFlags & FOF_ALLOWUNDO) != 0);
    o.setFlag(FileJobOption::RenameOnCollision, (shellFlags & FOF_RENAMEONCOLLISION) != 0);
    return o;
}

FileJobOptions CFileFnc::OperateOptions(
    bool allowUndo, int shellFlags, bool targetsOnCard, bool sourcesOnCard, bool viaTempNames, bool noRecords)
{
    FileJobOptions o = ShellOptions(shellFlags);
    if (allowUndo) o |= FileJobOption::AllowUndo;
    o.setFlag(FileJobOption::TargetsOnCard, targetsOnCard);
    o.setFlag(FileJobOption::SourcesOnCard, sourcesOnCard);
    o.setFlag(FileJobOption::TemporaryNames, viaTempNames);
    o.setFlag(FileJobOption::Protocol, !noRecords);
    return o;
}

int CFileFnc::Operate(bool allowUndo, int shellFlags, const char* progressTitle, bool targetsOnCard, bool sourcesOnCard,
    bool viaTempNames, bool noRecords)
{
    const FileJobOptions options
        = OperateOptions(allowUndo, shellFlags, targetsOnCard, sourcesOnCard, viaTempNames, noRecords);
    return Run(options, {}, progressTitle ? QString::fromUtf8(progressTitle) : QString()).result;
}

FileJobResult CFileFnc::RunJob(const FileJob& job)
{
    CFileFnc engine(TAG_OPERATIONS(job.operation), job.status, job.typist, false, nullptr, job.ident);
    engine.SetFolderNames(job.names);
    engine.SetCompanions(!job.has(FileJobOption::NoCompanions));
    engine.SetIntoExistingFolders(job.has(FileJobOption::IntoExistingFolders));
    const size_t n = job.sources.size();
    engine.ReadDeleteProtections(job.sources, job.has(FileJobOption::SkipProtectionTest), &job.originals);
    std::vector<PairOutcome> asked(n);
    std::vector<int> entered(n, -1);
    for (size_t i = 0; i < n; ++i) {
        PairOutcome& o = asked[i];
        o.source = job.sources[i];
        o.plannedTarget = o.finalTarget = i < job.targets.size() ? job.targets[i] : QString();
        const int before = int(engine.Sources().size());
        const size_t refused = engine.Refused().size();
        engine.AddFile(o.source, o.plannedTarget, job.has(FileJobOption::WithText), job.has(FileJobOption::UniqueNames),
            job.has(FileJobOption::SkipProtectionTest));
        if (int(engine.Sources().size()) > before) {
            entered[i] = before;
            if (i < job.originals.size()) engine.SetOriginal(before, job.originals[i]);
            if (i < job.opened.size()) engine.SetOpened(before, job.opened[i]);
            continue;
        }
        // Kept out (or already travelling with another dictation): the caller tells why.
        o.result = FOR_ACCESS_DENIED;
        if (engine.Refused().size() > refused) o.refused = engine.Refused().back().refused;
    }
    FileJobResult result = engine.Run(job.options, job.observers, job.progress.title);
    for (size_t i = 0; i < n; ++i) {
        if (entered[i] >= 0) asked[i] = result.pairs[size_t(entered[i])];
    }
    result.pairs = std::move(asked);
    return result;
}

int CFileFnc::checkPairs()
{
    const int count = int(m_sources.size());
    if (m_operation != OP_UPDATE && m_sources.size() != m_targets.size()) {
        if (!isDelete()) return FOR_FAILED;
        m_operation = OP_DELETE;
    }
    // A pair without a name cannot be carried out; refuse the job before anything moves.
    for (int i = 0; i < count; ++i) {
        if (m_sources[i].isEmpty() || (m_operation != OP_UPDATE && !isDelete() && m_targets[i].isEmpty()))
            return FOR_FAILED;
    }
    return FOR_OK;
}

FileJobResult CFileFnc::Run(
    FileJobOptions options, const std::vector<IFileJobObserver*>& observers, const QString& progressTitle)
{
    m_run = m_options | options;
    FileJob view = jobView(observers);
    IFileOpProgress* service = progressTitle.isEmpty() ? nullptr : FileOpServices::Progress();
    std::optional<FileOpProgressObserver> progress;
    if (service) view.attach(&progress.emplace(*service, progressTitle));
    resetOutcomes();
    // From here on names are asked of the folders themselves: they may have changed since. A folder read
    // while the job runs is held against the names the job gives its files there. Names kept over many
    // jobs stay: they learnt what those jobs did, and they are only a hint.
    m_ownNames.Clear();
    m_probedTarget.clear();
    FileJobResult result;
    if (!m_sources.empty()) result.result = checkPairs();
    const bool runs = !m_sources.empty() && result.result == FOR_OK;
    if (runs) {
        view.operation = FileJob::Operation(m_operation);
        FileJobEvents::jobStarted(view);
        runPairs(view, result);
        CopyEngine::WaitForLaterCloses();
    }
    m_held.clear(); // what the run did not reach
    // Each companion's copy as seen goes with its dictation's outcome, for a later delete of both.
    for (size_t j = 0; j < m_info.size() && j < m_outcomes.size(); ++j) {
        const PairOutcome& c = m_outcomes[j];
        if (const int main = m_info[j].companionOf; main >= 0 && c.result == FOR_OK && c.seen.known())
            m_outcomes[size_t(main)].companions.push_back({Utils::GetExt(m_sources[qsizetype(j)]), c.seen});
    }
    result.pairs = m_outcomes;
    if (runs) FileJobEvents::jobFinished(view, result); // nothing ran: nothing to observe
    return result;
}

FileJob CFileFnc::jobView(const std::vector<IFileJobObserver*>& observers) const
{
    FileJob view;
    view.operation = FileJob::Operation(m_operation);
    view.sources = m_sources;
    view.targets = m_targets;
    view.options = m_run;
    view.status = m_status;
    view.typist = m_typist;
    view.ident = m_ident;
    view.observers = observers;
    if (has(FileJobOption::Protocol)) view.attach(m_log);
    return view;
}

void CFileFnc::resetOutcomes()
{
    const int count = int(m_sources.size());
    m_results.assign(size_t(count), FOR_OK);
    m_outcomes.assign(size_t(count), PairOutcome());
    for (int i = 0; i < count; ++i) {
        PairOutcome& o = m_outcomes[size_t(i)];
        o.source = m_sources[i];
        o.plannedTarget = o.finalTarget = ToFile(i);
        o.result = FOR_OK;
    }
}

void CFileFnc::beforeVisible()
{
    if (!m_notYetVisible) return;
    const FileJob* view = std::exchange(m_notYetVisible, nullptr);
    FileJobEvents::beforeVisible(*view);
}

void CFileFnc::runPairs(const FileJob& view, FileJobResult& result)
{
    bool cardRoute = false;
    m_notYetVisible = &view;
    if (m_operation != OP_UPDATE && MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES)
        && (has(FileJobOption::TargetsOnCard) || has(FileJobOption::SourcesOnCard))) {
        beforeVisible(); // the card's module writes and names each copy at once
        cardRoute = cfilefnc::RemoteCardRoad(*this).run();
    }
    m_cardSources = cardRoute && has(FileJobOption::SourcesOnCard);
    m_cardTargets = cardRoute && has(FileJobOption::TargetsOnCard);
    cfilefnc::LocalRoad local(*this, view, result);
    if (m_operation == OP_UPDATE || cardRoute) {
        beforeVisible();
        local.settleAll();
    } else {
        local.run();
    }
    beforeVisible(); // a job that changed nothing tells it too
    const auto failed = std::find_if(m_results.begin(), m_results.end(), [](int r) { return r != FOR_OK; });
    if (failed != m_results.end()) result.result = *failed;
    if (result.cancelled) result.result = FOR_FAILED;
    if (m_operation == OP_COPY) m_copyResults = m_results;
}
