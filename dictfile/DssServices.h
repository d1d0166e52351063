#pragma once
// Services that the dictation-file services call but that live in higher subsystems (user container,
// collaboration client, card container, message box) or in modules built elsewhere (file-operation
// job, file encryption, audio copy, frame index). The application installs each at start; until then
// the stand-in named beside it is in force.
#include "base/CFiles.h"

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

// The user container's encryption rules and its converter switch (none: no user container).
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

// The collaboration client's history records (none: nothing is recorded).
class IDssCollaborationClient
{
public:
    virtual ~IDssCollaborationClient() = default;
    virtual QString GetComment() const = 0;
    virtual void SetComment(const QString& comment) = 0;
    virtual bool LogOp(int operation, const QString& file, const QString& target, const QString& text) = 0;
};

// The card container (none: the program has no cards).
class IDssCardContainer
{
public:
    virtual ~IDssCardContainer() = default;
    virtual bool IsOnMMC(const QString& path) const = 0;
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

// The message box: style word (kind in the high half, buttons in the low half), text and details;
// answers the button (6 Yes). Stand-in: the text goes to the Qt message log and the answer is 1 (OK).
using MessageSink = std::function<int(unsigned style, const QString& text, const QString& details)>;
void SetMessageSink(MessageSink sink);
int ShowMessage(unsigned style, const QString& text, const QString& details = QString());
// The text of string id with the numbered inserts "%1", "%2" ... filled.
QString FormatString(unsigned id, const QStringList& inserts = QStringList());

// The file-operation job; answers 0 on success. Default: the application base's file-operation job.
using FileJobRunner = std::function<int(const DssFileJob& job)>;
void SetFileJobRunner(FileJobRunner runner);
int RunFileJob(const DssFileJob& job);

// Encrypting and decrypting a dictation file in place with a password, without a user container.
// decrypt with checkOnly true only checks the password. file receives the name written (the extension
// follows the form). Default: the dictation cipher's whole-file operations.
struct FileCrypt
{
    std::function<bool(QString& file, const QString& password, bool checkOnly)> decrypt;
    std::function<bool(QString& file, const QString& password, uint16_t version)> encrypt;
};
void SetFileCrypt(FileCrypt crypt);
const FileCrypt& GetFileCrypt();

// Writes a dictation's audio with its header into a new dictation file (decrypted with the password).
// Answers the name written, empty on failure. Stand-in: a byte copy that keeps the source's form.
using AudioCopy = std::function<QString(const QString& source, const QString& output, const QString& password)>;
void SetAudioCopy(AudioCopy copy);
QString CopyDictationAudio(const QString& source, const QString& output, const QString& password);

} // namespace DssServices
