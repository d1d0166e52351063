#pragma once
// A user's POP3, SMTP and LDAP settings, answered from the user's record or from the administrator's
// global record, read at the time of each call.
#include "users/CGGlobalData.h"
#include "users/CGUserData.h"

class CMailServerData
{
public:
    enum DataSource { SOURCE_BY_USER = 0, SOURCE_USER = 1, SOURCE_ADMIN = 2 };
    // Typed so that a caller's out-of-range number stays a value (answered -1), not undefined.
    enum ServerType : int { SERVER_GIVEN = 0, SERVER_POP3 = 1, SERVER_SMTP = 2, SERVER_LDAP = 3 };

    CMailServerData(const CGUserData& user, const CGGlobalData& global, DataSource source, ServerType type)
        : m_User(user)
        , m_Global(global)
        , m_Source(source)
        , m_Type(type)
    { }

    int UseAdminSettings() const;
    int Type() const;
    QString Server(ServerType type = SERVER_GIVEN) const;
    int Port(ServerType type = SERVER_GIVEN) const;
    int Identify(ServerType type = SERVER_GIVEN) const;
    QString User(ServerType type = SERVER_GIVEN) const;
    QString Password(ServerType type = SERVER_GIVEN) const;
    QString Name(ServerType type = SERVER_GIVEN) const;
    QString Address(ServerType type = SERVER_GIVEN) const;
    int LeaveCopy(ServerType type = SERVER_GIVEN) const;

private:
    int resolve(ServerType type) const { return type == SERVER_GIVEN ? Type() : (type >= 1 && type <= 3 ? type : -1); }
    const CGData& chosen() const { return UseAdminSettings() ? static_cast<const CGData&>(m_Global) : m_User; }

    const CGUserData& m_User;
    const CGGlobalData& m_Global;
    DataSource m_Source;
    ServerType m_Type;
};
