#pragma once
// Encrypting and decrypting one dictation file in place with a password that the caller passes or that
// the user is asked for, and the encryption state of a list of files.
#include "base/CFiles.h"

#include <QString>

class ICryptUserData;

namespace DssCrypt {

// The outcome for one file (DssCrypt::Action) is declared with the services, dictfile/DssServices.h.
// The number (0 to 5) of the event for which the user's encryption rule is looked up.
using Event = int;

// fileName receives the file's new name and password the one used. With askOnly the password is only
// obtained (asked when empty) and the file left as it is.
bool EncryptFileA(QString& fileName, QString& password, unsigned short version, ICryptUserData* user, bool askOnly);
// With checkOnly the password is obtained and checked, and the file stays encrypted. A wrong password is
// reported and may be entered again as often as the user likes.
bool DecryptFileA(QString& fileName, QString& password, ICryptUserData* user, bool askOnly, bool checkOnly);
// Over the dictation files of the list: 1 all encrypted (also for none), 2 none encrypted, -1 mixed.
int CryptionState(const CFiles& files);

} // namespace DssCrypt
