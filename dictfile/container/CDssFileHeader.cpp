/*
 * Keeps a dictation file open together with its header and brings changes of the header back to
 * the disk. Open and OpenOn both end in readOpened, which reads the header, with the key if there
 * is one, and closes the file again on any error. The setters change only the header in memory;
 * Commit, Close or the destructor write it. WriteHeader writes in place where the audio allows it
 * and otherwise builds a second file with CopyTo and CopyAudioFrom, which CommitCopy puts in the
 * place of the first. The encryptor outlives a Reset, and reopening an encrypted file after such
 * an exchange depends on that.
 */
#include "dictfile/container/CDssFileHeader.h"
#include "platform/ShareLock.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssFileNames.h"
#include "dictfile/container/IFileEncryptor.h"
#include "platform/TextCodec.h"
#include "dictfile/container/CDssHeader3.h"
#include "dictfile/container/CDssHeader5.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
QByteArray native(const QString& p)
{
    return p.toLocal8Bit();
}
// Follows symbolic links, so a link whose target is gone counts as missing, as does a path in a
// folder that may not be searched.
bool fileExists(const QString& p)
{
    return ::access(native(p).constData(), F_OK) == 0;
}
// Replaces an existing target in one step, but fails across file systems, so both names must lie
// on the same one.
bool moveFile(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}
// Never onto a file that appeared under the new name meanwhile.
bool moveFileNoReplace(const QString& from, const QString& to)
{
    return platform::ShareLocks::RenameNoReplace(native(from), native(to)) == 0;
}
void removeFile(const QString& p)
{
    ::unlink(native(p).constData());
}
bool endsWithCi(const QString& s, const char* tail)
{
    return s.endsWith(QLatin1String(tail), Qt::CaseInsensitive);
}
} // namespace

CDssFileHeader::CDssFileHeader(const QString& path, bool writable, const QString& typist, const QString& password)
    : m_encryptor(FileEncryptor::Create())
{
    // The member header is already at the defaults of a new file unless a typist joins them.
    if (!typist.isEmpty()) {
        m_header.SetDefaultTypist(typist);
        Reset();
    }
    // The error code is dropped here; since a failed Open closes the file again, IsOpen tells the
    // caller whether it worked.
    if (!path.isEmpty()) Open(path, writable, password);
}

bool CDssFileHeader::IsEncryptionActive() const
{
    return m_encryptor->IsKeyed();
}

CDssFileHeader::~CDssFileHeader()
{
    // As Close (true), without resetting a header that nobody will see.
    if (!IsOpen()) return;
    // Errors are lost here. A caller that must know whether the data was stored calls Close first,
    // after which the destructor finds nothing open.
    if (m_writable) {
        FlushAudio();
        WriteHeader();
    }
    CloseFile();
}

void CDssFileHeader::CloseFile()
{
    if (m_file.IsOpen()) m_file.Close();
}

// Leaves m_encryptor, m_extension, m_audioType and m_sourceLicensee alone. CommitCopy relies on
// the kept key when it reopens the file with an empty password.
void CDssFileHeader::Reset()
{
    CloseFile();
    m_header.ResetHeader();
    m_path.clear();
    m_writable = false;
}

int CDssFileHeader::Close(bool writeBack)
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    int err = 0;
    if (m_writable && writeBack) {
        // Audio goes first, because WriteHeader may rebuild the file from the audio that is on the
        // disk. The header is still written when the flush fails, and the first error is the one
        // reported.
        const int flushErr = FlushAudio();
        // This may close the file and open it again through CommitCopy, so IsOpen is asked once
        // more afterwards.
        const int writeErr = WriteHeader();
        err = flushErr != 0 ? flushErr : writeErr;
    }
    // What went into a file that another program replaced or removed meanwhile is lost: say so.
    if (err == 0 && m_writable && IsOpen() && !m_file.IsStillAtPath()) err = Dss::DSS_FILE_REPLACED;
    CloseFile();
    Reset();
    return err;
}

