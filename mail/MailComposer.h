#pragma once
// Writes one mail in MIME form (CR LF lines): RFC 2047 words in headers, RFC 2231 attachment names (and the
// RFC 2047 name of Content-Type for older readers), a Message-ID on the sender's domain,
// attachments as base64 parts read from their files while the mail is written, never whole in memory.
#include "mail/MailModules.h"

#include <QString>

namespace mail {

struct OutgoingMail
{
    QString fromName;
    QString fromAddress; // empty: no From header
    CContacts to;
    CContacts cc;
    QString subject;
    QString text;
    CSMTPController::Attachments attachments;
};

// Line breaks, NUL and other controls become blanks, so a text never starts a header line.
QString headerText(const QString& text);

// Writes the mail to the file descriptor (left open). 1 on success, else SmtpBadAddress or
// SmtpFileUnreadable (an attachment not read whole) or SmtpFailed (the output failed); detail says which.
int writeMail(const OutgoingMail& mail, int fd, QString* detail = nullptr);

// The one-time set-up of GMime and libcurl.
void initLibraries();

} // namespace mail
