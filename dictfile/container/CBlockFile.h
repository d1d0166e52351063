#pragma once
// A dictation file handle that reads in clusters of 16 blocks and keeps the last cluster. Writes and
// closing drop the cluster. Plain POSIX I/O: header scans of large folders are dominated by system calls.
// The first read of a file loads only its first page, which holds a header of up to 8 blocks: a scan of
// headers copies a page per file instead of a cluster.
#include <QString>
#include <cstdint>
#include <vector>

struct stat;

class CBlockFile
{
public:
    static constexpr int BLOCK_SIZE = 512;
    static constexpr int CLUSTER_BLOCKS = 16;
    static constexpr int CLUSTER_SIZE = BLOCK_SIZE * CLUSTER_BLOCKS;
    static constexpr int HEAD_BLOCKS = 8;

    CBlockFile() = default;
    ~CBlockFile();
    CBlockFile(const CBlockFile&) = delete;
    CBlockFile& operator=(const CBlockFile&) = delete;

    // Opens an existing file; answers a Dss error code (10 missing, 11 unreadable, 12 unwritable,
    // 14 in use, 9 refused). A writer holds an exclusive lock, so two writers never share a dictation.
    int Open(const QString& path, bool forWriting);
    // The first bytes of a file as its caller holds them: reads are served from them, and what is written
    // within them is written into them as well, so the caller knows them after the writes without reading
    // the file again. intact turns false when they no longer show the file (it was cut short).
    struct Mirror
    {
        uint8_t* data = nullptr;
        int64_t size = 0;
        bool intact = true;
    };
    // Works on fd, a file the caller has just made at path and keeps open (and closes) itself, for
    // reading and writing: no lock and no second open. Close leaves fd open. length: the file's length
    // when the caller knows it; mirror: its first bytes, which must stay valid until Close.
    int Adopt(int fd, const QString& path, int64_t length = -1, Mirror* mirror = nullptr);
    // The writers' lock on fd, whose file is at path: what replaces, moves or deletes a dictation takes it
    // first and keeps fd open until done. 0; Dss::DSS_IN_USE when a writer holds it; Dss::DSS_NOT_OPEN
    // when path no longer names fd's file. opened: fd's stat when the caller has it.
    static int LockForReplace(int fd, const QString& path, const struct stat* opened = nullptr);
    // False when the open file is no longer the one under its path (replaced, moved or deleted), so
    // whatever was written to it is not where its owner believes.
    bool IsStillAtPath() const;
    // Creates a file; with exclusive it must not exist yet. A file already there is never truncated: the
    // writers' lock is taken on it first (Dss::DSS_IN_USE while a program holds it), then a new file made
    // beside it (with its owner, group and rights) takes its name under that lock. 9 on failure.
    int Create(const QString& path, bool exclusive);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const QString& GetFilePath() const { return m_path; }
    void SetFilePath(const QString& path) { m_path = path; }

    // Position reached, -1 on failure.
    int64_t Seek(int64_t pos);
    int64_t SeekToEnd();
    int64_t GetPosition() const { return m_pos; }
    int64_t GetLength() const;
    // Bytes read at the position (advancing it), -1 on a read error.
    int64_t Read(void* buf, int64_t count);
    // Writes all bytes at the position (advancing it); drops the cluster. False on any error.
    bool Write(const void* buf, int64_t count);
    bool SetLength(int64_t length);
    bool Flush();
    // From here, writes that continue each other are kept and go out as one when something else is
    // done with the file, or at EndGather. False from EndGather when one of them failed.
    void BeginGather();
    bool EndGather();

    // Cluster cache. LoadBlock answers the Dss code of the cluster read and points data at the block.
    int LoadBlock(int blockNo, bool strict, const uint8_t** data);
    // Reads count bytes at offset, from the cluster when it holds them; answers the bytes read or -1.
    int64_t ReadAt(int64_t offset, void* buf, int64_t count);
    // The count bytes at offset in the loaded cluster, or null when it does not hold them all.
    const uint8_t* CachedAt(int64_t offset, int64_t count) const
    {
        if (m_loadedCluster < 0 || offset < 0 || count < 0) return nullptr;
        const int64_t start = int64_t(m_loadedCluster) * CLUSTER_SIZE;
        if (offset < start || offset + count > start + m_valid) return nullptr;
        return m_cluster + (offset - start);
    }
    int GetLastBlock() const { return m_lastBlock; }
    // A length the file has at least, known without a system call (the end of the loaded cluster).
    int64_t GetKnownLength() const
    {
        if (m_length >= 0) return m_length;
        return m_loadedCluster < 0 ? 0 : int64_t(m_loadedCluster) * CLUSTER_SIZE + m_valid;
    }
    void DropCache()
    {
        m_lastBlock = -1;
        m_loadedCluster = -1;
        m_valid = 0;
        m_atEnd = false;
    }

private:
    int createReplacement(const QString& path);

    int m_fd = -1;
    bool m_borrowed = false; // the caller's descriptor (Adopt)
    uint64_t m_dev = 0;
    uint64_t m_ino = 0;
    int64_t m_pos = 0;
    mutable int64_t m_length = -1; // cached while nothing is written
    QString m_path;
    int m_lastBlock = -1;
    int m_loadedCluster = -1;
    int m_valid = 0;
    bool m_atEnd = false; // the loaded cluster reaches the end of the file
    uint8_t m_cluster[CLUSTER_SIZE];
    // Gathered writes: their bytes, from m_gatherAt on.
    bool m_gathering = false;
    mutable bool m_gatherFailed = false;
    mutable int64_t m_gatherAt = 0;
    mutable std::vector<uint8_t> m_gathered;
    // Writes what was gathered; false when that failed.
    bool writeGathered() const;
    // Bytes written at offset: the caller's mirror follows them.
    void mirrorWritten(int64_t offset, const void* data, int64_t count) const;
    // Whether the caller's mirror shows these bytes at offset already, so that the file holds them.
    bool mirrorHolds(int64_t offset, const void* data, int64_t count) const;
    Mirror* m_mirror = nullptr;
};
