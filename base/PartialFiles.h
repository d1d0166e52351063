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

// True for a file name (no folder) made by CreatePartialFile.
bool IsPartialName(const QString& fileName);

// True when the partial file's writer has surely ended: a process of this host that no longer runs,
// or a writer of another host whose file has not changed for a day.
bool IsDeadPartial(const QString& path);

// Removes the dead writers' partial files in `folder` (not below it). Returns how many went.
int RemoveDeadPartials(const QString& folder);
// The same through the open folder `folderFd` (`folder` names it); with `alsoFolders`, partial folders of
// dead writers go too, with all they hold.
int RemoveDeadPartials(int folderFd, const QString& folder, bool alsoFolders);

} // namespace Utils
