/*
 * Opens a named memory block together with the guard mutex and copies bytes in and out of it
 * within the block's bounds. Create tries the plain names first and then names with the user's
 * name added; the members are filled only when an attempt succeeds, so Created() tells whether the
 * rest may be used. Write and Read do not lock: the caller brackets them with Lock and Unlock, or
 * uses SaveRead and SaveWrite as a pair.
 */
#include "base/CSharedMemory.h"

#include <QUuid>

#include <algorithm>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace {

QString userName()
{
    // getpwuid returns storage that a later call may overwrite, so the name is copied at once. A
    // user without an entry is named by the number.
    if (const passwd* pw = ::getpwuid(::getuid())) return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}

} // namespace

CSharedMemory::CSharedMemory() = default;

CSharedMemory::CSharedMemory(unsigned size, const QString& name)
{
    if (!Create(size, name, 0)) throw CMemoryException();
}

CSharedMemory::~CSharedMemory()
{
    if (Created()) Delete();
}

bool CSharedMemory::attempt(
    unsigned size, const QString& guardName, const QString& mappingName, int keepLocked, bool& guardFailed)
{
    // The guard is taken before the block is opened, so that finding out who created it does not
    // overlap with another program's attempt.
    auto guard = std::make_unique<platform::NamedMutex>(guardName);
    if (!guard->lock(kGuardWaitMs)) {
        guardFailed = true;
        return false;
    }
    auto mapping = std::make_unique<platform::SharedMemorySegment>();
    if (!mapping->open(mappingName, size)) {
        guard->unlock();
        return false;
    }
    m_view = mapping->data();
    m_size = size;
    m_first = mapping->created() ? 1 : 0;
    m_name = mappingName;
    m_mapping = std::move(mapping);
    if (!keepLocked) guard->unlock();
    m_guard = std::move(guard);
    return true;
}

int CSharedMemory::Create(unsigned size, const QString& name, int keepLocked)
{
    // An open block is kept and the call fails; Delete has to come first to change name or size.
    if (Created()) return 0;
    Delete();
    QString base = name;
    if (base.isNull()) base = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString guard = QString::fromLatin1(kGuardName);
    bool guardFailed = false;
    if (attempt(size, guard, base, keepLocked, guardFailed)) return 1;
    // The second pair of names is for a block that would not open. A guard that could not be
    // locked ends the call here.
    if (guardFailed) return 0;
    const QString user = userName();
    guardFailed = false;
    return attempt(size, guard + '_' + user, base + '_' + user, keepLocked, guardFailed) ? 1 : 0;
}

int CSharedMemory::Delete()
{
    // The name is cleared too, so a caller that wants to unlink the block fetches it before this
    // call.
    m_guard.reset();
    m_mapping.reset();
    m_view = nullptr;
    m_size = 0;
    m_name.clear();
    m_first = 0;
    return 1;
}

int CSharedMemory::Write(const void* src, unsigned long length, unsigned long* written, unsigned long offset)
{
    if (!Created() || offset >= m_size) {
        if (written) *written = 0;
        return 0;
    }
    // A request that is too long is cut and still returns 1: with 261 bytes, offset 200 and length
    // 100, 61 bytes are copied. The offset check above keeps the subtraction from wrapping.
    const unsigned long n = std::min<unsigned long>(length, m_size - offset);
    std::memcpy(static_cast<char*>(m_view) + offset, src, n);
    if (written) *written = n;
    return 1;
}

int CSharedMemory::Read(void* dst, unsigned long length, unsigned long* read, unsigned long offset)
{
    if (!Created() || offset >= m_size) {
        if (read) *read = 0;
        return 0;
    }
    const unsigned long n = std::min<unsigned long>(length, m_size - offset);
    std::memcpy(dst, static_cast<const char*>(m_view) + offset, n);
    if (read) *read = n;
    return 1;
}

int CSharedMemory::Lock()
{
    if (!Created() || !m_guard) return 0;
    return m_guard->lock(-1) ? 1 : 0;
}

int CSharedMemory::Unlock()
{
    if (!Created() || !m_guard) return 0;
    return m_guard->unlock() ? 1 : 0;
}

int CSharedMemory::SaveRead(void* dst, unsigned long length, unsigned long* read, unsigned long offset)
{
    if (!Created()) return 0;
    // The guard is not released here, so the caller can change the bytes and store them with
    // SaveWrite, or just call Unlock.
    Lock();
    return Read(dst, length, read, offset);
}

int CSharedMemory::SaveWrite(const void* src, unsigned long length, unsigned long* written, unsigned long offset)
{
    const int ok = Write(src, length, written, offset);
    if (ok) Unlock();
    return ok;
}
