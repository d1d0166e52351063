/*
 * Finds the Writer program, runs it without a window, and puts its output in place as the target
 * document. A conversion checks its source and target, waits for the lock on the shared profile,
 * lets Writer write into a private temporary folder, and hands the one file found there to the
 * delivery step. Delivery copies it to a partial file and renames that without replacing, so a
 * target that appears during the run is kept. The time-out is shared by the whole process.
 */
#include "documents/WriterConversion.h"

#include "base/CopyEngine.h"
#include "base/PartialFiles.h"
#include "platform/FdIo.h"
#include "platform/LinkSafety.h"
#include "platform/LockFile.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Atomic because conversions may run on worker threads while another thread changes the value.
std::atomic<int> g_timeoutMs {120000};

// A program named in the machine store: quotes dropped, "~/" is the home folder.
QString expanded(QString text)
{
    text.remove(u'"');
    // Replaces the tilde alone and keeps the slash: "~/lo/soffice" becomes the home folder
    // followed by "/lo/soffice".
    if (text.startsWith(QLatin1String("~/"))) text.replace(0, 1, QDir::homePath());
    return text.trimmed();
}

} // namespace

namespace WriterConversion {

QString program()
{
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    if (store) {
        const auto v = store->value(QLatin1String(kProgramKey), QString());
        // A non-blank entry decides alone: when it names no executable file the result is empty,
        // without falling back to "soffice" on PATH.
        if (v && !v->toString().trimmed().isEmpty()) {
            const QString named = expanded(v->toString());
            const QString found = QDir::isAbsolutePath(named) ? named : QStandardPaths::findExecutable(named);
            const QFileInfo info(found);
            return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
        }
    }
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

QString profileFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative cache path is ignored like an empty one, since it would change with the working
    // directory.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/zuruzi/writer-profile");
}

QString profileUrl()
{
    return QUrl::fromLocalFile(profileFolder()).toString(QUrl::FullyEncoded);
}

QString lockFile()
{
    // The lock lies beside the profile folder, not in it, so it can be taken before Writer has
    // created the profile.
    return profileFolder() + QStringLiteral(".lock");
}

int timeoutMs()
{
    return g_timeoutMs.load();
}

void setTimeoutMs(int ms)
{
    // Zero or a negative value restores the default of 120 s.
    g_timeoutMs.store(ms > 0 ? ms : 120000);
}

QStringList arguments(const QString& filter, const QString& outFolder, const QString& source)
{
    // The source goes in as an absolute path, so a file named "-a.txt" starts with a slash and
    // can't be read as an option.
    return {QStringLiteral("--headless"), QStringLiteral("--norestore"),
        QStringLiteral("-env:UserInstallation=") + profileUrl(), QStringLiteral("--convert-to"), filter,
        QStringLiteral("--outdir"), outFolder, QFileInfo(source).absoluteFilePath()};
}

Result deliver(const QString& file, const QString& target)
{
    const QFileInfo targetInfo(target);
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    if (targetInfo.exists() || targetInfo.isSymLink()) return Result::TargetExists;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return Result::NoOutput;
    // A partial file: the mode any new file gets, and what a killed writer leaves is removed by a later one.
    QString partial;
    const int fd = Utils::CreatePartialFile(targetInfo.absoluteFilePath(), partial);
    if (fd < 0) return Result::Failed;
    const QByteArray partialPath = QFile::encodeName(partial);
    bool ok = true;
    qint64 written = 0;
    while (ok && !in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        // An empty chunk alone may just mean the end of the file; with an error set it fails the
        // copy.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) ok = false;
        ok = ok && FdIo::WriteFull(fd, chunk.constData(), size_t(chunk.size()));
        written += chunk.size();
    }
    // The byte count must match the source's size, so a short copy is not renamed into place.
    ok = ok && ::fsync(fd) == 0 && written == in.size();
    // Closed before its rename: a share's client refuses to rename an open file, or keeps a hidden copy.
    ok = ::close(fd) == 0 && ok;
    // EIO stands for a failure before the rename and leads into the same clean-up, which removes
    // the partial file and reports Failed.
    const int rc = ok ? CopyEngine::RenameNoReplace(partial, targetInfo.absoluteFilePath()) : EIO;
    if (rc != 0) {
        ::unlink(partialPath.constData());
        return rc == EEXIST ? Result::TargetExists : Result::Failed;
    }
    CopyEngine::SyncFolderOf(targetInfo.absoluteFilePath());
    return Result::Done;
}

Result convert(const QString& source, const QString& target, const QString& filter)
{
    const QString soffice = program();
    if (soffice.isEmpty()) return Result::NotInstalled;
    if (!QFileInfo(source).isFile()) return Result::Failed;
    // A link another user put into a shared folder would have this user's file copied out to her there.
    if (platform::LinkSafety::ResolveForWrite(QFile::encodeName(QFileInfo(source).absoluteFilePath()), nullptr)
            .isEmpty())
        return Result::Failed;
    // Spares a useless run; deliver() checks again because the target can appear while Writer
    // works.
    if (QFileInfo::exists(target)) return Result::TargetExists;

    QTemporaryDir out;
    if (!out.isValid()) return Result::Failed;
    // The lock file lies in the profile's parent folder, which may not exist before the first run.
    QDir().mkpath(QFileInfo(profileFolder()).absolutePath());
    platform::LockFile lock(lockFile());
    // Waiting for the lock has its own full time-out: at 120 s a caller may wait that long here
    // and then as long again for the run.
    if (!lock.lock(timeoutMs())) return Result::TimedOut;

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setStandardInputFile(QProcess::nullDevice());
    run.setStandardOutputFile(QProcess::nullDevice());
    // Makes the child the leader of a new process group whose id is its process id, which the kill
    // below relies on.
    run.setChildProcessModifier([] { ::setpgid(0, 0); });
    run.start(soffice, arguments(filter, out.path(), source));
    if (!run.waitForStarted(30000)) return Result::Failed;
    const qint64 group = run.processId();
    if (!run.waitForFinished(timeoutMs())) {
        // The launcher and the office process it started go together.
        ::kill(-static_cast<pid_t>(group), SIGKILL);
        // Collects the killed process, so that it does not remain as a zombie.
        run.waitForFinished(5000);
        return Result::TimedOut;
    }
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) return Result::Failed;

    const QStringList made = QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // An exit code of 0 doesn't prove that a document was written. The folder started empty, so
    // exactly one file must be there, and its name needn't be known.
    if (made.size() != 1) return Result::NoOutput;
    return deliver(out.filePath(made.first()), target);
}

} // namespace WriterConversion
