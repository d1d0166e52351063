#pragma once
// The transfer program's settings: global options, 256 source entries (0 the card's dictation folder,
// 1 to 6 its subfolders A to F, 7 to 12 the recorder's subfolders named in the group definition file,
// 13 and up the user's own folders), the entry for recorders of other makers, the lists of backup and
// mail copies made, and the drive of a connected recorder of another maker.
//
// A plain value: it has no lock. The application object guards its own instance; the settings sheet
// edits a copy. Copying takes the settings only: the copy lists, their counts and the device subfolder
// names stay with the object.
//
// "Vessik.ini" is written in one INI transaction (one lock, one atomic replace), so a crash or a full disk
// leaves the old file or the new one whole. Names of user folders and recorder subfolders come from
// shared files: one that is ".", ".." or holds a separator or NUL never becomes part of a path.
#include "base/CFiles.h"

#include <QString>

#include <array>

struct NonHVSEntry
{
    int m_bSrcActive = 0;
    QString m_strDestPath;
    int m_bEmailFallback = 0;
    QString m_strEmailAddress;
    int m_bMoveMode = 0;

    void Reset() { *this = NonHVSEntry(); }
};

class CVessikonData
{
public:
    static constexpr unsigned IDS_AUTHOR_INBOX = 10355, IDS_TYPIST_INBOX = 10356, IDS_MEMORY_CARD = 11525;
    static constexpr int kEntries = 256;
    static constexpr int kFirstRecorderFolder = 7; // 7 to 12: "SUBFOLDER_A" to "SUBFOLDER_F" of "KORVO7"
    static constexpr int kFirstUserFolder = 13;
    static constexpr int kKeepCopies = 100;

    CVessikonData();
    CVessikonData(const CVessikonData& other);
    CVessikonData& operator=(const CVessikonData& other);
    virtual ~CVessikonData();

    // ---- defaults ----
    void Reset();
    void ResetCopySettings();
    void ResetMailSettings();
    void ResetNonHVS();
    void ResetEntry(int index);

    // ---- the settings file ----
    // Missing file or keys give the defaults. Load ends with LoadCopyLists.
    void Load(const QString* path);
    // One transaction: false (the file as it was) when it could not be locked or written, or a value
    // could not be stored.
    bool Save(const QString* path);

    // ---- global options ----
    int GetRefreshTime() const { return m_nRefreshTime; }
    // The protocol file keeps at least this many lines (and always the lines of the last run).
    static constexpr int kProtocolLines = 5000;
    int GetProtocolLines() const { return m_nProtocolLines; }
    void SetProtocolLines(int lines) { m_nProtocolLines = lines > 0 ? lines : kProtocolLines; }
    void SetRefreshTime(int seconds) { m_nRefreshTime = seconds; }
    int GetAutoEject() const { return m_bAutoEject; }
    void SetAutoEject(int on) { m_bAutoEject = on ? 1 : 0; }
    int GetDirCount() const { return m_nDirs; }
    void SetDirCount(int count) { m_nDirs = count >= 1 && count <= kEntries ? count : kEntries; }
    int GetSaveCopy() const { return m_bSaveCopy; }
    void SetSaveCopy(int on) { m_bSaveCopy = on; }
    int GetKeepCopy() const { return m_bKeepCopy; }
    void SetKeepCopy(int on) { m_bKeepCopy = on; }
    int GetSaveEmailCopy() const { return m_bSaveEmailCopy; }
    void SetSaveEmailCopy(int on) { m_bSaveEmailCopy = on; }
    int GetKeepFolderStructureEmail() const { return m_bKeepFolderStructureEmail; }
    void SetKeepFolderStructureEmail(int on) { m_bKeepFolderStructureEmail = on; }
    int GetKeepLast100CopyNtw() const { return m_bKeepLast100CopyNtw; }
    void SetKeepLast100CopyNtw(int on) { m_bKeepLast100CopyNtw = on; }
    int GetKeepLast100CopyEmail() const { return m_bKeepLast100CopyEmail; }
    void SetKeepLast100CopyEmail(int on) { m_bKeepLast100CopyEmail = on; }
    int GetMailInterface() const { return m_nMailInterface; }
    void SetMailInterface(int kind) { m_nMailInterface = kind; }

    // The bits of SHOWCOPY.
    int IsBeepOn() const { return bit(0); }
    void SetBeepOn(int on) { setBit(0, on & 1); }
    int IsShowProgress() const { return bit(1); }
    void SetShowProgress(int on) { setBit(1, on != 0); }
    int IsShowSummary() const { return bit(2); }
    void SetShowSummary(int on) { setBit(2, on & 1); }
    int IsAskParallelRun() const { return bit(3); }
    void SetAskParallelRun(int on) { setBit(3, on & 1); }
    int IsMapiShowMail() const { return bit(4); }
    void SetMapiShowMail(int on) { setBit(4, on & 1); }
    int IsTimedRun() const { return bit(5); }
    void SetTimedRun(int on) { setBit(5, on & 1); }