// Stores everything like Close but keeps the file open, and stops at the first error, so a failed
// flush leaves the header unwritten.
int CDssFileHeader::Commit(bool setLength)
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    int err = FlushAudio();
    if (err == 0) err = WriteHeader();
    if (err != 0) return err;
    // Cuts the file where the audio starts: with a first audio block of 3 the length becomes 1536
    // bytes, and any audio behind it is gone.
    if (setLength && !m_file.SetLength(int64_t(GetFirstAudioBlock()) * CBlockFile::BLOCK_SIZE))
        return Dss::DSS_WRITE_FAILED;
    if (!m_file.IsStillAtPath()) return Dss::DSS_FILE_REPLACED;
    return Dss::DSS_OK;
}

bool CDssFileHeader::QueryHeaderState() const
{
    return IsOpen() && m_header.IsTypeMarkValid();
}

// Opens read-only without reading the header, so m_header does not describe this file until
// ReadHeader has run.
int CDssFileHeader::OpenRaw(const QString& path)
{
    if (IsOpen()) return Dss::DSS_ALREADY_OPEN;
    if (path.isEmpty()) return Dss::DSS_EMPTY_NAME;
    const int err = m_file.Open(path, false);
    if (err != 0) return err;
    m_writable = false;
    m_path = path;
    return Dss::DSS_OK;
}

// Needs an open file. A key left from earlier is tried first; without one the header is read
// plainly, and the password comes into play only if the header is marked as encrypted.
int CDssFileHeader::ReadHeader(const QString& password)
{
    int no = 0;
    int err;
    if (m_encryptor->IsKeyed()) {
        err = m_header.ReadEncrypted(m_file, no, m_writable, *m_encryptor);
        if (err != 0) return err;
        // The key does not belong to this file. It is dropped and the header is read again from
        // block 0, because the first pass went through the key and moved the number on.
        if (!m_header.IsEncrypted()) {
            m_encryptor->Reset();
            no = 0;
            err = m_header.Read(m_file, no, m_writable, password);
            if (err != 0) return err;
        }
    } else {
        err = m_header.Read(m_file, no, m_writable, password);
        if (err != 0) return err;
        // The plain read already supplies mark, salt and check value, which ApplyPassword needs.
        // With an empty password an encrypted file still opens, but without a key. A failed second
        // read inside ApplyPassword is reported as a wrong password too.
        if (!password.isEmpty() && m_header.IsEncrypted()) {
            if (!ApplyPassword(password, m_header.GetEncryptionVersion())) return Dss::DSS_WRONG_PASSWORD;
        }
    }
    return Dss::DSS_OK;
}

// Takes a descriptor that is already open, treats it as writable and uses no password, so an
// encrypted header is decrypted only if a key is already set.
int CDssFileHeader::OpenOn(int fd, const QString& path, int64_t length, CBlockFile::Mirror* mirror)
{
    if (IsOpen()) return Dss::DSS_ALREADY_OPEN;
    m_extension = path.right(3);
    if (path.isEmpty()) return Dss::DSS_EMPTY_NAME;
    const int err = m_file.Adopt(fd, path, length, mirror);
    return err != 0 ? err : readOpened(path, true, QString());
}

int CDssFileHeader::Open(const QString& path, bool writable, const QString& password)
{
    if (IsOpen()) return Dss::DSS_ALREADY_OPEN;
    m_extension = path.right(3);
    if (path.isEmpty()) return Dss::DSS_EMPTY_NAME;
    const int err = m_file.Open(path, writable);
    return err != 0 ? err : readOpened(path, writable, password);
}

int CDssFileHeader::readOpened(const QString& path, bool writable, const QString& password)
{
    // A name ending in .wav, in upper or lower case, is never treated as writable, so WriteHeader,
    // Commit and the append calls refuse it whatever the caller asked for.
    m_writable = writable && !(path.size() >= 4 && endsWithCi(path, ".wav"));
    m_path = path;
    const int err = ReadHeader(password);
    if (err != 0) {
        // Nothing half-read stays open: a later write-back would replace the file's header.
        CloseFile();
        Reset();
        return err;
    }
    m_formatVersion = m_header.GetVersionWord1();
    // Only the first file sets this; -1 means not known yet. Reopening after a rebuild therefore
    // keeps the number found at the start.
    if (m_sourceLicensee == -1) m_sourceLicensee = m_header.GetLicenseeNumber();
    return Dss::DSS_OK;
}

