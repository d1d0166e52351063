#include "base/CFileFnc.h"

#include "base/MmcRedirect.h"
#include "base/ParallelWork.h"
#include "base/TextDocumentLookup.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "platform/FileAttributes.h"
#include "platform/PathBytes.h"
#include "platform/ShareLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    case EPERM:
    case EROFS: return FOR_ACCESS_DENIED;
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

bool lexists(const QString& p)
{
    struct stat st
    { };
    return lstat(platform::pathBytes(p).constData(), &st) == 0;
}

bool ensureParent(const QString& target)
{
    const QString folder = Utils::GetPath(target);
    return folder.isEmpty() || QDir().mkpath(folder);
}

unsigned long ticks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<unsigned long>(clock.elapsed());
}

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
    m_listings.clear();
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
    m_info.push_back({unique, companionOf, asked.isEmpty() ? target : asked});
}

// Reads the names of the folder of path into listing; an unreadable folder is asked name by name.
void CFileFnc::readListing(const QString& path, Listing& listing)
{
    listing.listed = true;
    const QString folder = Utils::GetPath(path);
    if (DIR* dir = opendir(platform::pathBytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData())) {
        while (dirent* e = readdir(dir)) listing.names.insert(QFile::decodeName(e->d_name));
        closedir(dir);
    } else if (errno != ENOENT) {
        listing.listed = false;
        listing.asks = INT_MIN;
    }
}

bool CFileFnc::nameTaken(const QString& path)
{
    IFileAccess& files = FileAccess::For(path);
    if (files.OnCard()) return files.Exists(path);
    // A folder asked about again and again is read once; the single questions of small jobs stay single.
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    const QStringView folder = QStringView(path).left(cut);
    auto known = m_listings.find(folder);
    if (known == m_listings.end()) known = m_listings.emplace(folder.toString(), Listing()).first;
    Listing& listing = known->second;
    if (!listing.listed && ++listing.asks > kProbesBeforeListing) readListing(path, listing);
    if (!(listing.listed ? listing.names.contains(path.mid(cut)) : files.Exists(path))) return false;
    // A share's client may still list or stat a name another machine removed: asked afresh before a copy
    // takes a number because of it.
    if (!platform::ShareLocks::ExistsFresh(platform::pathBytes(path))) {
        listing.names.remove(path.mid(cut));
        return false;
    }
    return true;
}

bool CFileFnc::existsNow(const QString& path)
{
    Listing& listing = m_listings[Utils::GetPath(path)];
    if (!listing.listed && ++listing.asks > kProbesBeforeListing) readListing(path, listing);
    // A name missing from the listing is free unless this job took it since (noteTaken); one listed may
    // have gone since. Whoever takes a name meanwhile is still caught: nothing is renamed over a file.
    if (listing.listed && !listing.names.contains(Utils::GetFileName(path))) return false;
    return lexists(path);
}