    // The value written for "SAVECOPY": bit 0 the backup switch, 2 for target 1, 4 for target 2.
    int GetSaveCopyValue() const;
    // Index 0: the folder; others: the folder and the entry's card letter ("A" to "F"; nothing beyond).
    // Empty while no folder is set.
    QString GetSaveCopyPath(int index) const;
    QString GetEmailSavePath(int index) const;
    void SetSaveCopyPath(const QString& path);
    void SetEmailSavePath(const QString& path);
    // The folder below a backup or mail-copy folder that keeps the entry's structure: the card letter
    // for 0 to 6 (the folder itself for 0), the entry's folder name beyond. Empty when that name cannot
    // be part of a path.
    QString GetEntryCopyFolder(const QString& folder, int index) const;

    // ---- per entry (an index outside 0..255 reads as 0 or empty and is not stored) ----
    int GetExportToWave(int index) const;
    void SetExportToWave(int index, int on);
    int GetDictOnly(int index) const;
    void SetDictOnly(int index, int on);
    int GetXmlExport(int index) const;
    void SetXmlExport(int index, int on);
    QString GetWaveConverter(int index) const;
    void SetWaveConverter(int index, const QString& module);
    int GetCopyMode(int index) const;
    int GetCopyMode(const int* index) const; // null: the NONHVS set, which always moves
    void SetCopyMode(int index, int mode);
    int GetDefDest(int index) const;
    void SetDefDest(int index, int kind);
    void SetDefaultDest(int index, int kind); // empties the destination folder
    int GetSrcActive(int index) const;
    void SetSrcActive(int index, int on);
    const QString& GetDestPath(int index) const;
    const QString& GetDestPath(const int* index) const; // null: the NONHVS set
    void SetDestPath(int index, const QString& path); // kept without a trailing separator
    bool IsDestPathEmpty(int index) const { return GetDestPath(index).isEmpty(); }
    // The destination as the pages show it: the folder, else the default destination's text.
    QString GetDestPathText(int index) const;
    QString GetEmailAddress(int index) const;
    QString GetEmailAddress(const int* index) const;
    void SetEmailAddress(int index, const QString& address);
    int GetEmailFallback(int index) const;
    int GetEmailFallback(const int* index) const;
    void SetEmailFallback(int on, int index);
    int GetMoveMode(int index) const;
    void SetMoveMode(int on, int index);
    int GetOtherFilesWav(int index) const;
    void SetOtherFilesWav(int index, int on);
    int GetOtherFilesMp3(int index) const;
    void SetOtherFilesMp3(int index, int on);
    QString GetOtherFilesDestPath(int index) const;
    void SetOtherFilesDestPath(int index, const QString& path);
    QString GetFolderName(int index) const;
    void SetFolderName(int index, const QString& name);
    int GetEmailFilesWav(int index) const;
    void SetEmailFilesWav(int index, int on);
    int GetEmailFilesMp3(int index) const;
    void SetEmailFilesMp3(int index, int on);
    int GetEmailFilesDss(int index) const;
    void SetEmailFilesDss(int index, int on);

    // ---- sources ----
    QString GetSourceOverride(int index) const;
    bool IsSourceOverrideEmpty(int index) const { return GetSourceOverride(index).isEmpty(); }
    void SetSourceOverride(int index, const QString& path);
    void ClearSourceOverride(int index);
    // Empty for 0 to 6; the recorder subfolder's name of the group definition file for 7 to 12; the
    // user folder's name beyond.
    QString GetEntryFolderName(int index) const;
    // The entry's source folder; empty without a card folder or when the entry's folder name cannot be
    // part of a path.
    QString GetSourcePath(int index) const;
    QString GetSourceText(int index) const;

    // True when the name can be joined to a folder: not empty, ".", "..", and without "/", "\" or NUL.
    static bool IsSafeFolderName(const QString& name);
    // The key suffix of entries 0 to 6 ("", "A" to "F") and the card folder names ("DSS", "A" to "F").
    static QString KeySuffix(int index);
    static QString CardFolderName(int index);

    // ---- copy lists ----
    // The copy-list file in the user's application-data folder; an older one is copied there once.
    void LocateCopyPathsFile();
    void LoadCopyLists();
    bool AddNetworkCopies(const CFiles& paths);
    bool AddEmailCopies(const CFiles& paths);
    // Keeps the last 100 of each list when asked to. Files are deleted only inside the configured backup
    // folder (a fixed folder, not the users' boxes) or mail-copy folder; other entries leave the list.
    void TrimCopyLists();
    const CFiles& GetNetworkCopies() const { return m_NetworkCopies; }
    const CFiles& GetEmailCopies() const { return m_EmailCopies; }
    int GetNetworkCopyCount() const { return m_nNetworkCopies; }
    int GetEmailCopyCount() const { return m_nEmailCopies; }
    const QString& GetCopyPathsFile() const { return m_strCopyPathsFile; }
    void SetCopyPathsFile(const QString& path) { m_strCopyPathsFile = path; }