// 0xFF stands for an unset type, and the side that is set fills the other. Stored 6 and member
// 0xFF give 6 on both; stored 6 and member 1 stay as they are, and ApplyFormat then goes by the
// member.
void CDssFileHeader::AgreeAudioType()
{
    const int stored = m_header.Block5().GetU8(CDssHeader5::OFS_AUDIO_TYPE);
    if (stored == 0xFF && m_audioType != 0xFF)
        m_header.SetAudioType(m_audioType);
    else if (m_audioType == 0xFF && stored != 0xFF)
        m_audioType = stored;
}

// Sets type mark, version words and m_extension together, so that they agree. The order of the
// tests decides: encryption wins over the audio type, and the extended marks flag wins over an
// unknown type. Type 1 without that flag becomes "dss" with versions 1 and 2.
void CDssFileHeader::ApplyFormat(CDssHeader& header, int audioType, bool encrypted)
{
    const char* mark = nullptr;
    uint16_t v1 = 0, v2 = 0;
    if (encrypted) {
        mark = "enc";
        v1 = 2;
        v2 = 3;
        m_extension = QStringLiteral("ds2");
    } else if (audioType == 6 || audioType == 7 || header.GetExtendedMarksFlag()) {
        mark = "ds2";
        v1 = 2;
        v2 = 3;
        m_extension = QStringLiteral("ds2");
    } else if (audioType == 0xFF || audioType == -1) {
        // With an unknown type the existing mark, versions and extension stay as they are.
        header.SetPresent(true);
        return;
    } else {
        mark = "dss";
        v1 = 1;
        v2 = 2;
        m_extension = QStringLiteral("dss");
    }
    header.SetTypeMark(QLatin1String(mark));
    header.SetVersionWords(v1, v2);
}

int CDssFileHeader::WriteHeader()
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_HEADER_NOT_WRITABLE;
    // newCount is what the header needs now, oldCount what its count byte still says. Their
    // difference tells whether the start of the audio would have to move.
    const int newCount = m_header.GetHeaderBlockCount();
    const int oldCount = m_header.GetU8(CDssHeader1::OFS_BLOCK_COUNT);
    const int64_t length = m_file.GetLength();
    if (length < 0) return Dss::DSS_READ_FAILED;
    const int64_t fileBlocks = length / CBlockFile::BLOCK_SIZE;

    AgreeAudioType();
    // Must happen before the in-place branch sets the licensee number to 1; afterwards the
    // original number could no longer be taken from the header.
    if (m_header.GetSourceLicensee() == -1) {
        const int32_t lic = m_sourceLicensee != -1 ? m_sourceLicensee : m_header.GetLicenseeNumber();
        if (lic != -1) m_header.SetSourceLicensee(lic);
    }

    // In place is possible if the size stays or no whole block follows the old header. Growing
    // from 3 to 4 blocks is fine in a file of 3 blocks; in a file of 10 it would overwrite block
    // 3, the first audio block, so the file is rebuilt.
    if (newCount == oldCount || fileBlocks <= oldCount) {
        m_header.SetPresent(true);
        m_header.SetLicenseeNumber(1);
        const bool encrypted = m_header.IsEncrypted();
        if (!m_keepFormat) ApplyFormat(m_header, m_audioType, encrypted);
        int no = 0;
        int err;
        // The header's blocks follow each other: one write instead of one per block.
        m_file.BeginGather();
        if (encrypted && m_encryptor->IsKeyed()) {
            err = m_header.WriteEncrypted(m_file, no, *m_encryptor, m_dataRowFlag);
            m_dataRowFlag = false;
        } else {
            err = m_header.Write(m_file, no, m_dataRowFlag);
        }
        // EndGather runs even after a failed write, so the file never stays in gathering mode; an
        // earlier error keeps its code.
        if (!m_file.EndGather() && err == 0) err = Dss::DSS_WRITE_FAILED;
        // A header that shrinks in a file without audio must not leave its old last blocks behind,
        // where they would read as audio.
        if (err == 0 && newCount < oldCount && length <= int64_t(oldCount) * CBlockFile::BLOCK_SIZE
            && !m_file.SetLength(int64_t(newCount) * CBlockFile::BLOCK_SIZE))
            err = Dss::DSS_WRITE_FAILED;
        return err;
    }

    // The header changes its length in front of audio: rebuild the file through a temporary copy.
    if (m_header.IsEncrypted() && !m_encryptor->IsKeyed()) return Dss::DSS_WRONG_PASSWORD;
    // The original stays untouched and open while the copy is built, so a failure up to CommitCopy
    // costs only the temporary file.
    const QString temp = DssFileUtils::NewPartialCopy(m_path);
    if (temp.isEmpty()) return Dss::DSS_NOT_OPEN;
    int err;
    {
        CDssFileHeader copy;
        copy.m_audioType = m_audioType;
        // The type was handed over above, and 0xFF tells CopyTo to leave it. The copy gets the
        // same key because CopyAudioFrom moves audio blocks without decrypting them.
        err = copy.CopyTo(temp, *this, CDssHeader::COPY_ALL, true, m_encryptor.get(), 0xFF);
        if (err == 0) err = copy.CopyAudioFrom(*this);
        if (err == 0) {
            QString finalName;
            // Called on this object with the copy as source: on success this object has the new
            // file open under the dictation's name.
            err = CommitCopy(copy, finalName, true);
        }
        // Closing without write-back keeps the destructor from writing a header into a file that
        // is about to be removed.
        if (err != 0) copy.Close(false);
    }
    if (err != 0 && fileExists(temp)) removeFile(temp);
    return err;
}

