// The user container's dictation passwords: checks before a file is used, the passwords typed during
// the run, and the logged-in user's encryption rules.
#include "users/UserContainer.h"

#include "base/CGErrBox.h"
#include "base/UtilsFileTypes.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationCipher.h"
#include "dictfile/DictationDialogs.h"
#include "platform/MessageCodes.h"

namespace {

constexpr unsigned kMsgNoDictation = 11073; // header block rejected
constexpr unsigned kMsgNotFound = 11057;
constexpr unsigned kMsgCannotRead = 11084;
constexpr unsigned kMsgCannotOpen = 11008;
constexpr unsigned kMsgNoAccess = 11091;

// Asks for the dictation password stored in the open header, when it has one.
bool askHeaderPassword(const CDssFileHeader& header, const QString& file)
{
    QString stored = header.GetHeader().GetNibbleField();
    // No stored password means there is nothing to ask, and the file passes.
    if (stored.isEmpty()) return true;
    return CDssPassword::GetDssPassword(stored, file, true) == platform::IDOK;
}

} // namespace

// Files that are not DSS by name pass unopened. Unlike CheckPasswordAndAccess, this shows no
// message of its own when the header cannot be opened.
bool CUserContainer::CheckPassword(const QString& file)
{
    if (!Utils::IsDssFileName(file)) return true;
    CDssFileHeader header;
    // A header that cannot be read gives no password to compare with: never a pass.
    if (header.Open(file, false) != Dss::DSS_OK) return false;
    return askHeaderPassword(header, file);
}

bool CUserContainer::CheckPasswordAndAccess(const QString& file, bool access, const QString& password) const
{
    if (!Utils::IsDssFileName(file)) return true;
    CDssFileHeader header;
    const int rc = header.Open(file, false, password);
    if (rc != Dss::DSS_OK) {
        CGErrBox& box = CGErrBox::GetErrBox();
        switch (rc) {
        case Dss::DSS_BLOCK_REJECTED: box.ErrBox(CGErrBox::Warning, kMsgNoDictation, {file}); break;
        case Dss::DSS_NOT_FOUND: box.ErrBox(CGErrBox::Warning, kMsgNotFound, {file}); break;
        case Dss::DSS_READ_FAILED: box.ErrBox(CGErrBox::Warning, kMsgCannotRead, {file}); break;
        default: box.ErrBox(CGErrBox::Warning, kMsgCannotOpen); break;
        }
        return false;
    }
    // Access is tested before the password question, so a user who may not use the file is not
    // asked for its password.
    if (access && IsInvalidAccess(header.GetHeader())) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, kMsgNoAccess, {file});
        return false;
    }
    return askHeaderPassword(header, file);
}

// Reduces the list to the files that pass and returns false if any failed, so the list can still
// hold usable files after false. The loop goes on after a failure, which gives every file its own
// check and message. An empty list returns true.
bool CUserContainer::CheckPasswordAndAccess(CFiles& files, bool access) const
{
    if (files.empty()) return true;
    CFiles passed;
    bool all = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (CheckPasswordAndAccess(files[i], access, QString()))
            passed.push_back(files[i]);
        else
            all = false;
    }
    files = passed;
    return all;
}

// An empty password removes the entry instead of storing it; DecryptFileA relies on this to forget
// a file it has decrypted.
void CUserContainer::CachePwd(const QString& file, const QString& password)
{
    if (password.isEmpty())
        m_PwdCache.remove(file);
    else
        m_PwdCache.insert(file, password);
}

const QString& CUserContainer::GetCachedPwd(const QString& file) const
{
    // Static, so that a reference can also be returned on a miss. A reference to a found entry
    // points into the cache and must not be kept across a call of CachePwd.
    static const QString empty;
    const auto it = m_PwdCache.constFind(file);
    return it == m_PwdCache.constEnd() ? empty : it.value();
}

CFiles CUserContainer::GetCachedPwds(const CFiles& files) const
{
    CFiles out;
    // Files without a cached password add an empty text, which keeps entry i of the result matched
    // to files[i].
    for (size_t i = 0; i < files.size(); ++i) out.push_back(GetCachedPwd(files[i]));
    return out;
}

bool CUserContainer::EncryptFileA(QString& file, QString& password, unsigned short version, bool askOnly)
{
    if (!DssCrypt::EncryptFileA(file, password, version, GetLoggedInUserData(), askOnly)) return false;
    // Cached after the call, under the name file holds by then, since it is passed by reference.
    // With askOnly or after a failure the cache stays unchanged.
    if (!askOnly) CachePwd(file, password);
    return true;
}

bool CUserContainer::DecryptFileA(QString& file, QString& password, bool askOnly, bool verifyOnly)
{
    // A password given by the caller wins; the cache only fills in an empty one.
    if (password.isEmpty()) password = GetCachedPwd(file);
    if (!DssCrypt::DecryptFileA(file, password, GetLoggedInUserData(), askOnly, verifyOnly)) return false;
    if (askOnly) return true;
    // Verified: the file stays encrypted and its password is kept; decrypted: nothing to keep.
    CachePwd(file, verifyOnly ? password : QString());
    return true;
}

