// The downloading half of the POP3 controller.
#include "mail/Controllers.h"
#include "mail/CurlCommon.h"
#include "mail/FailureReason.h"
#include "mail/MailComposer.h"
#include "mail/MailImportStore.h"
#include "mail/MailResults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace mail {
namespace {

constexpr qsizetype kMaxAnswer = 16 * 1024 * 1024; // a listing or a mail's headers
constexpr int kAttempts = 3;
constexpr long kIdleConnectionSeconds = 24 * 3600; // the server decides when an idle session ends
// A mail may exceed the size the server announced by its line ends and dot-stuffing only; a server that never
// ends a mail must not fill the spool's file system.
constexpr qint64 kMailMargin = 1024 * 1024;
constexpr qint64 kMaxMail = 512LL * 1024 * 1024;

// Where a mail is spooled, and how much of it may come.
struct Spool
{
    int fd = -1;
    qint64 written = 0;
    qint64 limit = kMaxMail;
    bool tooLarge = false;
    QCryptographicHash digest {QCryptographicHash::Sha256}; // of the whole message as downloaded
    // Of the message after its headers: a copy delivered twice into the mailbox (another alias, a retry of
    // the sender's server) differs only in the lines the servers put on top.
    QCryptographicHash bodyDigest {QCryptographicHash::Sha256};
    bool inBody = false;
    char lastLine = '\n'; // the last character that was not a CR: an empty line ends the headers

    void reset()
    {
        written = 0;
        tooLarge = false;
        digest.reset();
        bodyDigest.reset();
        inBody = false;
        lastLine = '\n';
    }
    void addData(const char* data, qsizetype n)
    {
        digest.addData(QByteArrayView(data, n));
        qsizetype i = 0;
        for (; i < n && !inBody; ++i) {
            if (data[i] == '\r') continue;
            inBody = data[i] == '\n' && lastLine == '\n';
            lastLine = data[i];
        }
        if (inBody && i < n) bodyDigest.addData(QByteArrayView(data + i, n - i));
    }
};

qint64 mailLimit(qint64 announced)
{
    if (announced <= 0) return kMaxMail;
    return std::min(kMaxMail, announced + announced / 8 + kMailMargin);
}

size_t toBuffer(char* data, size_t size, size_t count, void* user)
{
    auto* buffer = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    if (buffer->size() + qsizetype(n) > kMaxAnswer) return 0;
    buffer->append(data, qsizetype(n));
    return n;
}

size_t toFd(char* data, size_t size, size_t count, void* user)
{
    auto* spool = static_cast<Spool*>(user);
    const int fd = spool->fd;
    const size_t n = size * count;
    if (spool->written + qint64(n) > spool->limit) {
        spool->tooLarge = true;
        return 0;
    }
    spool->written += qint64(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w <= 0) return 0;
        done += size_t(w);
    }
    spool->addData(data, qsizetype(n));
    return n;
}

int cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const bool* cancel = static_cast<const bool*>(user);
    return cancel && *cancel ? 1 : 0;
}

int failureCode(CURLcode rc)
{
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Pop3Cancelled;
    if (rc == CURLE_WRITE_ERROR) return Pop3WriteFailed;
    if (const int code = commonCode(rc, Pop3Base)) return code;
    return Pop3Failed;
}

bool connectionFailure(CURLcode rc)
{
    const int code = commonCode(rc, Pop3Base);
    return code == Pop3ConnectFailed || code == Pop3Timeout || rc == CURLE_SEND_ERROR;
}

} // namespace

struct Pop3Controller::Download
{
    struct Mail
    {
        unsigned long number = 0; // at listing
        QByteArray uid; // empty: the server gives none
        QByteArray idKey; // messageIdKey(): known before the download
        qint64 size = 0; // as LIST announced it, 0 when unknown
        QString subject; // as listed
        QDateTime date; // as listed
        QByteArray key; // messageKey() once downloaded: the same on every road to the mailbox
    };

