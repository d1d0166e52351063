#pragma once
// One user's settings record: one section of the user definition file, named by the login name.
#include "dictfile/ICryptUserData.h"
#include "users/CGData.h"
#include "users/CSupervisedBox.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <array>

class CGUser;

class CGUserData : public CGData, public ICryptUserData
{
public:
    // null: section name, NAME and IDENT "default".
    explicit CGUserData(const QString* name = nullptr);
    CGUserData(const CGUserData& other);
    CGUserData& operator=(const CGUserData& other);
    ~CGUserData() override;

    static CGUserData Default(); // empty names
    static const CGUserData def;

    CGUserData& CopyVirtualFrom(const CGUserData& other);
    bool IsVirtualEqual(const CGUserData& other) const;

    // The section write: only the keys changed since the record was read or last written (a section the
    // file lacks: all of them), as one transaction. 0 when the section name is empty, a password cannot
    // be stored or the file not written.
    int Write(const QString& ini) const override;
    // With reorder the section moves to the end of the file, in the same write.
    int Write(const QString& ini, bool reorder) const;
    // The whole section as text lines, for a rewrite of the whole file. 0 when the section name is
    // empty or a password cannot be stored.
    int Write(QFileDevice& file) const;
    bool AppendSection(QByteArray& out) const;
    // The keys and values a section write sends, in order (passwords as their stored text). The mail and
    // directory passwords are not among them: they go to the account's private file (users/PrivatePasswords).
    bool Entries(users::SectionEntries& out) const;
    bool PrivatePasswordTexts(QMap<QString, QString>& out) const;
    bool WritePrivatePasswords() const;
    // After a read: the passwords of the account's private file win over any the shared file still holds.
    void TakePrivatePasswords();

    // Rights, kept as decimal texts.
    unsigned GetMaxPrio() const;
    void SetMaxPrio(unsigned n);
    void SetMaxPrio(const QString& n);
    unsigned GetAccess() const;
    void SetAccess(unsigned n);
    void SetAccess(const QString& n);

    void SetPop3Name(const QString& address, const QString& name);
    void SetPop3User(const QString& user, const QString& password, int leaveCopy);
    void SetSmtpUser(const QString& user, const QString& password);
    void SetLdapUser(const QString& user, const QString& password);

    bool IsAuthor() const { return (m_Author & 1) != 0; }
    void SetAuthor(bool author) { m_Author = author ? 1 : 0; }
    bool IsCompactUser() const { return m_CompactFlags & 1; }
    bool IsDummy() const { return m_CompactFlags & 2; }
    bool IsExternalUser() const { return m_CompactFlags & 4; }
    bool UseWindowsLogin() const { return m_CompactFlags & 8; }
    void SetIsCompactUser(bool on) { setCompactBit(1, on); }
    void SetIsDummy(bool on) { setCompactBit(2, on); }
    void SetIsExternalUser(bool on) { setCompactBit(4, on); }
    void SetUseWindowsLogin(bool on) { setCompactBit(8, on); }

    bool IsVirtual() const { return m_Desktop.isEmpty(); }
    bool CanReceiveLan() const { return !m_Desktop.isEmpty() && !m_MailPath.isEmpty(); }
    bool CanLogin() const { return !m_Desktop.isEmpty() && !IsDummy(); }

    static bool IsValidIdent(const QString& ident);

    int MakeEMailInterface() const { return (m_EmailInterface & 0xFFFF) | (m_UseAdminServer ? 0x10000 : 0); }

    // ICryptUserData
    QString GetLoginName() const override { return m_Section; }
    QString GetDefaultCryptPassword() const override { return m_PwdDefault; }
    void SetDefaultCryptPassword(const QString& password) override { m_PwdDefault = password; }
    bool GetAuthorPassword(const QString& author, QString& password) const override;
    void SetAuthorPassword(const QString& author, const QString& password) override;

