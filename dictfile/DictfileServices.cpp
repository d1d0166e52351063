/*
 * Implements the header service that file-operation jobs use and fills the service root with it
 * and the library's other defaults. Protection is read, and status and typist are written, either
 * by path or through a descriptor the caller already holds, optionally with the file's first bytes
 * in memory. A dictation's identity is built from its UUID, the audio's offset, the file size and
 * a digest of the audio. The service object has no data members; each call builds its own file and
 * header objects.
 */
#include "dictfile/DictfileServices.h"

#include "base/AskUser.h"
#include "base/FileOpServices.h"
#include "base/MmcRedirect.h"
#include "dictfile/frames/AcmConversionStream.h"
#include "dictfile/dialogs/CDssExport.h"
#include "dictfile/container/CBlockFile.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/IFileEncryptor.h"
#include "dictfile/frames/SndfileWaveDecoder.h"
#include "dictfile/CryptUi.h"
#include "dictfile/DictationChoosers.h"
#include "dictfile/DssServices.h"
#include "platform/ServiceRoot.h"
#include "dictfile/container/CDssHeader3.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// Dictation headers as file-operation jobs read and update them.
class DssHeaderService final : public IDictationHeaderService
{
public:
    // An empty optional means the header could not be read, which a caller must keep apart from a
    // dictation without protection. With viaCardModule the blocks come from the card module and
    // the file is not opened here.
    std::optional<Protection> ReadProtection(const QString& path, bool viaCardModule) override
    {
        CDssHeader header;
        if (viaCardModule) {
            if (!header.ImportBlocksFromCardDll(path)) return std::nullopt;
            return protectionOf(header);
        }
        CDssFileHeader file;
        if (file.Open(path, false) != 0) return std::nullopt;
        // The values are copied out while the file is still open, because the header belongs to
        // the file object.
        const Protection p = protectionOf(file.GetHeader());
        file.Close(false);
        return p;
    }

    std::optional<Protection> ReadProtectionAt(int fd, const QString& path) override
    {
        // The first page through the caller's descriptor: no open of its own.
        CBlockFile file;
        CDssHeader header;
        int block = 0;
        // The order matters: the header is read only once the descriptor has been adopted, and
        // either failure gives an empty optional.
        if (file.Adopt(fd, path) != 0 || header.Read(file, block, false, QString()) != 0) return std::nullopt;
        return protectionOf(header);
    }

    std::optional<Protection> ReadProtectionFrom(
        int fd, const QString& path, const char* head, qint64 size, qint64 length) override
    {
        // The first bytes the caller has serve the read, as they are (only a write changes a mirror); the
        // descriptor only what lies beyond them.
        CBlockFile::Mirror mirror;
        mirror.data = reinterpret_cast<uint8_t*>(const_cast<char*>(head));
        // A null head or a negative size counts as no bytes in memory, so the whole read then
        // falls to the descriptor.
        mirror.size = head ? int64_t(std::max<qint64>(size, 0)) : 0;
        CBlockFile file;
        CDssHeader header;
        int block = 0;
        if (file.Adopt(fd, path, length, &mirror) != 0 || header.Read(file, block, false, QString()) != 0)
            return std::nullopt;
        return protectionOf(header);
    }

