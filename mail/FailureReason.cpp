/*
 * Turns numeric mail and directory result codes into message text, and checks whether a server's
 * port fits its kind of encryption. A code is mapped to a string id, the id is loaded as text, and
 * the technical detail may be appended below it. The port check works apart from the codes: it
 * parses the address and yields an id plus inserts, which are either returned raw or formatted
 * into a sentence. Nothing is kept between calls, and id 0 means there is nothing to say.
 */
#include "mail/FailureReason.h"

#include "base/UtilsStrings.h"
#include "mail/MailResults.h"
#include "mail/ServerAddress.h"
#include "platform/MessageFormat.h"

namespace mail {
namespace {

constexpr unsigned IDS_REASON_CERTIFICATE = 14560;
constexpr unsigned IDS_REASON_NO_TLS = 14561;
constexpr unsigned IDS_REASON_LOGIN = 14562;
constexpr unsigned IDS_REASON_TIMEOUT = 14563;
constexpr unsigned IDS_REASON_CONNECT = 14564;
constexpr unsigned IDS_REASON_BAD_SERVER = 14565;
constexpr unsigned IDS_REASON_SENDER = 14566;
constexpr unsigned IDS_REASON_RECIPIENT = 14567;
constexpr unsigned IDS_REASON_NOT_TAKEN = 14568;
constexpr unsigned IDS_REASON_INCOMPLETE = 14569;
constexpr unsigned IDS_HINT_IMPLICIT = 14570;
constexpr unsigned IDS_HINT_STARTTLS = 14571;
constexpr unsigned IDS_REASON_NO_STLS = 14596;
constexpr unsigned IDS_REASON_NO_STARTTLS_LDAP = 14597;
constexpr unsigned IDS_REASON_NO_SENDER = 14598;
constexpr unsigned IDS_REASON_TOO_LARGE = 14746;
constexpr unsigned IDS_REASON_POLICY = 14747;

} // namespace

QString failureReason(int code)
{
    if (code == Success) return {};
    // Tests a bit, not a whole code: any SMTP or POP3 code carrying 0x0200 ends here and never
    // reaches the exact comparisons below. The LDAP refusal is matched by its full value instead.
    if (code & 0x0200 && (code & (SmtpBase | Pop3Base))) return Utils::LoadStringA(IDS_REASON_LOGIN);
    if (code == LdapLoginRefused) return Utils::LoadStringA(IDS_REASON_LOGIN);
    unsigned id = 0;
    // Only the low twelve bits are compared, so one case can serve several protocols.
    switch (code & 0x0fff) {
    case 0x01: id = IDS_REASON_CONNECT; break;
    case 0x02:
        // Each protocol's own name for the switch, and only what that protocol would have sent.
        id = code & SmtpBase ? IDS_REASON_NO_TLS : code & Pop3Base ? IDS_REASON_NO_STLS : IDS_REASON_NO_STARTTLS_LDAP;
        break;
    case 0x03: id = IDS_REASON_CERTIFICATE; break;
    case 0x04: id = IDS_REASON_TIMEOUT; break;
    case 0x0b: id = IDS_REASON_BAD_SERVER; break;
    default: break;
    }
    // Runs after the switch so that an exact match replaces the general id chosen there.
    if (code & SmtpBase) {
        if (code == SmtpSenderRefused) id = IDS_REASON_SENDER;
        if (code == SmtpRecipientRefused) id = IDS_REASON_RECIPIENT;
        if (code == SmtpMessageRefused) id = IDS_REASON_NOT_TAKEN;
        if (code == SmtpNoSender) id = IDS_REASON_NO_SENDER;
        if (code == SmtpTooLarge) id = IDS_REASON_TOO_LARGE;
        if (code == SmtpPolicyRefused) id = IDS_REASON_POLICY;
    } else if (code & Pop3Base) {
        if (code == Pop3Incomplete) id = IDS_REASON_INCOMPLETE;
    }
    return id ? Utils::LoadStringA(id) : QString();
}

QString withReason(int code, const QString& detail)
{
    const QString reason = failureReason(code);
    // The line break is added only when both parts exist, so no blank line appears.
    if (reason.isEmpty()) return detail;
    if (detail.isEmpty()) return reason;
    return reason + u'\n' + detail;
}

unsigned portHintId(int protocol, const QString& server, int port, QVariantList* inserts)
{
    struct Ports
    {
        int implicitTls;
        int starttls[2];
        const char* tlsScheme;
    };
    // The ports of implicit TLS of the three protocols: written bare on one of them but not its own
    // protocol's, a server waits for a handshake while the client waits for its greeting.
    static constexpr Ports kPorts[] = {{465, {25, 587}, "smtps"}, {995, {110, 0}, "pop3s"}, {636, {389, 0}, "ldaps"}};
    if (protocol < 0 || protocol > 2) return 0;
    // The protocol number is both the row index and the enum value, so the rows must keep the
    // order of Protocol.
    const Ports& own = kPorts[protocol];
    const ServerAddress address = parseServer(Protocol(protocol), server, port);
    if (!address.valid) return 0;
    const bool implicitPort = port == 465 || port == 993 || port == 995 || port == 636;
    if (address.security == Security::StartTls && implicitPort && port != own.implicitTls) {
        *inserts = {port, QString::fromLatin1(own.tlsScheme) + QStringLiteral("://") + address.host};
        return IDS_HINT_IMPLICIT;
    }
    // The reverse case: pop3s on port 110 gives 110 and the bare host, without a scheme.
    if (address.security == Security::ImplicitTls && (port == own.starttls[0] || port == own.starttls[1])) {
        *inserts = {port, address.host};
        return IDS_HINT_STARTTLS;
    }
    return 0;
}

QString portHint(int protocol, const QString& server, int port)
{
    QVariantList inserts;
    // The inserts are filled only when the id is not 0, so they are formatted only then.
    const unsigned id = portHintId(protocol, server, port, &inserts);
    return id ? platform::formatMessage(Utils::LoadStringA(id), inserts) : QString();
}

} // namespace mail
