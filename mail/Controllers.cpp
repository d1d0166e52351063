#include "mail/Controllers.h"

#include "base/MailAddress.h"
#include "mail/CurlCommon.h"
#include "mail/FailureReason.h"
#include "mail/MailComposer.h"
#include "mail/MailResults.h"
#include "mail/ServerAddress.h"

#include <QTemporaryFile>

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace mail {
namespace {

struct ListDeleter
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A mail's text as it goes out, read from its spool file.
struct Upload
{
    int fd = -1;
    curl_off_t size = 0;
    curl_off_t given = 0;
    bool ended = false;
    bool goodbye = false; // the wait for the answer to the mail is over: what is left is the goodbye
    const std::function<bool()>* cancel = nullptr;
    bool cancelled = false;
    QByteArray* serverLine = nullptr;
};

size_t readFromFd(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    const ssize_t n = ::read(up->fd, buffer, size * count);
    if (n < 0) return CURL_READFUNC_ABORT;
    up->given += n;
    if (n == 0) up->ended = true;
    return size_t(n);
}

// Without the mail's end the server delivers nothing: up to there a cancel may cut the connection. After it
// the server may have taken the mail, and only its answer tells; once that is in (or given up), the goodbye
// may be cut.
int cancelUpload(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* up = static_cast<Upload*>(user);
    const bool wanted = *up->cancel && (*up->cancel)();
    if (!wanted || (!up->goodbye && (up->ended || up->given >= up->size))) return 0;
    up->cancelled = true;
    return 1;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

// Options every mail connection shares: verified TLS as the address asks, time limits, no signals, the
// login through libcurl's options (never in the URL).
void setCommon(CURL* curl, const ServerAddress& server, const QByteArray& user, const QByteArray& password,
    const QByteArray& ca, char* errorBuffer, const char* protocols)
{
    curl_easy_setopt(curl, CURLOPT_URL, server.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(
        curl, CURLOPT_USE_SSL, server.security == Security::Plain ? long(CURLUSESSL_NONE) : long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    // The connect phase takes in the greeting and the TLS handshake: a server silent there gets the same time
    // as one silent later.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(answerSeconds()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(answerSeconds())); // without progress
    // An answer to a command (the one to the mail's end, the goodbye) gets the same time, not libcurl's two
    // minutes.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(answerSeconds()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
}

// The code shared by both protocols; 0 where the caller decides.
int commonCode(CURLcode rc, int base)
{
    switch (rc) {
    case CURLE_OK: return Success;
    case CURLE_LOGIN_DENIED: return base | 0x0200;
    case CURLE_USE_SSL_FAILED: return base | 0x02;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return base | 0x03;
    case CURLE_OPERATION_TIMEDOUT: return base | 0x04;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PARTIAL_FILE: return base | 0x01;
    default: return 0;
    }
}

namespace {

int keepLine(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type != CURLINFO_HEADER_IN) return 0;
    // A refusal: an SMTP answer of class 4 or 5, POP3's "-ERR". The goodbye after it is not what went wrong.
    const QByteArray line = QByteArray(data, qsizetype(std::min<size_t>(size, 1000))).trimmed();
    if (line.startsWith('4') || line.startsWith('5') || line.startsWith("-ERR")) *static_cast<QByteArray*>(user) = line;
    return 0;
}

// The commands as they go out: the goodbye ends the wait for the answer to the mail.
int watchSmtp(CURL* curl, curl_infotype type, char* data, size_t size, void* user)
{
    auto* up = static_cast<Upload*>(user);
    if (type == CURLINFO_HEADER_OUT && size >= 4 && qstrnicmp(data, "QUIT", 4) == 0) up->goodbye = true;
    return keepLine(curl, type, data, size, up->serverLine);
}

} // namespace

void keepServerLine(CURL* curl, QByteArray* line)
{
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, keepLine);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, line);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
}

QString transportDetail(
    int code, CURLcode rc, const char* buffer, long response, const QString& password, const QByteArray& serverLine)
{
    const int kind = code & 0x0fff;
    const bool named = (code & 0x0200) || kind == 0x02 || kind == 0x03 || kind == 0x04;
    if (!named) return detailOf(rc, buffer, response, password);
    // The certificate, the missing switch and the silence have no line of the server's; a refused login has.
    const bool serverSpoke = (code & 0x0200) && !serverLine.isEmpty();
    return serverSpoke ? scrubbed(headerText(QString::fromUtf8(serverLine)), password) : QString();
}

QString detailOf(CURLcode rc, const char* buffer, long response, const QString& password)
{
    QString text = QString::fromUtf8(buffer);
    if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(rc));
    if (response) text += QStringLiteral(" (server %1)").arg(response);
    return scrubbed(text, password);
}

SmtpController::SmtpController(const QString& server, int port, const QString& user, const QString& password, int mode)
    : m_server(server)
    , m_port(port)
    , m_user(user)
    , m_password(password)
    , m_mode(mode)
{
    initLibraries();
}

int SmtpController::SendEMail(const QString& senderName, const QString& senderAddress, const CContacts& to,
    const CContacts& cc, const QString& subject, const QString& text, const Attachments& attachments)
{
    const int rc = send(senderName, senderAddress, to, cc, subject, text, attachments);
    if (rc != Success) {
        m_detail = withReason(rc, m_detail);
        if (rc == SmtpTimeout || rc == SmtpConnectFailed)
            if (const QString hint = portHint(int(Protocol::Smtp), m_server, m_port); !hint.isEmpty())
                m_detail += u'\n' + hint;
    }
    return rc;
}

int SmtpController::send(const QString& senderName, const QString& senderAddress, const CContacts& to,
    const CContacts& cc, const QString& subject, const QString& text, const Attachments& attachments)
{
    m_detail.clear();
    const ServerAddress server = parseServer(Protocol::Smtp, m_server, m_port);
    if (!server.valid) {
        m_detail = QStringLiteral("not a server name: %1").arg(headerText(m_server));
        return SmtpBadServer;
    }
    if (to.isEmpty() && cc.isEmpty()) {
        m_detail = QStringLiteral("no recipient");
        return SmtpNoRecipient;
    }
    // A mail needs a sender the typist can answer: the null sender (for bounces only) without a From header is
    // refused or junked by servers, so a sender that is no plain address with a domain sends nothing.
    const QString sender = senderAddress.trimmed();
    const bool plainSender = Utils::IsPlainMailAddress(sender) && sender.contains(u'@');
    if (!plainSender) {
        m_detail = QStringLiteral("no sender address: %1").arg(headerText(sender));
        return SmtpNoSender;
    }

    OutgoingMail mail;
    mail.fromName = senderName;
    mail.fromAddress = sender;
    mail.to = to;
    mail.cc = cc;
    mail.subject = subject;
    mail.text = text;
    mail.attachments = attachments;

    QTemporaryFile spool;
    if (!spool.open()) {
        m_detail = QStringLiteral("no temporary file for the mail");
        return SmtpFailed;
    }
    const int fd = spool.handle();
    const int built = writeMail(mail, fd, &m_detail);
    if (built != Success) return built;
    if (::lseek(fd, 0, SEEK_SET) != 0) return SmtpFailed;

    std::unique_ptr<curl_slist, ListDeleter> recipients;
    for (const CContacts* list : {&to, &cc})
        for (const CContact& c : *list) {
            const QByteArray rcpt = '<' + c.Address().trimmed().toUtf8() + '>';
            recipients.reset(curl_slist_append(recipients.release(), rcpt.constData()));
        }

    // Before the handle, whose callbacks hold it to its end.
    Upload upload;
    upload.fd = fd;
    upload.size = curl_off_t(spool.size());
    upload.cancel = &m_cancel;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl || !recipients) return SmtpFailed;
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray user = m_mode == AUTH_LOGIN ? m_user.toUtf8() : QByteArray();
    const QByteArray password = m_mode == AUTH_LOGIN ? m_password.toUtf8() : QByteArray();
    const QByteArray ca = caFile();
    setCommon(curl.get(), server, user, password, ca, error, "smtp,smtps");
    const QByteArray from = '<' + sender.toUtf8() + '>';
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
    QByteArray serverLine;
    keepServerLine(curl.get(), &serverLine);
    upload.serverLine = &serverLine;
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGFUNCTION, watchSmtp);
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGDATA, &upload);
    // The goodbye within the transfer, where the cancel is asked, not when the handle ends.
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readFromFd);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, upload.size);
    if (m_cancel) {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, cancelUpload);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &upload);
    }

    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc == CURLE_OK) return Success;
    if (rc == CURLE_ABORTED_BY_CALLBACK && upload.cancelled) {
        m_detail = QStringLiteral("cancelled before the mail's end went out");
        return SmtpCancelled;
    }
    long response = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response);
    if (const int code = commonCode(rc, SmtpBase)) {
        m_detail = transportDetail(code, rc, error, response, m_password, serverLine);
        return code;
    }
    m_detail = detailOf(rc, error, response, m_password);
    // libcurl reports refused commands as send errors; its text names the command.
    const QString what = QString::fromUtf8(error);
    if (what.startsWith(QStringLiteral("RCPT"))) return SmtpRecipientRefused;
    if (what.startsWith(QStringLiteral("MAIL"))) {
        // What the server said: the mail's size, its rules, or the sender.
        if (!serverLine.isEmpty()) m_detail = scrubbed(headerText(QString::fromUtf8(serverLine)), m_password);
        const QByteArray enhanced = serverLine.mid(4).left(serverLine.indexOf(' ', 4) - 4);
        if (response == 552 || enhanced.endsWith(".3.4")) return SmtpTooLarge;
        if (enhanced.startsWith("5.7.") || enhanced.startsWith("4.7.")) return SmtpPolicyRefused;
        return SmtpSenderRefused;
    }
    if (response >= 400) return SmtpMessageRefused;
    if (rc == CURLE_SEND_ERROR || rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_READ_ERROR) return SmtpConnectFailed;
    return SmtpFailed;
}

