#pragma once
// Tells, without asking the disk, that nothing happened to a file since it was last looked at: one
// inotify instance per process watches the file, every folder on its path (for the names on the path)
// and the mount table. The kernel queues an event before the call that made a change returns, so a
// check that finds no event for the file after a change was made by anybody on this machine cannot
// miss it. Only on file systems whose every change goes through this kernel (local disks and memory);
// elsewhere, and for paths through symbolic links, nothing is armed and the caller asks the disk.
// Not seen: writes through a shared memory mapping (which no notification reports).
#include <QByteArray>

#include <memory>

namespace platform {

class PathWatch
{
public:
    // path: the absolute path of the file; nothing is watched before arm().
    explicit PathWatch(const QByteArray& path);
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    // Starts watching; false where the path cannot be watched (the caller keeps asking the disk). The
    // first check() after it is not Quiet, so the caller compares once with what is there now.
    bool arm();
    bool armed() const;

    // Since the last call: Quiet when no event touched the file or its path; Written when the file's
    // bytes were written in place (which a stat may not tell: same size, same clock tick), so the caller
    // reads it again; Unknown when the caller is to compare with the disk (the path changed, the watch
    // broke or is not armed). A later event gives another answer than Quiet.
    enum class Since { Quiet, Unknown, Written };
    Since check();

    // After the caller loaded the file: the file now at the path is the one watched for changes in place.
    void fileReplaced();

    // The program is ending: every watch of the process ends at once, later checks answer Unknown and
    // nothing is armed again. Closing the instance waits in the kernel for its watches' teardown (up to a
    // scheduling period); a thread of its own does that beside the rest of the end.
    static void endAll();

    struct State;

private:
    QByteArray m_path;
    std::unique_ptr<State> m_state;
};

} // namespace platform
