#include "base/LocalRoad.h"
#include "base/CFileFncPrivate.h"

#include "base/ParallelWork.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace cfilefnc {

namespace {
// Names refused one after the other before a file stays where it is. Writers racing for a name take a
// few; a share's client that maps a name's odd characters onto one name (smbnetfs: "?" ends the name it
// asks for) refuses every next one, and the job would never end.
constexpr int kNamesRefusedAtMost = 64;
} // namespace

int LocalRoad::deleteOne(int index, const QString& source, const std::function<void(const struct stat&)>& beforeActing)
{
    const QByteArray path = platform::pathBytes(source);
    struct stat sst
    { };
    UniqueFd locked;
    struct stat lockedSt
    { }; // the locked file's device and inode, which its descriptor keeps
    std::optional<HeldSource> read; // the file whose protection was read, when it was
    // Where the name is looked at just before the unlink, that look also tells that it still leads to the
    // file locked (not before a move to the trash).
    bool lookedLater = false;
    bool protectionRead = false;
    if (const auto held = m_job.m_held.byPair.find(index); held != m_job.m_held.byPair.end()) {
        read.emplace(std::move(held->second));
        m_job.m_held.byPair.erase(held);
        int r = read->fd ? FOR_OK : reopenHeld(*read, path);
        const bool later = comparedBefore(index) && !m_job.has(FileJobOption::AllowUndo);
        if (r == FOR_OK && read->fd) r = lockHeld(*read, path, sst, locked, later);
        if (r != FOR_OK) return r;
        lookedLater = later && locked;
        lockedSt = read->st;
        // The descriptor its comparison opened: another file under the name is a change since then.
        protectionRead = lookedLater && !read->compared;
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
            lockedSt = st;
        }
    } else if (beforeActing) {
        beforeActing(sst);
    }
    m_job.beforeVisible();
    if (m_job.has(FileJobOption::AllowUndo)) {
        // Without the user's data folder the trash would be made in the current folder.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data)) return FOR_ACCESS_DENIED;
        return QFile::moveToTrash(source) ? FOR_OK : FOR_ACCESS_DENIED;
    }
    // What is no folder goes by its name alone; the lstat above said which it is.
    if (S_ISDIR(sst.st_mode)) return CopyEngine::RemovePath(source);
    CopyEngine::step("removing source", source);
    if (const int r = stillAsCompared(index, path, locked ? &lockedSt : nullptr, protectionRead); r != FOR_OK) return r;
    if (::unlink(path.constData()) != 0) return FileOpResultFromErrno(errno, false);
    m_job.m_names->Removed(source);
    // The last close of the file frees its pages: not on this thread.
    CopyEngine::CloseLater(locked);
    return FOR_OK;
}

bool LocalRoad::comparedBefore(int index) const
{
    const CopyOriginal* original = m_job.originalOf(index);
    return original && original->seen.known();
}

int LocalRoad::stillAsCompared(int index, const QByteArray& path, const struct stat* locked, bool protectionRead) const
{
    // A file deleted as the one whose copy was compared goes only while nothing wrote it since and its
    // name still leads to it: a recorder still writing, or a player saving, keeps it.
    if (!comparedBefore(index)) return FOR_OK;
    const CopyOriginal* original = m_job.originalOf(index);
    struct stat named
    { };
    if (::lstat(path.constData(), &named) != 0) return FileOpResultFromErrno(errno, true);
    // Another file took the name: one whose protection was never read stays as in use.
    if (locked && (locked->st_dev != named.st_dev || locked->st_ino != named.st_ino))
        return protectionRead ? FOR_IN_USE : FOR_SOURCE_CHANGED;
    return CopyEngine::Unchanged(original->seen, named) ? FOR_OK : FOR_SOURCE_CHANGED;
}

int LocalRoad::reopenHeld(HeldSource& held, const QByteArray& path)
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