// Makes a new file, writes its header and leaves it open for appending. If only the header write
// fails the file is open as well, and the caller closes it, as WriteHeader does with Close
// (false).
int CDssFileHeader::Create(
    const QString& path, const CDssHeader* sourceHeader, int copyMode, bool overwrite, const IFileEncryptor* encryptor)
{
    if (IsOpen()) return Dss::DSS_ALREADY_OPEN;
    if (path.isEmpty()) return Dss::DSS_EMPTY_NAME;
    if (!overwrite && fileExists(path)) return Dss::DSS_TARGET_EXISTS;
    if (const int r = m_file.Create(path, !overwrite); r != 0) {
        if (r == Dss::DSS_IN_USE) return r;
        // Asks again because another program may have made the file since the first test; that
        // case gets its own code.
        return fileExists(path) && !overwrite ? Dss::DSS_TARGET_EXISTS : Dss::DSS_NOT_OPEN;
    }
    m_writable = true;
    m_path = path;
    m_header.ResetHeader();
    if (sourceHeader) m_header.CopyFrom(*sourceHeader, copyMode);
    bool encrypted = false;
    if (encryptor) {
        // A clone, so the new file's key does not depend on the lifetime of the caller's
        // encryptor. One without a key gives a plain header.
        m_encryptor = encryptor->Clone();
        encrypted = m_encryptor->IsKeyed();
    }
    AgreeAudioType();
    if (m_audioType != 0xFF) ApplyFormat(m_header, m_audioType, encrypted);
    int no = 0;
    return encrypted ? m_header.WriteEncrypted(m_file, no, *m_encryptor, false) : m_header.Write(m_file, no, false);
}

// Starts a file with a default header and copies nothing. This object must not have a file open,
// or Create refuses.
int CDssFileHeader::SaveAs(const QString& path, bool overwrite)
{
    return Create(path, nullptr, 0, overwrite, nullptr);
}

int CDssFileHeader::SaveAsWithHeader(
    const QString& path, const CDssHeader* sourceHeader, int copyMode, bool overwrite, const IFileEncryptor* encryptor)
{
    return Create(path, sourceHeader, copyMode, overwrite, encryptor);
}

