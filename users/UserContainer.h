#pragma once
// The user container: the per-user half of a program's application object. It finds the configuration
// file, reads the user and group definition files, logs a user in, knows every user's boxes and send
// targets, and writes the user and the global settings back at the end.
//
// The application object registers its container (users::RegisterUserContainer); components reach it
// through the free accessors (AfxGetUserContainerApp ...), never by holding it.
#include "base/CFiles.h"
#include "base/CUserException.h"
#include "base/ProfileExchange.h"
#include "dictfile/DssServices.h"
#include "users/CGGlobalData.h"
#include "users/CGUser.h"
#include "users/CMailServerData.h"
#include "users/SelectLists.h"

#include <QMap>
#include <QString>

#include <array>

class CDssHeader;
class QComboBox;
class QListWidget;

class CUserContainer : public CProfileExchange, public CGUser
{
public:
    // The sections of the group definition file, in table order.
    enum SELECT_INI_SECTIONS {
        SELECT_WORK_TYPE = 0,
        SELECT_GROUP = 1,
        SELECT_DOCTEMPLATES = 2,
        SELECT_APPLICATIONS = 3,
        SELECT_ADMIN = 4,
        SELECT_CATEGORY = 5,
        SELECT_KORVO7 = 6,
        SELECT_PROTESTNOTES = 7,
        SELECT_DOC_RELEASE_STEPS = 8,
        SELECT_SECTION_COUNT = 9,
    };
    struct CSelect
    {
        const char* name;
        int maxLength; // Windows-1252 bytes; 0 unlimited
    };
    static const std::array<CSelect, SELECT_SECTION_COUNT> m_SelectSections;

    // Send placeholders.
    enum SEND { SEND_NONE = -1, SEND_SELF = 0, SEND_AUTHOR = 1, SEND_TYPIST = 2 };
    static const std::array<const char*, 3> s_Sends;
    enum OF_DISPLAY { OF_DISPLAY_NAME = 0, OF_DISPLAY_TEXT = 1, OF_DISPLAY_NO_BRACKETS = 2 };

    // The lettered card folders under a work box: entry 0 empty, 1..6 "A".."F", the rest empty.
    static const std::array<const char*, 256> s_CardSubfolders;

    CUserContainer();
    ~CUserContainer() override;

    // ---- virtual slots (the application class answers the pure ones) ----
    const QString* OnGetIni() const override { return &m_IniPath; }
    virtual int GetUserMaxPrio(const QString& ident) const;
    virtual int GetUserMaxAccess(const QString& ident) const;
    virtual bool IsInvalidAccess(const CDssHeader& header) const;
    virtual bool IsAutor(const QString& ident) const;
    virtual bool IsConfigReadOnly() const = 0;
    virtual bool IsFullClient() const = 0;
    virtual bool IsRecordEndFixed() const = 0; // the recorder settings page locks its record-end controls
    virtual bool IsSpareSwitch() const = 0; // asked by nothing in the library
    virtual bool SendToOutBox() const = 0;
    virtual bool HasArchive() const = 0; // asked by the general settings topic
    virtual bool IsLoggingAllowed() const { return m_GlobalData.m_Logging != 0; }
    virtual bool IsDocWorkflowActive() const { return m_GlobalData.m_DocWorkflowActive != 0; }
    virtual bool UseWindowsLogin() const { return m_GlobalData.m_UseWindowsLogin != 0; }
    virtual QString GetCommonDirName() const = 0;
    virtual bool MsgOnInitFailure() const { return true; }
    virtual unsigned InitRetrySeconds() const { return 0; }
    virtual int InitInstance(const QString& config, const QString& unused, unsigned iconId, const QString& loginName,
        bool login, bool localFallback, bool withoutUserFile);
    virtual int ExitInstance();
    virtual bool IsCompactVersion() const { return false; }
    // Save-as offers the converters whose installer data begins with "Gsm" only while this is true.
    virtual bool IsGsmConverterEnabled() const { return false; }
    // Text documents are found and created through the document log while this is true.
    virtual bool IsWorkflowEnabled() const = 0;

    // Names the settings pages use for three of the slots above.
    bool IsGlobalDataReadOnly() const { return IsConfigReadOnly(); }
    bool HasCollaborationFeatures() const { return IsFullClient(); }
    bool HasOutBox() const { return SendToOutBox(); }

