#pragma once
// Password encryption of dictation files: the key derived from a password and a salt, the single-block
// transformation with its plain prefixes, and whole files encrypted or decrypted into a copy or in place.
//
// Encrypted form: block 1 stays readable (type mark "enc", version, salt and check value in it); header
// blocks keep their tag plain or stay wholly plain by kind; audio blocks keep their 6-byte header and the
// last 10 bytes plain. Everything else is AES in 16-byte units under a key that changes after every unit.
#include <QString>

#include <cstdint>

class CFileEncryptor
{
public:
    enum Direction { Decrypt = 0, Encrypt = 1 };
    enum BlockKind { HeaderBlock, AudioBlock };

    static constexpr int BlockSize = 512;
    static constexpr int SaltSize = 16;
    static constexpr int CheckSize = 4;
    static constexpr int MinPasswordLength = 4;
    static constexpr int MaxPasswordLength = 16;
    static constexpr int AudioPlainPrefix = 6;
    static constexpr int AudioTypeNone = 0xFF;

    // Places in block 1.
    static constexpr int OffsetVersion = 326;
    static constexpr int OffsetSalt = 328;
    static constexpr int OffsetCheck = 344;

    CFileEncryptor() = default;
    virtual ~CFileEncryptor();
    CFileEncryptor(const CFileEncryptor&) = default;
    CFileEncryptor& operator=(const CFileEncryptor&) = default;

    // Versions 1 (SHA-1, AES-128) and 2 (SHA-384, AES-256); every other version is refused.
    static bool IsValidVersion(unsigned version) { return version == 1 || version == 2; }
    static int KeyLength(unsigned version) { return version == 1 ? 16 : version == 2 ? 32 : 0; }
    // The password as the bytes it is keyed with (Windows-1252, one byte a character).
    static QByteArray PasswordBytes(const QString& password);
    static bool IsValidPasswordLength(const QString& password);

    // 16 bytes from the system's random source.
    static void MakeSalt(unsigned char* out);
    // Writes the key (key length of the version) and the 4-byte check value; nothing for a bad version.
    static void DeriveKey(const QString& password, const unsigned char* salt, unsigned char* keyOut,
        unsigned char* checkOut, unsigned version);
    // Compares in constant time.
    static bool CheckPassword(
        const QString& password, const unsigned char* salt, const unsigned char* storedCheck, unsigned version);
    // Transforms length bytes from src into dst (they may be the same buffer). A prefix below 0 or above
    // length keeps the whole block plain. A version other than 1 and 2 throws std::invalid_argument.
    static void CryptBlock(unsigned char* dst, const unsigned char* src, int length, const unsigned char* key,
        Direction direction, unsigned version, int plainPrefix);
    // -1 (whole block plain), 0 or 16, from the first 16 bytes of a header block.
    static int PlainPrefixLength(const unsigned char* block);
    // Block 1 in memory: marks it encrypted; returns "ds2".
    static QString MarkHeaderEncrypted(
        unsigned char* block1, const unsigned char* check, const unsigned char* salt, unsigned version);
    // Block 1 in memory: back to the plain type mark by audio type and marks; returns "dss" or "ds2".
    static QString RestoreHeaderPlain(unsigned char* block1, int audioType);

    static bool IsEncryptedFile(const QString& fileName);
    // Checks password against block 1 of the file (version, salt, check value).
    static bool DecryptHeaderCheck(const QString& fileName, const QString& password);

    // Why a whole-file operation failed.
    enum FileError {
        FileOk = 0,
        FileInUse, // another program holds the dictation open for writing
        FileWrongPassword, // a wrong or unusable password or version
        FileWrongForm, // encrypting an encrypted file, decrypting a plain one
        FileNotDictation, // shorter than block 1
        FileIoError,
    };
    // What a whole-file operation answers: done, or why not.
    struct FileOutcome
    {
        FileError error = FileOk;
        bool ok() const { return error == FileOk; }
        explicit operator bool() const { return ok(); }
    };

    // Whole files. The new file is written beside its final place (a partial file, base/PartialFiles.h),
    // flushed to disk and then moved there, so a failure or a crash never leaves a partial file under a
    // dictation's name, and a wrong password leaves nothing behind. target / fileName receive the name
    // written (its extension follows the new form). A copy never replaces an existing file: a name already
    // taken is numbered. In place, the writers' lock is taken on the dictation first: a dictation open for
    // writing elsewhere is left alone (FileInUse). A last, partial block keeps its length, so a round trip
    // gives the same bytes; a file shorter than one block is refused.
    static FileOutcome EncryptCopy(const QString& source, QString& target, const QString& password, unsigned version);
    static FileOutcome DecryptCopy(const QString& source, QString& target, const QString& password);
    static FileOutcome EncryptFileInPlace(QString& fileName, const QString& password, unsigned version);
    static FileOutcome DecryptFileInPlace(QString& fileName, const QString& password);

    // Keying for an open dictation: a password of 4 to 16 characters and version 1 or 2, else false and
    // nothing changes.
    bool SetEncryptKey(const QString& password, unsigned char* saltOut, unsigned char* checkOut, unsigned version);
    bool SetDecryptKey(
        const QString& password, const unsigned char* salt, const unsigned char* storedCheck, unsigned version);
    void Reset() { m_keyed = false; }
    bool IsKeyed() const { return m_keyed; }
    unsigned Version() const { return m_version; }

    // 512-byte blocks; while unkeyed they leave dst as it was.
    void EncryptHeaderBlock(const unsigned char* src, unsigned char* dst) const;
    void DecryptHeaderBlock(const unsigned char* src, unsigned char* dst) const;
    void EncryptAudioBlock(const unsigned char* src, unsigned char* dst) const;
    void DecryptAudioBlock(const unsigned char* src, unsigned char* dst) const;

    // One 512-byte block with the given plain prefix (-1: whole block plain); dst untouched while unkeyed.
    void CryptKeyedBlock(const unsigned char* src, unsigned char* dst, Direction direction, int plainPrefix) const;

    // One 512-byte block of a file by its number (0 = block 1, which is copied unchanged: its encrypted
    // marks are set with MarkHeaderEncrypted) and kind. False, dst untouched, while unkeyed.
    bool CryptFileBlock(
        int blockNo, BlockKind kind, Direction direction, const unsigned char* src, unsigned char* dst) const;

private:
    static FileOutcome EncryptFile(
        const QString& source, QString& target, const QString& password, unsigned version, bool inPlace);
    static FileOutcome DecryptFile(const QString& source, QString& target, const QString& password, bool inPlace);

    unsigned char m_key[32] = {};
    bool m_keyed = false;
    uint16_t m_version = 1;
};