    // ---- devices ----
    const QString& GetDeviceDrive() const { return m_strDeviceDrive; }
    void SetDeviceDrive(const QString& drive) { m_strDeviceDrive = drive; }
    // Finds the drive (root) of a connected recorder of another maker: none, the one, or the one the user
    // chooses when several are connected (Cancel: none).
    void DetectDeviceDrive();
    // The device drive when it is there, else empty.
    QString GetDeviceDrivePath() const;
    void SetDeviceSubfolderName(int k, const QString& name);
    bool IsDeviceSubfolderName(int index) const;

    NonHVSEntry& NonHVS() { return m_NonHVS; }
    const NonHVSEntry& NonHVS() const { return m_NonHVS; }

    // ---- validation ----
    // True when the sources and destinations of the entries in use do not overlap; the first conflict is
    // shown (messages 11129, 11526, 11128) when asked.
    bool Validate(bool showErrors) const;

    // Plain members, as the pages and the job use them.
    int m_nShowCopy = 18;
    int m_nSaveCopyTarget = 0;
    QString m_strSmtpServer;
    int m_nSmtpPort = 0;
    int m_bSmtpAuthenRequired = 0;
    int m_bSmtpLogin = 0;
    QString m_strUserName;
    QString m_strSenderAddress; // "SMTP_SENDER": the address mails are sent from; empty: the user's own
    QString m_strPassword; // plain in memory only
    // The stored mail password where this workstation could not decrypt it (the store's keys missing
    // here): written back as it was while the password stays empty.
    QString m_strPasswordUnread;
    std::array<int, kEntries> m_bEmailRecDssHeader {};

private:
    int bit(int n) const { return (m_nShowCopy >> n) & 1; }
    void setBit(int n, bool on) { m_nShowCopy = on ? (m_nShowCopy | (1 << n)) : (m_nShowCopy & ~(1 << n)); }
    static bool valid(int index) { return index >= 0 && index < kEntries; }
    void copySettings(const CVessikonData& other);
    // The per-entry key suffix and section; false when the entry does not exist.
    bool entryKey(int index, int& userFolder, QString& suffix, QString& section) const;
    bool loadList(const QString& section, CFiles& list, int& count);
    bool addCopies(const QString& section, CFiles& list, int& count, const CFiles& paths);
    void trimList(const QString& section, CFiles& list, const QString& folder);

    int m_nRefreshTime = 15;
    int m_nProtocolLines = kProtocolLines;
    int m_bAutoEject = 0;
    int m_nDirs = kEntries;
    int m_bSaveCopy = 0;
    int m_nSaveCopyValue = 0;
    int m_bKeepCopy = 0;
    int m_bSaveEmailCopy = 0;
    int m_bKeepFolderStructureEmail = 0;
    int m_nMailInterface = 0;
    int m_bKeepLast100CopyNtw = 0;
    int m_bKeepLast100CopyEmail = 0;
    QString m_strSaveCopyPath;
    QString m_strEmailSavePath;
    QString m_strCopyPathsFile;

    std::array<int, kEntries> m_bExportToWave {};
    std::array<int, kEntries> m_bDictOnly {};
    std::array<int, kEntries> m_bXmlExport {};
    std::array<QString, kEntries> m_strWaveConverter;
    std::array<int, kEntries> m_nCopyMode {};
    std::array<int, kEntries> m_nDefDest {};
    std::array<quint8, kEntries> m_bSrcActive {};
    std::array<QString, kEntries> m_strDestPath;
    std::array<QString, kEntries> m_strSourceOverride;
    std::array<QString, kEntries> m_strEmailAddress;
    std::array<quint8, kEntries> m_bEmailFallback {};
    std::array<quint8, kEntries> m_bMoveMode {};
    std::array<int, kEntries> m_bOtherFilesWav {};
    std::array<int, kEntries> m_bOtherFilesMp3 {};
    std::array<QString, kEntries> m_strOtherFilesDestPath;
    std::array<QString, kEntries> m_strFolderName;
    std::array<int, kEntries> m_bEmailFilesMp3 {};
    std::array<int, kEntries> m_bEmailFilesWav {};
    std::array<int, kEntries> m_bEmailFilesDss {};

    NonHVSEntry m_NonHVS;
    QString m_strDeviceDrive;

    // Not copied.
    CFiles m_EmailCopies;
    CFiles m_NetworkCopies;
    int m_nNetworkCopies = 0;
    int m_nEmailCopies = 0;
    std::array<QString, 6> m_strDeviceSubfolders;
};
