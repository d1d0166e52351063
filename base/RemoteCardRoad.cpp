/*
 * Carries a job's copies onto or off the memory card one pair at a time and puts a result code for
 * each into the job. The run method picks the two file accesses and calls cardCopy, which opens
 * the source, creates the target, sends the blocks, commits and, when asked, verifies. A pair that
 * fails does not stop the next ones. Both creating and committing can meet a name already taken,
 * and a new name chosen there is written back to the job.
 */
#include "base/RemoteCardRoad.h"

#include "base/UtilsPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cerrno>

namespace {

bool ensureParent(const QString& target)
{
    const QString folder = Utils::GetPath(target);
    return folder.isEmpty() || QDir().mkpath(folder);
}

unsigned long ticks()
{
    // The clock starts at the first call, so only the difference between two readings means
    // anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<unsigned long>(clock.elapsed());
}

} // namespace

namespace cfilefnc {

int RemoteCardRoad::cardCopy(int index, IFileAccess& from, IFileAccess& to, bool upload)
{
    QString target = m_job.m_targets[index];
    std::unique_ptr<IFileReader> reader = from.OpenRead(m_job.m_sources[index]);
    if (!reader) return FOR_FILE_NOT_FOUND;
    std::unique_ptr<IFileWriter> writer;
    if (const int r = createCardTarget(index, to, target, writer); r != FOR_OK) return r;
    QCryptographicHash sent(QCryptographicHash::Sha256);
    if (const int r = sendBlocks(*reader, *writer, upload, m_job.has(FileJobOption::Verify) ? &sent : nullptr);
        r != FOR_OK)
        return r;
    // The name can be taken between Create and Commit, so EEXIST is handled here a second time;
    // the blocks already written are committed under the next free name, not sent again.
    for (;;) {
        const int err = writer->Commit(target);
        if (err == 0) break;
        if (err != EEXIST || !m_job.mayRename(index)) return FileOpResultFromErrno(err, false);
        target = m_job.nextFreeTarget(index, target);
        m_job.setTarget(index, target);
    }
    writer.reset();
    if (!m_job.has(FileJobOption::Verify) || arrivedWhole(to, target, sent.result())) return FOR_OK;
    to.Remove(target);
    return FOR_WRITE_FAULT;
}

int RemoteCardRoad::createCardTarget(int index, IFileAccess& to, QString& target, std::unique_ptr<IFileWriter>& writer)
{
    for (;;) {
        int err = 0;
        writer = to.Create(target, err);
        // Missing folders are made only after a first refusal, for local targets, and when the job
        // does not insist on existing folders. The second Create reports into the same err that
        // the checks below read.
        if (!writer && err == ENOENT && !to.OnCard() && !m_job.has(FileJobOption::IntoExistingFolders)
            && ensureParent(target))
            writer = to.Create(target, err);
        if (writer) return FOR_OK;
        if (err != EEXIST || !m_job.mayRename(index))
            return err == EACCES && to.OnCard() ? FOR_ACCESS_DENIED : FileOpResultFromErrno(err, false);
        // The name is never overwritten: the next free one.
        target = m_job.nextFreeTarget(index, target);
        m_job.setTarget(index, target);
    }
}

int RemoteCardRoad::sendBlocks(IFileReader& reader, IFileWriter& writer, bool upload, QCryptographicHash* sent)
{
    std::atomic<long>& kbytes = upload ? m_job.m_lMaxFileUpLoadKByte : m_job.m_lMaxFileDownLoadKByte;
    std::atomic<long>& delayStore = upload ? m_job.m_lMaxFileUpLoadDelayTime : m_job.m_lMaxFileDownLoadDelayTime;
    unsigned long start = ticks();
    QByteArray block;
    for (long blocks = 1;; ++blocks) {
        const long n = reader.ReadBlock(block);
        if (n == 0) return FOR_OK;
        if (n < 0) return FOR_READ_FAULT;
        if (!writer.Write(block.constData(), n)) return FOR_WRITE_FAULT;
        if (sent) sent->addData(QByteArrayView(block.constData(), n));
        // The pause is worked out after every fourth block from the time since start, and the
        // clock is read again after sleeping so that the pause does not count as sending time. The
        // limit is loaded anew each time, so a change takes effect during a copy; zero or less
        // means no pause.
        if (blocks % 4 == 0 && kbytes.load() > 0) {
            const long delay = m_job.CalculateDelayTimeDynamic(start, ticks(), kbytes.load());
            delayStore = delay;
            QThread::msleep(static_cast<unsigned long>(delay));
            start = ticks();
        }
    }
}

bool RemoteCardRoad::arrivedWhole(IFileAccess& to, const QString& target, const QByteArray& sent)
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

bool RemoteCardRoad::run()
{
    const bool targetsOnCard = m_job.has(FileJobOption::TargetsOnCard);
    const bool sourcesOnCard = m_job.has(FileJobOption::SourcesOnCard);
    const int count = int(m_job.m_sources.size());
    if (m_job.isDelete()) {
        if (!sourcesOnCard) return false; // the local route deletes them
        for (int i = 0; i < count; ++i) {
            // When the job carries one copy result per source, a source whose copy failed is kept
            // and passes that failure on; with any other number of entries they are ignored.
            if (m_job.m_copyResults.size() == size_t(count) && m_job.m_copyResults[size_t(i)] != FOR_OK)
                m_job.m_results[size_t(i)] = m_job.m_copyResults[size_t(i)];
            else
                m_job.m_results[size_t(i)] = FileAccess::Card().Remove(m_job.m_sources[i]) ? FOR_OK : FOR_ACCESS_DENIED;
        }
        return true;
    }
    if (m_job.m_operation != CFileFnc::OP_COPY || (sourcesOnCard && targetsOnCard)) {
        // Moves onto or off the card are a copy and a delete of the caller's; nothing moves here.
        for (int i = 0; i < count; ++i) m_job.m_results[size_t(i)] = FOR_FAILED;
        return true;
    }
    IFileAccess& from = sourcesOnCard ? FileAccess::Card() : FileAccess::Local();
    IFileAccess& to = targetsOnCard ? FileAccess::Card() : FileAccess::Local();
    // Copying off the card counts as upload, which selects the job's upload limits in sendBlocks.
    for (int i = 0; i < count; ++i) m_job.m_results[size_t(i)] = cardCopy(i, from, to, sourcesOnCard);
    return true;
}

} // namespace cfilefnc
