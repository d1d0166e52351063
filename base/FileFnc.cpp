#include "base/FileFnc.h"

#include "base/CFileFnc.h"
#include "base/UtilsPaths.h"
#include "platform/FileAttributes.h"

#include <QDir>

namespace FileFnc {

int FileOperation(
    int operation, const QString& source, bool allowUndo, const char* target, int shellFlags, const char* progressTitle)
{
    CFileFnc job(CFileFnc::TAG_OPERATIONS(operation), nullptr, QString());
    job.AddFile(source, target ? QString::fromUtf8(target) : QString(), true, true, false);
    FileJobOptions options = CFileFnc::ShellOptions(shellFlags) | FileJobOption::Protocol;
    if (allowUndo) options |= FileJobOption::AllowUndo;
    return job.Run(options, {}, progressTitle ? QString::fromUtf8(progressTitle) : QString()).result;
}

int CopyDssFile(
    const char* ident, QString source, QString& target, bool showProgress, bool move, IOperationLog* log, int status)
{
    CFileFnc job(move ? CFileFnc::OP_MOVE : CFileFnc::OP_COPY, status, QString(), false, log,
        ident ? QString::fromUtf8(ident) : QString());
    target = job.AddFile(source, target, true, true, false);
    Q_UNUSED(showProgress); // the job has no progress title: nothing is shown either way
    const int result = job.Run(FileJobOption::Protocol).result;
    if (!job.Targets().empty()) target = job.Targets()[0]; // the name actually used, also after a lost race
    return result;
}

int CopyAllFiles(QString sourceFolder, QString targetFolder, const char* mask, bool skipArchived)
{
    const QString pattern = mask ? QString::fromUtf8(mask) : QStringLiteral("*");
    const QFileInfoList entries
        = QDir(sourceFolder).entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // One job for the folder: the moves are made durable in batches, not file by file.
    CFileFnc job(CFileFnc::OP_MOVE, CFileFnc::STATUS_UNCHANGED, QString(), false, nullptr, QStringLiteral("VESSIK"));
    std::vector<int> mains;
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink()) continue; // never reaches out of the folder
        // A writers' lock beside a dictation on a share belongs to its holder, not to the folder's files.
        if (fi.fileName().endsWith(QLatin1String(".lck"), Qt::CaseInsensitive)) continue;
        const QString path = fi.filePath();
        if (skipArchived) {
            const long attr = platform::GetFileAttributes(path);
            if (attr != -1 && (attr & platform::FA_ARCHIVE)) continue;
        }
        const int index = int(job.Sources().size());
        job.AddFile(path, Utils::AddFileNameToPath(targetFolder, fi.fileName()), true, true, false);
        // A companion that travels with a dictation listed before it is no entry of its own.
        if (int(job.Sources().size()) > index) mains.push_back(index);
    }
    if (mains.empty()) return 0;
    job.Run(FileJobOption::Protocol);
    int done = 0;
    for (int index : mains)
        if (job.FileResult(index) == FOR_OK) ++done;
    return done;
}

} // namespace FileFnc