int SmtpController::TestServer(
    const QString& senderName, const QString& senderAddress, const QString& subject, const QString& text)
{
    return SendEMail(senderName, senderAddress, {CContact({}, {}, senderAddress)}, {}, subject, text, {});
}

int Pop3Controller::TestServer()
{
    m_detail.clear();
    const ServerAddress server = parseServer(Protocol::Pop3, m_server, m_port);
    if (!server.valid) {
        m_detail = withReason(Pop3BadServer, QStringLiteral("not a server name: %1").arg(headerText(m_server)));
        return Pop3BadServer;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Pop3Failed;
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray ca = caFile();
    setCommon(curl.get(), server, m_user.toUtf8(), m_password.toUtf8(), ca, error, "pop3,pop3s");
    // Logged in, the mailbox is listed: the test reaches every step a fetch needs first.
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
    QByteArray serverLine;
    keepServerLine(curl.get(), &serverLine);
    const CURLcode rc = curl_easy_perform(curl.get());
    if (rc == CURLE_OK) return Success;
    long response = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response);
    const int code = commonCode(rc, Pop3Base) ? commonCode(rc, Pop3Base) : int(Pop3Failed);
    m_detail = transportDetail(code, rc, error, 0, m_password, serverLine);
    m_detail = withReason(code, m_detail);
    if (code == Pop3Timeout || code == Pop3ConnectFailed)
        if (const QString hint = portHint(int(Protocol::Pop3), m_server, m_port); !hint.isEmpty())
            m_detail += u'\n' + hint;
    return code;
}

} // namespace mail