    bool UpdateHeader(const QString& path, int status, const QString& typist) override
    {
        CDssFileHeader file;
        if (file.Open(path, true) != 0) return false;
        // 0xFFFF leaves the status as it is, and an empty typist leaves the name as it is, so this
        // call cannot clear a typist. The changes reach the file with Close(true), whose result
        // decides the answer.
        if (status != 0xFFFF) file.SetStatus(status, false);
        if (!typist.isEmpty()) file.GetHeader().SetTypist(typist);
        return file.Close(true) == 0;
    }
    bool UpdateHeaderAt(int fd, const QString& path, int status, const QString& typist, KnownHead* head) override
    {
        CBlockFile::Mirror mirror;
        if (head) {
            // Cleared before anything can fail, so that an early return never leaves the caller
            // trusting bytes that may no longer match the file.
            head->current = false;
            mirror.data = reinterpret_cast<uint8_t*>(head->data);
            mirror.size = head->data ? head->size : 0;
        }
        CDssFileHeader file;
        // Without a known head the length is passed as -1 and no mirror is given.
        if (file.OpenOn(fd, path, head ? head->fileLength : -1, head ? &mirror : nullptr) != 0) return false;
        if (status != 0xFFFF) file.SetStatus(status, false);
        if (!typist.isEmpty()) file.GetHeader().SetTypist(typist);
        // Read back before the close, so head receives the status the header really holds, also
        // when 0xFFFF left it unchanged.
        const int now = file.GetHeader().GetStatus();
        const bool ok = file.Close(true) == 0;
        if (head) {
            // The caller's bytes count as current only if the close succeeded, the mirror was kept
            // intact by the writes, and there were bytes at all.
            head->current = ok && mirror.intact && mirror.size > 0;
            if (ok) head->status = now;
        }
        return ok;
    }
    bool KeepsKnownHead() const override { return true; }
    // Each update works on a header object and a descriptor of its own.
    bool UpdatesConcurrently() const override { return true; }

    // Gives "uuid|audio offset|file size|digest", or an empty array when any part cannot be had.
    // The digest starts at the audio, so a new status or typist written within the header leaves
    // the identity unchanged.
    QByteArray Identity(const QString& path) override
    {
        int64_t audioAt = 0;
        const QByteArray key = headerKey(path, audioAt);
        if (key.isEmpty()) return {};
        QFile data(path);
        // A file that ends before its audio offset gets no identity; one that ends exactly there
        // passes, with the digest of no data.
        if (!data.open(QIODevice::ReadOnly) || data.size() < audioAt || !data.seek(audioAt)) return {};
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (!digest.addData(&data)) return {};
        return key + '|' + QByteArray::number(data.size()) + '|' + digest.result().toHex();
    }
    // The cheap first part of Identity: it reads the header but not the audio, so equal keys alone
    // do not prove equal recordings.
    QByteArray IdentityKey(const QString& path) override
    {
        int64_t audioAt = 0;
        return headerKey(path, audioAt);
    }

private:
    // The UUID, and where the audio begins; empty without either.
    static QByteArray headerKey(const QString& path, int64_t& audioAt)
    {
        CDssFileHeader file;
        if (file.Open(path, false) != 0) return {};
        // Block 3 may be absent, hence the test before it is touched; a UUID of blanks only trims
        // to empty and counts as none.
        const QString uuid = file.GetHeader().HasBlock3() ? file.GetHeader().Block3().GetUuid().trimmed() : QString();
        audioAt = int64_t(file.GetFirstAudioBlock()) * CBlockFile::BLOCK_SIZE;
        file.Close(false);
        if (uuid.isEmpty() || audioAt <= 0) return {};
        return uuid.toUtf8() + '|' + QByteArray::number(audioAt);
    }
    static Protection protectionOf(const CDssHeader& header)
    {
        Protection p;
        p.writeProtected = header.IsWriteProtected();
        p.accessLevel = header.GetAccessLevel(); // 0xFFFF when block 2 is absent
        return p;
    }
};

} // namespace

namespace dictfile {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<IDictationHeaderService>(std::make_unique<DssHeaderService>());
    root.installValue<DssServices::FileJobRunner>(DssServices::FileFncJobRunner);
    root.installValue<DssServices::FileCrypt>(DssServices::CipherFileCrypt());
    root.installValue<FileEncryptor::Factory>(FileEncryptor::CreatePasswordCipher);
    root.installValue<AcmWaveDecoder::Factory>(
        [](const QByteArray& format, int64_t dataOffset) -> std::unique_ptr<AcmConversionStream> {
            return SndfileWaveDecoder::Open(format, dataOffset);
        });
    root.installValue<CDssExport::DialogRunner>(CDssExport::RunChooser);
    // These two slots are left to the audio library; until it fills the first, CopyDictationAudio
    // makes a byte copy.
    root.later<DssServices::AudioCopy>("audio");
    root.later<CDssExport::AmrConverter>("audio");
    // May stay empty for good, as ChooseFolder then falls back on CDlgGetPath.
    root.optional<FolderChooser>(); // the folder dialog
    root.install(&DssCryptUi::Dialogs());
}

} // namespace dictfile
