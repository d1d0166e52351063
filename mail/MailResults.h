#pragma once
// The one table of the mail module's result codes. 1 is success. SMTP codes carry 0x4000, POP3 codes
// 0x8000; a refused login adds 0x0200 (callers show their login message for it). The POP3 codes stay
// below 0x8100, so none meets the import thread's own 0x8100, 0x8140 and 0x8180. LDAP codes carry 0x2000;
// a refused bind adds 0x0400; nothing found and a limit reached are 0x2240 and 0x2280.
namespace mail {

enum Result : int {
    Success = 1,

    SmtpBase = 0x4000,
    SmtpConnectFailed = SmtpBase | 0x01, // no connection, name not resolved, connection cut
    SmtpNoTls = SmtpBase | 0x02, // the server offers no STARTTLS
    SmtpCertificate = SmtpBase | 0x03, // peer or host name not verified
    SmtpTimeout = SmtpBase | 0x04,
    SmtpSenderRefused = SmtpBase | 0x05,
    SmtpRecipientRefused = SmtpBase | 0x06,
    SmtpMessageRefused = SmtpBase | 0x07, // DATA not taken
    SmtpBadAddress = SmtpBase | 0x08, // an address that is not one plain address
    SmtpNoRecipient = SmtpBase | 0x09,
    SmtpFileUnreadable = SmtpBase | 0x0a, // an attachment not read whole
    SmtpBadServer = SmtpBase | 0x0b, // a server name that is no host name
    SmtpNoSender = SmtpBase | 0x0c, // no sender address: nothing goes out with the null sender
    SmtpFailed = SmtpBase | 0x0f, // anything else
    SmtpTooLarge = SmtpBase | 0x10, // MAIL refused for the mail's size (552, x.3.4)
    SmtpPolicyRefused = SmtpBase | 0x11, // MAIL refused by the server's rules (x.7.x)
    SmtpCancelled = SmtpBase | 0x12, // the caller's cancel stopped it before the mail's end went out
    SmtpLoginRefused = SmtpBase | 0x0200,

    Pop3Base = 0x8000,
    Pop3ConnectFailed = Pop3Base | 0x01,
    Pop3NoTls = Pop3Base | 0x02,
    Pop3Certificate = Pop3Base | 0x03,
    Pop3Timeout = Pop3Base | 0x04,
    Pop3BadServer = Pop3Base | 0x0b,
    Pop3Cancelled = Pop3Base | 0x0c, // the caller's cancel flag stopped a download
    Pop3Incomplete = Pop3Base | 0x0d, // a mail not received whole (connection cut inside RETR)
    Pop3WriteFailed = Pop3Base | 0x0e, // an attachment not written whole into the folder
    Pop3NoMail = Pop3Base | 0x10, // GetNextEMail with no mail left
    Pop3Failed = Pop3Base | 0x0f,
    Pop3LoginRefused = Pop3Base | 0x0200,

    LdapBase = 0x2000,
    LdapConnectFailed = LdapBase | 0x01,
    LdapNoTls = LdapBase | 0x02, // StartTLS refused by the server
    LdapCertificate = LdapBase | 0x03, // TLS not established: peer or host name not verified
    LdapTimeout = LdapBase | 0x04,
    LdapBadServer = LdapBase | 0x0b,
    LdapWriteFailed = LdapBase | 0x0e, // the export file not written whole
    LdapFailed = LdapBase | 0x0f,
    LdapNothingFound = LdapBase | 0x0240,
    LdapLimitExceeded = LdapBase | 0x0280, // size, time or administrative limit
    LdapLoginRefused = LdapBase | 0x0400,
};

} // namespace mail
