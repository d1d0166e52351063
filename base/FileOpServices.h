#pragma once
// What file-operation jobs use of the subsystems above the application base. Each service is a small
// interface in a slot of the service root (platform/ServiceRoot.h); the library named beside it installs
// it in its installDefaults, or a program in its installServices. Without an installed service a job
// behaves as on a workstation with nobody logged in: no access levels, no header updates, no progress
// window; messages go to the process's message box and limits come from the machine registry.
#include "base/CFiles.h"
#include "base/FileJob.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The protocol list of file operations (the history library's protocol list; attached to each job as an
// observer, not installed): one entry per pair, reaching the list in a few large writes, the last when the job ends.
class IOperationLog : public IFileJobObserver
{
public:
    virtual ~IOperationLog() = default;
    // Appends one entry with these values and the current time.
    virtual int addToList(const QString& ident, int operation, const QString& source, const QString& target, int result,
        const QString& text)
        = 0;
    // Entries added while a batch is open reach the list together when the outermost one closes: one write
    // for a whole operation instead of one per file.
    virtual void beginBatch() { }
    virtual void endBatch() { }
    // Puts the entries written so far on the disk; false when it could not.
    virtual bool sync() { return true; }
    // An operation whose effect a kill or power cut can leave without its lines (a delete) is announced
    // before it starts: what it is about to do stays aside on the disk until its own lines are there
    // (settleAhead). A later run writes the lines such an operation owes (writeOwed): for each source
    // announced, happened tells whether the operation took place (nullopt: not to be told now, kept).
    virtual bool announceAhead(const QString& ident, int operation, const CFiles& sources)
    {
        (void)ident, (void)operation, (void)sources;
        return true;
    }
    virtual void settleAhead() { }
    // Whether an announced operation waits for its lines: they may then wait for its effect to be on the
    // disk (a card's removals), as the announcement stands for them until they are there.
    virtual bool announced() const { return false; }
    // For each source and target, whether the list holds a good line of ident's operation on them (a run
    // that finds an interrupted run's copy in place tells it only where that run did not).
    virtual std::vector<bool> holdsLines(
        const QString& ident, int operation, const std::vector<std::pair<QString, QString>>& pairs)
    {
        (void)ident, (void)operation;
        return std::vector<bool>(pairs.size(), false);
    }
    virtual void writeOwed(const QString& ident, const std::function<std::optional<bool>(const QString&)>& happened)
    {
        (void)ident, (void)happened;
    }

