/*
 * Turns a configured server name and port into a checked host, port, security mode and URL, and
 * reads two machine-wide mail settings. parseServer sets valid last, so a refused name may come
 * back with security filled in but without host, port or url. The settings readers fall back to an
 * empty path or 60 seconds when the store or the value is absent.
 */
#include "mail/ServerAddress.h"

#include "platform/RegistryStore.h"

namespace mail {

ServerAddress parseServer(Protocol protocol, const QString& server, int port)
{
    struct Names
    {
        const char* plain;
        const char* tls;
        int tlsPort;
        int plainPort;
    };
    static constexpr Names kNames[]
        = {{"smtp", "smtps", 465, 25}, {"pop3", "pop3s", 995, 110}, {"ldap", "ldaps", 636, 389}};
    // Indexed by the enum's value, so the rows must keep the order of Protocol.
    const Names& names = kNames[int(protocol)];
    const QString plainScheme = QString::fromLatin1(names.plain);
    const QString tlsScheme = QString::fromLatin1(names.tls);
    const int tlsPort = names.tlsPort;
    const int plainPort = names.plainPort;

    ServerAddress a;
    QString host = server.trimmed();
    const qsizetype sep = host.indexOf(QStringLiteral("://"));
    if (sep >= 0) {
        const QString scheme = host.left(sep).toLower();
        host = host.mid(sep + 3);
        if (host.endsWith(u'/')) host.chop(1);
        if (scheme == plainScheme)
            a.security = Security::Plain;
        else if (scheme == tlsScheme)
            a.security = Security::ImplicitTls;
        else
            return a;
    } else {
        // Port 0 lands on StartTls too: a bare SMTP name without a port gets 25.
        a.security = port == tlsPort ? Security::ImplicitTls : Security::StartTls;
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    if (host.isEmpty()) return a;
    // A host name or address only: no user, path, port or anything a URL would read otherwise.
    for (QChar c : host) {
        const bool ok = c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':';
        if (!ok || c.unicode() > 0x7f) return a;
    }
    // An IPv6 address has at least two colons, so it passes.
    if (host.count(u':') == 1) return a; // "host:port" belongs in the port field
    a.host = host;
    a.port = port > 0 && port < 65536 ? port : (a.security == Security::ImplicitTls ? tlsPort : plainPort);
    const QString scheme = a.security == Security::ImplicitTls ? tlsScheme : plainScheme;
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    // StartTls and Plain give the same scheme here, so the URL alone does not tell whether TLS is
    // required; security does.
    a.url = QStringLiteral("%1://%2:%3/").arg(scheme, shownHost).arg(a.port).toLatin1();
    a.valid = true;
    return a;
}

QByteArray caFile()
{
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    if (!store) return {};
    const auto value = store->value(QString::fromLatin1(kMailSettingsKey), QString::fromLatin1(kCaFileValue));
    return value ? value->toString().toLocal8Bit() : QByteArray();
}

int answerSeconds()
{
    constexpr int kDefault = 60;
    auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    if (!store) return kDefault;
    const auto value = store->value(QString::fromLatin1(kMailSettingsKey), QString::fromLatin1(kAnswerTimeoutValue));
    if (!value) return kDefault;
    bool ok = true;
    // Only text can clear ok; a DWORD leaves it true.
    const qint64 seconds
        = value->type == platform::RegDword ? qint64(value->toDword()) : value->toString().toLongLong(&ok);
    return ok && seconds > 0 && seconds <= 3600 ? int(seconds) : kDefault;
}

QString scrubbed(const QString& text, const QString& password)
{
    // Replacing an empty string would put the stars between all characters.
    if (password.isEmpty()) return text;
    QString out = text;
    out.replace(password, QStringLiteral("***"));
    return out;
}

} // namespace mail