    CurlHandle curl;
    ServerAddress server;
    QByteArray user;
    QByteArray password;
    QByteArray ca;
    char error[CURL_ERROR_SIZE] = {};
    QByteArray serverLine; // the server's last answer line
    // Counts the connections libcurl made: a new one may number the mails differently.
    int session = 0;
    bool hasUids = false;
    std::vector<Mail> list;
    std::size_t next = 0;
    int listingSession = -1;
    QHash<QByteArray, unsigned long> numbers; // unique id -> number on connection numbersSession
    int numbersSession = -1;
    QSet<QByteArray> onServer;
    QHash<QByteArray, qint64> sizes; // by unique id, or by number without ids; as LIST announced them
    QSet<QByteArray> toDelete; // imported, no copy kept
    QSet<QByteArray> markedDeleted; // DELE accepted on connection markedSession
    int markedSession = -1;
    std::unique_ptr<ImportedMailRecord> record; // this mailbox's unique ids
    std::unique_ptr<ImportedMailRecord> messages; // the user's mails on any server
    QSet<QByteArray> done; // the keys of messages, with those recorded in this session

    bool haveCurrent = false;
    Mail current;
    bool currentDecoded = false;
    bool currentComplete = false; // no attachment left out
    bool currentLeaveCopy = true;

    QByteArray sizeKey(unsigned long number, const QByteArray& uid) const
    {
        return hasUids ? uid : QByteArray::number(qulonglong(number));
    }

    // The current mail is done with: recorded by its id on this mailbox and by its key for every road.
    bool recordCurrent()
    {
        const bool byKey = messages->add(current.key, nullptr);
        done.insert(current.key);
        const bool byUid = !hasUids || record->add(current.uid, &onServer);
        return byKey && byUid;
    }

    // One request on the session's connection. path: a message number or empty.
    CURLcode perform(const QByteArray& path, const char* custom, bool noBody, QByteArray* answer, Spool* fd = nullptr,
        const bool* cancel = nullptr)
    {
        CURL* c = curl.get();
        const QByteArray url = server.url + path; // the address ends with '/'
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, custom);
        curl_easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
        if (fd) {
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toFd);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, fd);
        } else {
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toBuffer);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, answer);
        }
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, cancel ? 0L : 1L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelled);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);
        error[0] = 0;
        serverLine.clear();
        const CURLcode rc = curl_easy_perform(c);
        long connects = 0;
        curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
        if (connects > 0) ++session;
        return rc;
    }

    // libcurl ends a multi-line answer at its end mark or when the connection closes, and tells no
    // difference; a NOOP answered on the same connection shows the answer came whole.
    bool sameConnectionAlive()
    {
        const int before = session;
        QByteArray none;
        return perform({}, "NOOP", true, &none) == CURLE_OK && session == before;
    }

    // The numbers of the mails on the current connection, asked again after a reconnection.
    CURLcode ensureNumbers()
    {
        if (numbersSession == session) return CURLE_OK;
        QByteArray answer;
        const CURLcode rc = perform({}, "UIDL", false, &answer);
        if (rc != CURLE_OK) return rc;
        if (!sameConnectionAlive()) return CURLE_RECV_ERROR;
        numbers.clear();
        onServer.clear();
        for (const auto& [number, uid] : parseListing(answer, true)) {
            numbers.insert(uid, number);
            onServer.insert(uid);
        }
        numbersSession = session;
        return CURLE_OK;
    }

    // Sends DELE for every imported mail not yet marked on this connection, each by the number this
    // connection's UIDL gave it. A DELE that went out on a connection libcurl opened for it (its numbers
    // unverified) is undone there with RSET, and all are sent again after a fresh UIDL.
    bool deletePending()
    {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (ensureNumbers() != CURLE_OK) continue;
            if (markedSession != session) {
                markedDeleted.clear();
                markedSession = session;
            }
            bool again = false;
            for (const QByteArray& uid : std::as_const(toDelete)) {
                if (markedDeleted.contains(uid) || !numbers.contains(uid)) continue;
                const int before = session;
                QByteArray none;
                const CURLcode rc = perform(QByteArray::number(qulonglong(numbers.value(uid))), "DELE", true, &none);
                if (session != before) {
                    perform({}, "RSET", true, &none);
                    markedDeleted.clear();
                    markedSession = session;
                    again = true;
                    break;
                }
                if (rc == CURLE_OK) {
                    markedDeleted.insert(uid);
                } else if (connectionFailure(rc)) {
                    numbersSession = -1; // the next connection is asked for its numbers first
                    again = true;
                    break;
                }
            }
            if (!again) return true;
        }
        return false;
    }
};

Pop3Controller::Pop3Controller(const QString& server, int port, const QString& user, const QString& password)
    : m_server(server)
    , m_port(port)
    , m_user(user)
    , m_password(password)
{
    initLibraries();
}

