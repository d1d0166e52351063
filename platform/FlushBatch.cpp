/*
 * Collects one folder per file system under a mutex and, on commit or destruction, calls syncfs
 * once for each.
 */
#include "platform/FlushBatch.h"

#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

FlushBatch::~FlushBatch()
{
    commit();
}

void FlushBatch::owe(dev_t dev, const QByteArray& folder)
{
    QMutexLocker lock(&m_mutex);
    // The first folder stays: syncfs covers the whole file system, so any folder on it will do.
    m_owed.try_emplace(dev, folder);
}

void FlushBatch::paid(const std::set<dev_t>& devices)
{
    QMutexLocker lock(&m_mutex);
    for (const dev_t dev : devices) m_owed.erase(dev);
}

bool FlushBatch::empty() const
{
    QMutexLocker lock(&m_mutex);
    return m_owed.empty();
}

FlushBatch::Owed FlushBatch::owed() const
{
    QMutexLocker lock(&m_mutex);
    return m_owed;
}

bool FlushBatch::commit(const std::set<dev_t>& keep)
{
    // Entries are moved out under the lock and flushed without it, so other threads can go on
    // owing during a slow flush.
    Owed now;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_owed.begin(); it != m_owed.end();) {
            if (keep.count(it->first)) {
                ++it;
                continue;
            }
            // it++ steps on before extract invalidates the node's iterator.
            now.insert(m_owed.extract(it++));
        }
    }
    for (const auto& [dev, folder] : now) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::syncfs(fd);
        ::close(fd);
    }
    return !now.empty();
}

} // namespace platform
