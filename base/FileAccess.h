#pragma once
// One way to reach a file wherever it lies: on this machine, or on the user's memory card that a remote
// session serves through the card-access module (base/MmcRedirect.h). Path and folder helpers and the
// file-operation job ask FileAccess::For once and do not branch on the route themselves.
#include <QByteArray>
#include <QString>

#include <memory>

// A file read from the start in blocks.
class IFileReader
{
public:
    virtual ~IFileReader() = default;
    // Bytes read into block, 0 at the end, negative on error.
    virtual long ReadBlock(QByteArray& block) = 0;
};

// A new file being written. Nothing is under its name before Commit; dropping the writer without a
// Commit removes what was written.
class IFileWriter
{
public:
    virtual ~IFileWriter() = default;
    virtual bool Write(const char* data, long count) = 0;
    // Completes the file under name (the name it was created for, or a free one the caller chose after
    // EEXIST): 0 or an errno; EEXIST leaves the writer ready for another name.
    virtual int Commit(const QString& name) = 0;
};

class IFileAccess
{
public:
    virtual ~IFileAccess() = default;
    virtual bool OnCard() const = 0;
    // The name is taken (also by a link, whether it leads anywhere or not).
    virtual bool Exists(const QString& path) = 0;
    // Attribute bits (platform/FileAttributes.h); -1 when missing.
    virtual long Attributes(const QString& path) = 0;
    virtual bool ChangeAttributes(const QString& path, unsigned setBits, unsigned clearBits) = 0;
    // A folder (a link to one counts) that allows accessMode (2 write, 4 read, 0 existence).
    virtual bool IsDirectory(const QString& path, int accessMode) = 0;
    virtual bool Capacity(const QString& path, double& freeBytes, double& totalBytes) = 0;
    virtual bool Remove(const QString& path) = 0;
    virtual std::unique_ptr<IFileReader> OpenRead(const QString& path) = 0;
    // A new file for path; null with error (an errno, EEXIST when the name is taken).
    virtual std::unique_ptr<IFileWriter> Create(const QString& path, int& error) = 0;
};

namespace FileAccess {
IFileAccess& Local();
// The card-access module's route; every call fails while no module serves files.
IFileAccess& Card();
// The card route when a module serves files and path lies on its client drive (or onCard says the caller
// knows it does); the local one otherwise.
IFileAccess& For(const QString& path, bool onCard = false);
} // namespace FileAccess