    // ---- fields (keys in the user definition file) ----
    QString m_Section; // the login name
    QString m_Name; // NAME
    QString m_Telefon; // TELEFON
    QString m_Ident; // IDENT
    QString m_MailPath; // MAIL_PATH: inbox
    int m_Author = -1; // AUTHOR: 1 author, 0 typist, -1 unset
    QString m_UserId; // USERID
    QString m_Company; // COMPANY
    QString m_Department; // DEPARTMENT
    QString m_Desktop; // DESKTOP: work box
    QString m_OutboxPath; // OUTBOX_PATH
    QString m_ArchivePath; // ARCHIVE_PATH
    QString m_ProtestText; // not stored
    QString m_MaxPrio = QStringLiteral("1"); // MAX_PRIO
    QString m_AccessLevel = QStringLiteral("12"); // ACCESS_LEVEL
    int m_PlayerViewMode = 0;
    int m_WorkMode = 2;
    int m_Volume = 50;
    int m_Backspace = 500;
    int m_Speed = 50;
    int m_Tone = 0;
    int m_SaveListConfig = 1;
    std::array<int, 5> m_CloseDictFlags {}; // CLOSE_DICT_FLAGS switches 1..5
    int m_PlayerButtons = 0;
    int m_InfoDictBeep = 1;
    int m_AnnouncesDict = 1;
    int m_ListenOnWinding = 10;
    int m_FRewind = 6;
    int m_PlayInfoDict = 10;
    int m_PlayerSelfStart = 0;
    std::array<int, 2> m_PlayerMinimize {1, 0}; // PLAYER_MINIMIZE
    int m_PlaybackChannels = 1;
    int m_AutoDelete = 0;
    int m_DeleteDelay = 365;
    int m_KeepFolder = 1;
    std::array<unsigned, 3> m_DeleteFolders {}; // DELETE_FOLDERS (first, second), DELETE_ARCHIVE (third)
    int m_WriteProg = 4;
    QString m_DefaultWriteProg;
    QString m_HigherExt;
    QString m_TextTemplate;
    std::array<int, 3> m_CreateTextFile {};
    QString m_CreatePath;
    int m_CopyToClipboard = 0;
    int m_TextConversion = 0;
    int m_Coder = 6;
    int m_RecVa = 0;
    int m_RecInfo1 = 2;
    int m_RecBegleitz = 2;
    int m_RecEnde = 0;
    quint32 m_RecIndex = 1; // REC_INDEX: 1 to 4,294,967,295
    int m_RecCrypt = 0;
    QString m_PwdDefault; // PWD_DEFAULT%i (plain)
    QMap<QString, QString> m_AuthorPasswords; // PWD_AUTHOR_<ident>_%i (plain), ordered by ident
    // Passwords this workstation could not decrypt (the store's keys missing here), by their version-1 key:
    // their stored text, written back as it was while the field stays empty.
    QMap<QString, QString> m_UnreadPasswords;
    int m_RecDssStd = 2;
    int m_SpeechRecognition = -1;
    int m_SrPrompt = 1;
    QString m_SrReceiver;
    int m_SrNoInfos = 0;
    QString m_SrSpeakingUser;
    QString m_SrSpeakingWs;
    int m_SrSpeakingDynChk = 1;
    QString m_SrFourVoiceUser;
    QString m_SrFourVoiceWs;
    int m_FourVoiceManager = 1;
    QString m_SrDragonUser;
    int m_SrDragonUserDir = 1;
    int m_SrCorrection = 1;
    QString m_Email;
    QString m_Login; // LOGIN: mail profile
    QString m_Password; // PWD%i: mail profile password (plain)
    QString m_Recipient;
    int m_EmailInCheckMin = 0;
    int m_EmailInPrompt = 1;
    std::array<int, 2> m_ImportFromReadEmails {};
    double m_LastEmailImport = 0.0; // automation date
    int m_EmailInterface = 0;
    int m_UseAdminServer = 0; // bit 16 of EMAIL_INTERFACE
    int m_EmailAutoPrompt = 1;
    int m_EmailAutoLanOrEmail = 0;
    int m_EmailAutoToIndex = 0;
    int m_MailTestState = -1; // not stored
    // Not stored: how the next mail send groups the dictations by the address in their headers (0 off,
    // 1 the recipient's, 2 the sender's); the send sets it back to 0.
    int m_HeaderOptions = 0;
    int m_InboxBeep = 1;
    int m_InboxGo = 1;
    int m_InboxShowDlg = 1;
    int m_DocReleaseMonitoring = 0;
    int m_DssInfoMonitoring = 0;
    int m_InboxIntervalSeconds = 30;
    int m_InboxMonitoringSeconds = 30;
    QList<CSupervisedBox> m_SupervisedBoxes;
    std::array<int, 3> m_ButtonAction {-1, -1, -1};
    int m_Absence = 0;
    QString m_AbsenceIdent;
    QString m_AbsenceMessage;
    double m_AbsenceUntil = 0.0;
    std::array<int, 6> m_FilterFlags {};
    std::array<QString, 5> m_FilterText; // FilterWorkBox, FilterInBox, FilterOutBox, FilterArchive, FilterKorvo
    std::array<int, 5> m_FilterIdx {};
    quint32 m_CompactFlags = 0;
    QString m_Pop3EmailAddress;
    QString m_Pop3Name;
    QString m_Pop3User;
    QString m_Pop3Password; // plain
    int m_Pop3LeaveCopy = 1;
    QString m_SmtpUser;
    QString m_SmtpPassword;
    QString m_LdapUser;
    QString m_LdapPassword;
    QString m_FwUpdateDir;
    std::array<int, 4> m_FwUpdateFlags {1, 0, 0, 0};
    int m_ClickTimeMs = 1000;
    std::array<int, 6> m_CryptAction {};
    quint16 m_EncryptionVersion = 1;
    QString m_CurrentRecDev;
    std::array<int, 5> m_MainFrameViewMode {1, 1, 1, 1, 1};

