#pragma once
// Files being written beside their final place, renamed over it only when complete.
// Their names are hidden and carry the writer's host and process id, so a later run can remove what a
// killed writer left behind; no scan for dictations and no unique-name count ever sees them.

#include <QString>

#include <sys/types.h>

namespace Utils {

// Creates a new, empty partial file in the folder of `target` (exclusive create) and opens it for
// writing (with `readable`, for reading too). Returns the descriptor (close-on-exec) or -1 with errno
// set; `partialPath` is the file.
int CreatePartialFile(const QString& target, QString& partialPath, mode_t mode = 0666, bool readable = false);
// The same in the folder open as `folderFd`, which must be the folder of `target`: the name is looked
// up there, not along the whole path, and the file lands in that very folder.
int CreatePartialFileAt(
    int folderFd, const QString& target, QString& partialPath, mode_t mode = 0666, bool readable = false);

// A partial file whose name ends in the target's own suffix as well (".part.wav"), for a writer that takes
// the kind of file to write from the name.
int CreateSuffixedPartialFile(const QString& target, QString& partialPath, mode_t mode = 0666);

// A new, empty partial folder in the folder of `target`, for files written there under their own names
// before they move to their place: 0, or the errno. A killed writer's folder goes with its partial files.
int CreatePartialFolder(const QString& target, QString& partialPath);
// The same in the folder open as `folderFd` (AT_FDCWD: along the path), which must be the folder of `target`.
int CreatePartialFolderAt(int folderFd, const QString& target, QString& partialPath);

// A new, empty file without a name in the folder open as `folderFd`, open for reading and writing, where
// the file system makes one and this process can name it later: nothing of it stays when the writer dies
// before naming it. Returns the descriptor (close-on-exec) or -1 with errno set (then a partial file serves).
int CreateUnnamedFileAt(int folderFd, mode_t mode = 0666);
// Gives the file of CreateUnnamedFileAt open as `fd` the bare `name` in the folder open as `folderFd`,
// never replacing a name: 0, or the errno (EEXIST where the name is taken).
int NameUnnamedFileAt(int fd, int folderFd, const QString& name);
// The path that leads to the file open as `fd` while it stays open (for steps that take a path).
QString OpenFilePath(int fd);

// True for a file name (no folder) made by CreatePartialFile.
bool IsPartialName(const QString& fileName);

// True when the partial file's writer has surely ended: a process of this host that no longer runs,
// or a writer of another host whose file has not changed for a day.
bool IsDeadPartial(const QString& path);

// Removes the dead writers' partial files in `folder` (not below it), and on a share the locks they left
// there. Returns how many went.
int RemoveDeadPartials(const QString& folder);
// The same through the open folder `folderFd` (`folder` names it); with `alsoFolders`, partial folders of
// dead writers go too, with all they hold.
int RemoveDeadPartials(int folderFd, const QString& folder, bool alsoFolders);

} // namespace Utils
