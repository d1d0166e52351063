// The dictation file cipher on arbitrary blocks and files: the plain prefix read from the block, the
// block transformation both ways, and the checks of an encrypted file's block 1.
#include "dictfile/crypt/CFileEncryptor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char block[512] = {}, enc[512], back[512];
    std::memcpy(block, data, size < 512 ? size : 512);
    const unsigned version = size > 0 && (data[0] & 1) ? 2 : 1;
    const unsigned char key[32] = {data && size ? data[size - 1] : uint8_t(0)};
    const int prefix = CFileEncryptor::PlainPrefixLength(block);
    for (int p : {prefix, 6, int(size % 600) - 50}) {
        CFileEncryptor::CryptBlock(enc, block, 512, key, CFileEncryptor::Encrypt, version, p);
        CFileEncryptor::CryptBlock(back, enc, 512, key, CFileEncryptor::Decrypt, version, p);
        if (std::memcmp(back, block, 512) != 0) std::abort();
    }
    CFileEncryptor::RestoreHeaderPlain(block, size > 4 ? data[4] : 0xFF);
    CFileEncryptor::CheckPassword(QStringLiteral("fuzz"), block + 328, block + 344, size > 1 ? data[1] : 0);

    // Whole files now and then. A random block 1 never passes the check value, so half of them get the
    // encrypted mark and the check value of "fuzz" under their own salt and version, and are decrypted.
    if (size > 3 && data[2] == 0x5A && data[3] < 0x80) {
        static QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("in.ds2"));
        QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        if (data[3] & 1 && bytes.size() >= CFileEncryptor::OffsetCheck + CFileEncryptor::CheckSize) {
            auto* b = reinterpret_cast<unsigned char*>(bytes.data());
            std::memcpy(b + 1, "enc", 3);
            b[CFileEncryptor::OffsetVersion] = version;
            b[CFileEncryptor::OffsetVersion + 1] = 0;
            unsigned char fileKey[32];
            CFileEncryptor::DeriveKey(QStringLiteral("fuzz"), b + CFileEncryptor::OffsetSalt, fileKey,
                b + CFileEncryptor::OffsetCheck, version);
        }
        QFile file(source);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
            file.close();
            CFileEncryptor::IsEncryptedFile(source);
            CFileEncryptor::DecryptHeaderCheck(source, QStringLiteral("fuzz"));
            QString target = dir.filePath(QStringLiteral("out.dss"));
            if (CFileEncryptor::DecryptCopy(source, target, QStringLiteral("fuzz"))) QFile::remove(target);
        }
    }
    return 0;
}
