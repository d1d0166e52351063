#include "base/CFileFnc.h"

#include "base/UtilsFileTypes.h"
#include "base/MmcRedirect.h"
#include "base/TextDocumentLookup.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "platform/FileAttributes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/sendfile.h>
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
    case EINVAL:
    case ELOOP: return FOR_INVALID_FILES;
    default: return reading ? FOR_READ_FAULT : FOR_WRITE_FAULT;
    }
}

namespace {

std::mutex g_hookMutex;
std::function<int(const QString&, const QString&)> g_copyFault;

int injectedFault(const QString& source, const QString& target)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_copyFault ? g_copyFault(source, target) : 0;
}

QByteArray enc(const QString& p)
{
    return QFile::encodeName(p);
}

bool lexists(const QString& p)
{
    struct stat st
    { };
    return lstat(enc(p).constData(), &st) == 0;
}

// Renames without replacing an existing target. 0 or an errno.
int renameNoReplace(const QString& from, const QString& to)
{
    if (renameat2(AT_FDCWD, enc(from).constData(), AT_FDCWD, enc(to).constData(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // File systems without the flag: a hard link fails on an existing name as well.
    if (link(enc(from).constData(), enc(to).constData()) != 0) return errno;
    if (unlink(enc(from).constData()) != 0) {
        err = errno;
        unlink(enc(to).constData());
        return err;
    }
    return 0;
}

bool ensureParent(const QString& target)
{
    const QString folder = Utils::GetPath(target);
    return folder.isEmpty() || QDir().mkpath(folder);
}

void syncFolderOf(const QString& path)
{
    const int fd = open(enc(Utils::GetPath(path).isEmpty() ? QStringLiteral(".") : Utils::GetPath(path)).constData(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Copies the bytes of one open file into another; 0 or an errno (reading tells the side).
int copyData(int sfd, int dfd, off_t size, bool& readFailed)
{
    bool useRange = true;
    bool useSendfile = true;
    off_t done = 0;
    std::vector<char> buffer;
    while (done < size) {
        const size_t want = size_t(std::min<off_t>(size - done, off_t(1) << 30));
        ssize_t n;
        if (useRange) {
            n = copy_file_range(sfd, nullptr, dfd, nullptr, want, 0);
            if (n < 0 && done == 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                useRange = false;
                continue;
            }
        } else if (useSendfile) {
            n = sendfile(dfd, sfd, nullptr, want);
            if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) {
                useSendfile = false;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            n = read(sfd, buffer.data(), std::min(want, buffer.size()));
            if (n < 0) {
                if (errno == EINTR) continue;
                readFailed = true;
                return errno;
            }
            for (ssize_t w = 0; w < n;) {
                const ssize_t k = write(dfd, buffer.data() + w, size_t(n - w));
                if (k < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                w += k;
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break; // the source got shorter; the size check below reports it
        done += n;
    }
    return 0;
}

// Copies a regular file to a target that must not exist yet. On failure nothing is left at target.
int copyRegular(const QString& source, const QString& target, bool durable)
{
    const int sfd = open(enc(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (sfd < 0) return FileOpResultFromErrno(errno, true);
    struct stat st
    { };
    if (fstat(sfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(sfd);
        return FOR_INVALID_FILES;
    }
    int dfd = open(enc(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (dfd < 0 && errno == ENOENT && ensureParent(target))
        dfd = open(enc(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (dfd < 0) {
        const int err = errno;
        close(sfd);
        return FileOpResultFromErrno(err, false);
    }
    bool readFailed = false;
    int err = copyData(sfd, dfd, st.st_size, readFailed);
    int result = err ? FileOpResultFromErrno(err, readFailed) : FOR_OK;
    if (result == FOR_OK) {
        if (const int fault = injectedFault(source, target)) result = FileOpResultFromErrno(fault, false);
    }
    if (result == FOR_OK && durable && fsync(dfd) != 0) result = FileOpResultFromErrno(errno, false);
    if (result == FOR_OK) {
        // The copy must have the source's size, and the source must not have changed meanwhile.
        struct stat now
        { };
        struct stat src
        { };
        if (fstat(dfd, &now) != 0 || fstat(sfd, &src) != 0 || now.st_size != st.st_size || src.st_size != st.st_size)
            result = FOR_WRITE_FAULT;
    }
    if (result == FOR_OK) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(dfd, times);
    }
    if (close(dfd) != 0 && result == FOR_OK) result = FileOpResultFromErrno(errno, false);
    close(sfd);
    if (result != FOR_OK) unlink(enc(target).constData());
    return result;
}

// Copies a folder tree without following links (links are copied as links). Nothing is left on failure.
int copyTree(const QString& source, const QString& target, bool durable)
{
    if (!ensureParent(target)) return FOR_PATH_NOT_FOUND;
    if (mkdir(enc(target).constData(), 0777) != 0) return FileOpResultFromErrno(errno, false);
    int result = FOR_OK;
    DIR* dir = opendir(enc(source).constData());
    if (!dir) result = FileOpResultFromErrno(errno, true);
    while (dir && result == FOR_OK) {
        dirent* e = readdir(dir);
        if (!e) break;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        const QString name = QFile::decodeName(e->d_name);
        const QString from = Utils::AddFileNameToPath(source, name);
        const QString to = Utils::AddFileNameToPath(target, name);
        struct stat st
        { };
        if (lstat(enc(from).constData(), &st) != 0) {
            result = FileOpResultFromErrno(errno, true);
        } else if (S_ISDIR(st.st_mode)) {
            result = copyTree(from, to, durable);
        } else if (S_ISREG(st.st_mode)) {
            result = copyRegular(from, to, durable);
        } else if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            const ssize_t n = readlink(enc(from).constData(), buf, sizeof buf - 1);
            if (n < 0)
                result = FileOpResultFromErrno(errno, true);
            else if (buf[n] = 0, symlink(buf, enc(to).constData()) != 0)
                result = FileOpResultFromErrno(errno, false);
        }
    }
    if (dir) closedir(dir);
    if (result != FOR_OK) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(enc(target).toStdString()), ec);
    }
    return result;
}

int removePath(const QString& path)
{
    struct stat st
    { };
    if (lstat(enc(path).constData(), &st) != 0) return FileOpResultFromErrno(errno, true);
    if (S_ISDIR(st.st_mode)) {
        // remove_all removes links as links and never walks through them.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(enc(path).toStdString()), ec);
        return ec ? FileOpResultFromErrno(ec.value(), false) : FOR_OK;
    }
    return unlink(enc(path).constData()) == 0 ? FOR_OK : FileOpResultFromErrno(errno, false);
}

QString tempNameOf(const QString& target)
{
    if (target.isEmpty()) return {};
    QString t = target;
    t[t.size() - 1] = '_';
    return t;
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

namespace FileFncTesting {
void SetCopyFaultHook(std::function<int(const QString&, const QString&)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_copyFault = std::move(hook);
}
} // namespace FileFncTesting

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
    m_results.clear();
    m_copyResults.clear();
    m_operation = operation;
    m_status = status;
    m_typist = typist;
    m_clearAttributes = clearAttributes;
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

void CFileFnc::appendPair(const QString& source, const QString& target, bool unique, int companionOf)
{
    m_copyResults.clear(); // the lists changed
    m_sources.push_back(source);
    if (!isDelete()) {
        m_targets.push_back(target);
        ++m_takenTargets[target.toCaseFolded()];
    }
    m_info.push_back({unique, companionOf});
}

QString CFileFnc::AddFile(
    const QString& source, const QString& target, bool withText, bool unique, bool noProtectionTest)
{
    if (m_operation == OP_UPDATE) unique = false;
    QString entered;
    if (!isDelete()) {
        const bool targetIsFolder = MmcRedirect::IsOnClientDrive(target)
            ? (MmcRedirect::FileTable()->GetFileAttributes(target) != -1
                && (MmcRedirect::FileTable()->GetFileAttributes(target) & platform::FA_DIRECTORY))
            : QFileInfo(target).isDir();
        entered = targetIsFolder ? Utils::AddFileNameToPath(target, Utils::GetFileName(source)) : target;
        if (unique) {
            // The name must be free for the dictation and for the companions that travel with it.
            const QString alt = Utils::GetAlternativeDictExtension(entered);
            QStringList companionExts;
            const QString xml = Utils::ChangeExt(source, QStringLiteral(".xml"));
            if (xml != source && Utils::FileExists(xml)) companionExts << QStringLiteral(".xml");
            const QString textExt = withText ? TextDocumentLookup::GetExistingTxtFileExt(source) : QString();
            if (!textExt.isEmpty()) companionExts << textExt;
            entered = Utils::NextUniqueName(entered, [&](const QString& n) {
                if (FilenameInUse(n, &alt)) return true;
                for (const QString& ext : companionExts)
                    if (FilenameInUse(Utils::ChangeExt(n, ext), nullptr)) return true;
                return false;
            });
        }
    } else if (Utils::IsDssFileName(source)) {
        const bool protectionTest = m_operation == OP_DELETE && !noProtectionTest;
        IUserAccessInfo* users = FileOpServices::UserAccess();
        const std::optional<unsigned> userAccess = users ? users->LoggedInUserAccess() : std::nullopt;
        IDictationHeaderService* headers = FileOpServices::HeaderService();
        if ((protectionTest || userAccess) && headers) {
            const bool viaCard
                = MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES) && MmcRedirect::IsOnClientDrive(source);
            const auto prot = headers->ReadProtection(source, viaCard);
            const unsigned level = prot ? prot->accessLevel : 0xFFFF;
            IFileOpMessages* messages = FileOpServices::Messages();
            if (protectionTest && prot && prot->writeProtected) {
                if (messages) messages->Warning(10323, source);
                return {};
            }
            if (userAccess && level != 0xFFFF && level > *userAccess) {
                if (messages) messages->Warning(11088, source);
                return {};
            }
        }
    }
    const int main = int(m_sources.size());
    appendPair(source, entered, unique, -1);

    const QString xml = Utils::ChangeExt(source, QStringLiteral(".xml"));
    if (xml != source && Utils::FileExists(xml))
        appendPair(xml, isDelete() ? QString() : Utils::ChangeExt(entered, QStringLiteral(".xml")), unique, main);
    if (withText) {
        const QString textExt = TextDocumentLookup::GetExistingTxtFileExt(source);
        if (!textExt.isEmpty())
            appendPair(Utils::ChangeExt(source, textExt), isDelete() ? QString() : Utils::ChangeExt(entered, textExt),
                unique, main);
    }
    return entered;
}

void CFileFnc::AddFiles(
    const FileList& sources, const FileList& targets, bool withText, bool unique, bool noProtectionTest)
{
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

bool CFileFnc::mayRename(int index, bool renameOnCollision) const
{
    return renameOnCollision || m_info[size_t(index)].unique;
}

QString CFileFnc::nextFreeTarget(int index, const QString& target, bool viaTempNames) const
{
    const QString alt = Utils::GetAlternativeDictExtension(target);
    // The companions that follow this file will take its new name too.
    QStringList companionExts;
    for (size_t j = size_t(index) + 1; j < m_info.size() && m_info[j].companionOf == index; ++j)
        companionExts << Utils::GetExt(m_targets[int(j)]);
    return Utils::NextUniqueName(target, [&](const QString& n) {
        if (FilenameInUse(n, &alt) || (viaTempNames && lexists(tempNameOf(n)))) return true;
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

int CFileFnc::transferOne(int index, bool toTrash, bool renameOnCollision, bool viaTempNames, Staged& staged)
{
    const size_t i = size_t(index);
    const QString source = m_sources[index];
    if (source.isEmpty()) return FOR_INVALID_FILES;
    const PairInfo& info = m_info[i];
    if (info.companionOf >= 0) {
        // A companion stays with its dictation: it goes only where the dictation went, under its name.
        const int main = info.companionOf;
        if (m_results[size_t(main)] != FOR_OK) return m_results[size_t(main)];
        if (!isDelete()) setTarget(index, Utils::ChangeExt(m_targets[main], Utils::GetExt(m_targets[index])));
    }
    struct stat sst
    { };
    if (lstat(enc(source).constData(), &sst) != 0) return FileOpResultFromErrno(errno, true);
    if (isDelete()) {
        if (toTrash) return QFile::moveToTrash(source) ? FOR_OK : FOR_ACCESS_DENIED;
        return removePath(source);
    }
    QString target = m_targets[index];
    if (target.isEmpty()) return FOR_INVALID_FILES;
    if (QDir::cleanPath(source) == QDir::cleanPath(target)) return FOR_SAME_FILE;
    const bool isDir = S_ISDIR(sst.st_mode);
    if (isDir && Utils::IsSubPath(target, source, false)) return FOR_INVALID_FILES; // a folder into itself
    if (!isDir && !S_ISREG(sst.st_mode)) return FOR_INVALID_FILES;
    const bool isMove = m_operation == OP_MOVE || m_operation == OP_MOVE_ALT || m_operation == OP_RENAME;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        int r = FOR_OK;
        bool copy = !isMove;
        if (isMove) {
            int err = renameNoReplace(source, target);
            if (err == ENOENT && lexists(source)) {
                if (!ensureParent(target)) return FOR_PATH_NOT_FOUND;
                err = renameNoReplace(source, target);
            }
            if (err == 0) return FOR_OK;
            if (err == EXDEV)
                copy = true;
            else
                r = FileOpResultFromErrno(err, false);
        }
        if (copy) {
            const QString dest = viaTempNames ? tempNameOf(target) : target;
            r = isDir ? copyTree(source, dest, isMove) : copyRegular(source, dest, isMove);
            if (r == FOR_OK) {
                staged.temp = viaTempNames ? dest : QString();
                staged.deleteSourceAfter = isMove;
                return FOR_OK;
            }
        }
        if (r != FOR_ALREADY_EXISTS || !mayRename(index, renameOnCollision)) return r;
        // Someone took the name since the job was built: the next free one, never an overwrite.
        target = nextFreeTarget(index, target, viaTempNames);
        setTarget(index, target);
    }
    return FOR_ALREADY_EXISTS;
}

void CFileFnc::finishOne(
    int index, const Staged& staged, bool renameOnCollision, bool noRecords, bool cardSources, bool cardTargets)
{
    int& result = m_results[size_t(index)];
    const QString source = m_sources[index];
    QString target = ToFile(index);
    const QString temp = target.isEmpty() ? QString() : staged.temp;
    if (result == FOR_OK && m_operation == OP_COPY && Utils::IsKorvoSoftSupportedAudioFileExtension(source))
        Utils::SetFileAttributesA(source, true, false, cardSources);
    // Only a file this job wrote is touched: a failed pair may name somebody else's dictation.
    if (result == FOR_OK && Utils::IsDssFileName(target) && (m_status != STATUS_UNCHANGED || !m_typist.isEmpty())) {
        if (IDictationHeaderService* headers = FileOpServices::HeaderService())
            headers->UpdateHeader(temp.isEmpty() ? target : temp, m_status, m_typist);
    }
    if (result == FOR_OK && m_clearAttributes && !target.isEmpty())
        Utils::SetFileAttributesA(temp.isEmpty() ? target : temp, false, false, cardTargets);
    if (!temp.isEmpty() && result == FOR_OK) {
        for (;;) {
            const int err = renameNoReplace(temp, target);
            if (err == 0) break;
            if (err == EEXIST && mayRename(index, renameOnCollision)) {
                target = nextFreeTarget(index, target, false);
                setTarget(index, target);
                continue;
            }
            removePath(temp);
            result = FOR_FAILED;
            break;
        }
    }
    if (staged.deleteSourceAfter && result == FOR_OK) {
        syncFolderOf(target);
        const int r = removePath(source);
        if (r != FOR_OK) {
            // The source stays, so the copy goes: the dictation is kept in one piece.
            if (lexists(source)) removePath(target);
            result = r;
        }
    }
    if (!noRecords && m_log) m_log->addToList(m_ident, m_operation, source, target, result, QString());
}

bool CFileFnc::runCardRoute(bool targetsOnCard, bool sourcesOnCard, bool renameOnCollision)
{
    MmcFunctionTable* table = MmcRedirect::FileTable();
    const int count = int(m_sources.size());
    auto throttle = [](std::atomic<long>& kbytes, std::atomic<long>& delayStore, unsigned long& start) {
        const long kb = kbytes.load();
        if (kb <= 0) return;
        const long delay = CalculateDelayTimeDynamic(start, ticks(), kb);
        delayStore = delay;
        QThread::msleep(static_cast<unsigned long>(delay));
        start = ticks();
    };

    if (isDelete()) {
        if (!sourcesOnCard) return false; // the local route deletes them
        for (int i = 0; i < count; ++i) {
            if (m_copyResults.size() == size_t(count) && m_copyResults[size_t(i)] != FOR_OK)
                m_results[size_t(i)] = m_copyResults[size_t(i)];
            else
                m_results[size_t(i)] = table->DeleteFile(m_sources[i]) ? FOR_OK : FOR_ACCESS_DENIED;
        }
        return true;
    }
    if (m_operation != OP_COPY || (sourcesOnCard && targetsOnCard)) {
        // Moves onto or off the card are a copy and a delete of the caller's; nothing moves here.
        for (int i = 0; i < count; ++i) m_results[size_t(i)] = FOR_FAILED;
        return true;
    }
    for (int i = 0; i < count; ++i) {
        int& result = m_results[size_t(i)];
        const QString source = m_sources[i];
        QString target = m_targets[i];
        if (sourcesOnCard) {
            void* in = table->OpenFile(source, "rb");
            if (!in) {
                result = FOR_FILE_NOT_FOUND;
                continue;
            }
            int fd = -1;
            for (;;) {
                ensureParent(target);
                fd = open(enc(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0 || errno != EEXIST || !mayRename(i, renameOnCollision)) break;
                target = nextFreeTarget(i, target, false);
                setTarget(i, target);
            }
            if (fd < 0) {
                result = FileOpResultFromErrno(errno, false);
                table->CloseFile(in);
                continue;
            }
            QByteArray block;
            unsigned long start = ticks();
            for (long blocks = 1;; ++blocks) {
                const long n = table->ReadBlock(in, block);
                if (n == 0) break;
                if (n < 0 || n > block.size()) {
                    result = FOR_READ_FAULT;
                    break;
                }
                for (long w = 0; w < n;) {
                    const ssize_t k = write(fd, block.constData() + w, size_t(n - w));
                    if (k < 0 && errno == EINTR) continue;
                    if (k <= 0) {
                        result = FileOpResultFromErrno(errno, false);
                        break;
                    }
                    w += k;
                }
                if (result != FOR_OK) break;
                if (blocks % 4 == 0) throttle(m_lMaxFileUpLoadKByte, m_lMaxFileUpLoadDelayTime, start);
            }
            if (close(fd) != 0 && result == FOR_OK) result = FOR_WRITE_FAULT;
            table->CloseFile(in);
            if (result != FOR_OK) unlink(enc(target).constData());
        } else {
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly)) {
                result = FOR_FILE_NOT_FOUND;
                continue;
            }
            // The card is never overwritten either: an existing name takes the next free one.
            bool refused = false;
            while (table->GetFileAttributes(target) != -1) {
                if (!mayRename(i, renameOnCollision)) {
                    refused = true;
                    break;
                }
                const QString alt = Utils::GetAlternativeDictExtension(target);
                target = Utils::NextUniqueName(target,
                    [&](const QString& n) { return FilenameInUse(n, &alt) || table->GetFileAttributes(n) != -1; });
                setTarget(i, target);
            }
            if (refused) {
                result = FOR_ALREADY_EXISTS;
                continue;
            }
            void* out = table->OpenFile(target, "wb");
            if (!out) {
                result = FOR_ACCESS_DENIED;
                continue;
            }
            unsigned long start = ticks();
            char chunk[1500];
            for (long chunks = 1;; ++chunks) {
                const qint64 n = in.read(chunk, sizeof chunk);
                if (n == 0) break;
                if (n < 0) {
                    result = FOR_READ_FAULT;
                    break;
                }
                if (table->WriteBlock(out, long(n), chunk) != long(n)) {
                    result = FOR_WRITE_FAULT;
                    break;
                }
                if (chunks % 4 == 0) throttle(m_lMaxFileDownLoadKByte, m_lMaxFileDownLoadDelayTime, start);
            }
            table->CloseFile(out);
            if (result != FOR_OK) table->DeleteFile(target);
        }
    }
    return true;
}

int CFileFnc::Operate(bool allowUndo, int shellFlags, const char* progressTitle, bool targetsOnCard, bool sourcesOnCard,
    bool viaTempNames, bool noRecords)
{
    const int count = int(m_sources.size());
    m_results.assign(size_t(count), FOR_OK);
    if (count == 0) return FOR_OK;
    if (m_operation != OP_UPDATE && m_sources.size() != m_targets.size()) {
        if (!isDelete()) return FOR_FAILED;
        m_operation = OP_DELETE;
    }
    // A pair without a name cannot be carried out; refuse the job before anything moves.
    for (int i = 0; i < count; ++i) {
        if (m_sources[i].isEmpty() || (m_operation != OP_UPDATE && !isDelete() && m_targets[i].isEmpty()))
            return FOR_FAILED;
    }
    int flags = shellFlags;
    if (progressTitle) flags |= FOF_SIMPLEPROGRESS;
    flags |= allowUndo ? FOF_ALLOWUNDO : FOF_NOCONFIRMATION;
    const bool renameOnCollision = (flags & FOF_RENAMEONCOLLISION) != 0;
    const bool toTrash = (flags & FOF_ALLOWUNDO) != 0;
    if (!(m_operation == OP_MOVE || m_operation == OP_COPY || m_operation == OP_MOVE_ALT)) viaTempNames = false;

    IFileOpProgress* progress = progressTitle ? FileOpServices::Progress() : nullptr;
    if (progress) progress->BeginProgress(QString::fromUtf8(progressTitle));

    bool cancelled = false;
    bool cardRoute = false;
    std::vector<Staged> staged(static_cast<size_t>(count));
    if (m_operation != OP_UPDATE) {
        if (MmcRedirect::IsActive(MmcRedirect::FEATURE_FILES) && (targetsOnCard || sourcesOnCard))
            cardRoute = runCardRoute(targetsOnCard, sourcesOnCard, renameOnCollision);
        if (!cardRoute) {
            for (int i = 0; i < count; ++i) {
                if (progress && !progress->StepProgress(i, count, m_sources[i])) {
                    cancelled = true;
                    for (int j = i; j < count; ++j) m_results[size_t(j)] = FOR_CANCELLED;
                    break;
                }
                if (isDelete() && m_copyResults.size() == size_t(count) && m_copyResults[size_t(i)] != FOR_OK) {
                    m_results[size_t(i)] = m_copyResults[size_t(i)];
                    continue;
                }
                m_results[size_t(i)] = transferOne(i, toTrash, renameOnCollision, viaTempNames, staged[size_t(i)]);
            }
        }
    }
    for (int i = 0; i < count; ++i)
        finishOne(
            i, staged[size_t(i)], renameOnCollision, noRecords, cardRoute && sourcesOnCard, cardRoute && targetsOnCard);

    int result = FOR_OK;
    for (int r : m_results) {
        if (r != FOR_OK) {
            result = r;
            break;
        }
    }
    if (cancelled) result = FOR_FAILED;
    if (m_operation == OP_COPY) m_copyResults = m_results;
    if (progress) progress->EndProgress(0);
    return result;
}
