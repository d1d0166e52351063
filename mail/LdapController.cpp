#include "mail/LdapController.h"

#include "base/MailAddress.h"
#include "mail/FailureReason.h"
#include "mail/MailResults.h"
#include "mail/ServerAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define LDAP_DEPRECATED 0
#include <ldap.h>
#include <csignal>
#include <netdb.h>
#include <pthread.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

namespace mail {
namespace {

constexpr int kLdapConnectSeconds = 30;
const char* const kTab = "\t";

struct MessageDeleter
{
    void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Writes data to path through a new private file renamed over it (0600); false leaves path as it was.
bool replaceFile(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.LdapExport-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

// The values of one entry that the scan reads, found in one pass over the entry.
struct EntryValues
{
    enum Field {
        FirstName,
        LastName,
        Cn,
        DisplayName,
        Company,
        Department,
        Telephone,
        Ident,
        Email,
        Login,
        Author,
        Count
    };
    QString text[Count];
};

// Field of each wanted attribute name (lower case; the same name may serve several fields).
using FieldMap = std::vector<std::pair<QByteArray, int>>;

// A value as it may stand on a line: the first usable one of the attribute.
QString usableValue(const berval* values)
{
    for (const berval* v = values; v && v->bv_val; ++v) {
        const QString text = directoryValue(QString::fromUtf8(v->bv_val, qsizetype(v->bv_len)));
        if (!text.isEmpty()) return text;
    }
    return {};
}

// The first value that is one plain address, checked as it came: a value with a line break or a second
// address in it names nobody.
QString usableAddress(const berval* values)
{
    for (const berval* v = values; v && v->bv_val; ++v) {
        const QString text = QString::fromUtf8(v->bv_val, qsizetype(v->bv_len));
        if (Utils::IsPlainMailAddress(text) && text.contains(u'@')) return text.trimmed();
    }
    return {};
}

EntryValues readEntry(LDAP* ld, LDAPMessage* entry, const FieldMap& fields)
{
    EntryValues out;
    BerElement* ber = nullptr;
    berval dn {0, nullptr};
    if (ldap_get_dn_ber(ld, entry, &ber, &dn) != LDAP_SUCCESS) {
        if (ber) ber_free(ber, 0);
        return out;
    }
    berval name {0, nullptr};
    berval* values = nullptr;
    while (ldap_get_attribute_ber(ld, entry, ber, &name, &values) == LDAP_SUCCESS && name.bv_val) {
        const QByteArrayView got(name.bv_val, qsizetype(name.bv_len));
        for (const auto& [wanted, field] : fields) {
            if (!out.text[field].isEmpty() || got.compare(wanted, Qt::CaseInsensitive) != 0) continue;
            out.text[field] = field == EntryValues::Email ? usableAddress(values) : usableValue(values);
        }
        if (values) ber_memfree(values);
        values = nullptr;
    }
    if (ber) ber_free(ber, 0);
    return out;
}

QString ldapText(int rc)
{
    return QString::fromUtf8(ldap_err2string(rc));
}

// libldap's text and, where it has one, its diagnostic (the TLS library's reason of a failed handshake).
QString ldapText(LDAP* ld, int rc)
{
    QString text = ldapText(rc);
    char* diagnostic = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
        if (*diagnostic) text += QStringLiteral(": ") + QString::fromUtf8(diagnostic);
        ldap_memfree(diagnostic);
    }
    return text;
}

// What the server said beside its result code, empty when nothing.
QString serverText(LDAP* ld)
{
    QString text;
    char* diagnostic = nullptr;
    if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
        text = QString::fromUtf8(diagnostic);
        ldap_memfree(diagnostic);
    }
    return text;
}

// The length of the BER element that starts at pos (its header included), -1 while incomplete or invalid.
qsizetype berElement(const QByteArray& data, qsizetype pos, qsizetype* contentStart = nullptr)
{
    if (data.size() < pos + 2) return -1;
    const uchar first = uchar(data[pos + 1]);
    qsizetype header = 2;
    qsizetype length = first;
    if (first & 0x80) {
        const int n = first & 0x7f;
        if (n == 0 || n > 4 || data.size() < pos + 2 + n) return -1;
        length = 0;
        for (int i = 0; i < n; ++i) length = (length << 8) | uchar(data[pos + 2 + i]);
        header += n;
    }
    if (contentStart) *contentStart = pos + header;
    return header + length;
}

// The result code of a StartTLS answer (an LDAP extended response), -1 when it is none.
int startTlsResult(const QByteArray& answer)
{
    qsizetype content = 0;
    if (answer.isEmpty() || uchar(answer[0]) != 0x30 || berElement(answer, 0, &content) < 0) return -1;
    if (answer.size() < content + 1 || answer[content] != 0x02) return -1; // the message id
    const qsizetype id = berElement(answer, content);
    if (id < 0 || answer.size() < content + id + 1 || uchar(answer[content + id]) != 0x78) return -1;
    qsizetype response = 0;
    if (berElement(answer, content + id, &response) < 0 || answer.size() < response + 3) return -1;
    if (answer[response] != 0x0a || answer[response + 1] != 0x01) return -1;
    return uchar(answer[response + 2]);
}

// A plain connection to address's host and port with both directions bounded by seconds; -1 when none.
int connectTo(const ServerAddress& address, int seconds)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(address.port);
    if (::getaddrinfo(address.host.toUtf8().constData(), port.constData(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const timeval bound {seconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound); // bounds connect() too
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Why the TLS handshake with the directory failed, in OpenSSL's words: libldap's own TLS library reports a
// certificate it did not verify as "(unknown error code)". Only the StartTLS request and the handshake go
// out, no login; empty when the reason cannot be found.
QString tlsDiagnosis(const ServerAddress& address)
{
    // A server that closes while the handshake writes must not end the program: SIGPIPE is held for this
    // thread and a pending one taken away before it is let through again.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const auto restore = qScopeGuard([&] {
        const timespec none {0, 0};
        while (::sigtimedwait(&pipe, nullptr, &none) > 0) { }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    });
    const int fd = connectTo(address, kLdapConnectSeconds);
    if (fd < 0) return {};
    const auto closer = qScopeGuard([fd] { ::close(fd); });
    if (address.security == Security::StartTls) {
        // messageID 1, extendedReq { requestName "1.3.6.1.4.1.1466.20037" }
        const QByteArray request = QByteArray::fromHex("301d02010177188016") + QByteArray("1.3.6.1.4.1.1466.20037");
        if (!writeAll(fd, request)) return {};
        QByteArray answer;
        while (answer.size() < 64 * 1024 && (berElement(answer, 0) < 0 || answer.size() < berElement(answer, 0))) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return {};
            answer.append(buffer, n);
        }
        if (startTlsResult(answer) != 0) return {};
    }
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) return {};
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    const QByteArray ca = caFile();
    if (ca.isEmpty() ? SSL_CTX_set_default_verify_paths(ctx.get()) != 1
                     : SSL_CTX_load_verify_locations(ctx.get(), ca.constData(), nullptr) != 1)
        return {};
    // The handshake goes on whatever the certificate, so the verification's own result can be read.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return {};
    const QByteArray host = address.host.toUtf8();
    SSL_set_tlsext_host_name(ssl.get(), host.constData());
    if (SSL_set1_host(ssl.get(), host.constData()) != 1) return {};
    if (SSL_connect(ssl.get()) != 1) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        return QString::fromUtf8(text);
    }
    const long verified = SSL_get_verify_result(ssl.get());
    return verified == X509_V_OK ? QString() : QString::fromUtf8(X509_verify_cert_error_string(verified));
}

