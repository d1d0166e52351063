/*
 * Connects the dictation library to services that live elsewhere, through slots of the process's
 * service root. The setters fill or clear a slot, and the matching calls look it up anew each
 * time, so a replacement takes effect at the next call. For file jobs, encryption, audio copies
 * and card folders a built-in fallback answers while the slot is empty; the user container,
 * collaboration client and card container getters have none. Messages and their texts are also put
 * together here.
 */
#include "dictfile/DssServices.h"

#include "base/AskUser.h"
#include "base/CFileFnc.h"
#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "platform/MessageFormat.h"
#include "platform/ServiceRoot.h"

#include <QFile>

using platform::ServiceRoot;

namespace {

// Trailing slashes are dropped first, but a lone "/" is kept: "/media/card/" with kind 1 gives
// "/media/card/DSS", and "/" with kind 2 gives "/MP3". An empty drive gives an empty path.
QString plainCardFolder(const QString& drive, int kind)
{
    if (drive.isEmpty()) return {};
    static const char* const names[] = {"", "DSS", "MP3", "SYSTEM"};
    QString root = drive;
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    // Guards the index into names; kind 0 and kinds out of range give the root itself.
    if (kind <= 0 || kind > 3) return root;
    return (root == u"/" ? root : root + u'/') + QLatin1String(names[kind]);
}

} // namespace

// Uses the helper and not DssServices::CardFolder, which would call the installed container again
// and recurse without end.
QString IDssCardContainer::GetCardFolder(const QString& drive, int kind) const
{
    return plainCardFolder(drive, kind);
}

namespace DssServices {

int FileFncJobRunner(const DssFileJob& job)
{
    // The range is checked before the cast to the enum; anything outside it answers -1 and no job
    // is built.
    if (job.operation < CFileFnc::OP_MOVE || job.operation > CFileFnc::OP_DELETE_FORCE) return -1;
    CFileFnc fnc(static_cast<CFileFnc::TAG_OPERATIONS>(job.operation), nullptr, QString());
    fnc.AddFiles(job.sources, job.targets, job.withText, job.unique, job.noProtectionTest);
    // The shell's command is the caller here: it tells the user which files were refused.
    FileJobTell::Refusals(fnc.Refused(), AskUser::Get());
    FileJobOptions options = CFileFnc::ShellOptions(job.shellFlags) | FileJobOption::Protocol;
    if (job.allowUndo) options |= FileJobOption::AllowUndo;
    return fnc.Run(options).result;
}

FileCrypt CipherFileCrypt()
{
    FileCrypt crypt;
    crypt.decrypt = [](QString& file, const QString& password, bool checkOnly) {
        // With checkOnly only the header is tested and the file keeps its form and name.
        return checkOnly ? CFileEncryptor::DecryptHeaderCheck(file, password)
                         : CFileEncryptor::DecryptFileInPlace(file, password).ok();
    };
    crypt.encrypt = [](QString& file, const QString& password, uint16_t version) {
        return CFileEncryptor::EncryptFileInPlace(file, password, version).ok();
    };
    return crypt;
}

void SetUserContainer(IDssUserContainer* container)
{
    ServiceRoot::process().install(container);
}
IDssUserContainer* UserContainer()
{
    return ServiceRoot::get<IDssUserContainer>();
}
void SetCollaborationClient(IDssCollaborationClient* client)
{
    ServiceRoot::process().install(client);
}
IDssCollaborationClient* CollaborationClient()
{
    return ServiceRoot::get<IDssCollaborationClient>();
}
void SetCardContainer(IDssCardContainer* container)
{
    ServiceRoot::process().install(container);
}
IDssCardContainer* CardContainer()
{
    return ServiceRoot::get<IDssCardContainer>();
}

QString CardFolder(const QString& drive, int kind)
{
    // An installed container decides alone, even when its answer is empty.
    if (IDssCardContainer* card = CardContainer()) return card->GetCardFolder(drive, kind);
    return plainCardFolder(drive, kind);
}

int ShowMessage(unsigned style, const QString& text, const QString& details)
{
    CGErrBox& box = CGErrBox::GetErrBox();
    // The box is shared by the process, and the details must be handed over before ErrBox shows
    // it.
    if (!details.isEmpty()) box.ErrDetailsDirect(details);
    // The text is literal: it goes in as an insert, never as a format.
    return box.ErrBox(long(style), CGErrBox::ClassNone, 0, QStringLiteral("%1"), {text});
}

QString FormatString(unsigned id, const QStringList& inserts)
{
    QVariantList values;
    for (const QString& insert : inserts) values << insert;
    return platform::formatMessage(Utils::LoadStringA(id), values);
}

void SetFileJobRunner(FileJobRunner runner)
{
    // An empty runner clears the slot, which brings FileFncJobRunner back into force.
    if (runner)
        ServiceRoot::process().installValue(std::move(runner));
    else
        ServiceRoot::process().clear<FileJobRunner>();
}

int RunFileJob(const DssFileJob& job)
{
    const FileJobRunner* runner = ServiceRoot::get<FileJobRunner>();
    // Both the slot and the function in it are tested, since calling an empty function would fail.
    return runner && *runner ? (*runner)(job) : FileFncJobRunner(job);
}

void SetFileCrypt(FileCrypt crypt)
{
    // One operation is enough to install the pair, so a user of GetFileCrypt should test the
    // member before calling it.
    if (crypt.decrypt || crypt.encrypt)
        ServiceRoot::process().installValue(std::move(crypt));
    else
        ServiceRoot::process().clear<FileCrypt>();
}

const FileCrypt& GetFileCrypt()
{
    if (const FileCrypt* crypt = ServiceRoot::get<FileCrypt>()) return *crypt;
    // Built on the first call without an installed pair and kept until the program ends, so the
    // returned reference stays valid.
    static const FileCrypt cipher = CipherFileCrypt();
    return cipher;
}

void SetAudioCopy(AudioCopy copy)
{
    if (copy)
        ServiceRoot::process().installValue(std::move(copy));
    else
        ServiceRoot::process().clear<AudioCopy>();
}

QString CopyDictationAudio(const QString& source, const QString& output, const QString& password)
{
    const AudioCopy* copy = ServiceRoot::get<AudioCopy>();
    if (copy && *copy) return (*copy)(source, output, password);
    // QFile::copy refuses to overwrite, so an existing output has to go first. The password plays
    // no part in this byte copy: an encrypted source stays encrypted.
    QFile::remove(output);
    return QFile::copy(source, output) ? output : QString();
}

} // namespace DssServices
