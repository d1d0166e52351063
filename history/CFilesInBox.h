#pragma once
// One supervised folder: the dictation and audio files its last completed scan found, how many of them
// were new, and the first file the owner has not yet acknowledged.
#include "base/CFiles.h"

#include <QString>

#include <functional>

struct CFilesInBox
{
    QString path;
    CFiles files; // full paths, in the order the scan found them
    int newCount = 0; // -1: the folder was no valid directory
    int firstNew = -1; // index in files of the oldest unacknowledged new file; -1 when none

    CFilesInBox() = default;
    explicit CFilesInBox(const QString& folder)
        : path(folder)
    { }

    // NumFiles of the timer: the size of files, -1 after a failed scan.
    int NumFiles() const { return newCount < 0 ? -1 : int(files.size()); }

    enum ListResult { LIST_DONE, LIST_INVALID, LIST_STOPPED };
    // A file the supervision counts: no directory, and an extension of a dictation or audio file.
    static bool IsSupervisedEntry(const QString& name);
    // Lists the supervised files directly in folder (no subfolders), in directory order. keepGoing is
    // asked before each step of the enumeration; when it answers false the listing stops (LIST_STOPPED).
    static ListResult List(const QString& folder, const std::function<bool()>& keepGoing, CFiles& found);
    // Takes a completed listing as the folder's contents: counts the files not in the old list (names
    // compared ignoring case), keeps firstNew on the same file or points it at the first new one.
    void Apply(CFiles found);
};