    // ---- paths and records ----
    const QString& GetIniPath() const { return m_IniPath; }
    const QString& GetUserIniPath() const { return m_UserIniPath; }
    const QString& GetServerPath() const { return m_ServerPath; }
    const QString& GetLocalPath() const { return m_LocalPath; }
    const QString& GetSelectPath() const { return m_SelectPath; }
    const QString& GetMainApp() const { return m_MainApp; }
    unsigned GetIconResID() const { return m_IconResID; }
    CGGlobalData& GetGlobalData() { return m_GlobalData; }
    const CGGlobalData& GetGlobalData() const { return m_GlobalData; }
    CGGlobalData* GetGlobalDataPtr() { return &m_GlobalData; }
    const CGGlobalData* GetGlobalDataPtr() const { return &m_GlobalData; }
    CGUser& GetUser() { return *this; }
    const CGUser& GetUser() const { return *this; }

    static QString MakeFullAppIniPath(const QString& name);
    static QString GetWorkDir();
    static QString GetAppRootDir();
    static QString GetPCDir();

    // ---- users, boxes and send targets ----
    CGUserData* GetUserDataPtr(const QString& ident, bool refresh = false);
    const CGUserData* GetUserDataPtr(const QString& ident) const;
    CGUserData& GetUserData(const QString& ident, bool refresh = false);
    const CGUserData& GetUserData(const QString& ident) const;
    QString GetIdent() const;
    bool CommitUserData() const;
    QString GetPoolIdent();
    CMailServerData GetMailServerData(
        CMailServerData::ServerType type, CMailServerData::DataSource source, const QString& ident) const;

    QString GetUserInBoxPath(const QString& ident, bool* relative = nullptr) const;
    // Makes the missing inbox of a listed user below the global user folder, following no link on the
    // way, and only while the user definition file can be reached (an unmounted share's empty mount
    // point gets nothing); true when the inbox is there afterwards.
    bool MakeUserInBox(const QString& ident) const;
    QString GetUserWorkBoxPath(const QString& ident, bool* relative = nullptr) const;
    QString GetUserOutBoxPath(const QString& ident, bool* relative = nullptr) const;
    QString GetUserArchivePath(const QString& ident, bool* relative = nullptr) const;

    static int GetIndexOfSend(const QString& text);
    QString GetIdentOfSend(const QString& target, const QString& dictation) const;
    QString GetSendPath(const QString& target, const QString& dictation) const;
    QString GetEmail(const QString& target, const QString& dictation) const;

    static const QString& EmptyItem();
    QString GetDisplayName(const QString& ident, bool roleFilter, bool wantAuthors, bool brackets) const;
    CFiles GetDisplayNames(const CFiles& idents, bool roleFilter, bool wantAuthors, bool brackets) const;
    QString GetOfDisplay(const QString& shown, const QString& defaultText, OF_DISPLAY mode) const;

    // ---- the group definition file ----
    static unsigned GetSelectSection(const QString& file, SELECT_INI_SECTIONS section, CFiles& out);
    unsigned GetSelectSection(SELECT_INI_SECTIONS section, CFiles& out) const;
    // Replaces one section's entries under the file's lock; every other byte of the file stays. Nothing
    // is written when the section already holds them. False (nothing written) when the file cannot be
    // locked, read or written, or an entry cannot be a line of the section (see users::validListEntry).
    static bool PutSelectSection(const QString& file, SELECT_INI_SECTIONS section, const CFiles& entries);
    bool PutSelectSection(SELECT_INI_SECTIONS section, const CFiles& entries) const;
    // Applies a list editor's additions and removals to the section as the file holds it now (see
    // users::applySelectListChanges).
    bool ApplySelectChanges(
        SELECT_INI_SECTIONS section, const users::ListChanges& changes, QString* error = nullptr) const;
    void FillBox(SELECT_INI_SECTIONS section, QComboBox& box) const;
    void FillBox(SELECT_INI_SECTIONS section, QListWidget& box) const;
    bool StoreBox(SELECT_INI_SECTIONS section, const QComboBox& box) const;
    bool StoreBox(SELECT_INI_SECTIONS section, const QListWidget& box) const;
    QString GetDocTemplate(const QString& workType) const;
    bool SetDocTemplate(const QString& workType, const QString& templ) const;
    QString LoadCategoryCaption(const QString& key, const QString& defaultText, int index);
    // Writes the caption when the file holds another one (inside a transaction the caller holds open on
    // the file, or one of its own) and caches it; false when it could not be written.
    bool StoreCategoryCaption(const QString& key, const QString& caption, int index);