// Applies the logged-in user's rule for the event to each file and records the outcome in actions,
// which stays parallel to files. Rule 0 leaves files alone, 1 encrypts, 2 checks the password for
// decryption and 3 asks. Files whose step fails are removed from both lists. Returns false when no
// file is left or the run was stopped.
bool CUserContainer::DssEncryption(CFiles& files, std::vector<DssCrypt::Pair>& actions, int event, bool)
{
    actions.clear();
    // The limits match the six entries of m_CryptAction, which is indexed by event.
    if (event < 0 || event > 5) return false;
    const CGUserData* user = GetLoggedInUserData();
    const int rule = user ? user->m_CryptAction[size_t(event)] : 0;

    DssDialogs::CryptFiles mode = DssDialogs::CryptFiles::One;
    // Only the question uses the mode, so the files' states are examined just for rule 3 and more
    // than one DSS file.
    if (rule == 3 && Utils::NumDssFiles(files) > 1) {
        const int state = DssCrypt::CryptionState(files);
        mode = (state == 1 || state == 2) ? DssDialogs::CryptFiles::SameState : DssDialogs::CryptFiles::Mixed;
    }
    actions.assign(files.size(), DssCrypt::Pair(DssCrypt::ACTION_NONE, QString()));

    bool result = true;
    bool forAll = false;
    int lastAnswer = 0;
    size_t i = 0;
    while (result && i < files.size()) {
        QString& file = files[i];
        DssCrypt::Pair& pair = actions[i];
        // Stays 0 for a file that is not DSS, which therefore remains in the list with ACTION_NONE
        // under any rule.
        int action = 0;
        if (Utils::IsDssFileName(file)) {
            action = rule;
            if (rule == 3) {
                // Once forAll is set the question is skipped, and lastAnswer serves the remaining
                // DSS files.
                if (!forAll) lastAnswer = DssDialogs::AskCryptOnDemand(file, forAll, mode);
                action = lastAnswer;
            }
        }
        bool drop = false;
        switch (action) {
        case 0: pair.first = DssCrypt::ACTION_NONE; break;
        case 1:
            // An already encrypted file is kept and marked ACTION_NONE, so it is not encrypted a
            // second time.
            if (Dss::IsEncrypted(file))
                pair.first = DssCrypt::ACTION_NONE;
            else if (EncryptFileA(file, pair.second, 1, false))
                pair.first = DssCrypt::ACTION_ENCRYPTED;
            else
                drop = true;
            break;
        case 2:
            // The decrypt call only verifies: the file stays encrypted on disk, while pair.second
            // carries the password and the mark is ACTION_DECRYPTED.
            if (!Dss::IsEncrypted(file))
                pair.first = DssCrypt::ACTION_NONE;
            else if (DecryptFileA(file, pair.second, false, true))
                pair.first = DssCrypt::ACTION_DECRYPTED;
            else
                drop = true;
            break;
        // An answer outside 0 to 2 ends the loop through result. Files handled before it keep
        // their changes and entries.
        default: result = false; continue;
        }
        if (drop) {
            // Both lists lose the same index, and i is not advanced because the next file moves
            // into the gap: dropping B from A, B, C at i = 1 puts C at 1. The references file and
            // pair must not be used after this.
            files.erase(files.begin() + qsizetype(i));
            actions.erase(actions.begin() + qsizetype(i));
            continue;
        }
        ++i;
    }
    return !files.empty() && result;
}

namespace {

// The registered container as the dictation-file services see it. The dictation-file side names its
// decrypt flags (decrypt, check only); the container's are (ask only, verify only).
class DssSeam final : public IDssUserContainer
{
public:
    bool IsConverterSwitchOn() const override
    {
        // The container is looked up on every call and not stored, so this object can exist before
        // one is registered; without one the answer is false.
        const CUserContainer* c = AfxGetUserContainerAppPtr();
        return c && c->IsGsmConverterEnabled();
    }
    bool DssEncryption(CFiles& files, std::vector<DssCrypt::Pair>& pairs, int event, bool flag) override
    {
        CUserContainer* c = AfxGetUserContainerAppPtr();
        return c && c->DssEncryption(files, pairs, event, flag);
    }
    bool DecryptFileA(QString& file, QString& password, bool decrypt, bool checkOnly) override
    {
        CUserContainer* c = AfxGetUserContainerAppPtr();
        // Neither flag set becomes ask only. decrypt alone gives (false, false), a real
        // decryption, and checkOnly gives (false, true) even when decrypt is set too.
        return c && c->DecryptFileA(file, password, !decrypt && !checkOnly, checkOnly);
    }
    bool EncryptFileA(QString& file, QString& password, uint16_t version, bool askOnly) override
    {
        CUserContainer* c = AfxGetUserContainerAppPtr();
        return c && c->EncryptFileA(file, password, version, askOnly);
    }
    uint16_t EncryptionVersion() const override
    {
        const CUserContainer* c = AfxGetUserContainerAppPtr();
        const CGUserData* u = c ? c->GetLoggedInUserData() : nullptr;
        // Without a container or a logged-in user the version is 1, the same as the default of
        // m_EncryptionVersion.
        return u ? u->m_EncryptionVersion : 1;
    }
};

} // namespace

namespace users {
IDssUserContainer* DssUserContainerSeam()
{
    // One shared object, created on the first call; callers get a plain pointer and must not
    // delete it.
    static DssSeam seam;
    return &seam;
}
} // namespace users
