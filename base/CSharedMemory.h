#pragma once
// A named block of memory shared between the suite's programs, guarded by the one guard mutex that every
// shared block uses. Names are made per user by the platform layer.
#include "platform/NamedMutex.h"
#include "platform/SharedMemorySegment.h"

#include <QString>

#include <memory>
#include <stdexcept>

class CMemoryException : public std::runtime_error
{
public:
    CMemoryException()
        : std::runtime_error("shared memory could not be created")
    { }
};

class CSharedMemory
{
public:
    static constexpr const char* kGuardName = "2A4F4F41-2FC1-11D2-8E53-006008A82731";
    static constexpr int kGuardWaitMs = 5000;

    CSharedMemory();
    // Creates or opens the block; throws CMemoryException when that fails.
    CSharedMemory(unsigned size, const QString& name);
    virtual ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // 1 when the block is open, 0 otherwise. A null name makes a fresh unique one. With keepLocked 1 the
    // caller holds the guard afterwards and releases it with Unlock.
    int Create(unsigned size, const QString& name, int keepLocked = 0);
    int Delete();
    bool Created() const { return m_mapping != nullptr; }
    QString GetName() const { return Created() ? m_name : QString(); }
    unsigned GetSize() const { return Created() ? m_size : 0; }
    int MeFirst() const { return Created() ? m_first : 0; }

    int Write(const void* src, unsigned long length, unsigned long* written, unsigned long offset);
    int Read(void* dst, unsigned long length, unsigned long* read, unsigned long offset);
    int Lock();
    int Unlock();
    int SaveRead(void* dst, unsigned long length, unsigned long* read, unsigned long offset);
    int SaveWrite(const void* src, unsigned long length, unsigned long* written, unsigned long offset);

    void* view() const { return m_view; }

private:
    bool attempt(
        unsigned size, const QString& guardName, const QString& mappingName, int keepLocked, bool& guardFailed);

    void* m_view = nullptr;
    unsigned m_size = 0;
    std::unique_ptr<platform::SharedMemorySegment> m_mapping;
    QString m_name;
    std::unique_ptr<platform::NamedMutex> m_guard;
    int m_first = 0;
};
