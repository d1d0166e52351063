#pragma once
// The mail import from the MAPI client's inbox, through the application's Postwell mail object (the
// service root's CPostwellContainer slot; empty where there is no MAPI client).
#include "mail/CEmailImportThread.h"

class CPostwellIn;

class CMapiImportThread : public CEmailImportThread
{
public:
    CMapiImportThread(platform::CEvent& abort, CEmailImportOwner* owner, bool importUsers, bool ask,
        const QString& targetFolder, const QDateTime& since, const QString& profile, const QString& password,
        bool openFlag);
    ~CMapiImportThread() override;

protected:
    bool InitInstance() override;
    int ExitInstance() override;
    int GetEMail(unsigned long index, bool& got, QString& textA, QString& subject, QString& textB, QString& textC,
        CFiles& sources, CFiles& targets, QString* userPath, CFiles* userFiles) override;
    void PostMessageImport(unsigned long index) override;

private:
    QString m_Profile;
    QString m_Password;
    bool m_bOpenFlag;
    CPostwellIn* m_pMail = nullptr; // borrowed from the container
};
