#pragma once
// The flushes an operation owes for files it wrote without flushing each one (many small files: the
// history records of a file operation): one per file system, made once (syncfs) when it commits. The
// operation carries it as an object, as a QSaveFile is committed: a reader sees which flushes a job owes
// and where they are made. Writers on several threads may owe into one batch. Whatever is still owed when
// it ends is flushed then: no write it took is left unflushed.
#include <QByteArray>
#include <QMutex>

#include <map>
#include <set>
#include <sys/types.h>

namespace platform {

class FlushBatch
{
public:
    using Owed = std::map<dev_t, QByteArray>; // file system -> a folder on it
    FlushBatch() = default;
    ~FlushBatch();
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;

    // A file written in folder, on file system dev, is owed a flush.
    void owe(dev_t dev, const QByteArray& folder);
    // Another writer flushed these file systems (a job's own flush of its targets): nothing is owed there.
    void paid(const std::set<dev_t>& devices);
    bool empty() const;
    Owed owed() const;
    // Flushes what is owed, but for the file systems in keep, which stay owed; whether it flushed any.
    bool commit(const std::set<dev_t>& keep = {});

private:
    mutable QMutex m_mutex;
    Owed m_owed;
};

} // namespace platform
