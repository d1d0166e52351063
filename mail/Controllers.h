#pragma once
// The real SMTP and POP3 controllers over libcurl. Each owns its handle; several may run at once on
// different threads.
#include "mail/MailModules.h"

#include <QHash>

#include <memory>

namespace mail {

class SmtpController : public CSMTPController
{
public:
    SmtpController(const QString& server, int port, const QString& user, const QString& password, int mode);
    int SendEMail(const QString& senderName, const QString& senderAddress, const CContacts& to, const CContacts& cc,
        const QString& subject, const QString& text, const Attachments& attachments) override;
    int TestServer(
        const QString& senderName, const QString& senderAddress, const QString& subject, const QString& text) override;
    QString LastErrorDetail() const override { return m_detail; }
    void SetCancel(std::function<bool()> cancel) override { m_cancel = std::move(cancel); }

private:
    int send(const QString& senderName, const QString& senderAddress, const CContacts& to, const CContacts& cc,
        const QString& subject, const QString& text, const Attachments& attachments);

    QString m_server;
    int m_port;
    QString m_user;
    QString m_password;
    int m_mode;
    QString m_detail;
    std::function<bool()> m_cancel;
};

// One controller is one POP3 session for a download: the connection stays open between the requests of an
// import and ends with QUIT when the controller is destroyed, which is when the server carries out the
// deletions. A deletion is sent only on a connection whose UIDL answer gave the mail's number.
class Pop3Controller : public CPOP3Controller
{
public:
    Pop3Controller(const QString& server, int port, const QString& user, const QString& password);
    ~Pop3Controller() override;
    int TestServer() override;
    QString LastErrorDetail() const override { return m_detail; }
    int InitGetEMail(unsigned long& count, int kind, const QString& keyword, const QDateTime& since) override;
    int InitGetEMailAny(unsigned long& count, const QStringList& keywords, const QDateTime& since) override;
    int GetNextEMail(bool leaveCopy, bool* cancel, const QString& folder, QString& textB, QString& textC,
        QString& subject, QString& textA, QDateTime& date) override;
    int EMailImported(bool leaveOnServer = false) override;
    int GivenUp() const override { return m_givenUp; }
    QString SentName(const QString& file) const override { return m_sentNames.value(file); }
    QStringList RefusedNames() const override { return m_refusedNames; }

private:
    struct Download;
    std::unique_ptr<Download> m_download;
    QString m_server;
    int m_port;
    QString m_user;
    QString m_password;
    QString m_detail;
    int m_givenUp = 0;
    QHash<QString, QString> m_sentNames; // of the current mail's files
    QStringList m_refusedNames;
};

} // namespace mail