int CDssFileHeader::CopyTo(const QString& path, CDssFileHeader& sourceFile, int copyMode, bool overwrite,
    const IFileEncryptor* encryptor, int audioType)
{
    // 255 means keep the current type; it is set before Create, which derives mark and extension
    // from it.
    if (audioType != 255) m_audioType = audioType;
    return SaveAsWithHeader(path, &sourceFile.m_header, copyMode, overwrite, encryptor);
}

int CDssFileHeader::SaveAsEncrypted(const QString& path, const QString& password, uint16_t version, bool overwrite)
{
    std::unique_ptr<IFileEncryptor> enc = FileEncryptor::Create();
    uint8_t salt[IFileEncryptor::SALT_SIZE], check[IFileEncryptor::CHECK_SIZE];
    if (!enc->SetEncryptKey(platform::toWindows1252(password), salt, check, version)) return Dss::DSS_WRONG_PASSWORD;
    const int err = Create(path, nullptr, 0, overwrite, enc.get());
    // Mark, salt and check value are set after Create, because Create resets the header. They
    // reach the file with the next header write.
    m_header.SetEncryptedMark(version);
    m_header.SetRaw(CDssHeader1::OFS_SALT, salt, sizeof salt);
    m_header.SetRaw(CDssHeader1::OFS_CHECK, check, sizeof check);
    return err;
}

// The number handed back is one past the block written. In a file of 5 blocks the new one is
// number 5 and the caller gets 6, which is also the new block count.
int CDssFileHeader::AppendBlock(CDssBlockBase& block, int* blockNo)
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    int no = -1;
    const int err = block.WriteBlock(m_file, no);
    if (blockNo) *blockNo = no;
    return err;
}

int CDssFileHeader::AppendBlockEncrypted(CDssBlockBase& block, const IFileEncryptor& encryptor, int* blockNo)
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    int no = -1;
    const int err = block.WriteEncryptAudio(m_file, no, encryptor);
    if (blockNo) *blockNo = no;
    return err;
}

