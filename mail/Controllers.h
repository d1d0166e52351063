#pragma once
// The real SMTP and POP3 controllers over libcurl. Each owns its handle; several may run at once on
// different threads.
#include "mail/MailModules.h"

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

private:
    QString m_server;
    int m_port;
    QString m_user;
    QString m_password;
    int m_mode;
    QString m_detail;
};

class Pop3Controller : public CPOP3Controller
{
public:
    Pop3Controller(const QString& server, int port, const QString& user, const QString& password);
    int TestServer() override;
    QString LastErrorDetail() const override { return m_detail; }

private:
    QString m_server;
    int m_port;
    QString m_user;
    QString m_password;
    QString m_detail;
};

} // namespace mail
