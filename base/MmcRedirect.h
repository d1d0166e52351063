#pragma once
// The card-access route of remote sessions: on a terminal server the memory card lies on the user's own
// machine and is reached through the function table of a card-access module. Filled later by the
// recorders-and-cards library, which loads that module and installs IMmcRedirect in the service root;
// until then every feature is off and all file access is local.
#include <QByteArray>
#include <QString>

// The entry points of the card-access module that the application base uses.
class MmcFunctionTable
{
public:
    virtual ~MmcFunctionTable() = default;
    virtual void* OpenFile(const QString& path, const char* mode) = 0; // null on failure
    virtual void CloseFile(void* handle) = 0;
    // Bytes read into buffer (the module's block size), 0 at the end, negative on error.
    virtual long ReadBlock(void* handle, QByteArray& buffer) = 0;
    virtual long WriteBlock(void* handle, long count, const char* buffer) = 0; // bytes written
    virtual bool DeleteFile(const QString& path) = 0;
    virtual bool FileExists(const QString& path, int length) = 0;
    virtual int Access(const QString& path, int mode) = 0; // 0 when accessible
    virtual long GetFileAttributes(const QString& path) = 0; // -1 when missing
    virtual bool SetFileAttributes(const QString& path, unsigned attributes) = 0;
    virtual bool GetDiskFreeSpace(const QString& root, unsigned long& sectorsPerCluster, unsigned long& bytesPerSector,
        unsigned long& freeClusters, unsigned long& totalClusters)
        = 0;
};

class IMmcRedirect
{
public:
    virtual ~IMmcRedirect() = default;
    // Module in force and serving one of the features (1 file access, 2 audio).
    virtual bool IsActive(int features) = 0;
    // The path lies on the client drive that the module serves.
    virtual bool IsOnClientDrive(const QString& path) = 0;
    virtual MmcFunctionTable* Table() = 0;
};

namespace MmcRedirect {
enum Feature { FEATURE_FILES = 1, FEATURE_AUDIO = 2 };
// Installs the module's route in the service root (null removes it). The caller keeps ownership.
void Set(IMmcRedirect* redirect);
IMmcRedirect* Get();
bool IsActive(int features);
bool IsOnClientDrive(const QString& path);
// The module's table when file access is served; null otherwise.
MmcFunctionTable* FileTable();
} // namespace MmcRedirect
