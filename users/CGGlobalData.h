#pragma once
// The settings that hold for every user of an installation, kept in the group definition file
// ("Select.ini"): the administrator's mail servers and credentials, the network's switches and day
// counts, speech-recognition server paths, the directory-import mapping, protest notes, document
// release states and device subfolder names.
#include "base/CFiles.h"
#include "users/CGData.h"
#include "users/SelectLists.h"

#include <QMap>
#include <QStringList>

#include <array>
#include <map>

struct RELEASESTATUS
{
    QString text;
    int active = 0;
};

class CGGlobalData : public CGData
{
public:
    // The suggested protest notes (three of authors, four of typists) and the release states' names.
    static constexpr unsigned IDS_AUTHOR_NOTE_FIRST = 14513, IDS_TYPIST_NOTE_FIRST = 14516;
    static constexpr unsigned IDS_RELEASE_WRITTEN = 10129, IDS_RELEASE_FOR_CORRECTION = 10130,
                              IDS_RELEASE_FINISHED = 10131;
    // Names sorted and kept unique without regard to case. The set remembers the names it last read or
    // wrote, so that a write applies only the names added and removed since then to the names the file
    // holds: another workstation's new name is kept, and no letter is rewritten for nothing.
    class CSubfolders
    {
    public:
        static constexpr int kMaxNames = 26;

        bool Add(const QString& name);
        void Clear() { m_Names.clear(); }
        CFiles GetAll() const;
        int Read(const QString& ini);
        users::ListChanges Changes() const;
        // Inside the caller's open transaction on ini (or one of its own): the file's names with this
        // set's changes, written as "SUBFOLDER_A" on; the keys that keep their name are not touched.
        // Nothing is written without changes. merged receives the set as written.
        bool Merge(platform::IniFile& ini, CSubfolders* merged) const;
        int Write(const QString& ini);
        bool operator==(const CSubfolders& other) const { return m_Names == other.m_Names; }

    private:
        void Remember() { m_Baseline = GetAll(); }
        std::map<QString, QString> m_Names; // folded -> as given
        CFiles m_Baseline; // as last read or written
    };

    static constexpr std::array<quint32, 11> DocStatusFlags {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512};

    CGGlobalData();
    CGGlobalData(const CGGlobalData&) = default;
    CGGlobalData& operator=(const CGGlobalData&) = default;
    ~CGGlobalData() override;

    static const CGGlobalData def;

    virtual int Read(const QString& ini, bool defaultLogging);
    using CGData::Read;
    // Sends only the keys changed since the record was read (all for sections the file lacks), in one
    // write; another workstation's change made meanwhile survives. 0 when the file was not written or
    // the administrator password cannot be stored. The shared flag words carry only the bits changed.
    int Write(const QString& ini) const override;

    int ReadProtestNotes(const QString& ini);
    int WriteProtestNotes(const QString& ini) const;
    int ReleaseStates2Ini(const QString& ini) const;
    int DocReleaseMap2Ini(const QString& ini) const;

    static void InitReleaseStatesFrmIni(const QString& ini);
    static std::map<unsigned, RELEASESTATUS>& GetDocReleaseMap(const QString& ini);
    static void SetDocMapActiveStates(quint32 flags);
    static QString GetReleaseStatus(const unsigned& state);
    static unsigned GetReleaseStatusOpCode(const QString& text);
    // Forgets the map and whether a file was read into it (for a new configuration and for tests).
    static void ResetDocReleaseMap();

    CSubfolders& GetSubfolders() { return m_Subfolders; }
    const CSubfolders& GetSubfolders() const { return m_Subfolders; }

    int m_Logging = 0; // DS_LOGGING
    int m_UseWindowsLogin = 0; // LOGIN_FLAGS bit 0
    QString m_FourVoicePath;
    QString m_SpeaKINGPath;
    QString m_SpeaKINGPathIn;
    int m_NoPrioDays = 5;
    int m_WithPrioDays = 1;
    int m_CheckNoPrio = 0; // APDL_DICT_PRIO bit 0
    int m_CheckWithPrio = 0; // bit 1
    int m_RemoveFinished = 0; // DEL_DICT_STATUS bit 0
    int m_RemoveDeleted = 0; // bit 1
    int m_FinishedDays = 30;
    int m_DeletedDays = 30;
    QString m_AdminName;
    QString m_AdminPassword; // plain
    QString m_LdapImpBase;
    QString m_LdapImpName = QStringLiteral("givenName");
    QString m_LdapImpName2 = QStringLiteral("sn");
    int m_LdapImpSep = 0;
    QString m_LdapImpCompany = QStringLiteral("company");
    QString m_LdapImpDepartment = QStringLiteral("department");
    QString m_LdapImpTelefon = QStringLiteral("telephoneNumber");
    QString m_LdapImpIdent = QStringLiteral("uid");
    QString m_LdapImpEmail = QStringLiteral("mail");
    QString m_LdapImpLogin;
    QString m_LdapImpAuthor;
    QStringList m_Texts {QString()}; // carried by copies only
    std::array<QString, 20> m_AuthorNotes;
    std::array<QString, 20> m_TypistNotes;
    int m_AuthorNoteCount = 0;
    int m_TypistNoteCount = 0;
    int m_DocWorkflowActive = 0; // DS_DOCLOG_FLAGS bit 0
    int m_RemoveDocLogs = 0; // bit 1
    int m_DocLogDays = 30;
    int m_LoginFlag1 = 0; // LOGIN_FLAGS bit 1
    int m_ProtestNotesInUse = 0; // LOGIN_FLAGS bit 2

protected:
    quint32 MakeLoginCheck() const;
    quint32 MakePrioCheck() const;
    quint32 MakeStatusCheck() const;
    quint32 MakeDocCheck() const;
    quint32 MakeDocLogCheck() const;

private:
    bool sectionEntries(const QString& section, users::SectionEntries& out) const;
    void remember(const QString& ini);

    mutable CSubfolders m_Subfolders; // takes the merged names when the record is written
    mutable QMap<QString, users::SectionBaseline> m_Baselines; // by section
    // The stored admin password where this workstation could not decrypt it (the store's keys missing
    // here): written back as it was while the password stays empty.
    QString m_AdminPasswordUnread;
};