// libldap's text for a handshake that did not verify, with the reason where libldap has none to tell.
QString certificateText(LDAP* ld, int rc, const ServerAddress& address)
{
    QString text = ldapText(ld, rc);
    const QString diagnosis = tlsDiagnosis(address);
    if (!diagnosis.isEmpty()) text = ldapText(rc) + QStringLiteral(": ") + diagnosis;
    return text;
}

int connectCode(int rc)
{
    switch (rc) {
    case LDAP_TIMEOUT: return LdapTimeout;
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_UNWILLING_TO_PERFORM:
    case LDAP_CONFIDENTIALITY_REQUIRED:
    case LDAP_STRONG_AUTH_REQUIRED: return LdapLoginRefused;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR: return LdapConnectFailed;
    default: return LdapFailed;
    }
}

} // namespace

QString directoryValue(const QString& value)
{
    // Most values are clean already: printable, single blanks, none at the ends.
    bool clean = !value.isEmpty() && value.front() != u' ' && value.back() != u' ';
    for (qsizetype i = 0; clean && i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        clean = (c > 0x20 && c < 0x7f) || (c == u' ' && value[i - 1] != u' ');
    }
    if (clean) return value;
    QString out;
    out.reserve(value.size());
    bool blank = false;
    for (const QChar c : value) {
        const bool space = c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        if (space) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

bool isAttributeName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128) return false;
    const bool oid = name.front().isDigit();
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        const bool ok = oid ? (digit || u == '.') : (digit || letter || u == '-' || u == ';');
        if (!ok) return false;
    }
    return true;
}

