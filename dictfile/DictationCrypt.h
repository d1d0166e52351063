#pragma once
// The front door to encrypting dictations with a password. Every change goes through a complete,
// flushed copy that replaces the dictation only when it is whole; a wrong password changes nothing.
// The file's name follows its form (an encrypted dictation is a ".ds2"), so the path may change.
#include <QString>

class ICryptUserData;

namespace Dss {

// Cipher versions: 1 is AES-128, 2 AES-256.
enum class CipherVersion : unsigned { Aes128 = 1, Aes256 = 2 };

bool IsEncrypted(const QString& dictation);
// Whether the password opens the encrypted dictation.
bool CheckPassword(const QString& dictation, const QString& password);

// In place; path receives the dictation's new name. Passwords have 4 to 16 characters.
bool Encrypt(QString& path, const QString& password, CipherVersion version = CipherVersion::Aes256);
bool Decrypt(QString& path, const QString& password);
// Into a new file beside target; target receives the name written.
bool EncryptCopy(
    const QString& source, QString& target, const QString& password, CipherVersion version = CipherVersion::Aes256);
bool DecryptCopy(const QString& source, QString& target, const QString& password);

// In place, with the user's stored passwords, asking through the password dialog when none is given or
// stored; password receives the one used. false when the user cancels or it fails (reported to the user).
bool EncryptAskingUser(
    QString& path, QString& password, ICryptUserData* user, CipherVersion version = CipherVersion::Aes256);
bool DecryptAskingUser(QString& path, QString& password, ICryptUserData* user);

} // namespace Dss
