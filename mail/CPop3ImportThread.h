#pragma once
// The mail import from a POP3 server: the mails whose subject holds the keyword are fetched one by one into
// a private temporary folder, their dictations (with their text documents) and a mailed "Users.ini"
// handed to the owner.
#include "mail/CEmailImportThread.h"

#include <memory>

class CPOP3Controller;

class CPop3ImportThread : public CEmailImportThread
{
public:
    // leaveCopy: imported mails stay on the server; cancel (may be null), when set, stops a download.
    CPop3ImportThread(platform::CEvent& abort, CEmailImportOwner* owner, bool importUsers, bool ask,
        const QString& targetFolder, const QDateTime& since, const QString& server, int port, const QString& user,
        const QString& password, bool leaveCopy, bool* cancel);
    ~CPop3ImportThread() override;

protected:
    bool InitInstance() override;
    int ExitInstance() override;
    int GetEMail(unsigned long index, bool& got, QString& textA, QString& subject, QString& textB, QString& textC,
        CFiles& sources, CFiles& targets, QString* userPath, CFiles* userFiles) override;
    void PostMessageImport(unsigned long index) override;

private:
    QString m_Server;
    int m_nPort;
    QString m_User;
    QString m_Password;
    bool m_bLeaveCopy;
    bool* m_pCancel;
    std::unique_ptr<CPOP3Controller> m_pController;
    QString m_TempFolder;
    bool m_bLeftOut = false; // something of the current mail was left out: it stays on the server
    // On a server without ids the since time decides what is fetched: it must not pass over a mail that
    // had files to hand over and was not done with.
    QDateTime m_PendingDate; // the current mail's, until it is done with
    QDateTime m_HeldSince; // the earliest date of a mail not done with
    void HoldPending();
};