int LocalRoad::lockHeld(HeldSource& held, const QByteArray& path, struct stat& sst, UniqueFd& locked, bool lookedLater)
{
    // A file that a program has open for writing is not taken from under it. The descriptor the
    // protection test opened is locked, and one look at the name after the lock tells the kind of file
    // and that it is still the one whose protection was read.
    int rc;
    do rc = ::flock(held.fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EWOULDBLOCK) return FOR_IN_USE;
    // A share that locks only what is open for writing: opened again by the caller, which looks itself.
    if (lookedLater && rc == 0) {
        // The look just before the unlink tells both (the descriptor says the kind of file read).
        sst = held.st;
    } else {
        if (::lstat(path.constData(), &sst) != 0) return FileOpResultFromErrno(errno, true);
        // Another file took the name since: its protection was never read, so it stays.
        if (sst.st_dev != held.st.st_dev || sst.st_ino != held.st.st_ino) return FOR_IN_USE;
    }
    if (rc != 0) return FOR_OK;
    // On a share the flock keeps out this machine only; the lock file beside it the others.
    const auto share = m_flockLocalOnly.try_emplace(sst.st_dev, false);
    if (share.second) share.first->second = platform::ShareLocks::FlockIsLocalFd(held.fd.get());
    if (share.first->second && platform::WritersLocks::Lock(held.fd.get(), path) == EWOULDBLOCK) return FOR_IN_USE;
    locked = std::move(held.fd);
    return FOR_OK;
}

int LocalRoad::transferOne(int index, CopyEngine::TargetFolders& folders, Pending& pending,
    CopyEngine::StageOrder* order, const std::function<void(const struct stat&)>& beforeActing)
{
    const QString source = m_job.m_sources[index];
    if (source.isEmpty()) return FOR_INVALID_FILES;
    if (const int main = m_job.m_info[size_t(index)].companionOf; main >= 0) {
        // A companion stays with its dictation: it goes only where the dictation went, under its name.
        if (m_job.m_results[size_t(main)] != FOR_OK) return m_job.m_results[size_t(main)];
        if (!m_job.isDelete())
            m_job.setTarget(index, Utils::ChangeExt(m_job.m_targets[main], Utils::GetExt(m_job.m_targets[index])));
    }
    if (m_job.isDelete()) {
        // A companion that no copy of its dictation took along (put beside it since) is nobody's copy.
        if (m_job.m_info[size_t(index)].unseen) return FOR_SOURCE_CHANGED;
        return deleteOne(index, source, beforeActing);
    }
    Route route;
    route.source = source;
    route.target = m_job.m_targets[index];
    // Closed here unless the copy takes it.
    route.opened = std::move(m_job.m_info[size_t(index)].opened);
    if (!takeStatAhead(index, route.st) && lstat(platform::pathBytes(source).constData(), &route.st) != 0)
        return FileOpResultFromErrno(errno, true);
    // The pairs after a folder may lie in it: they are looked at when their turn comes.
    if (route.isDir()) m_statAhead.off = true;
    if (beforeActing) beforeActing(route.st);
    if (const int r = checkRoute(route); r != FOR_OK) return r;
    // The target folder is looked at once per job: made when missing, cleared of dead writers' leftovers.
    if (const int r = folders.Prepare(route.target, route.targetDev, &route.folder); r != FOR_OK) return r;
    if (!route.isDir() && m_job.takesArrivedCopies()) {
        // An interrupted run copied this source already: its copy is finished, not made a second time.
        FileSeen seen;
        const QString arrived = m_job.arrivedCopy(index, source, &seen);
        if (!arrived.isEmpty()) {
            const int r = takeArrived(index, arrived, folders, pending);
            pending.copy.compared = seen;
            return r;
        }
    }
    if (m_job.isMove()) {
        if (const std::optional<int> r = renameWithin(index, route)) return *r;
    }
    pending.deleteSource = m_job.isMove();
    return stageCopy(index, route, folders, pending, order);
}

