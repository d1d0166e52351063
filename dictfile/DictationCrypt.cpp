/*
 * Hands the work on dictation files to CFileEncryptor, whose results are reduced to a bool, and to
 * DssCrypt for the two variants that may ask the user. Nothing is remembered between calls, so a
 * caller must go on with the path it gets back.
 */
#include "dictfile/DictationCrypt.h"

#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/crypt/DssCrypt.h"

namespace Dss {

bool IsEncrypted(const QString& dictation)
{
    return CFileEncryptor::IsEncryptedFile(dictation);
}

bool CheckPassword(const QString& dictation, const QString& password)
{
    return CFileEncryptor::DecryptHeaderCheck(dictation, password);
}

bool Encrypt(QString& path, const QString& password, CipherVersion version)
{
    return CFileEncryptor::EncryptFileInPlace(path, password, unsigned(version)).ok();
}

bool Decrypt(QString& path, const QString& password)
{
    return CFileEncryptor::DecryptFileInPlace(path, password).ok();
}

bool EncryptCopy(const QString& source, QString& target, const QString& password, CipherVersion version)
{
    return CFileEncryptor::EncryptCopy(source, target, password, unsigned(version)).ok();
}

bool DecryptCopy(const QString& source, QString& target, const QString& password)
{
    return CFileEncryptor::DecryptCopy(source, target, password).ok();
}

// Both path and password are passed by reference and can come back changed. The enum value itself
// is the cipher's version number, so Aes256 arrives as 2.
bool EncryptAskingUser(QString& path, QString& password, ICryptUserData* user, CipherVersion version)
{
    return DssCrypt::EncryptFileA(path, password, (unsigned short)(version), user, false);
}

bool DecryptAskingUser(QString& path, QString& password, ICryptUserData* user)
{
    return DssCrypt::DecryptFileA(path, password, user, false, false);
}

} // namespace Dss
