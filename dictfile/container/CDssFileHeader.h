#pragma once
// A dictation file opened for its header: owns the file handle, the header model and the file's
// encryptor. A header whose size changes in front of audio is written back by building a temporary copy
// in the same folder and putting it in place behind a ".bak" copy.
#include "CBlockFile.h"
#include "CDssHeader.h"

#include <QString>
#include <memory>

class IFileEncryptor;

class CDssFileHeader
{
public:
    explicit CDssFileHeader(const QString& path = QString(), bool writable = false, const QString& typist = QString(),
        const QString& password = QString());
    virtual ~CDssFileHeader();
    CDssFileHeader(const CDssFileHeader&) = delete;
    CDssFileHeader& operator=(const CDssFileHeader&) = delete;

    // Opens and reads the header. A file whose header cannot be read is not left open.
    virtual int Open(const QString& path, bool writable, const QString& password = QString());
    // Opens the header of a file the caller has just made at path and holds open for reading and writing
    // as fd, for writing; the caller keeps fd (CBlockFile::Adopt: the length and first bytes when the
    // caller knows them).
    int OpenOn(int fd, const QString& path, int64_t length = -1, CBlockFile::Mirror* mirror = nullptr);
    virtual int CopyTo(const QString& path, CDssFileHeader& sourceFile, int copyMode, bool overwrite,
        const IFileEncryptor* encryptor, int audioType);
    virtual int SaveAsWithHeader(const QString& path, const CDssHeader* sourceHeader, int copyMode, bool overwrite,
        const IFileEncryptor* encryptor);
    virtual int SaveAsEncrypted(const QString& path, const QString& password, uint16_t version, bool overwrite);
    virtual int SaveAs(const QString& path, bool overwrite);
    // Replaces this object's file by sourceFile's file, keeping a ".bak" copy until it is in place.
    virtual int CommitCopy(CDssFileHeader& sourceFile, QString& finalName, bool reopen);
    virtual int FlushAudio() { return 0; }
    virtual int WriteHeader();
    virtual void CloseFile();
    virtual void Reset();

    // Writes back when writable and asked; answers the first failure of that write (the file is closed
    // in any case), 9 when nothing was open.
    int Close(bool writeBack = true);
    int Commit(bool setLength);
    bool QueryHeaderState() const;
    int OpenRaw(const QString& path);
    int AppendBlock(CDssBlockBase& block, int* blockNo);
    int AppendBlockEncrypted(CDssBlockBase& block, const IFileEncryptor& encryptor, int* blockNo);
    int CopyAudioFrom(CDssFileHeader& sourceFile, int* blockNo = nullptr);

    CDssHeader& GetHeader() { return m_header; }
    const CDssHeader& GetHeader() const { return m_header; }
    int GetFirstAudioBlock() const { return m_header.GetU8(CDssHeader1::OFS_BLOCK_COUNT); }
    int BlockToAudioIndex(int n) const { return n - GetFirstAudioBlock(); }
    int AudioIndexToBlock(int n) const { return n + GetFirstAudioBlock(); }

    IFileEncryptor& GetEncryptor() { return *m_encryptor; }
    bool IsEncryptionActive() const;
    bool ApplyPassword(const QString& password, uint16_t version);
    int ReReadHeaderDecrypted();

    int NewUuid();
    int SetStatus(int status, bool force);
    void SetTermin(const QDateTime& time);
    void SetLastPosition(int32_t ms);
    void SetSelection(int32_t startMs, int32_t endMs);
    void ApplyFormat(CDssHeader& header, int audioType, bool encrypted);

    bool IsOpen() const { return m_file.IsOpen(); }
    // Open, and block 1 carries a dictation type tag ("dss", "enc" or one whose third letter is "2").
    bool IsDssHeader() const { return IsOpen() && m_header.IsTypeMarkValid(); }
    bool IsWritable() const { return m_writable; }
    const QString& GetPath() const { return m_path; }
    const QString& GetExtension() const { return m_extension; }
    int GetAudioType() const { return m_audioType; }
    void SetAudioType(int type) { m_audioType = type; }
    void SetKeepFormat(bool keep) { m_keepFormat = keep; }
    int GetFormatVersion() const { return m_formatVersion; }
    int GetSourceLicensee() const { return m_sourceLicensee; }
    // The name a commit last moved this dictation to (".dss" to ".ds2"); kept per object.
    const QString& GetLastMovedName() const { return m_lastMovedName; }
    CBlockFile& GetFile() { return m_file; }

protected:
    int Create(const QString& path, const CDssHeader* sourceHeader, int copyMode, bool overwrite,
        const IFileEncryptor* encryptor);
    void AgreeAudioType();
    int ReadHeader(const QString& password);
    // The rest of an open once the file is: reads the header, or closes the file again.
    int readOpened(const QString& path, bool writable, const QString& password);

    QString m_extension;
    std::unique_ptr<IFileEncryptor> m_encryptor;
    QString m_password;
    QString m_path;
    bool m_writable = false;
    CBlockFile m_file;
    CDssHeader m_header;
    int m_audioType = 0xFF;
    bool m_keepFormat = false;
    int m_formatVersion = 2;
    bool m_dataRowFlag = false;
    int m_sourceLicensee = -1;
    QString m_lastMovedName;
};