void CFileFnc::noteTaken(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    const auto it = m_listings.find(QStringView(path).left(cut));
    if (it != m_listings.end() && it->second.listed) it->second.names.insert(path.mid(cut));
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

void CFileFnc::ReadDeleteProtections(const FileList& sources, bool noProtectionTest)
{
    // A few are read one by one as they are added.
    std::optional<unsigned> userAccess;
    if (!isDelete() || size_t(sources.size()) < Utils::kParallelFrom || !readsProtection(noProtectionTest, userAccess))
        return;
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

QString CFileFnc::arrivedCopy(int index, const QString& source)
{
    const PairInfo& info = m_info[size_t(index)];
    // A companion is looked for only beside its dictation, under the name it takes there.
    const QString asked = info.companionOf >= 0 ? m_targets[index] : info.asked;
    if (asked.isEmpty()) return {};
    QString found;
    Utils::NextUniqueName(asked, [&](const QString& name) {
        if (!existsNow(name)) return false; // the end of the names taken
        if (CopyEngine::SameDictation(name, source)) {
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

int CFileFnc::deleteOne(int index, const QString& source, const std::function<void(const struct stat&)>& beforeActing)
{
    const QByteArray path = platform::pathBytes(source);
    struct stat sst
    { };
    UniqueFd locked;
    std::optional<HeldSource> read; // the file whose protection was read, when it was
    if (const auto held = m_held.byPair.find(index); held != m_held.byPair.end()) {
        read.emplace(std::move(held->second));
        m_held.byPair.erase(held);
        int r = read->fd ? FOR_OK : reopenHeld(*read, path);
        if (r == FOR_OK && read->fd) r = lockHeld(*read, path, sst, locked);
        if (r != FOR_OK) return r;
    }
    const auto isRead = [&read](const struct stat& st) {
        return !read || (st.st_dev == read->st.st_dev && st.st_ino == read->st.st_ino);
    };
    if (!locked) {
        if (::lstat(path.constData(), &sst) != 0) return FileOpResultFromErrno(errno, true);
        // Another file took the name since its protection was read: it stays.
        if (!isRead(sst)) return FOR_IN_USE;
        if (beforeActing) beforeActing(sst);
        if (S_ISREG(sst.st_mode)) {
            struct stat st
            { };
            const int r = CopyEngine::OpenSource(source, true, locked, st);
            // A file nobody may read cannot be locked; removing its name needs only the folder.
            if (r != FOR_OK && r != FOR_ACCESS_DENIED) return r;
            if (r == FOR_OK && !isRead(st)) return FOR_IN_USE;
        }
    } else if (beforeActing) {
        beforeActing(sst);
    }
    beforeVisible();
    if (has(FileJobOption::AllowUndo)) {
        // Without the user's data folder the trash would be made in the current folder.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data)) return FOR_ACCESS_DENIED;
        return QFile::moveToTrash(source) ? FOR_OK : FOR_ACCESS_DENIED;
    }
    // What is no folder goes by its name alone; the lstat above said which it is.
    if (S_ISDIR(sst.st_mode)) return CopyEngine::RemovePath(source);
    if (::unlink(path.constData()) != 0) return FileOpResultFromErrno(errno, false);
    // The last close of the file frees its pages: not on this thread.
    CopyEngine::CloseLater(locked);
    return FOR_OK;
}

int CFileFnc::reopenHeld(HeldSource& held, const QByteArray& path)
{
    struct stat st
    { };
    held.fd.reset(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!held.fd) {
        const int err = errno;
        // A link took the name; a file nobody may read now is looked at by its name.
        if (err == ELOOP) return FOR_IN_USE;
        return err == EACCES || err == EPERM ? FOR_OK : FileOpResultFromErrno(err, true);
    }
    if (::fstat(held.fd.get(), &st) != 0) return FileOpResultFromErrno(errno, true);
    if (st.st_dev != held.st.st_dev || st.st_ino != held.st.st_ino) return FOR_IN_USE;
    return FOR_OK;
}

int CFileFnc::lockHeld(HeldSource& held, const QByteArray& path, struct stat& sst, UniqueFd& locked)
{
    // A file that a program has open for writing is not taken from under it. The descriptor the
    // protection test opened is locked, and one look at the name after the lock tells the kind of file
    // and that it is still the one whose protection was read.
    int rc;
    do rc = ::flock(held.fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK) return FOR_IN_USE;
    if (::lstat(path.constData(), &sst) != 0) return FileOpResultFromErrno(errno, true);
    // Another file took the name since: its protection was never read, so it stays.
    if (sst.st_dev != held.st.st_dev || sst.st_ino != held.st.st_ino) return FOR_IN_USE;
    // A share that locks only what is open for writing: opened again by the caller.
    if (rc != 0) return FOR_OK;
    // On a share the flock keeps out this machine only; the lock file beside it the others.
    const auto share = m_flockLocalOnly.try_emplace(sst.st_dev, false);
    if (share.second) share.first->second = platform::ShareLocks::FlockIsLocalFd(held.fd.get());
    if (share.first->second && platform::WritersLocks::Lock(held.fd.get(), path) == EWOULDBLOCK) return FOR_IN_USE;
    locked = std::move(held.fd);
    return FOR_OK;
}

int CFileFnc::transferOne(int index, CopyEngine::TargetFolders& folders, Pending& pending,
    CopyEngine::StageOrder* order, const std::function<void(const struct stat&)>& beforeActing)
{
    const QString source = m_sources[index];
    if (source.isEmpty()) return FOR_INVALID_FILES;
    if (const int main = m_info[size_t(index)].companionOf; main >= 0) {
        // A companion stays with its dictation: it goes only where the dictation went, under its name.
        if (m_results[size_t(main)] != FOR_OK) return m_results[size_t(main)];
        if (!isDelete()) setTarget(index, Utils::ChangeExt(m_targets[main], Utils::GetExt(m_targets[index])));
    }
    if (isDelete()) return deleteOne(index, source, beforeActing);
    Route route;
    route.source = source;
    route.target = m_targets[index];
    if (!takeStatAhead(index, route.st) && lstat(platform::pathBytes(source).constData(), &route.st) != 0)
        return FileOpResultFromErrno(errno, true);
    // The pairs after a folder may lie in it: they are looked at when their turn comes.
    if (route.isDir()) m_statAhead.off = true;
    if (beforeActing) beforeActing(route.st);
    if (const int r = checkRoute(route); r != FOR_OK) return r;
    // The target folder is looked at once per job: made when missing, cleared of dead writers' leftovers.
    if (const int r = folders.Prepare(route.target, route.targetDev, &route.folder); r != FOR_OK) return r;
    if (!route.isDir() && takesArrivedCopies()) {
        // An interrupted run copied this source already: its copy is finished, not made a second time.
        const QString arrived = arrivedCopy(index, source);
        if (!arrived.isEmpty()) return takeArrived(index, arrived, folders, pending);
    }
    if (isMove()) {
        if (const std::optional<int> r = renameWithin(index, route)) return *r;
    }
    pending.deleteSource = isMove();
    return stageCopy(index, route, folders, pending, order);
}

bool CFileFnc::takeStatAhead(int index, struct stat& st)
{
    StatsAhead& ahead = m_statAhead;
    const size_t count = m_sources.size();
    if (isDelete() || ahead.off || count < Utils::kParallelFrom) return false;
    if (size_t(index) >= ahead.end) {
        // The next pairs' sources are looked at together on threads; each is still judged in its turn.
        if (ahead.stats.size() != count) ahead.stats.assign(count, StatAhead());
        const size_t from = size_t(index);
        ahead.end = std::min(count, from + kStatsAhead);
        Utils::ForEachParallel(ahead.end - from, Utils::kParallelFrom, Utils::kParallelThreads, [&](size_t k) {
            const QString& source = m_sources[qsizetype(from + k)];
            StatAhead& a = ahead.stats[from + k];
            // A source that this job makes (another pair's target) is looked at when its turn comes.
            a.valid = !source.isEmpty() && !m_takenTargets.contains(source.toCaseFolded())
                && lstat(platform::pathBytes(source).constData(), &a.st) == 0 && S_ISREG(a.st.st_mode);
        });
    }
    if (size_t(index) >= ahead.stats.size()) return false;
    StatAhead& a = ahead.stats[size_t(index)];
    if (!a.valid) return false;
    a.valid = false;
    st = a.st;
    return true;
}

int CFileFnc::checkRoute(const Route& route) const
{
    if (route.target.isEmpty()) return FOR_INVALID_FILES;
    if (QDir::cleanPath(route.source) == QDir::cleanPath(route.target)) return FOR_SAME_FILE;
    if (route.isDir() && Utils::IsSubPath(route.target, route.source, false)) return FOR_INVALID_FILES; // into itself
    if (!route.isDir() && !S_ISREG(route.st.st_mode)) return FOR_INVALID_FILES;
    return FOR_OK;
}

int CFileFnc::takeArrived(int index, const QString& arrived, CopyEngine::TargetFolders& folders, Pending& pending)
{
    if (isMove()) {
        struct stat st
        { };
        if (const int r = CopyEngine::OpenSource(m_sources[index], true, pending.copy.source, st); r != FOR_OK)
            return r;
        pending.deleteSource = true;
    }
    setTarget(index, arrived);
    pending.arrived = true;
    pending.published = true;
    folders.Renamed(arrived); // its name is made durable before the source goes
    return FOR_OK;
}

std::optional<int> CFileFnc::renameWithin(int index, Route& route)
{
    // Within one file system a rename; a program writing the file keeps it, and the move waits.
    UniqueFd locked;
    if (!route.isDir() && route.st.st_dev == route.targetDev) {
        struct stat st
        { };
        const int r = CopyEngine::OpenSource(route.source, true, locked, st);
        // A file nobody may read cannot be locked; renaming it needs only the folders.
        if (r != FOR_OK && r != FOR_ACCESS_DENIED) return r;
    }
    beforeVisible();
    for (;;) {
        const int err = CopyEngine::RenameNoReplace(route.source, route.target);
        if (err == 0) {
            noteTaken(route.target);
            return FOR_OK;
        }
        if (err == EXDEV) return std::nullopt; // across file systems: a copy
        if (err != EEXIST || !mayRename(index)) return FileOpResultFromErrno(err, false);
        // Someone took the name since the job was built: the next free one, never an overwrite.
        route.target = nextFreeTarget(index, route.target);
        setTarget(index, route.target);
    }
}

int CFileFnc::stageCopy(
    int index, const Route& route, CopyEngine::TargetFolders& folders, Pending& pending, CopyEngine::StageOrder* order)
{
    // settle compares each copy whole and writes the new header into it: the copy leaves both to it.
    CopyEngine::Afterwards after;
    after.verify = has(FileJobOption::Verify);
    after.newHeader = (m_status != STATUS_UNCHANGED || !m_typist.isEmpty()) && Utils::IsDssFileName(route.target);
    pending.stageTarget = route.target;
    if (order) {
        order->source = route.source;
        order->target = route.target;
        order->targetDev = route.targetDev;
        order->folder = route.folder;
        order->lockSource = isMove();
        order->bytes = route.isDir() ? 0 : qint64(route.st.st_size);
        order->into = &pending.copy;
        order->after = after;
        return FOR_OK;
    }
    recordStage(index,
        CopyEngine::Stage(
            route.source, route.target, route.targetDev, isMove(), pending.copy, true, &route.folder, after),
        folders, pending);
    return m_results[size_t(index)];
}

void CFileFnc::recordStage(int index, int result, CopyEngine::TargetFolders& folders, Pending& pending)
{
    m_results[size_t(index)] = result;
    if (result != FOR_OK) {
        pending.deleteSource = false;
        return;
    }
    folders.DataWritten(pending.stageTarget);
    pending.staged = true;
}

int CFileFnc::publish(int index, Pending& pending, CopyEngine::TargetFolders* folders)
{
    const int main = m_info[size_t(index)].companionOf;
    if (main >= 0) {
        if (m_results[size_t(main)] != FOR_OK) return m_results[size_t(main)];
        setTarget(index, Utils::ChangeExt(m_targets[main], Utils::GetExt(m_targets[index])));
    }
    if (const int r = CopyEngine::CloseCopy(pending.copy); r != FOR_OK) return r;
    QString target = m_targets[index];
    // The partial file lies beside its target: renamed by bare names in the folder the job holds.
    const QString& partial = pending.copy.partial;
    const qsizetype cut = target.lastIndexOf(u'/');
    const int folder
        = folders && cut == partial.lastIndexOf(u'/') && QStringView(target).left(cut) == QStringView(partial).left(cut)
        ? folders->HeldFolder(target)
        : -1;
    for (;;) {
        const int err = folder >= 0 ? CopyEngine::RenameNoReplaceAt(folder, partial, target)
                                    : CopyEngine::RenameNoReplace(partial, target);
        if (err == 0) break;
        if (err != EEXIST || !mayRename(index)) return FileOpResultFromErrno(err, false);
        target = nextFreeTarget(index, target);
        setTarget(index, target);
    }
    noteTaken(target);
    pending.copy.partial.clear();
    pending.published = true;
    CopyEngine::step("published", target);
    return FOR_OK;
}

void CFileFnc::settle(
    int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders, const FileJob& view)
{
    // Each file's header, attributes and check touch only that file: they run on a few threads for a
    // large batch.
    std::vector<int> written;
    for (int i = from; i < to; ++i) {
        if (!pending[size_t(i)].copy.partial.isEmpty() && m_results[size_t(i)] == FOR_OK) written.push_back(i);
    }
    markStaged(written, pending);
    // What the observers write ahead of the copies shares their flush.
    beforeVisible();
    if (folders) {
        if (const int err = folders->FlushData()) failStaged(from, to, pending, FileOpResultFromErrno(err, false));
    }
    if (has(FileJobOption::Verify))
        compareAndPublish(from, to, written, pending, folders);
    else
        publishStaged(from, to, pending, folders);
    removeSources(from, to, pending, folders);
    for (int i = from; i < to; ++i) finishOne(i, pending[size_t(i)], view);
}

void CFileFnc::dropCopy(int index, Pending& pending, int result)
{
    CopyEngine::Discard(pending.copy);
    m_results[size_t(index)] = result;
}

void CFileFnc::failStaged(int from, int to, std::vector<Pending>& pending, int result)
{
    for (int i = from; i < to; ++i) {
        if (!pending[size_t(i)].copy.partial.isEmpty()) dropCopy(i, pending[size_t(i)], result);
    }
}

void CFileFnc::markStaged(const std::vector<int>& written, std::vector<Pending>& pending)
{
    // A header changed on purpose is checked against the source before the change, and read back as
    // changed after the flush.
    const bool newHeader = m_status != STATUS_UNCHANGED || !m_typist.isEmpty();
    IDictationHeaderService* headers = newHeader ? FileOpServices::HeaderService() : nullptr;
    auto mark = [&](size_t k) { markOne(written[k], pending[size_t(written[k])], headers); };
    if (!headers || headers->UpdatesConcurrently())
        Utils::ForEachParallel(Utils::ParallelWork::MarkStaged, written.size(), mark);
    else
        for (size_t k = 0; k < written.size(); ++k) mark(k);
}

void CFileFnc::markOne(int index, Pending& p, IDictationHeaderService* headers)
{
    if (p.copy.partial.isEmpty() || m_results[size_t(index)] != FOR_OK) return;
    // The copy's first bytes as last read, for its header update.
    thread_local std::vector<char> head;
    head.clear();
    mode_t mode = 0;
    if (has(FileJobOption::Verify) && p.copy.inMemory) {
        // In memory the pages are the medium: the copy is compared once, before anything changes it.
        if (const int r = CopyEngine::VerifyStaged(p.copy, &head, &mode); r != FOR_OK) return dropCopy(index, p, r);
        p.verified = true;
    }
    bool headerWritten = false;
    if (headers && Utils::IsDssFileName(std::as_const(m_targets)[index])) {
        if (const int r = writeStagedHeader(p, *headers, head, headerWritten); r != FOR_OK)
            return dropCopy(index, p, r);
        CopyEngine::StartHeadWriteback(p.copy);
    }
    // A copy whose header was written is modified now; any other keeps its source's times.
    if (!headerWritten) CopyEngine::KeepSourceTimes(p.copy);
    if (has(FileJobOption::ClearAttributes)) CopyEngine::ClearStagedAttributes(p.copy, mode);
}

int CFileFnc::writeStagedHeader(Pending& p, IDictationHeaderService& headers, std::vector<char>& head, bool& written)
{
    // Through the copy's own descriptor: no second open, and no writers' lock on a hidden new file.
    auto change = [&](IDictationHeaderService::KnownHead& known) {
        if (p.copy.copy) {
            written = headers.UpdateHeaderAt(p.copy.copy.get(), p.copy.partial, m_status, m_typist, &known);
            if (written) p.headerStatus = known.status;
        } else {
            written = headers.UpdateHeader(p.copy.partial, m_status, m_typist);
        }
    };
    if (has(FileJobOption::Verify) && !p.verified) return CopyEngine::ChangeHead(p.copy, change);
    // The header is read from the bytes just compared, where there are some.
    IDictationHeaderService::KnownHead known;
    known.data = head.empty() ? nullptr : head.data();
    known.size = qint64(head.size());
    known.fileLength = p.copy.bytes;
    change(known);
    return FOR_OK;
}

void CFileFnc::compareAndPublish(int from, int to, const std::vector<int>& written, std::vector<Pending>& pending,
    CopyEngine::TargetFolders* folders)
{
    // Read back from the medium once flushed, against the still open source: directly where the disk
    // takes that, else through pages dropped and read ahead first.
    std::vector<int> ahead;
    for (const int i : written) {
        const Pending& p = pending[size_t(i)];
        if (!p.copy.partial.isEmpty() && !p.copy.inMemory && !CopyEngine::ReadsBackDirectly(p.copy)) ahead.push_back(i);
    }
    Utils::ForEachParallel(Utils::ParallelWork::ReadBack, ahead.size(),
        [&](size_t k) { CopyEngine::ReadBackAhead(pending[size_t(ahead[k])].copy); });
    // The comparisons wait for the disk on a few threads; meanwhile each copy checked, and every one
    // before it, is named here, in order.
    int named = from;
    auto check = [&](size_t k) {
        const int i = written[k];
        Pending& p = pending[size_t(i)];
        if (p.copy.partial.isEmpty() || m_results[size_t(i)] != FOR_OK || p.verified) return;
        if (const int r = CopyEngine::VerifyStaged(p.copy); r != FOR_OK)
            dropCopy(i, p, r);
        else
            p.verified = true;
    };
    auto name = [&](size_t k) {
        publishStaged(named, written[k] + 1, pending, folders);
        named = written[k] + 1;
    };
    // Direct reads wait for the disk each, nothing read ahead: more of them at once keep its queue full.
    const unsigned threads = ahead.empty()
        ? Utils::ParallelThreads(Utils::ParallelWork::CheckFlushed, CopyEngine::kDirectReadThreads)
        : Utils::ParallelThreads(Utils::ParallelWork::CheckFlushed);
    Utils::ForEachThenInOrder(
        written.size(), Utils::kParallelFrom, written.size() >= Utils::kParallelFrom ? threads : 1, check, name);
    publishStaged(named, to, pending, folders);
}

void CFileFnc::publishStaged(int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders)
{
    for (int i = from; i < to; ++i) {
        Pending& p = pending[size_t(i)];
        if (p.copy.partial.isEmpty()) continue;
        if (const int r = publish(i, p, folders); r != FOR_OK)
            dropCopy(i, p, r);
        else if (folders)
            folders->Renamed(m_targets[i]);
    }
}

void CFileFnc::removeSources(int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders)
{
    const int folderErr = folders ? folders->FlushRenames() : 0;
    for (int i = from; i < to; ++i) {
        Pending& p = pending[size_t(i)];
        if (!p.published) continue;
        if (folderErr) {
            // Not surely durable: the source stays the only copy.
            CopyEngine::RemovePath(m_targets[i]);
            m_results[size_t(i)] = FileOpResultFromErrno(folderErr, false);
            continue;
        }
        p.flushed = folders != nullptr;
        if (p.deleteSource) removeSource(i, p);
        // A source whose name is gone frees its pages at this close: not on this thread.
        if (p.sourceRemoved && !p.copy.isDir)
            CopyEngine::CloseLater(p.copy.source);
        else
            p.copy.source.reset();
    }
}

void CFileFnc::removeSource(int index, Pending& p)
{
    const QString source = m_sources[index];
    if (const int r = CopyEngine::RemoveSource(source, p.copy); r != FOR_OK) {
        // The source stays, so the copy goes: the dictation is kept in one piece.
        if (lexists(source)) CopyEngine::RemovePath(m_targets[index]);
        m_results[size_t(index)] = r;
        return;
    }
    p.sourceRemoved = true;
    CopyEngine::step("source removed", source);
}

void CFileFnc::finishOne(int index, const Pending& pending, const FileJob& view)
{
    const int result = m_results[size_t(index)];
    const QString source = m_sources[index];
    const QString target = ToFile(index);
    if (result == FOR_OK && m_operation == OP_COPY && !has(FileJobOption::KeepSourceMarks)
        && Utils::IsKorvoSoftSupportedAudioFileExtension(source))
        Utils::SetFileAttributesA(source, true, false, m_cardSources);
    // A staged copy took its header and attributes before it got its name. Only a file this job wrote
    // is touched: a failed pair may name somebody else's dictation.
    if (result == FOR_OK && !pending.staged && !pending.arrived && !target.isEmpty()) {
        if (Utils::IsDssFileName(target) && (m_status != STATUS_UNCHANGED || !m_typist.isEmpty())) {
            if (IDictationHeaderService* headers = FileOpServices::HeaderService())
                headers->UpdateHeader(target, m_status, m_typist);
        }
        if (has(FileJobOption::ClearAttributes)) Utils::SetFileAttributesA(target, false, false, m_cardTargets);
    }
    PairOutcome& o = m_outcomes[size_t(index)];
    o.finalTarget = target;
    o.result = result;
    if (result == FOR_OK) {
        const bool moved = isMove();
        o.written = !target.isEmpty() && m_operation != OP_UPDATE;
        o.verified = pending.verified;
        o.flushed = pending.flushed;
        o.deleted = isDelete() || (moved && (!(pending.staged || pending.arrived) || pending.sourceRemoved));
        o.arrived = pending.arrived;
        if (pending.staged && !pending.arrived) o.headerStatus = pending.headerStatus;
    }
    FileJobEvents::pairDone(view, o);
}

int CFileFnc::cardCopy(int index, IFileAccess& from, IFileAccess& to, bool upload)
{
    QString target = m_targets[index];
    std::unique_ptr<IFileReader> reader = from.OpenRead(m_sources[index]);
    if (!reader) return FOR_FILE_NOT_FOUND;
    std::unique_ptr<IFileWriter> writer;
    if (const int r = createCardTarget(index, to, target, writer); r != FOR_OK) return r;
    QCryptographicHash sent(QCryptographicHash::Sha256);
    if (const int r = sendBlocks(*reader, *writer, upload, has(FileJobOption::Verify) ? &sent : nullptr); r != FOR_OK)
        return r;
    for (;;) {
        const int err = writer->Commit(target);
        if (err == 0) break;
        if (err != EEXIST || !mayRename(index)) return FileOpResultFromErrno(err, false);
        target = nextFreeTarget(index, target);
        setTarget(index, target);
    }
    writer.reset();
    if (!has(FileJobOption::Verify) || arrivedWhole(to, target, sent.result())) return FOR_OK;
    to.Remove(target);
    return FOR_WRITE_FAULT;
}

int CFileFnc::createCardTarget(int index, IFileAccess& to, QString& target, std::unique_ptr<IFileWriter>& writer)
{
    for (;;) {
        int err = 0;
        writer = to.Create(target, err);
        if (!writer && err == ENOENT && !to.OnCard() && !has(FileJobOption::IntoExistingFolders)
            && ensureParent(target))
            writer = to.Create(target, err);
        if (writer) return FOR_OK;
        if (err != EEXIST || !mayRename(index))
            return err == EACCES && to.OnCard() ? FOR_ACCESS_DENIED : FileOpResultFromErrno(err, false);
        // The name is never overwritten: the next free one.
        target = nextFreeTarget(index, target);
        setTarget(index, target);
    }
}

int CFileFnc::sendBlocks(IFileReader& reader, IFileWriter& writer, bool upload, QCryptographicHash* sent)
{
    std::atomic<long>& kbytes = upload ? m_lMaxFileUpLoadKByte : m_lMaxFileDownLoadKByte;
    std::atomic<long>& delayStore = upload ? m_lMaxFileUpLoadDelayTime : m_lMaxFileDownLoadDelayTime;
    unsigned long start = ticks();
    QByteArray block;
    for (long blocks = 1;; ++blocks) {
        const long n = reader.ReadBlock(block);
        if (n == 0) return FOR_OK;
        if (n < 0) return FOR_READ_FAULT;
        if (!writer.Write(block.constData(), n)) return FOR_WRITE_FAULT;
        if (sent) sent->addData(QByteArrayView(block.constData(), n));
        if (blocks % 4 == 0 && kbytes.load() > 0) {
            const long delay = CalculateDelayTimeDynamic(start, ticks(), kbytes.load());
            delayStore = delay;
            QThread::msleep(static_cast<unsigned long>(delay));
            start = ticks();
        }
    }
}

bool CFileFnc::arrivedWhole(IFileAccess& to, const QString& target, const QByteArray& sent)
{
    // What arrived is read back the way it went and must carry the checksum of what was sent.
    std::unique_ptr<IFileReader> back = to.OpenRead(target);
    if (!back) return false;
    QCryptographicHash arrived(QCryptographicHash::Sha256);
    QByteArray block;
    for (;;) {
        const long n = back->ReadBlock(block);
        if (n == 0) return arrived.result() == sent;
        if (n < 0) return false;
        arrived.addData(QByteArrayView(block.constData(), n));
    }
}

bool CFileFnc::runCardRoute()
{
    const bool targetsOnCard = has(FileJobOption::TargetsOnCard);
    const bool sourcesOnCard = has(FileJobOption::SourcesOnCard);
    const int count = int(m_sources.size());
    if (isDelete()) {
        if (!sourcesOnCard) return false; // the local route deletes them
        for (int i = 0; i < count; ++i) {
            if (m_copyResults.size() == size_t(count) && m_copyResults[size_t(i)] != FOR_OK)
                m_results[size_t(i)] = m_copyResults[size_t(i)];
            else
                m_results[size_t(i)] = FileAccess::Card().Remove(m_sources[i]) ? FOR_OK : FOR_ACCESS_DENIED;
        }
        return true;
    }
    if (m_operation != OP_COPY || (sourcesOnCard && targetsOnCard)) {
        // Moves onto or off the card are a copy and a delete of the caller's; nothing moves here.
        for (int i = 0; i < count; ++i) m_results[size_t(i)] = FOR_FAILED;
        return true;
    }
    IFileAccess& from = sourcesOnCard ? FileAccess::Card() : FileAccess::Local();
    IFileAccess& to = targetsOnCard ? FileAccess::Card() : FileAccess::Local();
    for (int i = 0; i < count; ++i) m_results[size_t(i)] = cardCopy(i, from, to, sourcesOnCard);
    return true;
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
    engine.SetCompanions(!job.has(FileJobOption::NoCompanions));
    engine.SetIntoExistingFolders(job.has(FileJobOption::IntoExistingFolders));
    const size_t n = job.sources.size();
    engine.ReadDeleteProtections(job.sources, job.has(FileJobOption::SkipProtectionTest));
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
    // while the job runs is held against the names the job gives its files there.
    m_listings.clear();
    m_probedTarget.clear();
    m_statAhead = StatsAhead();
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
    m_flockLocalOnly.clear();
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
    const int count = int(m_sources.size());
    std::vector<Pending> pending(static_cast<size_t>(count));
    bool cardRoute = false;
    m_notYetVisible = &view;
    if (m_operation != OP_UPDATE && MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES)
        && (has(FileJobOption::TargetsOnCard) || has(FileJobOption::SourcesOnCard))) {
        beforeVisible(); // the card's module writes and names each copy at once
        cardRoute = runCardRoute();
    }
    m_cardSources = cardRoute && has(FileJobOption::SourcesOnCard);
    m_cardTargets = cardRoute && has(FileJobOption::TargetsOnCard);
    if (m_operation == OP_UPDATE || cardRoute) {
        beforeVisible();
        settle(0, count, pending, nullptr, view);
    } else {
        runLocal(pending, view, result);
    }
    beforeVisible(); // a job that changed nothing tells it too
    const auto failed = std::find_if(m_results.begin(), m_results.end(), [](int r) { return r != FOR_OK; });
    if (failed != m_results.end()) result.result = *failed;
    if (result.cancelled) result.result = FOR_FAILED;
    if (m_operation == OP_COPY) m_copyResults = m_results;
}

// The job's side of its copy plan: each step touches the job's lists, results and target folders.
class CFileFnc::LocalRun : public CopyEngine::CopyPlanSteps
{
public:
    LocalRun(CFileFnc& job, std::vector<Pending>& pending, const FileJob& view, FileJobResult& result)
        : m_job(job)
        , m_pending(pending)
        , m_view(view)
        , m_result(result)
        , m_folders(!job.has(FileJobOption::IntoExistingFolders))
    { }

    bool starting(int index) override
    {
        const size_t count = m_pending.size();
        if (!CopyEngine::StopRequested() && FileJobEvents::pairStarting(m_view, size_t(index), count)) return true;
        m_result.cancelled = true;
        for (size_t j = size_t(index); j < count; ++j) m_job.m_results[j] = FOR_CANCELLED;
        return false;
    }

    Decision decide(
        int index, CopyEngine::StageOrder* order, const std::function<void(const struct stat&)>& beforeActing) override
    {
        const size_t i = size_t(index);
        const std::vector<int>& copied = m_job.m_copyResults;
        // A move done as copy and delete: a source whose copy failed stays.
        if (m_job.isDelete() && copied.size() == m_pending.size() && copied[i] != FOR_OK) {
            m_job.m_results[i] = copied[i];
            return {};
        }
        Pending& p = m_pending[i];
        m_job.m_results[i] = m_job.transferOne(index, m_folders, p, order, beforeActing);
        Decision d;
        d.deferred = order && m_job.m_results[i] == FOR_OK && order->into == &p.copy;
        d.staged = p.staged;
        d.bytes = d.deferred ? order->bytes : (p.staged ? p.copy.bytes : 0);
        return d;
    }

    bool written(int index, const CopyEngine::StageOrder& order) override
    {
        Pending& p = m_pending[size_t(index)];
        m_job.recordStage(index, order.result, m_folders, p);
        return p.staged;
    }

    void settle(int from, int to) override { m_job.settle(from, to, m_pending, &m_folders, m_view); }

private:
    CFileFnc& m_job;
    std::vector<Pending>& m_pending;
    const FileJob& m_view;
    FileJobResult& m_result;
    CopyEngine::TargetFolders m_folders;
};

void CFileFnc::runLocal(std::vector<Pending>& pending, const FileJob& view, FileJobResult& result)
{
    std::vector<int> companionOf;
    companionOf.reserve(m_info.size());
    for (const PairInfo& info : m_info) companionOf.push_back(info.companionOf);
    LocalRun steps(*this, pending, view, result);
    CopyEngine::CopyPlan(std::move(companionOf)).run(steps);
}
