#pragma once
// A file finder with the operations of the classic find-first/find-next finder, over local folders and,
// while the card-access module serves files, over the client's drive ("E:/DSS/*.dss").
//
//   CMmcFileFind ff;
//   bool more = ff.FindFile(folder + "/*.dss");
//   while (more) { more = ff.FindNextFile(); use(ff.GetFilePath()); }
//
// Patterns match names ignoring case ('*' and '?'; "*.*" matches every name). A pattern without a
// wildcard finds that one entry, so FindFile(name) tests whether it exists.
#include "cards/HalMmcAbi.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class CMmcBinding;

class CMmcFileFind
{
public:
    enum : int {
        ERROR_FILE_NOT_FOUND = 2,
        ERROR_ACCESS_DENIED = 5,
        ERROR_NO_MORE_FILES = 18,
        ERROR_INVALID_NAME = 123
    };

    // binding: the module route to use; null takes the one installed for the process, if any.
    explicit CMmcFileFind(CMmcBinding* binding = nullptr);
    virtual ~CMmcFileFind();
    CMmcFileFind(const CMmcFileFind&) = delete;
    CMmcFileFind& operator=(const CMmcFileFind&) = delete;

    virtual bool FindFile(const QString& pattern = QString(), unsigned flags = 0);
    virtual bool FindNextFile();
    virtual void Close();

    virtual QString GetFileName() const;
    virtual QString GetFilePath() const;
    virtual QString GetFileTitle() const;
    virtual QString GetFileURL() const;
    QString GetRoot() const { return m_root; }
    qint64 GetLength() const { return m_found.size; }
    virtual QDateTime GetCreationTime() const { return m_found.created; }
    virtual QDateTime GetLastAccessTime() const { return m_found.accessed; }
    virtual QDateTime GetLastWriteTime() const { return m_found.written; }
    virtual bool MatchesMask(unsigned mask) const { return (m_found.attributes & mask) != 0; }
    virtual bool IsDots() const;
    bool IsDirectory() const { return MatchesMask(0x10); }
    bool IsReadOnly() const { return MatchesMask(0x01); }
    bool IsHidden() const { return MatchesMask(0x02); }
    bool IsViaModule() const { return m_viaModule; }
    // A regular file, as the listing saw it (a link counts as no file); the module road tells no kinds.
    bool IsRegularFile() const { return m_found.regular; }
    // The entry's name as the folder holds it, when those bytes are no text in the system's encoding (UTF-8):
    // GetFileName then shows them with replacement characters, and no path made of it reaches the file.
    // Empty for every other name.
    QByteArray UndecodableName() const { return m_found.undecodable; }
    // The paths of the regular local files listed after the current one that have none of the attributes
    // in withoutMask, at most max of them (none on the module road, which lists one entry at a time): a
    // caller may start on their files while it still works through the current one.
    std::vector<QString> UpcomingFiles(size_t max, unsigned withoutMask) const;
    // A local regular file as the listing's stat found it (ino 0: not known), and the real-time clock
    // (ns) taken before the listing's stats: a reader of its header can tell it has not changed since.
    struct Identity
    {
        uint64_t dev = 0, ino = 0;
        int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
    };
    Identity GetIdentity() const { return m_found.identity; }
    std::vector<std::pair<QString, Identity>> UpcomingFilesSeen(size_t max, unsigned withoutMask) const;
    // How many entries of the listing are still to come (at most: some may be no files).
    size_t UpcomingCount() const
    {
        if (!m_open || m_viaModule || !m_hasNext) return 0;
        return 1 + (m_localIndex < m_local.size() ? m_local.size() - m_localIndex : 0);
    }
    int64_t ListedAtNs() const { return m_listedAtNs; }
    // The error of the last failed FindFile or FindNextFile (ERROR_FILE_NOT_FOUND ...).
    int GetLastError() const { return m_lastError; }
    // The system's error number when the folder could not be opened (0 otherwise): its real cause.
    int GetLastErrno() const { return m_lastErrno; }

    // Decodes one entry of the module's find data; false when the name could lead out of its folder
    // (a separator, a control character, "." or ".." that is no folder) or is empty.
    struct Entry
    {
        QString name;
        unsigned attributes = 0;
        bool regular = false; // local listings only
        QByteArray undecodable; // the name's bytes, when they are no text (local listings only)
        Identity identity; // local listings of regular files only
        qint64 size = 0;
        QDateTime created, accessed, written;
    };
    static bool EntryFromFindData(const HlFindData& data, Entry& entry);
    // Windows-style name match ignoring case.
    static bool MatchesPattern(const QString& name, const QString& pattern);

private:
    bool fetchNext(); // fills m_next; false at the end

    CMmcBinding* m_binding;
    bool m_viaModule = false;
    bool m_open = false;
    bool m_hasNext = false;
    void* m_search = nullptr;
    std::vector<Entry> m_local;
    size_t m_localIndex = 0;
    Entry m_found, m_next;
    QString m_root;
    int64_t m_listedAtNs = 0;
    int m_lastError = 0;
    int m_lastErrno = 0;
};