    void jobStarted(const FileJob&) override { beginBatch(); }
    void pairDone(const FileJob& job, const PairOutcome& o) override
    {
        addToList(job.ident, job.operation, o.source, o.finalTarget, o.result, QString());
    }
    void jobFinished(const FileJob&, const FileJobResult&) override { endBatch(); }
    class Batch
    {
    public:
        explicit Batch(IOperationLog* log)
            : m_log(log)
        {
            if (m_log) m_log->beginBatch();
        }
        ~Batch()
        {
            if (m_log) m_log->endBatch();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        IOperationLog* m_log;
    };
};

// The logged-in user, as far as file operations need it. Filled later by the users library.
class IUserAccessInfo
{
public:
    virtual ~IUserAccessInfo() = default;
    // The logged-in user's access level (0 to 15); nullopt when nobody is logged in.
    virtual std::optional<unsigned> LoggedInUserAccess() const = 0;
};

// Reading and updating dictation headers. Installed by dictfile::installDefaults.
class IDictationHeaderService
{
public:
    struct Protection
    {
        bool writeProtected = false;
        unsigned accessLevel = 0xFFFF; // 0xFFFF when the header carries none
    };
    virtual ~IDictationHeaderService() = default;
    // The protection fields of the dictation at path; viaCardModule reads it through the card-access
    // module. nullopt when the header cannot be read.
    virtual std::optional<Protection> ReadProtection(const QString& path, bool viaCardModule) = 0;
    // The same for the dictation at path that the caller holds open for reading as fd (which stays open).
    virtual std::optional<Protection> ReadProtectionAt(int fd, const QString& path)
    {
        (void)fd;
        return ReadProtection(path, false);
    }
    // The same where the caller has just read the file's first bytes (size of them; length: the file's):
    // read from them, and through fd only what lies beyond them.
    virtual std::optional<Protection> ReadProtectionFrom(
        int fd, const QString& path, const char* head, qint64 size, qint64 length)
    {
        (void)head;
        (void)size;
        (void)length;
        return ReadProtectionAt(fd, path);
    }
    // The first bytes and the length of a file as the caller holds them (a staged copy it has just read),
    // so that the header need not be read and the length not asked again. What the update writes within
    // them goes into them too; current says afterwards whether they show the file as it now is.
    struct KnownHead
    {
        char* data = nullptr;
        qint64 size = 0;
        qint64 fileLength = -1;
        bool current = false;
        int status = -1; // the status the header holds after a successful update (-1: not known)
    };
    // Writes status (0xFFFF: leave alone) and typist (empty: leave alone) into the header at path.
    virtual bool UpdateHeader(const QString& path, int status, const QString& typist) = 0;
    // The same for a file the caller has just made at path and holds open for reading and writing as fd
    // (a staged copy): written through fd, which stays open.
    virtual bool UpdateHeaderAt(
        int fd, const QString& path, int status, const QString& typist, KnownHead* head = nullptr)
    {
        (void)fd;
        if (head) head->current = false;
        return UpdateHeader(path, status, typist);
    }
    // Whether UpdateHeaderAt, given a KnownHead, reads the header from it alone and writes every change into
    // it: then it tells (current false) when those bytes no longer show the file.
    virtual bool KeepsKnownHead() const { return false; }
    // Whether UpdateHeader may run on several threads at once, each on a file of its own.
    virtual bool UpdatesConcurrently() const { return false; }
    // What stays of a dictation whatever its header says now (status, typist): its UUID, its size and a
    // digest of its audio. Empty when path is no readable dictation or its header has no UUID.
    virtual QByteArray Identity(const QString& path)
    {
        Q_UNUSED(path);
        return {};
    }
    // The part of Identity the header alone gives (read without the audio): two dictations whose keys
    // differ are not the same. Empty when the service has none; Identity then decides alone.
    virtual QByteArray IdentityKey(const QString& path)
    {
        Q_UNUSED(path);
        return {};
    }
};

// Values of the machine-wide settings store (HKEY_LOCAL_MACHINE) read by file operations.
// base::installDefaults installs the registry store (RegistrySettings), in force while nothing is.
class IMachineSettings
{
public:
    virtual ~IMachineSettings() = default;
    // The DWORD value name under key; nullopt when the key or value is missing.
    virtual std::optional<std::uint32_t> ReadDword(const QString& key, const QString& name) const = 0;
};

// Progress of one job: started when the job has a progress title, ended exactly once. Filled later by
// the UI-controls library's progress dialog.
class IFileOpProgress
{
public:
    virtual ~IFileOpProgress() = default;
    virtual void BeginProgress(const QString& title) = 0;
    // Called before each file; answering false asks the job to stop (a user abort).
    virtual bool StepProgress(int index, int count, const QString& file) = 0;
    // timeout 0: close at once (also after a failure); otherwise the caller's time-out in ms.
    virtual void EndProgress(long timeout) = 0;
};

// The engine's progress service as an observer of one job: begun with the job, stepped before each pair
// (a user abort stops the job), ended once.
class FileOpProgressObserver final : public IFileJobObserver
{
public:
    FileOpProgressObserver(IFileOpProgress& progress, const QString& title)
        : m_progress(progress)
        , m_title(title)
    { }
    void jobStarted(const FileJob&) override { m_progress.BeginProgress(m_title); }
    bool pairStarting(const FileJob& job, size_t index, size_t count) override
    {
        return m_progress.StepProgress(int(index), int(count), job.sources[index]);
    }
    void jobFinished(const FileJob&, const FileJobResult&) override { m_progress.EndProgress(0); }

private:
    IFileOpProgress& m_progress;
    QString m_title;
};

namespace FileOpServices {
// The base library's own implementations.
IMachineSettings& RegistrySettings();

// Each setter installs the service in the process's service root (null removes it); the caller keeps
// ownership. Tests use platform::ServiceGuard<Interface>.
void SetUserAccess(IUserAccessInfo* s);
IUserAccessInfo* UserAccess();
void SetHeaderService(IDictationHeaderService* s);
IDictationHeaderService* HeaderService();
void SetMachineSettings(IMachineSettings* s);
IMachineSettings* MachineSettings();
void SetProgress(IFileOpProgress* s);
IFileOpProgress* Progress();
} // namespace FileOpServices