    // ---- dictation passwords ----
    // True when the file is no dictation, has no dictation password, or the user enters it; false when
    // its header cannot be read.
    static bool CheckPassword(const QString& file);
    bool CheckPasswordAndAccess(const QString& file, bool access, const QString& password) const;
    // The entries that failed are taken out of the list.
    bool CheckPasswordAndAccess(CFiles& files, bool access) const;
    // An empty password removes the file's entry. The cache lives in memory only.
    void CachePwd(const QString& file, const QString& password);
    void ClearPwdCache() { m_PwdCache.clear(); }
    const QString& GetCachedPwd(const QString& file) const;
    CFiles GetCachedPwds(const CFiles& files) const;
    bool EncryptFileA(QString& file, QString& password, unsigned short version, bool askOnly);
    bool DecryptFileA(QString& file, QString& password, bool askOnly, bool verifyOnly);
    // Applies the logged-in user's rule for the event (0 to 5) to the files: one pair per file that
    // stays in the list. The last flag has no effect.
    bool DssEncryption(CFiles& files, std::vector<DssCrypt::Pair>& actions, int event, bool flag);

    // ---- user import ----
    // Takes users over from another user definition file (empty path: the user chooses it); answers
    // the path imported, empty when nothing was.
    QString ImportUsers(QString path, bool unused, bool askForNew);

protected:
    int Init(const QString& config, bool warnOnly, const QString& unused1, bool unused2, bool localFallback,
        bool withoutUserFile);
    LOGIN_RESULTS OnUserLogOFF();
    bool OnUpdateUserLogOFF() const { return GetLoginUserCount() > 1; }
    // Tests and creates the boxes of the user with this ident (empty: the logged-in user).
    void CheckUserDirs(bool create, const QString& ident);
    void CheckCompatibleMmcLocalFolders(const QString& configPath) const;
    // A default user named name (section, NAME and IDENT) with boxes under the common folder; 0, or -1.
    int CreateDefaultUser(const QString& name, const QString& inboxRoot);

    QMap<QString, QString> m_PwdCache;
    QString m_UserIniPath;
    QString m_IniPath;
    QString m_ServerPath;
    QString m_LocalPath;
    QString m_SelectPath;
    QString m_MainApp;
    unsigned m_IconResID = 0;
    CGGlobalData m_GlobalData;

private:
    bool waitFor(const QString& path) const;
};

namespace UserContainer {

// The entries of [section] of a group definition file (appended to out); entries longer than maxLength
// Windows-1252 bytes are cut to that many characters. Files from the system are UTF-8 with the
// Windows-1252 fallback; with card1252 the file is a card's configuration file, read as Windows-1252.
unsigned GetSelectSection(
    const QString& file, const QString& section, CFiles& out, unsigned long maxLength, bool card1252 = false);
// The same on a file's text already read.
unsigned GetSelectSectionOfText(const QString& text, const QString& section, CFiles& out, unsigned long maxLength);
// The first count characters of text (a character outside the basic plane is one, never split).
QStringView CutToCharacters(QStringView text, unsigned long count);
QString ConcatLine(const QString& left, const QString& right, const QString& separator);
QString ConcatLine(const QString& left, const QString& right, QChar separator);
bool SplitLine(const QString& line, QString& left, QString& right, const QString& separator);
bool SplitLine(const QString& line, QString& left, QString& right, QChar separator);
// The machine store's "CommonFilesDir" when set, else the common files folder of this desktop; with a
// name, that folder below it.
QString GetDefaultCommonDir(const QString& name);
// path, each part below the first folder that exists as it is spelled taken from an existing folder of
// the same name in another letter case (a share a Windows workstation made "INBOX" on); the parts found
// by neither spelling stay as given. A path that exists as spelled comes back unchanged.
QString FindFolderAnyCase(const QString& path);

} // namespace UserContainer

// ---- the running application's container ----
namespace users {
// The application object registers its container at start (null at exit); it also becomes the access
// level source of the file operations.
void RegisterUserContainer(CUserContainer* container);
} // namespace users

CUserContainer* AfxGetUserContainerAppPtr();
CUserContainer& AfxGetUserContainerApp(); // throws CUserException without one
CGGlobalData* AfxGetGlobalDataPtr();
CGGlobalData& AfxGetGlobalData();
CGUser* AfxGetUserPtr();
CGUser& AfxGetUser();
CGUserData* AfxGetUserDataPtr();
CGUserData& AfxGetUserData();
// The logged-in user's record, else a process-wide default record.
CGUserData& AfxGetUserDataSafe();
