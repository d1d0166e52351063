#pragma once
// The office directory over libldap. TLS follows the server rule of ServerAddress.h: a bind password never
// crosses a connection that is not encrypted unless the user wrote "ldap://". Referrals are not followed,
// so no other server ever sees the bind.
#include "mail/MailModules.h"

#include <memory>

namespace mail {

class LdapController : public CLDAPController
{
public:
    // Entries asked for at most, and seconds the server may search.
    static constexpr int kSizeLimit = 10000;
    static constexpr int kTimeLimit = 30;

    LdapController(const QString& server, int port, const QString& user, const QString& password, int mode);
    ~LdapController() override;
    int TestServer() override;
    int ScanAddresses(const QString& exportFile, const QString& base, bool flag) override;
    QString LastErrorDetail() const override { return m_detail; }

private:
    struct Session;
    int open(std::unique_ptr<Session>& session);
    int test();
    int scan(const QString& exportFile, const QString& base);

    QString m_server;
    int m_port;
    QString m_user;
    QString m_password;
    int m_mode;
    QString m_detail;
};

// A directory value as it may reach one line: control characters (line breaks included) become blanks,
// runs of blanks one, the ends trimmed.
QString directoryValue(const QString& value);
// A plain attribute description (letters, digits, '-', ';' options, or a dotted OID); anything else is
// never put into a filter or an attribute list.
bool isAttributeName(const QString& name);

} // namespace mail