struct LdapController::Session
{
    struct Unbind
    {
        void operator()(LDAP* handle) const { ldap_unbind_ext_s(handle, nullptr, nullptr); }
    };
    std::unique_ptr<LDAP, Unbind> ld;
};

LdapController::LdapController(const QString& server, int port, const QString& user, const QString& password, int mode)
    : m_server(server)
    , m_port(port)
    , m_user(user)
    , m_password(password)
    , m_mode(mode)
{ }

LdapController::~LdapController() = default;

int LdapController::open(std::unique_ptr<Session>& session)
{
    m_detail.clear();
    const ServerAddress address = parseServer(Protocol::Ldap, m_server, m_port);
    if (!address.valid) return LdapBadServer;
    if (m_mode == AUTH_SIMPLE && (m_user.isEmpty() || m_password.isEmpty())) {
        // A simple bind without a password is an anonymous one that looks like a login.
        m_detail = QStringLiteral("a directory login needs a user and a password");
        return LdapLoginRefused;
    }
    if (m_mode != AUTH_SIMPLE && m_mode != AUTH_ANONYMOUS) return LdapFailed;

    LDAP* raw = nullptr;
    int rc = ldap_initialize(&raw, address.url.constData());
    if (rc != LDAP_SUCCESS || !raw) {
        m_detail = ldapText(rc);
        return LdapBadServer;
    }
    session = std::make_unique<Session>();
    session->ld.reset(raw);
    LDAP* ld = raw;
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_RESTART, LDAP_OPT_ON);
    timeval connect {kLdapConnectSeconds, 0};
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &connect);
    timeval answer {answerSeconds(), 0};
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &answer);
    if (address.security != Security::Plain) {
        const int demand = LDAP_OPT_X_TLS_DEMAND;
        ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        const QByteArray ca = caFile();
        if (!ca.isEmpty()) ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.constData());
        const int minimum = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
        ldap_set_option(ld, LDAP_OPT_X_TLS_PROTOCOL_MIN, &minimum);
        const int isServer = 0;
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &isServer);
    }
    if (address.security == Security::StartTls) {
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            m_detail = ldapText(ld, rc);
            if (rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT) return connectCode(rc);
            // A server answer refuses StartTLS; a local error is a handshake that did not verify.
            if (rc > 0) return LdapNoTls;
            m_detail = certificateText(ld, rc, address);
            return LdapCertificate;
        }
    }
    if (m_mode == AUTH_SIMPLE) {
        const QByteArray who = m_user.toUtf8();
        QByteArray secret = m_password.toUtf8();
        berval cred {ber_len_t(secret.size()), secret.data()};
        rc = ldap_sasl_bind_s(ld, who.constData(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
        secret.fill('\0');
        if (rc != LDAP_SUCCESS) {
            m_detail = scrubbed(ldapText(ld, rc), m_password);
            // A refused bind is named in the user's words; only what the server said stays beside it.
            if (connectCode(rc) == LdapLoginRefused) m_detail = scrubbed(serverText(ld), m_password);
            if (rc == LDAP_CONNECT_ERROR && address.security == Security::ImplicitTls) {
                m_detail = scrubbed(certificateText(ld, rc, address), m_password);
                return LdapCertificate;
            }
            return connectCode(rc);
        }
    }
    return Success;
}

int LdapController::TestServer()
{
    const int rc = test();
    if (rc != Success) m_detail = withReason(rc, m_detail);
    return rc;
}

int LdapController::ScanAddresses(const QString& exportFile, const QString& base, bool)
{
    const int rc = scan(exportFile, base);
    if (rc != Success) m_detail = withReason(rc, m_detail);
    return rc;
}

int LdapController::test()
{
    std::unique_ptr<Session> session;
    const int rc = open(session);
    if (rc != Success) return rc;
    if (m_mode == AUTH_SIMPLE) return Success;
    // Nothing was sent yet on an anonymous connection (implicit TLS or plain): ask for the root entry.
    LDAPMessage* raw = nullptr;
    const char* none[] = {LDAP_NO_ATTRS, nullptr};
    timeval limit {answerSeconds(), 0};
    const int search = ldap_search_ext_s(session->ld.get(), "", LDAP_SCOPE_BASE, "(objectClass=*)",
        const_cast<char**>(none), 0, nullptr, nullptr, &limit, 1, &raw);
    std::unique_ptr<LDAPMessage, MessageDeleter> result(raw);
    if (search == LDAP_SUCCESS || search == LDAP_NO_SUCH_OBJECT || search == LDAP_INSUFFICIENT_ACCESS) return Success;
    m_detail = ldapText(session->ld.get(), search);
    if (search == LDAP_CONNECT_ERROR) return LdapCertificate;
    return connectCode(search);
}

int LdapController::scan(const QString& exportFile, const QString& base)
{
    m_contacts.clear();
    std::unique_ptr<Session> session;
    int rc = open(session);
    if (rc != Success) return rc;
    LDAP* ld = session->ld.get();

    const Mapping& m = m_mapping;
    const QString email = isAttributeName(m.email) ? m.email : QStringLiteral("mail");
    const std::pair<QString, int> wanted[] = {{m.firstName, EntryValues::FirstName},
        {m.lastName, EntryValues::LastName}, {QStringLiteral("cn"), EntryValues::Cn},
        {QStringLiteral("displayName"), EntryValues::DisplayName}, {m.company, EntryValues::Company},
        {m.department, EntryValues::Department}, {m.telephone, EntryValues::Telephone}, {m.ident, EntryValues::Ident},
        {email, EntryValues::Email}, {m.login, EntryValues::Login}, {m.author, EntryValues::Author}};
    FieldMap fields;
    std::vector<QByteArray> names;
    for (const auto& [attribute, field] : wanted) {
        if (!isAttributeName(attribute)) continue;
        const QByteArray name = attribute.toUtf8();
        fields.emplace_back(name.toLower(), field);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::vector<char*> attrs;
    for (QByteArray& n : names) attrs.push_back(n.data());
    attrs.push_back(nullptr);
    // The filter is built from the record's attribute name only, checked above; nothing typed enters it.
    const QByteArray filter = "(" + email.toUtf8() + "=*)";
    const QByteArray searchBase = base.toUtf8();

    LDAPMessage* raw = nullptr;
    timeval limit {kTimeLimit, 0};
    rc = ldap_search_ext_s(ld, searchBase.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attrs.data(), 0, nullptr,
        nullptr, &limit, kSizeLimit, &raw);
    std::unique_ptr<LDAPMessage, MessageDeleter> result(raw);
    switch (rc) {
    case LDAP_SUCCESS: break;
    case LDAP_SIZELIMIT_EXCEEDED:
    case LDAP_TIMELIMIT_EXCEEDED:
    case LDAP_ADMINLIMIT_EXCEEDED: m_detail = ldapText(rc); return LdapLimitExceeded;
    case LDAP_NO_SUCH_OBJECT: m_detail = ldapText(rc); return LdapNothingFound;
    default: m_detail = ldapText(rc); return connectCode(rc);
    }

    QByteArray text;
    for (LDAPMessage* e = ldap_first_entry(ld, raw); e; e = ldap_next_entry(ld, e)) {
        const EntryValues v = readEntry(ld, e, fields);
        using F = EntryValues;
        const QString& address = v.text[F::Email];
        if (address.isEmpty()) continue;
        const QString &first = v.text[F::FirstName], &last = v.text[F::LastName];
        QString name;
        if (!first.isEmpty() && !last.isEmpty())
            name = m.separator == 0 ? first + u' ' + last : last + QStringLiteral(", ") + first;
        else
            name = !first.isEmpty() ? first : last;
        if (name.isEmpty()) name = v.text[F::DisplayName];
        if (name.isEmpty()) name = v.text[F::Cn];
        m_contacts.append(CContact(name, name, address));
        const QStringList line {name, address, v.text[F::Company], v.text[F::Department], v.text[F::Telephone],
            v.text[F::Ident], v.text[F::Login], v.text[F::Author]};
        text += line.join(QLatin1String(kTab)).toUtf8() + '\n';
    }
    if (m_contacts.isEmpty()) return LdapNothingFound;
    if (!exportFile.isEmpty() && !replaceFile(exportFile, text)) {
        m_contacts.clear();
        m_detail = exportFile;
        return LdapWriteFailed;
    }
    return Success;
}

} // namespace mail
