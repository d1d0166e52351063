/*
 * Serves file operations through one interface with two implementations: system calls on local
 * paths, and the function table of the card module. For picks between two shared objects that hold
 * no state of their own; what belongs to an open file lives in the reader or writer they hand out.
 * A writer is filled with Write and ended with Commit; dropped before the file is complete under
 * its name, it deletes what it wrote. The card side asks for the table on each call, while a card
 * reader or writer keeps the table it was opened with.
 */
#include "base/FileAccess.h"

#include "base/CopyEngine.h"
#include "base/MmcRedirect.h"
#include "base/PartialFiles.h"
#include "platform/FdIo.h"
#include "platform/FileAttributes.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Local files read in the pieces of the card route.
class LocalReader : public IFileReader
{
public:
    explicit LocalReader(int fd)
        : m_fd(fd)
    { }
    long ReadBlock(QByteArray& block) override
    {
        // Sized again on each call because the last one may have cut the block down to what it
        // read. A short read is handed on as it is; on an error the block keeps its 1500 bytes and
        // only the negative result tells.
        block.resize(1500);
        for (;;) {
            const ssize_t n = read(m_fd.get(), block.data(), size_t(block.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n >= 0) block.resize(n);
            return long(n);
        }
    }

private:
    UniqueFd m_fd;
};

// A local file written under a partial name and renamed in once it is flushed.
class LocalWriter : public IFileWriter
{
public:
    LocalWriter(int fd, const QString& partial)
        : m_fd(fd)
        , m_partial(partial)
    { }
    ~LocalWriter() override
    {
        // A name still in m_partial means the rename has not happened, so the partial file has to
        // go.
        if (!m_partial.isEmpty()) unlink(platform::pathBytes(m_partial).constData());
    }
    bool Write(const char* data, long count) override
    {
        // Nothing to write counts as success. The test also keeps a negative count from turning
        // into a huge size_t.
        return count <= 0 || FdIo::WriteFull(m_fd.get(), data, size_t(count));
    }
    int Commit(const QString& name) override
    {
        // A Commit repeated after a failed rename finds the descriptor closed already and goes
        // straight to the rename.
        if (m_fd) {
            // The data is flushed before the rename, so that after a crash the final name does not
            // lead to a file whose contents never reached the medium.
            if (fsync(m_fd.get()) != 0) return errno;
            if (const int err = m_fd.Close()) return err;
        }
        // On failure m_partial keeps its name, so the caller can try another target or drop the
        // writer and have the partial file removed.
        if (const int err = CopyEngine::RenameNoReplace(m_partial, name)) return err;
        // From here on the file stays, even if syncing the folder returns an error: the destructor
        // has no name left to delete.
        m_partial.clear();
        return CopyEngine::SyncFolderOf(name);
    }

private:
    UniqueFd m_fd;
    QString m_partial;
};

class LocalAccess : public IFileAccess
{
public:
    bool OnCard() const override { return false; }
    bool Exists(const QString& path) override
    {
        struct stat st
        { };
        return !path.isEmpty() && lstat(platform::pathBytes(path).constData(), &st) == 0;
    }
    long Attributes(const QString& path) override { return platform::GetFileAttributes(path); }
    bool ChangeAttributes(const QString& path, unsigned setBits, unsigned clearBits) override
    {
        return platform::ChangeFileAttributes(path, setBits, clearBits);
    }
    bool IsDirectory(const QString& path, int accessMode) override
    {
        // F_OK is 0, so the bits simply add up: accessMode 6 asks for W_OK and R_OK together, and
        // 0 leaves F_OK.
        int mode = F_OK;
        if (accessMode & 2) mode |= W_OK;
        if (accessMode & 4) mode |= R_OK;
        const QByteArray p = platform::pathBytes(path);
        struct stat st
        { };
        // For a plain look the stat answers whether it is there.
        return (mode == F_OK || access(p.constData(), mode) == 0) && stat(p.constData(), &st) == 0
            && S_ISDIR(st.st_mode);
    }
    bool Capacity(const QString& path, double& freeBytes, double& totalBytes) override
    {
        struct statvfs vfs
        { };
        if (statvfs(platform::pathBytes(path).constData(), &vfs) != 0) return false;
        // Both block counts are in units of f_frsize. f_bavail leaves out blocks reserved for the
        // superuser, so this is what an ordinary user can still fill.
        freeBytes = double(vfs.f_frsize) * double(vfs.f_bavail);
        totalBytes = double(vfs.f_frsize) * double(vfs.f_blocks);
        return true;
    }
    // unlink removes a link itself, not the file it leads to.
    bool Remove(const QString& path) override { return unlink(platform::pathBytes(path).constData()) == 0; }
    std::unique_ptr<IFileReader> OpenRead(const QString& path) override
    {
        const int fd = open(platform::pathBytes(path).constData(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? nullptr : std::make_unique<LocalReader>(fd);
    }
    std::unique_ptr<IFileWriter> Create(const QString& path, int& error) override
    {
        // An early answer only: the name can still be taken while the file is being written, which
        // then shows at Commit.
        if (Exists(path)) {
            error = EEXIST;
            return nullptr;
        }
        QString partial;
        const int fd = Utils::CreatePartialFile(path, partial);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        return std::make_unique<LocalWriter>(fd, partial);
    }
};

class CardReader : public IFileReader
{
public:
    CardReader(MmcFunctionTable* table, void* handle)
        : m_table(table)
        , m_handle(handle)
    { }
    ~CardReader() override { m_table->CloseFile(m_handle); }
    long ReadBlock(QByteArray& block) override
    {
        const long n = m_table->ReadBlock(m_handle, block);
        // A count larger than the block would lead the caller past its end, so it is reported as
        // an error.
        return n > block.size() ? -1 : n;
    }

private:
    MmcFunctionTable* m_table;
    void* m_handle;
};

// The module renames nothing: the file is written under its name and deleted again when not completed.
class CardWriter : public IFileWriter
{
public:
    CardWriter(MmcFunctionTable* table, void* handle, const QString& path)
        : m_table(table)
        , m_handle(handle)
        , m_path(path)
    { }
    ~CardWriter() override
    {
        // The handle is set only while the file is incomplete. It is closed before the file is
        // deleted by name.
        if (m_handle) {
            m_table->CloseFile(m_handle);
            m_table->DeleteFile(m_path);
        }
    }
    bool Write(const char* data, long count) override { return m_table->WriteBlock(m_handle, count, data) == count; }
    int Commit(const QString& name) override
    {
        // Only the name given at creation can be completed. The handle stays open after this
        // refusal, so dropping the writer still deletes the file.
        if (name != m_path) return EINVAL;
        m_table->CloseFile(m_handle);
        // Tells the destructor that the file is complete and must stay.
        m_handle = nullptr;
        return 0;
    }

private:
    MmcFunctionTable* m_table;
    void* m_handle;
    QString m_path;
};

class CardAccess : public IFileAccess
{
public:
    bool OnCard() const override { return true; }
    bool Exists(const QString& path) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        return t && !path.isEmpty() && t->FileExists(path, int(path.size()));
    }
    long Attributes(const QString& path) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        return t ? t->GetFileAttributes(path) : -1;
    }
    bool ChangeAttributes(const QString& path, unsigned setBits, unsigned clearBits) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        // No module and no such file both end as -1, so t is not null past the next line.
        const long attr = t ? t->GetFileAttributes(path) : -1;
        if (attr == -1) return false;
        // FA_NORMAL stands for "no other attribute" and must not be mixed with others. Setting
        // read-only on a normal file gives read-only alone; clearing it again gives 0, which
        // becomes FA_NORMAL. A bit in both masks ends up set.
        unsigned a = ((unsigned(attr) & ~unsigned(platform::FA_NORMAL)) & ~clearBits) | setBits;
        if (a == 0) a = platform::FA_NORMAL;
        return t->SetFileAttributes(path, a);
    }
    bool IsDirectory(const QString& path, int accessMode) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        if (!t || t->Access(path, accessMode) != 0) return false;
        const long attr = t->GetFileAttributes(path);
        return attr != -1 && (attr & platform::FA_DIRECTORY);
    }
    bool Capacity(const QString& path, double& freeBytes, double& totalBytes) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        unsigned long spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
        if (!t || !t->GetDiskFreeSpace(path, spc, bps, freeClusters, totalClusters)) return false;
        // Sectors per cluster times bytes per sector times clusters: 8 * 512 * 1000 gives
        // 4,096,000 bytes. Converting each factor first keeps the product from overflowing an
        // unsigned long.
        freeBytes = double(spc) * double(bps) * double(freeClusters);
        totalBytes = double(spc) * double(bps) * double(totalClusters);
        return true;
    }
    bool Remove(const QString& path) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        return t && t->DeleteFile(path);
    }
    std::unique_ptr<IFileReader> OpenRead(const QString& path) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        void* h = t ? t->OpenFile(path, "rb") : nullptr;
        return h ? std::make_unique<CardReader>(t, h) : nullptr;
    }
    std::unique_ptr<IFileWriter> Create(const QString& path, int& error) override
    {
        MmcFunctionTable* t = MmcRedirect::FileTable();
        if (!t) {
            // The module supplies no errno, so the codes are chosen here: ENODEV for no module,
            // EEXIST for a taken name, EACCES for a refused open.
            error = ENODEV;
            return nullptr;
        }
        // The card is never overwritten: "wb" would empty an existing file.
        if (t->GetFileAttributes(path) != -1) {
            error = EEXIST;
            return nullptr;
        }
        void* h = t->OpenFile(path, "wb");
        if (!h) {
            error = EACCES;
            return nullptr;
        }
        return std::make_unique<CardWriter>(t, h, path);
    }
};

} // namespace

namespace FileAccess {

IFileAccess& Local()
{
    // Built on first use and kept until the program ends; callers get a reference and must not
    // delete it.
    static LocalAccess local;
    return local;
}

IFileAccess& Card()
{
    static CardAccess card;
    return card;
}

IFileAccess& For(const QString& path, bool onCard)
{
    // Without a module even onCard = true gives the local route.
    if (!MmcRedirect::FileTable()) return Local();
    return (onCard || MmcRedirect::IsOnClientDrive(path)) ? Card() : Local();
}

} // namespace FileAccess