Pop3Controller::~Pop3Controller() = default;

int Pop3Controller::InitGetEMail(unsigned long& count, int kind, const QString& keyword, const QDateTime& since)
{
    count = 0;
    m_detail.clear();
    if (kind != MATCH_SUBJECT_CONTAINS) return Pop3Failed;
    return InitGetEMailAny(count, {keyword}, since);
}

int Pop3Controller::InitGetEMailAny(unsigned long& count, const QStringList& keywords, const QDateTime& since)
{
    count = 0;
    m_detail.clear();
    auto d = std::make_unique<Download>();
    d->server = parseServer(Protocol::Pop3, m_server, m_port);
    if (!d->server.valid) {
        m_detail = QStringLiteral("not a server name: %1").arg(headerText(m_server));
        return Pop3BadServer;
    }
    d->curl.reset(curl_easy_init());
    if (!d->curl) return Pop3Failed;
    d->user = m_user.toUtf8();
    d->password = m_password.toUtf8();
    d->ca = caFile();
    setCommon(d->curl.get(), d->server, d->user, d->password, d->ca, d->error, "pop3,pop3s");
    curl_easy_setopt(d->curl.get(), CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    d->record = std::make_unique<ImportedMailRecord>(d->server.host, ImportedMailRecord::resolve(d->server.host),
        m_user, ImportedMailRecord::legacyPath(m_server, m_port, m_user));
    d->messages = std::make_unique<ImportedMailRecord>(ImportedMailRecord::messages());

    keepServerLine(d->curl.get(), &d->serverLine);
    auto fail = [&](CURLcode rc) {
        const int code = failureCode(rc);
        m_detail = withReason(code, transportDetail(code, rc, d->error, 0, m_password, d->serverLine));
        return code;
    };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        d->list.clear();
        QByteArray answer;
        CURLcode rc = d->perform({}, "UIDL", false, &answer);
        QList<QPair<unsigned long, QByteArray>> listing;
        if (rc == CURLE_OK && !d->sameConnectionAlive()) continue;
        if (rc == CURLE_OK) {
            d->hasUids = true;
            listing = parseListing(answer, true);
            d->numbers.clear();
            d->onServer.clear();
            for (const auto& [number, uid] : listing) {
                d->numbers.insert(uid, number);
                d->onServer.insert(uid);
            }
            d->numbersSession = d->session;
            // The sizes bound each download; a server that does not list them gets the ceiling.
            QByteArray sizes;
            d->sizes.clear();
            const int uidlSession = d->session;
            const CURLcode listed = d->perform({}, nullptr, false, &sizes);
            if (d->session != uidlSession || (listed == CURLE_OK && !d->sameConnectionAlive())) continue;
            if (listed == CURLE_OK) {
                QHash<unsigned long, QByteArray> uidOf;
                for (const auto& [number, uid] : listing) uidOf.insert(number, uid);
                for (const auto& [number, size] : parseListing(sizes, false))
                    if (uidOf.contains(number)) d->sizes.insert(uidOf.value(number), size.toLongLong());
            }
        } else if (commonCode(rc, Pop3Base) != 0) {
            return fail(rc);
        } else {
            // A server without UIDL: the plain list, and the since time decides.
            answer.clear();
            rc = d->perform({}, nullptr, false, &answer);
            if (rc != CURLE_OK) return fail(rc);
            if (!d->sameConnectionAlive()) continue;
            d->hasUids = false;
            listing = parseListing(answer, false);
            d->sizes.clear();
            for (const auto& [number, size] : listing)
                d->sizes.insert(QByteArray::number(qulonglong(number)), size.toLongLong());
        }
        d->listingSession = d->session;
        bool readOk = true;
        const QSet<QByteArray> imported = d->hasUids ? d->record->load(&readOk) : QSet<QByteArray>();
        bool messagesOk = true;
        d->done = d->messages->load(&messagesOk);
        // An unreadable record could hand every mail over again.
        if (!readOk || !messagesOk) {
            m_detail = QStringLiteral("the record of imported mails cannot be read: %1")
                           .arg((readOk ? d->messages : d->record)->path());
            return Pop3Failed;
        }

        bool restart = false;
        for (const auto& [number, text] : listing) {
            if (d->hasUids && imported.contains(text)) continue;
            QByteArray headers;
            const QByteArray top = "TOP " + QByteArray::number(qulonglong(number)) + " 0";
            rc = d->perform({}, top.constData(), false, &headers);
            if (d->session != d->listingSession) {
                restart = true;
                break;
            }
            if (rc != CURLE_OK) {
                if (connectionFailure(rc)) return fail(rc);
                continue; // gone meanwhile, or refused: not this time
            }
            QString subject;
            QDateTime date;
            QByteArray messageId;
            if (!readMailHeaders(headers, &subject, &date, &messageId)) continue;
            if (!isDictationSubject(subject, keywords)) continue;
            if (!d->hasUids && since.isValid() && date.isValid() && date <= since) continue;
            // A mail recorded in the older form, by its Message-ID and size, or given up on before its download.
            // Any other is compared by its content once downloaded.
            const QByteArray idKey = messageIdKey(messageId, headers);
            const qint64 size = d->sizes.value(d->sizeKey(number, text), 0);
            if (d->done.contains(sizeMessageKey(idKey, size))) continue;
            d->list.push_back({number, d->hasUids ? text : QByteArray(), idKey, size, subject, date, {}});
        }
        if (!restart) {
            // A mail whose record could not be written would be handed over again by every later run.
            const ImportedMailRecord* records[] = {d->messages.get(), d->hasUids ? d->record.get() : nullptr};
            for (const ImportedMailRecord* r : records)
                if (r && !d->list.empty() && !r->writable()) {
                    m_detail = QStringLiteral("the record of imported mails cannot be written: %1").arg(r->path());
                    return Pop3Failed;
                }
            count = static_cast<unsigned long>(d->list.size());
            m_download = std::move(d);
            return Success;
        }
    }
    m_detail = QStringLiteral("the connection was opened again while the mails were listed");
    return Pop3ConnectFailed;
}

