#include "dictfile/crypt/CFileEncryptor.h"

#include "base/PartialFiles.h"
#include "dictfile/container/CBlockFile.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssFileNames.h"
#include "dictfile/crypt/CRijndael.h"
#include "dictfile/crypt/DssDigest.h"
#include "platform/FdIo.h"
#include "platform/ShareLock.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int B = CFileEncryptor::BlockSize;

// Header tags whose blocks stay wholly plain, and those whose tag alone stays plain.
constexpr const char* kPlainTags[] = {"HL/PH9607_000000", "HL___9607_000000", "HL___0607_000000"};
constexpr const char* kTagOnlyTags[] = {"HL___0504_000000", "HL___1008_000000"};

// Tags are recognised as the header reader recognises them: ASCII letters in any case.
bool tagMatches(const unsigned char* block, const char* tag)
{
    for (int i = 0; i < 16; ++i) {
        unsigned char a = block[i], b = static_cast<unsigned char>(tag[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

void putLe16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

unsigned getU16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

bool lastThreeEqual(const QString& name, const QString& ext)
{
    return name.right(3).compare(ext, Qt::CaseInsensitive) == 0;
}

QString replaceLastThree(const QString& name, const QString& ext)
{
    return name.left(name.size() - 3) + ext;
}

class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    bool valid() const { return m_fd >= 0; }
    bool close()
    {
        if (m_fd < 0) return true;
        platform::WritersLocks::Unlock(m_fd);
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// Regular files only: a pipe or device under a dictation's name is never opened for good.
int openRead(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A new partial file beside finalPath; a killed run's partial files in that folder go first.
int createBeside(const QString& finalPath, QString& tempPath)
{
    Utils::RemoveDeadPartials(QFileInfo(finalPath).absolutePath());
    return Utils::CreatePartialFile(finalPath, tempPath);
}

void syncFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves from onto to; with replace false an existing file at to is never overwritten.
bool moveFile(const QString& from, const QString& to, bool replace)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (replace) return ::rename(f.constData(), t.constData()) == 0;
    const int err = platform::ShareLocks::RenameNoReplace(f, t);
    errno = err;
    return err == 0;
}

// The transformation of a whole file, block after block, into an open target.
struct FileJob
{
    CFileEncryptor::Direction direction;
    unsigned char key[32];
    unsigned version;
    unsigned char block1[B]; // block 1 as it is to be written

    FileJob() = default;
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    ~FileJob() { OPENSSL_cleanse(key, sizeof key); }
};

// Transforms the file block after block, handing each result to sink (false stops).
template<class Sink> bool transformEach(int src, qint64 size, const FileJob& job, Sink sink)
{
    if (!sink(job.block1, B)) return false;
    const int headerBlocks = job.block1[0];
    unsigned char in[B], out[B];
    qint64 offset = B;
    for (int blockNo = 1; offset < size; ++blockNo, offset += B) {
        // A last, partial block keeps its length: the 16-byte units wholly inside it are transformed
        // as in a whole block and the bytes after them stay as they are, so a round trip gives the file
        // back byte for byte.
        const int length = int(std::min<qint64>(B, size - offset));
        std::memset(in, 0, sizeof in);
        if (::lseek(src, offset, SEEK_SET) != offset || FdIo::ReadFull(src, in, length) != length) return false;
        const int prefix
            = blockNo < headerBlocks ? CFileEncryptor::PlainPrefixLength(in) : CFileEncryptor::AudioPlainPrefix;
        CFileEncryptor::CryptBlock(out, in, length, job.key, job.direction, job.version, prefix);
        if (!sink(out, length)) return false;
    }
    return true;
}

bool transformBlocks(int src, qint64 size, int dst, const FileJob& job)
{
    return transformEach(
        src, size, job, [dst](const unsigned char* data, int n) { return FdIo::WriteFull(dst, data, size_t(n)); });
}

// Whether the file at other holds exactly what job makes of the source: the other form that an
// interrupted transformation in place published before it could remove the source.
bool holdsTransformed(int src, qint64 size, const FileJob& job, const QString& other)
{
    Fd fd(openRead(other));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size != (size < B ? B : size)) return false;
    std::vector<unsigned char> there(B);
    qint64 at = 0;
    return transformEach(src, size, job, [&](const unsigned char* data, int n) {
        if (FdIo::PreadFull(fd.get(), there.data(), size_t(n), at) != n || std::memcmp(there.data(), data, size_t(n)))
            return false;
        at += n;
        return true;
    });
}

// Writes the transformed file beside finalPath and flushes it; tempPath receives its name. modeFrom: the
// original's stat, in place.
bool writeBeside(
    int src, qint64 size, const FileJob& job, const QString& finalPath, QString& tempPath, const struct stat* modeFrom)
{
    Fd dst(createBeside(finalPath, tempPath));
    if (!dst.valid()) {
        tempPath.clear();
        return false;
    }
    bool ok = transformBlocks(src, size, dst.get(), job);
    // In place the new form takes the dictation's owner and group where it may, and its rights: the
    // office's other users keep the access they had.
    if (ok && modeFrom) FdIo::KeepOwner(dst.get(), *modeFrom);
    ok = ok && ::fsync(dst.get()) == 0;
    ok = dst.close() && ok;
    return ok;
}

struct Source
{
    Fd fd;
    Fd lockFd; // where the read descriptor cannot hold the writers' lock
    qint64 size = -1;
    struct stat st
    { };
};

// Opens the source; for a replacement in place it takes the writers' lock, kept until the source is
// closed, so a program writing the dictation never loses its changes to the unlinked old file.
CFileEncryptor::FileError openSource(const QString& path, Source& source, bool lock)
{
    int fd = openRead(path);
    if (fd < 0) return CFileEncryptor::FileIoError;
    source.fd.reset(fd);
    if (::fstat(fd, &source.st) != 0 || !S_ISREG(source.st.st_mode)) return CFileEncryptor::FileIoError;
    source.size = source.st.st_size;
    // Block 1 carries the marks: anything shorter is no dictation.
    if (source.size < B) return CFileEncryptor::FileNotDictation;
    if (lock) {
        int err = CBlockFile::LockForReplace(fd, path);
        if (err != Dss::DSS_OK && err != Dss::DSS_IN_USE && errno == EBADF) {
            // Network file systems lock exclusively only what is open for writing.
            source.lockFd.reset(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
            err = CBlockFile::LockForReplace(source.lockFd.get(), path);
        }
        if (err != Dss::DSS_OK) return err == Dss::DSS_IN_USE ? CFileEncryptor::FileInUse : CFileEncryptor::FileIoError;
    }
    return CFileEncryptor::FileOk;
}

bool readBlock1(int fd, unsigned char* block1)
{
    std::memset(block1, 0, B);
    return ::lseek(fd, 0, SEEK_SET) == 0 && FdIo::ReadFull(fd, block1, B) >= 0;
}

// Prepares an encryption of the open source: salt, key, check value and the marked block 1.
bool prepareEncrypt(const Source& source, const QString& password, unsigned version, FileJob& job)
{
    unsigned char salt[CFileEncryptor::SaltSize], check[CFileEncryptor::CheckSize];
    CFileEncryptor::MakeSalt(salt);
    CFileEncryptor::DeriveKey(password, salt, job.key, check, version);
    job.direction = CFileEncryptor::Encrypt;
    job.version = version;
    if (!readBlock1(source.fd.get(), job.block1)) return false;
    CFileEncryptor::MarkHeaderEncrypted(job.block1, check, salt, version);
    return true;
}

// Prepares a decryption: false for a wrong password (or a version other than 1 and 2). ext receives the
// plain form's extension.
bool prepareDecrypt(const Source& source, const QString& password, FileJob& job, QString& ext)
{
    if (!readBlock1(source.fd.get(), job.block1)) return false;
    const unsigned version = getU16(job.block1 + CFileEncryptor::OffsetVersion);
    if (!CFileEncryptor::CheckPassword(
            password, job.block1 + CFileEncryptor::OffsetSalt, job.block1 + CFileEncryptor::OffsetCheck, version))
        return false;
    unsigned char check[CFileEncryptor::CheckSize];
    CFileEncryptor::DeriveKey(password, job.block1 + CFileEncryptor::OffsetSalt, job.key, check, version);
    job.direction = CFileEncryptor::Decrypt;
    job.version = version;

    // The audio type from the plain header of the first audio block (block 1 itself holds no audio, even
    // with a block count of 0).
    int audioType = CFileEncryptor::AudioTypeNone;
    const qint64 first = qint64(std::max<int>(job.block1[0], 1)) * B;
    unsigned char head[6];
    if (::lseek(source.fd.get(), first, SEEK_SET) == first && FdIo::ReadFull(source.fd.get(), head, 6) == 6) {
        const int type = head[4];
        if (type <= 3 || type == 6 || type == 7) audioType = type;
    }
    ext = CFileEncryptor::RestoreHeaderPlain(job.block1, audioType);
    return true;
}

// For a share that refuses to rename onto or remove an open file (SMB through FUSE answers EBUSY): the source
// is closed, while the writers' lock file beside it stays held, by a descriptor of its folder, until the
// step is done.
class SourceSetAside
{
public:
    SourceSetAside(Source& source, const QString& path)
        : m_folder(
            ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_folder.valid()) {
            ::flock(m_folder.get(), LOCK_SH | LOCK_NB); // the lock file's keeper looks for one
            platform::WritersLocks::Move(source.lockFd.valid() ? source.lockFd.get() : source.fd.get(), m_folder.get());
        }
        source.lockFd.close();
        source.fd.close();
    }

private:
    Fd m_folder;
};

// Removes the original of a transformation in place; false with errno.
bool removeOriginal(Source& source, const QString& target)
{
    const QByteArray path = QFile::encodeName(target);
    if (::unlink(path.constData()) == 0) return true;
    if (errno != EBUSY) return false;
    SourceSetAside aside(source, target);
    return ::unlink(path.constData()) == 0;
}

// Writes the job beside target, then moves it to target with the extension ext. In place, the original
// (target as given) is replaced or, when the extension changed, removed once the new file stands under its
// final name (a taken name numbered). A copy never replaces a file: a taken name is numbered.
CFileEncryptor::FileError placeTransformed(Source& source, const FileJob& job, QString& target, const QString& ext,
    bool inPlace, const std::function<bool(const QString& other, FileJob& same)>& sameJob = nullptr)
{
    QString finalName = target;
    const bool newName = !lastThreeEqual(target, ext);
    if (newName) finalName = replaceLastThree(target, ext);
    const bool replace = inPlace && !newName;
    if (inPlace && newName && QFileInfo::exists(finalName)) {
        // A run killed between publishing the other form and removing this one: it is finished, not
        // made a second time under a numbered name.
        FileJob same;
        const FileJob* compare = &job;
        if (sameJob) compare = sameJob(finalName, same) ? &same : nullptr;
        if (compare && holdsTransformed(source.fd.get(), source.size, *compare, finalName)) {
            if (!removeOriginal(source, target)) return CFileEncryptor::FileIoError;
            syncFolderOf(target);
            target = finalName;
            return CFileEncryptor::FileOk;
        }
    }
    if (!replace) MakeUniqueDssName(finalName);
    QString tempPath;
    if (!writeBeside(source.fd.get(), source.size, job, finalName, tempPath, inPlace ? &source.st : nullptr)) {
        if (!tempPath.isEmpty()) QFile::remove(tempPath);
        return CFileEncryptor::FileIoError;
    }
    bool moved = moveFile(tempPath, finalName, replace);
    if (!moved && replace && errno == EBUSY) {
        SourceSetAside aside(source, target);
        moved = moveFile(tempPath, finalName, replace);
    }
    // A name taken meanwhile by another program: the next free one.
    for (int attempt = 0; !moved && !replace && errno == EEXIST && attempt < 10; ++attempt) {
        MakeUniqueDssName(finalName);
        moved = moveFile(tempPath, finalName, false);
    }
    if (!moved) {
        QFile::remove(tempPath);
        return CFileEncryptor::FileIoError;
    }
    syncFolderOf(finalName);
    if (newName && inPlace) {
        // Both forms are whole at this moment; the original goes only now. Where it cannot go, the new form
        // does: one dictation stays.
        if (!removeOriginal(source, target)) {
            QFile::remove(finalName);
            syncFolderOf(finalName);
            return CFileEncryptor::FileIoError;
        }
        syncFolderOf(target);
    }
    target = finalName;
    return CFileEncryptor::FileOk;
}

} // namespace

CFileEncryptor::~CFileEncryptor()
{
    // Every header holds an encryptor: wiping its key must not open the cipher library for a plain file.
    explicit_bzero(m_key, sizeof m_key);
}

QByteArray CFileEncryptor::PasswordBytes(const QString& password)
{
    return platform::toWindows1252(password);
}

bool CFileEncryptor::IsValidPasswordLength(const QString& password)
{
    const qsizetype n = PasswordBytes(password).size();
    return n >= MinPasswordLength && n <= MaxPasswordLength;
}

void CFileEncryptor::MakeSalt(unsigned char* out)
{
    size_t done = 0;
    while (done < SaltSize) {
        const ssize_t n = getrandom(out + done, SaltSize - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort(); // no random source: never encrypt under a guessable salt
        }
        done += size_t(n);
    }
}

void CFileEncryptor::DeriveKey(const QString& password, const unsigned char* salt, unsigned char* keyOut,
    unsigned char* checkOut, unsigned version)
{
    if (!IsValidVersion(version)) return;
    QByteArray pw = PasswordBytes(password);
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = i < pw.size() ? static_cast<unsigned char>(pw[i] ^ salt[i]) : salt[i];
    const QByteArrayView input(reinterpret_cast<const char*>(b), 16);
    QByteArray digest = version == 1 ? DssDigest::Sha1(input) : DssDigest::Sha384(input);
    const int keyLength = KeyLength(version);
    std::memcpy(keyOut, digest.constData(), size_t(keyLength));
    std::memcpy(checkOut, digest.constData() + keyLength, CheckSize);
    OPENSSL_cleanse(b, sizeof b);
    OPENSSL_cleanse(digest.data(), size_t(digest.size()));
    OPENSSL_cleanse(pw.data(), size_t(pw.size()));
}

bool CFileEncryptor::CheckPassword(
    const QString& password, const unsigned char* salt, const unsigned char* storedCheck, unsigned version)
{
    if (!IsValidVersion(version)) return false;
    unsigned char key[32], check[CheckSize];
    DeriveKey(password, salt, key, check, version);
    OPENSSL_cleanse(key, sizeof key);
    return CRYPTO_memcmp(check, storedCheck, CheckSize) == 0;
}

void CFileEncryptor::CryptBlock(unsigned char* dst, const unsigned char* src, int length, const unsigned char* key,
    Direction direction, unsigned version, int plainPrefix)
{
    const int p = (plainPrefix < 0 || plainPrefix > length) ? length : plainPrefix;
    const int keyLength = KeyLength(version);
    if (src != dst) std::memmove(dst, src, size_t(p));
    const int units = (length - p) / 16;
    if (units > 0) {
        static const unsigned char zeroChain[16] = {};
        CRijndael cipher;
        cipher.SetKey(key, zeroChain, keyLength, 16);
        for (int u = 0; u < units; ++u) {
            const int at = p + 16 * u;
            unsigned char unit[16], done[16];
            for (int i = 0; i < 16; i += 2) {
                unit[i] = src[at + i + 1];
                unit[i + 1] = src[at + i];
            }
            if (direction == Encrypt)
                cipher.EncryptBlock(unit, done);
            else
                cipher.DecryptBlock(unit, done);
            for (int i = 0; i < 16; i += 2) {
                dst[at + i] = done[i + 1];
                dst[at + i + 1] = done[i];
            }
            cipher.SetKey(cipher.GetNextKey(), zeroChain, keyLength, 16);
        }
    }
    const int tail = p + 16 * units;
    if (src != dst && tail < length) std::memmove(dst + tail, src + tail, size_t(length - tail));
}

int CFileEncryptor::PlainPrefixLength(const unsigned char* block)
{
    if (std::memcmp(block + 1, "dss", 3) == 0 || std::memcmp(block + 1, "ds2", 3) == 0
        || std::memcmp(block + 1, "enc", 3) == 0)
        return -1;
    for (const char* tag : kPlainTags)
        if (tagMatches(block, tag)) return -1;
    for (const char* tag : kTagOnlyTags)
        if (tagMatches(block, tag)) return 16;
    return 0;
}

QString CFileEncryptor::MarkHeaderEncrypted(
    unsigned char* block1, const unsigned char* check, const unsigned char* salt, unsigned version)
{
    std::memcpy(block1 + 1, "enc", 3);
    putLe16(block1 + 4, 2);
    putLe16(block1 + 6, 3);
    putLe16(block1 + OffsetVersion, version);
    std::memcpy(block1 + OffsetSalt, salt, SaltSize);
    std::memcpy(block1 + OffsetCheck, check, CheckSize);
    return QStringLiteral("ds2");
}

QString CFileEncryptor::RestoreHeaderPlain(unsigned char* block1, int audioType)
{
    bool ds2 = audioType == 6 || audioType == 7;
    for (int i = 230; i <= 325 && !ds2; ++i) ds2 = block1[i] != 0xFF;
    std::memcpy(block1 + 1, ds2 ? "ds2" : "dss", 3);
    putLe16(block1 + 4, ds2 ? 2 : 1);
    putLe16(block1 + 6, ds2 ? 3 : 2);
    putLe16(block1 + OffsetVersion, 0);
    std::memset(block1 + OffsetSalt, 0xFF, SaltSize + CheckSize);
    return ds2 ? QStringLiteral("ds2") : QStringLiteral("dss");
}

bool CFileEncryptor::IsEncryptedFile(const QString& fileName)
{
    Fd fd(openRead(fileName));
    unsigned char head[4];
    if (!fd.valid() || FdIo::ReadFull(fd.get(), head, 4) != 4) return false;
    return QByteArrayView(reinterpret_cast<const char*>(head + 1), 3).compare("enc", Qt::CaseInsensitive) == 0;
}

bool CFileEncryptor::DecryptHeaderCheck(const QString& fileName, const QString& password)
{
    Fd fd(openRead(fileName));
    unsigned char block1[B];
    if (!fd.valid() || !readBlock1(fd.get(), block1)) return false;
    return CheckPassword(password, block1 + OffsetSalt, block1 + OffsetCheck, getU16(block1 + OffsetVersion));
}

CFileEncryptor::FileOutcome CFileEncryptor::EncryptCopy(
    const QString& source, QString& target, const QString& password, unsigned version)
{
    return EncryptFile(source, target, password, version, false);
}

CFileEncryptor::FileOutcome CFileEncryptor::DecryptCopy(const QString& source, QString& target, const QString& password)
{
    return DecryptFile(source, target, password, false);
}

CFileEncryptor::FileOutcome CFileEncryptor::EncryptFileInPlace(
    QString& fileName, const QString& password, unsigned version)
{
    return EncryptFile(fileName, fileName, password, version, true);
}

CFileEncryptor::FileOutcome CFileEncryptor::DecryptFileInPlace(QString& fileName, const QString& password)
{
    return DecryptFile(fileName, fileName, password, true);
}

CFileEncryptor::FileOutcome CFileEncryptor::EncryptFile(
    const QString& source, QString& target, const QString& password, unsigned version, bool inPlace)
{
    if (!IsValidPasswordLength(password) || !IsValidVersion(version)) return FileOutcome {FileWrongPassword};
    if (IsEncryptedFile(source)) return FileOutcome {FileWrongForm};
    const QString from = source; // target may be the same string
    Source src;
    FileJob job;
    if (const FileError e = openSource(from, src, inPlace); e != FileOk) return FileOutcome {e};
    if (!prepareEncrypt(src, password, version, job)) return FileOutcome {FileIoError};
    // An encryption draws a new salt each time: the other form is compared under its own salt.
    auto sameJob = [&](const QString& other, FileJob& same) {
        Fd fd(openRead(other));
        unsigned char block1[B];
        if (!fd.valid() || !readBlock1(fd.get(), block1) || std::memcmp(block1 + 1, "enc", 3) != 0) return false;
        const unsigned otherVersion = getU16(block1 + OffsetVersion);
        const unsigned char* salt = block1 + OffsetSalt;
        if (!CheckPassword(password, salt, block1 + OffsetCheck, otherVersion)) return false;
        unsigned char check[CheckSize];
        DeriveKey(password, salt, same.key, check, otherVersion);
        same.direction = Encrypt;
        same.version = otherVersion;
        std::memcpy(same.block1, job.block1, B);
        MarkHeaderEncrypted(same.block1, check, salt, otherVersion);
        return true;
    };
    return FileOutcome {placeTransformed(src, job, target, QStringLiteral("ds2"), inPlace, sameJob)};
}

CFileEncryptor::FileOutcome CFileEncryptor::DecryptFile(
    const QString& source, QString& target, const QString& password, bool inPlace)
{
    if (!IsValidPasswordLength(password)) return FileOutcome {FileWrongPassword};
    if (!IsEncryptedFile(source)) return FileOutcome {FileWrongForm};
    const QString from = source;
    Source src;
    FileJob job;
    QString ext;
    if (const FileError e = openSource(from, src, inPlace); e != FileOk) return FileOutcome {e};
    if (!prepareDecrypt(src, password, job, ext)) return FileOutcome {FileWrongPassword};
    return FileOutcome {placeTransformed(src, job, target, ext, inPlace)};
}

bool CFileEncryptor::SetEncryptKey(
    const QString& password, unsigned char* saltOut, unsigned char* checkOut, unsigned version)
{
    if (!IsValidPasswordLength(password) || !IsValidVersion(version)) return false;
    m_version = static_cast<uint16_t>(version);
    MakeSalt(saltOut);
    DeriveKey(password, saltOut, m_key, checkOut, version);
    m_keyed = true;
    return true;
}

bool CFileEncryptor::SetDecryptKey(
    const QString& password, const unsigned char* salt, const unsigned char* storedCheck, unsigned version)
{
    if (!IsValidPasswordLength(password) || !IsValidVersion(version)) return false;
    m_version = static_cast<uint16_t>(version);
    m_keyed = CheckPassword(password, salt, storedCheck, version);
    if (m_keyed) {
        unsigned char check[CheckSize];
        DeriveKey(password, salt, m_key, check, version);
    }
    return m_keyed;
}

void CFileEncryptor::CryptKeyedBlock(
    const unsigned char* src, unsigned char* dst, Direction direction, int plainPrefix) const
{
    if (m_keyed) CryptBlock(dst, src, B, m_key, direction, m_version, plainPrefix);
}

void CFileEncryptor::EncryptHeaderBlock(const unsigned char* src, unsigned char* dst) const
{
    if (m_keyed) CryptBlock(dst, src, B, m_key, Encrypt, m_version, PlainPrefixLength(src));
}

void CFileEncryptor::DecryptHeaderBlock(const unsigned char* src, unsigned char* dst) const
{
    if (m_keyed) CryptBlock(dst, src, B, m_key, Decrypt, m_version, PlainPrefixLength(src));
}

void CFileEncryptor::EncryptAudioBlock(const unsigned char* src, unsigned char* dst) const
{
    if (m_keyed) CryptBlock(dst, src, B, m_key, Encrypt, m_version, AudioPlainPrefix);
}

void CFileEncryptor::DecryptAudioBlock(const unsigned char* src, unsigned char* dst) const
{
    if (m_keyed) CryptBlock(dst, src, B, m_key, Decrypt, m_version, AudioPlainPrefix);
}

bool CFileEncryptor::CryptFileBlock(
    int blockNo, BlockKind kind, Direction direction, const unsigned char* src, unsigned char* dst) const
{
    if (!m_keyed) return false;
    if (blockNo == 0) {
        if (src != dst) std::memmove(dst, src, B);
        return true;
    }
    const int prefix = kind == AudioBlock ? AudioPlainPrefix : PlainPrefixLength(src);
    CryptBlock(dst, src, B, m_key, direction, m_version, prefix);
    return true;
}
