/*
 * Answers mail questions from two records. Server, port and identify come from the record that
 * UseAdminSettings() picks, the user's or the global one, while login, password, name, address and
 * the leave-copy flag come from the user's record even when the administrator's settings apply.
 * The records are held by reference and read on each call, so both must outlive this object.
 */
#include "users/CMailServerData.h"

int CMailServerData::UseAdminSettings() const
{
    // SOURCE_USER has no case of its own: it falls to the default with any unknown value and means
    // the user's own settings.
    switch (m_Source) {
    case SOURCE_BY_USER: return m_User.m_UseAdminServer ? 1 : 0;
    case SOURCE_ADMIN: return 1;
    default: return 0;
    }
}

int CMailServerData::Type() const
{
    return m_Type >= 1 && m_Type <= 3 ? int(m_Type) : -1;
}

QString CMailServerData::Server(ServerType type) const
{
    const CGData& d = chosen();
    switch (resolve(type)) {
    case SERVER_POP3: return d.m_Pop3Server;
    case SERVER_SMTP: return d.m_SmtpServer;
    case SERVER_LDAP: return d.m_LdapServer;
    default: return {};
    }
}

int CMailServerData::Port(ServerType type) const
{
    const CGData& d = chosen();
    switch (resolve(type)) {
    case SERVER_POP3: return d.m_Pop3Port;
    case SERVER_SMTP: return d.m_SmtpPort;
    case SERVER_LDAP: return d.m_LdapPort;
    default: return 0;
    }
}

int CMailServerData::Identify(ServerType type) const
{
    const CGData& d = chosen();
    // POP3 has no case here and answers 0, the same as a type out of range.
    switch (resolve(type)) {
    case SERVER_SMTP: return d.m_SmtpIdentify;
    case SERVER_LDAP: return d.m_LdapIdentify;
    default: return 0;
    }
}

QString CMailServerData::User(ServerType type) const
{
    switch (resolve(type)) {
    case SERVER_POP3: return m_User.m_Pop3User;
    case SERVER_SMTP: return m_User.m_SmtpUser;
    case SERVER_LDAP: return m_User.m_LdapUser;
    default: return {};
    }
}

QString CMailServerData::Password(ServerType type) const
{
    switch (resolve(type)) {
    case SERVER_POP3: return m_User.m_Pop3Password;
    case SERVER_SMTP: return m_User.m_SmtpPassword;
    case SERVER_LDAP: return m_User.m_LdapPassword;
    default: return {};
    }
}

QString CMailServerData::Name(ServerType type) const
{
    return type == SERVER_POP3 ? m_User.m_Pop3Name : QString();
}

QString CMailServerData::Address(ServerType type) const
{
    return type == SERVER_POP3 ? m_User.m_Pop3EmailAddress : QString();
}

int CMailServerData::LeaveCopy(ServerType type) const
{
    return type == SERVER_POP3 ? m_User.m_Pop3LeaveCopy : 1;
}
