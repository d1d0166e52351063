#pragma once
// One rule for every mail server name the suite holds. A bare host name requires TLS: implicit on the
// protocol's TLS port (465, 995), STARTTLS/STLS on any other, failing when the server offers none.
// "smtps://host" / "pop3s://host" asks for implicit TLS on any port; only "smtp://host" / "pop3://host"
// connects in plain text, by the user's choice. Peers and host names are always verified. LDAP follows the
// same rule with 636, "ldaps://" and "ldap://".
#include <QByteArray>
#include <QString>

namespace mail {

enum class Protocol { Smtp, Pop3, Ldap };
enum class Security { StartTls, ImplicitTls, Plain };

struct ServerAddress
{
    bool valid = false;
    QString host;
    int port = 0;
    Security security = Security::StartTls;
    QByteArray url; // scheme://host:port, never with a user or password
};

ServerAddress parseServer(Protocol protocol, const QString& server, int port);

// The CA file named in the machine store, empty when none is (then the system's authorities).
QByteArray caFile();
inline constexpr const char* kMailSettingsKey = "Software\\Halvorn Systems GmbH\\Mail";
inline constexpr const char* kCaFileValue = "CAFile";
// Seconds a connected server may stay silent before its operation ends (machine value, default 60).
inline constexpr const char* kAnswerTimeoutValue = "AnswerTimeout";
int answerSeconds();

// Error text without the password (libcurl's texts do not hold it; servers may echo what they got).
QString scrubbed(const QString& text, const QString& password);

} // namespace mail