    // Packed flag words.
    quint32 MakeCloseDictFlags() const;
    quint32 MakePlayerFlags() const;
    quint32 MakeWriteApp() const;
    quint32 MakeEMailImport() const;
    quint32 MakeFilter() const;
    quint32 MakeFwUpdate() const;
    quint32 MakeMainFrameViewModes() const;
    int MakeAddInBox(int index) const;

    // Reading one "key=value" line of a section (the reader's rules); false for an unknown key.
    struct ReadState
    {
        int supervisedCount = 0;
        QMap<int, QString> inboxFolders;
        QMap<int, int> inboxFlags;
        QSet<QString> authorsFromV1;
    };
    bool ReadKey(QStringView key, QStringView value, ReadState& state);
    // A line or a part of one without the white space at both ends.
    static QStringView TrimLine(QStringView s);
    // Builds the supervised boxes from the collected entries and empties them.
    void FinishRead(ReadState& state);

    // The file as this record last read or wrote its section.
    users::SectionBaseline& Baseline() const;
    // The record was read from text[from, to) (the reader's lines of its section); the baseline is
    // built from it when first needed. first: the file's first user (NAME and IDENT default to
    // "default").
    void SetReadSource(const QString& text, qsizetype from, qsizetype to, bool first);

private:
    void setCompactBit(quint32 bit, bool on) { m_CompactFlags = on ? (m_CompactFlags | bit) : (m_CompactFlags & ~bit); }
    bool removableKey(const QString& foldedKey) const;

    mutable users::SectionBaseline m_Baseline;
    mutable QString m_ReadText; // shared with the other records of the same read
    mutable qsizetype m_ReadFrom = 0, m_ReadTo = -1;
    mutable bool m_ReadFirst = false;
    // The user definition file the baseline is of: only there does a section gone since mean that another
    // workstation removed or renamed the user.
    mutable QString m_BaselineFile;

    friend class CGUser;
};
