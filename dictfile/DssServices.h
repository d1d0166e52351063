#pragma once
// Services that the dictation-file services call but that live in higher subsystems (user container,
// collaboration client, card container) or that tests replace (file-operation job, file encryption,
// audio copy). Each is a slot of the service root (platform/ServiceRoot.h): the library named beside it
// fills it, or dictfile::installDefaults does; until then the stand-in named beside it is in force.
// Messages go to the process's message box (CGErrBox), whose GUI bridge answers in tests.
#include "base/CFiles.h"
#include "platform/ServiceRoot.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace DssCrypt {
// Outcome of the encryption step for one file, kept paired with the file's password.
enum Action { ACTION_NONE = 0, ACTION_ENCRYPTED = 1, ACTION_DECRYPTED = 2 };
using Pair = std::pair<int, QString>;
} // namespace DssCrypt

// The user container's encryption rules and its converter switch (none: no user container). Filled later
// by the users library.
class IDssUserContainer
{
public:
    virtual ~IDssUserContainer() = default;
    // The program's converter switch; while false, converters whose application data begins with "Gsm"
    // are hidden.
    virtual bool IsConverterSwitchOn() const = 0;
    // Applies the user's rule for the event; one pair per file. False abandons the operation.
    virtual bool DssEncryption(CFiles& files, std::vector<DssCrypt::Pair>& pairs, int event, bool flag) = 0;
    // With decrypt false and checkOnly true: only obtains and checks the password.
    virtual bool DecryptFileA(QString& file, QString& password, bool decrypt, bool checkOnly) = 0;
    virtual bool EncryptFileA(QString& file, QString& password, uint16_t version, bool flag) = 0;
    // Encryption version for new encryptions of the logged-in user; 1 when nobody is logged in.
    virtual uint16_t EncryptionVersion() const = 0;
};

// The collaboration client's history records (none: nothing is recorded). Filled later by the dictation
// history library.
class IDssCollaborationClient
{
public:
    virtual ~IDssCollaborationClient() = default;
    virtual QString GetComment() const = 0;
    virtual void SetComment(const QString& comment) = 0;
    // False when no record was written; unwritten (may be null) receives a history file that could not be.
    virtual bool LogOp(
        int operation, const QString& file, const QString& target, const QString& text, QStringList* unwritten)
        = 0;
};

// The card container (none: the program has no cards). Filled later by the recorders-and-cards library.
class IDssCardContainer
{
public:
    virtual ~IDssCardContainer() = default;
    virtual bool IsOnMMC(const QString& path) const = 0;
    // The unchecked path of a card folder on a drive (a mount point): kind 0 the root, 1 "DSS", 2 "MP3",
    // 3 "SYSTEM"; CMMCContainer::_GetMMCDir with both flags false. The default is the plain folder below
    // the drive, also in force while no card container is installed (DssServices::CardFolder).
    virtual QString GetCardFolder(const QString& drive, int kind) const;
};

// One file-operation job: every source goes into its target folder under a unique name.
struct DssFileJob
{
    int operation = 0; // 1 move, 2 copy, 3 delete
    CFiles sources;
    CFiles targets; // parallel to sources; empty texts for deletes
    bool withText = true;
    bool unique = true;
    bool noProtectionTest = false;
    bool allowUndo = false;
    int shellFlags = 0;
};

namespace DssServices {

void SetUserContainer(IDssUserContainer* container);
IDssUserContainer* UserContainer();
void SetCollaborationClient(IDssCollaborationClient* client);
IDssCollaborationClient* CollaborationClient();
void SetCardContainer(IDssCardContainer* container);
IDssCardContainer* CardContainer();
// The card folder of kind on drive from the card container, or the plain folder below the drive.
QString CardFolder(const QString& drive, int kind);

// The process's message box (CGErrBox, no class line): style word as platform/MessageCodes.h defines it,
// a literal text and details; answers the button (platform::IDYES ...), platform::NoAnswer when nobody
// answered.
int ShowMessage(unsigned style, const QString& text, const QString& details = QString());
// The text of string id with the numbered inserts "%1", "%2" ... filled.
QString FormatString(unsigned id, const QStringList& inserts = QStringList());

// The file-operation job; answers 0 on success. dictfile::installDefaults installs the application
// base's file-operation job (FileFncJobRunner), which is also in force while nothing is installed.
using FileJobRunner = platform::ServiceFunction<struct FileJobRunnerTag, int(const DssFileJob& job)>;
void SetFileJobRunner(FileJobRunner runner);
int RunFileJob(const DssFileJob& job);

// Encrypting and decrypting a dictation file in place with a password, without a user container.
// decrypt with checkOnly true only checks the password. file receives the name written (the extension
// follows the form). dictfile::installDefaults installs the dictation cipher's whole-file operations
// (CipherFileCrypt), also in force while nothing is installed.
struct FileCrypt
{
    std::function<bool(QString& file, const QString& password, bool checkOnly)> decrypt;
    std::function<bool(QString& file, const QString& password, uint16_t version)> encrypt;
};
void SetFileCrypt(FileCrypt crypt);
// The installed operations; the root keeps every installed one alive, so the reference stays valid.
const FileCrypt& GetFileCrypt();
FileCrypt CipherFileCrypt();
int FileFncJobRunner(const DssFileJob& job);

// Writes a dictation's audio with its header into a new dictation file (decrypted with the password).
// Answers the name written, empty on failure. Filled later by the audio library; stand-in: a byte copy
// that keeps the source's form.
using AudioCopy = platform::ServiceFunction<struct AudioCopyTag,
    QString(const QString& source, const QString& output, const QString& password)>;
void SetAudioCopy(AudioCopy copy);
QString CopyDictationAudio(const QString& source, const QString& output, const QString& password);

} // namespace DssServices
