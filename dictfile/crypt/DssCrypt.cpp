/*
 * Both operations settle the password first, from the caller or by asking, and only then let
 * CFileEncryptor rewrite the file. Decryption tests the password against the header before the
 * rewrite, which is what lets the prompt repeat while the file is still untouched. CryptionState
 * only classifies a list.
 */
#include "dictfile/crypt/DssCrypt.h"

#include "base/AskUser.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsStrings.h"
#include "dictfile/crypt/CFileEncryptor.h"
#include "dictfile/CryptUi.h"

namespace {

constexpr unsigned IdsWrongPassword = 11063;
constexpr unsigned IdsEnterAgain = 10329;

} // namespace

namespace DssCrypt {

bool EncryptFileA(QString& fileName, QString& password, unsigned short version, ICryptUserData* user, bool askOnly)
{
    // The dialog comes up only for an empty password; one that is passed in is used as it is.
    if (password.isEmpty() && DssCryptUi::Ask().Password(password, fileName, true, user) != DssCryptUi::IDOK)
        return false;
    if (askOnly) return true;
    return CFileEncryptor::EncryptFileInPlace(fileName, password, version).ok();
}

bool DecryptFileA(QString& fileName, QString& password, ICryptUserData* user, bool askOnly, bool checkOnly)
{
    if (!password.isEmpty()) {
        // With askOnly a password that is passed in counts as obtained and is not checked against
        // the file.
        if (askOnly) return true;
        // A right password whose file cannot be replaced (in use, a write error) is not asked for again.
        if (CFileEncryptor::DecryptHeaderCheck(fileName, password))
            return checkOnly || CFileEncryptor::DecryptFileInPlace(fileName, password);
    }
    // Also reached when the caller's password failed the header check, so that password is dropped
    // and the user asked.
    for (;;) {
        password.clear();
        if (DssCryptUi::Ask().Password(password, fileName, false, user) != DssCryptUi::IDOK) return false;
        if (askOnly) return true;
        if (CFileEncryptor::DecryptHeaderCheck(fileName, password))
            return checkOnly || CFileEncryptor::DecryptFileInPlace(fileName, password);
        const QString text
            = QStringLiteral("%1\r\t%2").arg(Utils::LoadStringA(IdsWrongPassword), Utils::LoadStringA(IdsEnterAgain));
        if (DssCryptUi::Ask().Text(DssCryptUi::StyleWarningYesNo, text) != DssCryptUi::IDYES) return false;
    }
}

int CryptionState(const CFiles& files)
{
    int encrypted = 0, plain = 0;
    for (const QString& name : files) {
        if (!Utils::IsDssFileName(name)) continue;
        if (CFileEncryptor::IsEncryptedFile(name))
            ++encrypted;
        else
            ++plain;
    }
    // Tested first, so a list without dictation files gives 1; two encrypted files and one plain
    // give -1.
    if (plain == 0) return 1;
    return encrypted == 0 ? 2 : -1;
}

} // namespace DssCrypt