bool LocalRoad::takeStatAhead(int index, struct stat& st)
{
    StatsAhead& ahead = m_statAhead;
    const size_t count = m_job.m_sources.size();
    if (m_job.isDelete() || ahead.off || count < Utils::kParallelFrom) return false;
    if (size_t(index) >= ahead.end) {
        // The next pairs' sources are looked at together on threads; each is still judged in its turn.
        if (ahead.stats.size() != count) ahead.stats.assign(count, StatAhead());
        const size_t from = size_t(index);
        ahead.end = std::min(count, from + kStatsAhead);
        Utils::ForEachParallel(ahead.end - from, Utils::kParallelFrom, Utils::kParallelThreads, [&](size_t k) {
            const QString& source = m_job.m_sources[qsizetype(from + k)];
            StatAhead& a = ahead.stats[from + k];
            // A source that this job makes (another pair's target) is looked at when its turn comes.
            a.valid = !source.isEmpty() && !m_job.m_takenTargets.contains(source.toCaseFolded())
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

int LocalRoad::checkRoute(const Route& route) const
{
    if (route.target.isEmpty()) return FOR_INVALID_FILES;
    if (QDir::cleanPath(route.source) == QDir::cleanPath(route.target)) return FOR_SAME_FILE;
    if (route.isDir() && Utils::IsSubPath(route.target, route.source, false)) return FOR_INVALID_FILES; // into itself
    if (!route.isDir() && !S_ISREG(route.st.st_mode)) return FOR_INVALID_FILES;
    return FOR_OK;
}

int LocalRoad::takeArrived(int index, const QString& arrived, CopyEngine::TargetFolders& folders, Pending& pending)
{
    if (m_job.isMove()) {
        struct stat st
        { };
        if (const int r = CopyEngine::OpenSource(m_job.m_sources[index], true, pending.copy.source, st); r != FOR_OK)
            return r;
        pending.deleteSource = true;
    }
    m_job.setTarget(index, arrived);
    pending.arrived = true;
    pending.published = true;
    folders.Renamed(arrived); // its name is made durable before the source goes
    return FOR_OK;
}

std::optional<int> LocalRoad::renameWithin(int index, Route& route)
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
    m_job.beforeVisible();
    for (int refused = 0;; ++refused) {
        const int err = CopyEngine::RenameNoReplace(route.source, route.target);
        if (err == 0) {
            m_job.noteTaken(route.target);
            return FOR_OK;
        }
        if (err == EXDEV) return std::nullopt; // across file systems: a copy
        if (err != EEXIST || !m_job.mayRename(index) || refused >= kNamesRefusedAtMost)
            return FileOpResultFromErrno(err, false);
        // Someone took the name since the job was built: the next free one, never an overwrite.
        route.target = m_job.nextFreeTarget(index, route.target);
        m_job.setTarget(index, route.target);
    }
}

int LocalRoad::stageCopy(
    int index, const Route& route, CopyEngine::TargetFolders& folders, Pending& pending, CopyEngine::StageOrder* order)
{
    // settle compares each copy whole and writes the new header into it: the copy leaves both to it.
    CopyEngine::Afterwards after;
    after.verify = m_job.has(FileJobOption::Verify);
    after.newHeader = (m_job.m_status != CFileFnc::STATUS_UNCHANGED || !m_job.m_typist.isEmpty())
        && Utils::IsDssFileName(route.target);
    if (const CopyOriginal* original = m_job.originalOf(index); original && original->seen.known())
        after.copyOfMtimeNs = original->seen.mtimeNs;
    pending.stageTarget = route.target;
    if (order) {
        order->source = route.source;
        order->target = route.target;
        order->targetDev = route.targetDev;
        order->folder = route.folder;
        order->lockSource = m_job.isMove();
        order->bytes = route.isDir() ? 0 : qint64(route.st.st_size);
        order->into = &pending.copy;
        order->after = after;
        order->opened = route.opened;
        order->named = route.st;
        return FOR_OK;
    }
    recordStage(index,
        CopyEngine::Stage(route.source, route.target, route.targetDev, m_job.isMove(), pending.copy, true,
            &route.folder, after, route.opened.get(), &route.st),
        folders, pending);
    return m_job.m_results[size_t(index)];
}

void LocalRoad::recordStage(int index, int result, CopyEngine::TargetFolders& folders, Pending& pending)
{
    m_job.m_results[size_t(index)] = result;
    if (result != FOR_OK) {
        pending.deleteSource = false;
        return;
    }
    folders.DataWritten(pending.stageTarget);
    pending.staged = true;
}

int LocalRoad::publish(int index, Pending& pending, CopyEngine::TargetFolders* folders)
{
    const int main = m_job.m_info[size_t(index)].companionOf;
    if (main >= 0) {
        if (m_job.m_results[size_t(main)] != FOR_OK) return m_job.m_results[size_t(main)];
        m_job.setTarget(index, Utils::ChangeExt(m_job.m_targets[main], Utils::GetExt(m_job.m_targets[index])));
    }
    // A copy carried on stays open past its naming where its close has nothing to report (removeSources);
    // an unnamed one is closed only once it is named.
    const bool unnamed = pending.copy.unnamed;
    if (!unnamed && (!carriesCopies() || !pending.copy.quietClose)) {
        if (const int r = CopyEngine::CloseCopy(pending.copy); r != FOR_OK) return r;
    }
    QString target = m_job.m_targets[index];
    // The partial file lies beside its target: renamed by bare names in the folder the job holds. An unnamed
    // copy is named only in that very folder.
    const QString& partial = pending.copy.partial;
    const qsizetype cut = target.lastIndexOf(u'/');
    const int folder = folders
            && (unnamed
                || (cut == partial.lastIndexOf(u'/')
                    && QStringView(target).left(cut) == QStringView(partial).left(cut)))
        ? folders->HeldFolder(target)
        : -1;
    if (unnamed && folder < 0) return FileOpResultFromErrno(ENOENT, false);
    for (int refused = 0;; ++refused) {
        const int err = unnamed ? CopyEngine::NameStagedAt(pending.copy, folder, target)
            : folder >= 0       ? CopyEngine::RenameNoReplaceAt(folder, partial, target)
                                : CopyEngine::RenameNoReplace(partial, target);
        if (err == 0) break;
        if (err != EEXIST || !m_job.mayRename(index) || refused >= kNamesRefusedAtMost)
            return FileOpResultFromErrno(err, false);
        target = m_job.nextFreeTarget(index, target);
        m_job.setTarget(index, target);
    }
    m_job.noteTaken(target);
    pending.copy.partial.clear();
    pending.copy.unnamed = false;
    // Where a close has nothing to report.
    if (unnamed && !carriesCopies()) pending.copy.copy.reset();
    pending.published = true;
    CopyEngine::step("published", target);
    return FOR_OK;
}

void LocalRoad::settleBatch(
    int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders, const FileJob& view)
{
    // Each file's header, attributes and check touch only that file: they run on a few threads for a
    // large batch.
    std::vector<int> written;
    for (int i = from; i < to; ++i) {
        if (!pending[size_t(i)].copy.partial.isEmpty() && m_job.m_results[size_t(i)] == FOR_OK) written.push_back(i);
    }
    markStaged(written, pending);
    // What the observers write ahead of the copies shares their flush.
    m_job.beforeVisible();
    if (folders) {
        if (const int err = folders->FlushData()) failStaged(from, to, pending, FileOpResultFromErrno(err, false));
    }
    // Copies compared where they are carried on are named unread.
    if (m_job.has(FileJobOption::Verify) && !m_job.has(FileJobOption::ComparedOnward))
        compareAndPublish(from, to, written, pending, folders);
    else
        publishStaged(from, to, pending, folders);
    removeSources(from, to, pending, folders);
    for (int i = from; i < to; ++i) finishOne(i, pending[size_t(i)], view);
}

void LocalRoad::dropCopy(int index, Pending& pending, int result)
{
    CopyEngine::Discard(pending.copy);
    m_job.m_results[size_t(index)] = result;
}

void LocalRoad::failStaged(int from, int to, std::vector<Pending>& pending, int result)
{
    for (int i = from; i < to; ++i) {
        if (!pending[size_t(i)].copy.partial.isEmpty()) dropCopy(i, pending[size_t(i)], result);
    }
}

void LocalRoad::markStaged(const std::vector<int>& written, std::vector<Pending>& pending)
{
    // A header changed on purpose is checked against the source before the change, and read back as
    // changed after the flush.
    const bool newHeader = m_job.m_status != CFileFnc::STATUS_UNCHANGED || !m_job.m_typist.isEmpty();
    IDictationHeaderService* headers = newHeader ? FileOpServices::HeaderService() : nullptr;
    auto mark = [&](size_t k) {
        const int i = written[k];
        Pending& p = pending[size_t(i)];
        if (const int r = markOne(i, p, headers, Utils::IsDssFileName(std::as_const(m_job.m_targets)[i])); r != FOR_OK)
            dropCopy(i, p, r);
    };
    if (!headers || headers->UpdatesConcurrently())
        Utils::ForEachParallel(Utils::ParallelWork::MarkStaged, written.size(), mark);
    else
        for (size_t k = 0; k < written.size(); ++k) mark(k);
}

int LocalRoad::markOne(int index, Pending& p, IDictationHeaderService* headers, bool isDss)
{
    if (p.copy.partial.isEmpty()) return FOR_OK;
    // The copy's first bytes as last read, for its header update.
    thread_local std::vector<char> head;
    head.clear();
    mode_t mode = 0;
    if (m_job.has(FileJobOption::Verify) && !m_job.has(FileJobOption::ComparedOnward) && p.copy.inMemory) {
        // In memory the pages are the medium: the copy is compared once, before anything changes it.
        if (const int r = CopyEngine::VerifyStaged(
                p.copy, &head, &mode, m_job.originalOf(index), &p.copy.compared, holdsOriginal(p));
            r != FOR_OK)
            return r;
        p.verified = true;
    }
    bool headerWritten = false;
    if (headers && isDss) {
        if (const int r = writeStagedHeader(p, *headers, head, headerWritten); r != FOR_OK) return r;
        CopyEngine::StartHeadWriteback(p.copy);
    }
    // A copy whose header was written is modified now; any other keeps its source's times.
    if (!headerWritten) CopyEngine::KeepSourceTimes(p.copy);
    if (m_job.has(FileJobOption::ClearAttributes)) CopyEngine::ClearStagedAttributes(p.copy, mode);
    return FOR_OK;
}

int LocalRoad::writeStagedHeader(Pending& p, IDictationHeaderService& headers, std::vector<char>& head, bool& written)
{
    // Through the copy's own descriptor: no second open, and no writers' lock on a hidden new file.
    auto change = [&](IDictationHeaderService::KnownHead& known) {
        if (p.copy.copy) {
            written = headers.UpdateHeaderAt(p.copy.copy.get(), p.copy.partial, m_job.m_status, m_job.m_typist, &known);
            if (written) p.headerStatus = known.status;
        } else {
            written = headers.UpdateHeader(p.copy.partial, m_job.m_status, m_job.m_typist);
        }
    };
    if (m_job.has(FileJobOption::Verify) && !p.verified)
        return CopyEngine::ChangeHead(p.copy, change, headers.KeepsKnownHead() && p.copy.copy);
    // The header is read from the bytes just compared, where there are some.
    IDictationHeaderService::KnownHead known;
    known.data = head.empty() ? nullptr : head.data();
    known.size = qint64(head.size());
    known.fileLength = p.copy.bytes;
    change(known);
    return FOR_OK;
}

void LocalRoad::compareAndPublish(int from, int to, const std::vector<int>& written, std::vector<Pending>& pending,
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
        if (p.copy.partial.isEmpty() || m_job.m_results[size_t(i)] != FOR_OK || p.verified) return;
        if (const int r = CopyEngine::VerifyStaged(
                p.copy, nullptr, nullptr, m_job.originalOf(i), &p.copy.compared, holdsOriginal(p));
            r != FOR_OK)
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

void LocalRoad::publishStaged(int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders)
{
    for (int i = from; i < to; ++i) {
        Pending& p = pending[size_t(i)];
        if (p.copy.partial.isEmpty()) continue;
        if (const int r = publish(i, p, folders); r != FOR_OK)
            dropCopy(i, p, r);
        else if (folders)
            folders->Renamed(m_job.m_targets[i]);
    }
}

void LocalRoad::removeSources(int from, int to, std::vector<Pending>& pending, CopyEngine::TargetFolders* folders)
{
    const int folderErr = folders ? folders->FlushRenames() : 0;
    for (int i = from; i < to; ++i) {
        Pending& p = pending[size_t(i)];
        if (!p.published) continue;
        if (folderErr) {
            // Not surely durable: the source stays the only copy.
            CopyEngine::RemovePath(m_job.m_targets[i]);
            m_job.m_names->Removed(m_job.m_targets[i]);
            m_job.m_results[size_t(i)] = FileOpResultFromErrno(folderErr, false);
            continue;
        }
        p.flushed = folders != nullptr;
        if (p.deleteSource) removeSource(i, p);
        // A source whose name is gone frees its pages at this close: not on this thread.
        if (p.sourceRemoved && !p.copy.isDir) {
            CopyEngine::CloseLater(p.copy.source);
            continue;
        }
        // The copy made of this one is compared with the source through the descriptor it was read by.
        if (carriesSources() && !p.arrived && m_job.m_results[size_t(i)] == FOR_OK)
            p.held = CopyEngine::HoldSource(p.copy);
        p.copy.source.reset();
    }
    // The job that copies them on reads the copies through the descriptors they were written by, while
    // descriptors are left after the sources held above.
    for (int i = from; i < to; ++i) {
        Pending& p = pending[size_t(i)];
        if (carriesCopies() && p.published && !p.arrived && m_job.m_results[size_t(i)] == FOR_OK)
            p.carried = CopyEngine::CarryCopy(p.copy);
        p.copy.copy.reset();
    }
}

void LocalRoad::removeSource(int index, Pending& p)
{
    const QString source = m_job.m_sources[index];
    if (const int r = CopyEngine::RemoveSource(source, p.copy); r != FOR_OK) {
        // The source stays, so the copy goes: the dictation is kept in one piece.
        if (cfilefnc::lexists(source) && CopyEngine::RemovePath(m_job.m_targets[index]) == FOR_OK)
            m_job.m_names->Removed(m_job.m_targets[index]);
        m_job.m_results[size_t(index)] = r;
        return;
    }
    p.sourceRemoved = true;
    m_job.m_names->Removed(source);
    CopyEngine::step("source removed", source);
}

void LocalRoad::finishOne(int index, const Pending& pending, const FileJob& view)
{
    const int result = m_job.m_results[size_t(index)];
    const QString source = m_job.m_sources[index];
    const QString target = m_job.ToFile(index);
    const bool marks = result == FOR_OK && m_job.m_operation == CFileFnc::OP_COPY
        && !m_job.has(FileJobOption::KeepSourceMarks) && Utils::IsKorvoSoftSupportedAudioFileExtension(source);
    if (marks) Utils::SetFileAttributesA(source, true, false, m_job.m_cardSources);
    // A staged copy took its header and attributes before it got its name. Only a file this job wrote
    // is touched: a failed pair may name somebody else's dictation.
    if (result == FOR_OK && !pending.staged && !pending.arrived && !target.isEmpty()) {
        if (Utils::IsDssFileName(target)
            && (m_job.m_status != CFileFnc::STATUS_UNCHANGED || !m_job.m_typist.isEmpty())) {
            if (IDictationHeaderService* headers = FileOpServices::HeaderService())
                headers->UpdateHeader(target, m_job.m_status, m_job.m_typist);
        }
        if (m_job.has(FileJobOption::ClearAttributes))
            Utils::SetFileAttributesA(target, false, false, m_job.m_cardTargets);
    }
    PairOutcome& o = m_job.m_outcomes[size_t(index)];
    o.finalTarget = target;
    o.result = result;
    if (result == FOR_OK) {
        const bool moved = m_job.isMove();
        o.written = !target.isEmpty() && m_job.m_operation != CFileFnc::OP_UPDATE;
        o.verified = pending.verified;
        o.flushed = pending.flushed;
        o.deleted = m_job.isDelete() || (moved && (!(pending.staged || pending.arrived) || pending.sourceRemoved));
        o.arrived = pending.arrived;
        o.seen = pending.copy.compared.known() ? pending.copy.compared : pending.copy.sourceSeen;
        // The mark this job set changed the source's ctime only: a later delete that takes the source as it
        // was compared does not count that as a change. One written meanwhile has another mtime or size.
        if (marks) o.seen = CopyEngine::SeenAfterOwnMark(o.seen, source);
        o.held = pending.held;
        o.carried = pending.carried;
        if (pending.staged && !pending.arrived) {
            o.headerStatus = pending.headerStatus;
            o.head = CopyEngine::HeadOf(pending.copy);
        }
    }
    FileJobEvents::pairDone(view, o);
}

LocalRoad::LocalRoad(CFileFnc& job, const FileJob& view, FileJobResult& result)
    : m_job(job)
    , m_pending(job.m_sources.size())
    , m_view(view)
    , m_result(result)
    , m_folders(!job.has(FileJobOption::IntoExistingFolders))
{ }

void LocalRoad::run()
{
    std::vector<int> companionOf;
    companionOf.reserve(m_job.m_info.size());
    for (const CFileFnc::PairInfo& info : m_job.m_info) companionOf.push_back(info.companionOf);
    CopyEngine::CopyPlan(std::move(companionOf)).run(*this);
}

void LocalRoad::settleAll()
{
    settleBatch(0, int(m_pending.size()), m_pending, nullptr, m_view);
}

bool LocalRoad::starting(int index)
{
    const size_t count = m_pending.size();
    if (!CopyEngine::StopRequested() && FileJobEvents::pairStarting(m_view, size_t(index), count)) return true;
    m_result.cancelled = true;
    for (size_t j = size_t(index); j < count; ++j) m_job.m_results[j] = FOR_CANCELLED;
    return false;
}

LocalRoad::Decision LocalRoad::decide(
    int index, CopyEngine::StageOrder* order, const std::function<void(const struct stat&)>& beforeActing)
{
    const size_t i = size_t(index);
    const std::vector<int>& copied = m_job.m_copyResults;
    // A move done as copy and delete: a source whose copy failed stays.
    if (m_job.isDelete() && copied.size() == m_pending.size() && copied[i] != FOR_OK) {
        m_job.m_results[i] = copied[i];
        return {};
    }
    Pending& p = m_pending[i];
    m_job.m_results[i] = transferOne(index, m_folders, p, order, beforeActing);
    Decision d;
    d.deferred = order && m_job.m_results[i] == FOR_OK && order->into == &p.copy;
    d.staged = p.staged;
    d.bytes = d.deferred ? order->bytes : (p.staged ? p.copy.bytes : 0);
    return d;
}

bool LocalRoad::written(int index, const CopyEngine::StageOrder& order)
{
    Pending& p = m_pending[size_t(index)];
    recordStage(index, order.result, m_folders, p);
    return p.staged;
}

void LocalRoad::settle(int from, int to)
{
    settleBatch(from, to, m_pending, &m_folders, m_view);
}

} // namespace cfilefnc