int Pop3Controller::GetNextEMail(bool leaveCopy, bool* cancel, const QString& folder, QString& textB, QString& textC,
    QString& subject, QString& textA, QDateTime& date)
{
    textA.clear();
    textB.clear();
    textC.clear();
    subject.clear();
    date = QDateTime();
    Download* d = m_download.get();
    if (!d || d->next >= d->list.size()) return Pop3NoMail;
    d->current = d->list[d->next++];
    d->haveCurrent = true;
    d->currentDecoded = false;
    d->currentComplete = false;
    d->currentLeaveCopy = leaveCopy;
    m_givenUp = GiveUpNone;
    m_sentNames.clear();
    m_refusedNames.clear();
    if (cancel && *cancel) return Pop3Cancelled;
    // Given up on: told once, recorded so it is not fetched again, and left on the server untouched.
    const auto giveUp = [&](GiveUp why) {
        m_givenUp = why;
        subject = d->current.subject;
        d->haveCurrent = false;
        if (!d->recordCurrent())
            m_detail = QStringLiteral("the record of imported mails cannot be written: %1").arg(d->record->path());
        return Success;
    };

    // Announced above the bound of any mail: not downloaded at all.
    if (d->current.size > kMaxMail) {
        d->current.key = sizeMessageKey(d->current.idKey, d->current.size);
        m_detail = QStringLiteral("the server announced %1 bytes, more than any mail may have").arg(d->current.size);
        return giveUp(GiveUpTooLarge);
    }

    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/mail-XXXXXX.eml"));
    if (!spool.open()) return Pop3WriteFailed;
    const int fd = spool.handle();
    Spool sink;
    sink.fd = fd;
    sink.limit = mailLimit(d->current.size);
    CURLcode rc = CURLE_OK;
    bool received = false;
    for (int attempt = 0; attempt < kAttempts && !received; ++attempt) {
        unsigned long number = d->current.number;
        if (d->hasUids) {
            rc = d->ensureNumbers();
            if (rc != CURLE_OK) continue;
            if (!d->numbers.contains(d->current.uid)) return Success; // taken away meanwhile: nothing
            number = d->numbers.value(d->current.uid);
        } else if (d->session != d->listingSession) {
            // Without ids a new connection may number the mails differently.
            m_detail = QStringLiteral("the connection was opened again");
            return Pop3Incomplete;
        }
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return Pop3WriteFailed;
        const int before = d->session;
        sink.reset();
        rc = d->perform(QByteArray::number(qulonglong(number)), nullptr, false, nullptr, &sink, cancel);
        if (rc == CURLE_ABORTED_BY_CALLBACK) return Pop3Cancelled;
        if (sink.tooLarge) {
            // libcurl closes a connection left in the middle of a mail; the next one is asked for its numbers.
            d->numbersSession = -1;
            d->current.key = messageKey(d->current.idKey, sink.bodyDigest.result());
            // Left on the server, and the next mails still come: nothing of it is handed over.
            m_detail
                = QStringLiteral("the mail is larger than the server announced (more than %1 bytes)").arg(sink.limit);
            return giveUp(sink.limit >= kMaxMail ? GiveUpTooLarge : GiveUpLargerThanAnnounced);
        }
        if (rc != CURLE_OK && d->hasUids && !connectionFailure(rc) && rc != CURLE_PARTIAL_FILE) {
            // Refused: another client may have taken it away since the listing. Then there is nothing to fetch.
            d->numbersSession = -1;
            if (d->ensureNumbers() == CURLE_OK && !d->numbers.contains(d->current.uid)) {
                d->haveCurrent = false;
                return Success;
            }
        }
        if (rc != CURLE_OK) {
            // Cut or refused: the mail stays for the next run.
            d->numbersSession = -1;
            m_detail = detailOf(rc, d->error, 0, m_password);
            return connectionFailure(rc) || rc == CURLE_PARTIAL_FILE ? Pop3Incomplete : failureCode(rc);
        }
        // A mail whose connection ended with it may have been cut before its end mark.
        if (!d->sameConnectionAlive()) {
            d->numbersSession = -1;
            m_detail = QStringLiteral("the connection ended during the mail");
            return Pop3Incomplete;
        }
        received = d->session == before || !d->hasUids;
    }
    if (!received) {
        m_detail = detailOf(rc, d->error, 0, m_password);
        return rc == CURLE_OK ? Pop3Incomplete : failureCode(rc);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) return Pop3WriteFailed;
    d->current.key = messageKey(d->current.idKey, sink.bodyDigest.result());
    // Keys recorded before were of the whole message.
    if (d->done.contains(d->current.key) || d->done.contains(messageKey(d->current.idKey, sink.digest.result()))) {
        // This very mail was done with on another road to the mailbox: this road's record learns its id, and
        // the since time its date.
        d->haveCurrent = false;
        date = d->current.date;
        if (d->hasUids && !d->record->add(d->current.uid, &d->onServer))
            m_detail = QStringLiteral("the record of imported mails cannot be written: %1").arg(d->record->path());
        return Success;
    }
    ReceivedMail mail;
    const int stored = storeMail(fd, folder, &mail);
    if (stored == Pop3Failed) return Success; // no mail to read: nothing to import, it stays
    if (stored != Success) return stored;
    if (mail.givenUp != GiveUpNone) {
        textA = mail.sender;
        date = mail.date;
        return giveUp(mail.givenUp);
    }
    textA = mail.sender;
    textB = mail.text;
    textC = mail.recipients;
    subject = mail.subject;
    date = mail.date;
    d->currentDecoded = true;
    d->currentComplete = mail.refused.isEmpty();
    m_sentNames.clear();
    for (qsizetype i = 0; i < mail.files.size(); ++i) m_sentNames.insert(mail.files[i], mail.sentNames.value(i));
    m_refusedNames = mail.refused;
    return Success;
}

int Pop3Controller::EMailImported(bool leaveOnServer)
{
    Download* d = m_download.get();
    if (!d || !d->haveCurrent || !d->currentDecoded) return Pop3Failed;
    d->haveCurrent = false;
    const bool ok = d->recordCurrent();
    if (!ok) m_detail = QStringLiteral("the record of imported mails cannot be written: %1").arg(d->record->path());
    // A mail with attachments left out (for their names or their content) stays on the server.
    if (d->currentLeaveCopy || !d->currentComplete || leaveOnServer) return ok ? Success : Pop3Failed;
    if (d->hasUids) {
        d->toDelete.insert(d->current.uid);
        if (!d->deletePending()) {
            m_detail = QStringLiteral("the mail could not be marked for deletion");
            return Pop3Failed;
        }
    } else if (d->session == d->listingSession) {
        QByteArray none;
        const int before = d->session;
        const CURLcode rc = d->perform(QByteArray::number(qulonglong(d->current.number)), "DELE", true, &none);
        if (d->session != before) d->perform({}, "RSET", true, &none);
        if (rc != CURLE_OK || d->session != before) return Pop3Failed;
    }
    return ok ? Success : Pop3Failed;
}

} // namespace mail
