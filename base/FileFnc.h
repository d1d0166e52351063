#pragma once
// File operations on single files and folders, each one file-operation job (CFileFnc).
#include "base/FileOpServices.h"

#include <QString>

namespace FileFnc {

int FileOperation(int operation, const QString& source, bool allowUndo, const char* target, int shellFlags,
    const char* progressTitle);
// Copies (or moves) one dictation with its companions; target receives the name actually used.
int CopyDssFile(
    const char* ident, QString source, QString& target, bool showProgress, bool move, IOperationLog* log, int status);
// Moves every file of sourceFolder matching mask into targetFolder; returns how many succeeded.
int CopyAllFiles(QString sourceFolder, QString targetFolder, const char* mask, bool skipArchived);

} // namespace FileFnc
