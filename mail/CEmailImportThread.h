#pragma once
// The common loop of a mail import on a worker thread: for each mail of one inbox, fetch it, ask the user
// when wanted and hand its dictations (and a mailed user definition file) to the owner, which puts them in
// place. A mail counts as processed (PostMessageImport) only once the owner answered that its files are
// in place. The client constructs a source, starts it with CreateThread, answers the owner's calls and
// deletes the object after the thread has ended.
#include "base/CFiles.h"
#include "mail/CEmailImportOwner.h"
#include "platform/CEvent.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class CEmailImportThread : public QThread
{
public:
    enum Status : int {
        STATUS_ABORTED = 0,
        STATUS_SUCCESS = 1,
        STATUS_NOT_STARTED = 0xF000,
        STATUS_MAPI_NO_MAIL_OBJECT = 0x1840,
        STATUS_MAPI_NOT_LOGGED_ON = 0x1820,
        STATUS_MAPI_INBOX_EMPTY = 0x1420,
        STATUS_MAPI_ALREADY_BOUND = 0x1880,
        STATUS_POP3_NO_CONTROLLER = 0x8180,
        STATUS_POP3_NO_TEMP_FOLDER = 0x8100,
        STATUS_POP3_NO_MAIL = 0x8140,
    };
    static constexpr unsigned kSubjectKeywordId = 10186;
    static constexpr unsigned kUsersCaptionId = 14008;
    // What of a mail was left, and why (the owner and the protocol are told).
    static constexpr unsigned kLeftNotDictationId = 14590;
    static constexpr unsigned kLeftNotDocumentId = 14591;
    static constexpr unsigned kGivenUpLargerThanAnnouncedId = 14592;
    static constexpr unsigned kGivenUpTooLargeId = 14593;
    static constexpr unsigned kGivenUpTooDeepId = 14594;
    static constexpr unsigned kGivenUpBrokenEncodingId = 14595;
    static constexpr unsigned kGivenUpCutId = 14741;
    static constexpr unsigned kGivenUpDictationCutId = 14742;
    static constexpr unsigned kLeftNameRefusedId = 14743;
    static constexpr unsigned kLeftNameChangedId = 14744;
    static constexpr unsigned kLeftNoFreeNameId = 14745;
    static constexpr unsigned kLeftMoreId = 14748;
    // What a received file holds.
    enum class Content { Holds, Foreign, Cut };

    CEmailImportThread(platform::CEvent& abort, CEmailImportOwner* owner, bool importUsers, bool ask,
        const QString& targetFolder, const QDateTime& since);
    ~CEmailImportThread() override;

    // Starts the worker; false when it could not be started.
    bool CreateThread();
    int Status() const { return m_Status; }
    // The dictation subject in every language the suite carries (the current one first), upper case:
    // a colleague's suite names its mails in its own language.
    static QStringList SubjectKeywords();
    unsigned long MailCount() const { return m_MailCount; }

protected:
    void run() override;
    virtual bool InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    virtual int GetEMail(unsigned long index, bool& got, QString& textA, QString& subject, QString& textB,
        QString& textC, CFiles& sources, CFiles& targets, QString* userPath, CFiles* userFiles)
        = 0;
    virtual void PostMessageImport(unsigned long index) = 0;
    virtual bool MailSucceeded(int status) const { return status == STATUS_SUCCESS; }
    virtual int MailAborted() const { return STATUS_ABORTED; }
    virtual bool MailAborted(int status) const { return status == STATUS_ABORTED; }

    // target folder + base + ".dss", unique against the files in the folder (also with ".ds2" and the
    // extensions given) and against the targets already chosen for this hand-over (their paths without
    // extension, lower case), in constant time per name. Empty when no name is free or fits a file name.
    QString GetOutPathName(
        const QString& base, const QSet<QString>& chosenStems, const QStringList& extensions = {}) const;

    // What of one mail was left and why: file empty for the whole mail. reasonId is one of the k...Id texts
    // above, file its insert.
    void Leave(QList<CEmailImportLeft>& left, const QString& file, unsigned reasonId) const;
    // Tells the owner and the program's protocol, once per mail, what of it was left.
    void ReportLeft(const QString& subject, const QList<CEmailImportLeft>& left);
    // Whether a received file holds what its name says: a dictation whole (".dss", ".ds2"), an AMR stream,
    // a document of its type. Anything else never reaches an inbox.
    static bool HoldsWhatItsNameSays(const QString& path);
    // The same, telling a dictation cut short or damaged (Cut) from a file of another kind (Foreign).
    static Content ContentOf(const QString& path);

    // The import question (CEmailImportDlg); closed as Cancel when the abort event is set.
    int Ask(const QString& subject, const QString& textB, const QString& textA, const CFiles& files,
        const QString& caption, bool* flag);

    platform::CEvent* m_pAbort;
    QPointer<CEmailImportOwner> m_Owner;
    bool m_bImportUsers;
    bool m_bAsk;
    QString m_TargetFolder;
    QString m_SubjectKeyword;
    QStringList m_SubjectKeywords;
    QDateTime m_StartTime;
    QDateTime m_SinceTime;
    unsigned long m_MailCount = 0;
    int m_Status = STATUS_NOT_STARTED;
    int m_NewOnly = 0;
    QHash<unsigned, QString> m_Texts; // the reasons, loaded where the thread object is made

private:
    // Calls the owner on its thread and waits for its answer; false when the owner is gone.
    bool HandOver(const std::function<void(CEmailImportOwner*, const CEmailImportAnswer&)>& call);
    void Post(std::function<void(CEmailImportOwner*)> call);
};
