#pragma once
// The users of a workstation or dictation network: the records of the user definition file, who is
// logged in, and the login. The list is guarded by a lock (the transfer worker reads it while the UI
// thread reloads); records stay where they are for the list's life, so a record a caller holds never
// dangles: a reload updates them in place.
#include "users/CGUserData.h"
#include "users/LoginDialogs.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include <vector>

class CGUser
{
public:
    enum SEARCH_WHAT {
        SEARCH_NAME = 0,
        SEARCH_SECTION = 1,
        SEARCH_LOGIN = 2,
        SEARCH_IDENT = 3,
        SEARCH_INBOX = 4,
        SEARCH_WORKBOX = 5,
        SEARCH_IDENT_OR_NAME = 6,
        SEARCH_NAME_OR_IDENT = 7,
    };
    enum LOGIN_RESULTS { LOGIN_OK = 0, LOGIN_UNKNOWN = 1, LOGIN_NOT_ALLOWED = 2, LOGIN_CANCELLED = 3 };
    enum S_DUMMY_TYPE { DUMMY_ANY = 0, DUMMY_AUTHOR = 1, DUMMY_TYPIST = 2, DUMMY_EXT_AUTHOR = 3, DUMMY_EXT_TYPIST = 4 };
    enum S_COMPACTUSER_TYPE {
        COMPACT_AUTHOR = 0,
        COMPACT_TYPIST = 1,
        COMPACT_EXT_AUTHOR = 2,
        COMPACT_EXT_TYPIST = 3,
        COMPACT_EXT_DUMMY_AUTHOR = 4,
        COMPACT_EXT_DUMMY_TYPIST = 5,
    };

    CGUser();
    virtual ~CGUser();
    CGUser(const CGUser&) = delete;
    CGUser& operator=(const CGUser&) = delete;

    bool Init(const QString& path, bool login, QString loginName, bool dummyCheck);
    void Exit();

    CGUserData* GetLoggedInUserData() const { return m_LoggedIn; }
    unsigned GetUserCount() const;
    int GetIndexBySearchWhat(const QString& text, SEARCH_WHAT what, bool caseSensitive) const;
    CGUserData* GetUserDataBySearchWhat(const QString& text, SEARCH_WHAT what, bool refresh = false);
    CGUserData* GetUserDataByCiSearchWhat(const QString& text, SEARCH_WHAT what, bool refresh = false);
    CGUserData* GetUserDataByIndex(unsigned long index, bool refresh = false);
    const CGUserData* GetUserDataByIndex(unsigned long index) const;
    CGUserData* GetNextDummy(S_DUMMY_TYPE type);
    unsigned GetUserCountCompact(S_COMPACTUSER_TYPE type) const;
    QString GetFreeDummyID(S_COMPACTUSER_TYPE type) const;
    unsigned GetLoginUserCount() const;

    // Null when not initialised, the file has no path, or the file already holds a section of that
    // login name (another workstation's new user); otherwise the new record, written to the file.
    CGUserData* AddUser(const CGUserData* user = nullptr);
    // Refuses the logged-in user.
    bool DeleteUser(const QString& text, SEARCH_WHAT what);
    // False when nothing was found or the file not written.
    bool UpdateUser(const CGUserData* user, const QString* oldIdent = nullptr);
    // Moves the record to the section of its IDENT in one transaction, never into another user's section
    // (a change of letter case only keeps its section). False when the file was not written.
    bool RenameUser(CGUserData* user);
    bool ExchangeUsers(int a, int b);

    int ReadAllUsers(const QString& path);
    // Replaces the file whole, only while it is still the version the list was read from; 0 otherwise
    // (and after a failed read), and nothing is written.
    int WriteAllUsers();
    void WriteAllUsersOld(bool reorder);
    int ReadAllUsersOld(const QString& path);

    const QString& GetPath() const { return m_Path; }
    QRecursiveMutex& Lock() const { return m_Lock; }

    // The reader on bytes: appends the records of the text to out (for tests and the fuzzer).
    static void ParseUsers(const QByteArray& text, std::vector<CGUserData*>& out);

protected:
    LOGIN_RESULTS Login(QString name, bool showDialog);
    LOGIN_RESULTS LoginCompact(QString name, bool showDialog, bool dummy);
    QString Logoff();
    bool CommitLoggedIn() const;
    bool CanLogin(const QString& name) const;
    unsigned GetLoginUserCount(int& firstIndex) const;
    QString GetLoginString(const CGUserData* user = nullptr) const;
    QString GetIdentOfLoggedIn() const;
    CGUserData* GetNextDummyAuthor();
    CGUserData* GetNextDummyTypist();
    bool IsDummyAvailable();
    bool IsDummyAuthorAvailable();
    bool IsDummyTypistAvailable();
    bool NeedReloadIni();
    void Reload();

    // Turns the placeholder into the user converted (its new IDENT becomes the section name) in one
    // transaction of the file, only while the placeholder's section is still a placeholder there and no
    // section of the new name exists (another workstation may have taken either). False otherwise, and
    // nothing changes.
    bool ConvertDummy(CGUserData* dummy, const CGUserData& converted);

    // Gives the user an inbox folder of its own under the global user folder.
    void MakeInboxDirForUser(CGUserData* user);

private:
    int findIndex(const QString& text, SEARCH_WHAT what, bool caseSensitive) const;
    bool readFile(const QString& path, std::vector<CGUserData*>& out);

    // The file's identity when it was read last (device, inode, size, times).
    struct FileIdentity
    {
        quint64 dev = 0, ino = 0;
        qint64 size = -1, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identityOf(const QString& path);

    mutable QRecursiveMutex m_Lock;
    std::vector<CGUserData*> m_Users;
    std::vector<CGUserData*> m_Retired; // records a reload found gone: kept until Exit
    CGUserData* m_LoggedIn = nullptr;
    bool m_Initialised = false;
    QString m_Path;
    FileIdentity m_Identity;
    QByteArray m_ReadHash; // the content the list was read from
    bool m_ReadOk = false;

    friend class CGUserTestAccess;
    friend class CUserContainer;
    friend class CPassword;
    friend class CLoginCompact;
};