// Appends the source's audio to this file exactly as stored, neither decrypting nor encrypting.
// Both files must therefore use the same key, and this file's header must already be written.
int CDssFileHeader::CopyAudioFrom(CDssFileHeader& source, int* blockNo)
{
    if (!IsOpen() || !source.IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    const int64_t sourceLength = source.m_file.GetLength();
    if (sourceLength < 0) return Dss::DSS_READ_FAILED;
    int no = source.GetFirstAudioBlock();
    CDssBlockBase block;
    for (;;) {
        const int at = no;
        const int readErr = block.ReadBlock(source.m_file, no);
        if (readErr == Dss::DSS_END_OF_DATA) break;
        if (readErr != 0) return readErr; // an I/O error is not the end of the audio
        // The bytes of this block that the file really holds: with a source of 2148 bytes, block 4
        // starts at 2048 and has 100. ReadBlock alone does not tell this.
        const int64_t valid
            = qMin<int64_t>(CBlockFile::BLOCK_SIZE, sourceLength - int64_t(at) * CBlockFile::BLOCK_SIZE);
        int err;
        if (valid == CBlockFile::BLOCK_SIZE) {
            err = AppendBlock(block, blockNo);
        } else {
            // A partial last block is copied as it is, so the audio stays byte for byte the same.
            const int64_t len = m_file.SeekToEnd();
            err = len < 0 ? Dss::DSS_SEEK_FAILED : 0;
            // The target is first filled up to a block boundary, since audio must begin on one.
            if (err == 0 && len % CBlockFile::BLOCK_SIZE != 0) {
                uint8_t ff[CBlockFile::BLOCK_SIZE];
                std::memset(ff, 0xFF, sizeof ff);
                if (!m_file.Write(ff, CBlockFile::BLOCK_SIZE - len % CBlockFile::BLOCK_SIZE))
                    err = Dss::DSS_WRITE_FAILED;
            }
            if (err == 0 && !m_file.Write(block.Data(), valid)) err = Dss::DSS_WRITE_FAILED;
            // Rounds up to give the same kind of count as AppendBlock: 3172 bytes are 6 blocks and
            // 100 bytes, so 7.
            if (blockNo) *blockNo = int((m_file.GetLength() + CBlockFile::BLOCK_SIZE - 1) / CBlockFile::BLOCK_SIZE);
        }
        if (err != 0) return err;
    }
    return Dss::DSS_OK;
}

// Puts the finished copy, passed as source, in the place of the file this object has open. The
// copy is closed in any case once it was open. finalName gets the name the dictation has
// afterwards, which differs from the old one if the extension changed.
int CDssFileHeader::CommitCopy(CDssFileHeader& source, QString& finalName, bool reopen)
{
    if (!source.IsOpen()) return Dss::DSS_NOT_OPEN;
    // Path and flag are read now, because closing the source resets them.
    const QString sourcePath = source.m_path;
    const bool extendedMarks = source.m_header.GetExtendedMarksFlag() || m_header.GetExtendedMarksFlag();
    // The copy is on the disk before it takes the dictation's name: after a power loss the name holds the
    // old file or the whole new one, never an empty one.
    int closeErr = 0;
    if (source.m_writable) {
        // WriteHeader hands this flag on to the header's write, so it is set just for this Commit.
        source.m_dataRowFlag = true;
        closeErr = source.Commit(false);
        source.m_dataRowFlag = false;
        if (closeErr == 0 && !source.m_file.Flush()) closeErr = Dss::DSS_WRITE_FAILED;
    }
    // Commit has already written the header, so nothing is written back here.
    source.Close(false);
    if (!source.m_extension.isEmpty()) m_extension = source.m_extension;
    if (sourcePath.isEmpty()) return Dss::DSS_EMPTY_NAME;
    if (!fileExists(sourcePath)) return Dss::DSS_NOT_FOUND;

    int result = 0;
    const bool wasWritable = m_writable;
    QString target = m_path;
    QString originalTarget;
    bool aborted = false;
    // This object keeps the dictation open, and so its writers' lock, until the copy stands in its place.
    do {
        // A copy whose header could not be finished never replaces the dictation.
        if (closeErr != 0) {
            result = closeErr;
            aborted = true;
            break;
        }
        if (!IsOpen()) {
            result = Dss::DSS_NOT_OPEN;
            aborted = true;
            break;
        }
        if (!m_writable) {
            result = Dss::DSS_WRITE_FAILED;
            aborted = true;
            break;
        }
        if (extendedMarks) m_extension = QStringLiteral("ds2");
        QString newName = target;
        // Swaps the last three characters: "memo.dss" with extension "ds2" becomes "memo.ds2".
        if (!m_extension.isEmpty()) newName = target.left(target.size() - 3) + m_extension;
        if ((endsWithCi(target, "ds2") || endsWithCi(target, "dss"))
            && newName.compare(target, Qt::CaseInsensitive) != 0) {
            // The rename only happens for names ending in dss or ds2 whose extension really
            // changes; "MEMO.DSS" stays for "dss". The unique name can be taken by another program
            // before the rename, which then fails instead of overwriting.
            MakeUniqueDssName(newName);
            m_lastMovedName = newName;
            if (!moveFileNoReplace(target, newName)) {
                aborted = true;
                break;
            }
            originalTarget = target;
            target = newName;
        }
        // The old file stays reachable under a backup name of this run's own (a second link; a file
        // system without links replaces in the one rename). A killed run's backup is a dead partial
        // file that the next run removes; any other file, such as a "<name>.bak", is not touched.
        QString backup;
        if (!DssFileUtils::LinkPartialCopy(target, backup)) backup.clear();
        if (!moveFile(sourcePath, target)) {
            if (!backup.isEmpty()) removeFile(backup);
            aborted = true;
            break;
        }
        // The rename is an entry in the folder, so the folder has to be synced as well for the new
        // name to survive a power loss.
        DssFileUtils::SyncFolderOf(target);
        if (!fileExists(target)) {
            if (!backup.isEmpty()) moveFile(backup, target);
            aborted = true;
            break;
        }
        if (!backup.isEmpty()) removeFile(backup);
    } while (false);

    if (aborted) {
        if (fileExists(sourcePath)) removeFile(sourcePath);
        // Steps that stopped without a code of their own, such as a failed rename, get the general
        // one; a more precise earlier code is kept.
        if (result != Dss::DSS_NOT_OPEN && result != Dss::DSS_WRITE_FAILED && result == 0)
            result = Dss::DSS_COMMIT_FAILED;
        // The dictation goes back under its own name when it had been renamed for the new format.
        if (!originalTarget.isEmpty() && fileExists(target) && !fileExists(originalTarget)
            && moveFile(target, originalTarget))
            target = originalTarget;
    }
    // A failed commit leaves the dictation open as it was; else it is opened again under its name.
    if (IsOpen() && (!aborted || target != m_path)) {
        CloseFile();
        Reset();
    }
    if (reopen && !IsOpen() && !target.isEmpty()) {
        // Reset has cleared m_writable, hence the saved value. The password can be empty because
        // ReadHeader uses the key still held by m_encryptor.
        const int openErr = Open(target, wasWritable, QString());
        if (openErr != 0 && result == 0) result = openErr;
    }
    finalName = target;
    return result;
}

// Does one of two things. For an open file already marked as encrypted it checks the password and
// reads the header again; otherwise it makes a new key and, if the file is writable, marks the
// header for it.
bool CDssFileHeader::ApplyPassword(const QString& password, uint16_t version)
{
    const QByteArray pw = platform::toWindows1252(password);
    uint8_t salt[IFileEncryptor::SALT_SIZE], check[IFileEncryptor::CHECK_SIZE];
    if (IsOpen() && m_header.IsEncrypted()) {
        // Here salt and check value come from the file. The version is taken from the header too,
        // and the argument is ignored.
        std::memcpy(salt, m_header.Data() + CDssHeader1::OFS_SALT, sizeof salt);
        std::memcpy(check, m_header.Data() + CDssHeader1::OFS_CHECK, sizeof check);
        if (!m_encryptor->SetDecryptKey(pw, salt, check, m_header.GetEncryptionVersion())) return false;
        return ReReadHeaderDecrypted() == 0;
    }
    if (!m_encryptor->SetEncryptKey(pw, salt, check, version)) return false;
    if (IsOpen() && m_writable) {
        // SetEncryptKey has filled salt and check value. They must be stored with the mark, as a
        // later Open needs them to test the password.
        m_header.SetEncryptedMark(version);
        m_header.SetRaw(CDssHeader1::OFS_SALT, salt, sizeof salt);
        m_header.SetRaw(CDssHeader1::OFS_CHECK, check, sizeof check);
    }
    return true;
}

// Needs a key in m_encryptor. The header is emptied first, so nothing from the undecrypted reading
// stays behind.
int CDssFileHeader::ReReadHeaderDecrypted()
{
    m_header.ResetHeader();
    int no = 0;
    return m_header.ReadEncrypted(m_file, no, m_writable, *m_encryptor);
}

int CDssFileHeader::NewUuid()
{
    if (!IsOpen()) return Dss::DSS_NOT_OPEN;
    if (!m_writable) return Dss::DSS_WRITE_FAILED;
    // Changes only memory; the new value reaches the file with the next header write.
    m_header.Block3().RenewUuid();
    return Dss::DSS_OK;
}

// A closed file answers STATUS_NONE and a read-only one its present status, so the caller must
// compare the result with the status it asked for.
int CDssFileHeader::SetStatus(int status, bool force)
{
    if (!IsOpen()) return CDssHeader::STATUS_NONE;
    if (m_writable) return m_header.SetStatus(status, force);
    return m_header.GetStatus();
}

void CDssFileHeader::SetTermin(const QDateTime& time)
{
    m_header.SetTerminTime(time);
}

void CDssFileHeader::SetLastPosition(int32_t ms)
{
    // Silently ignored for a closed or read-only file, where the value could not be stored;
    // SetSelection does the same.
    if (IsOpen() && m_writable) m_header.SetLastPosition(ms);
}

void CDssFileHeader::SetSelection(int32_t startMs, int32_t endMs)
{
    if (IsOpen() && m_writable) m_header.SetSelection(startMs, endMs);
}
