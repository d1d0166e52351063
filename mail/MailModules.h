#pragma once
// The mail module: sending over SMTP, the POP3 login, the MAPI mail object (no counterpart here) and the
// factory that makes them, a slot of the service root (IMailModules). Every operation of a controller
// answers an int: 1 is success, anything else a code of mail/MailResults.h. Nothing here shows a box,
// touches a widget or throws; a controller belongs to the thread that uses it.
#include "platform/ServiceRoot.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One mail through the user's MAPI client.
class CPostwell
{
public:
    struct CLogonData
    {
        QString profile;
        QString password;
        void* parent = nullptr;
        int timeout = 0;
    };

    virtual ~CPostwell() = default;
    virtual int AddTo(const QString& address) = 0;
    virtual int AddCc(const QString& address) { return 0; }
    virtual void SetSubject(const QString& subject) = 0;
    virtual void SetText(const QString& text) { }
    virtual void SetFrom(const QString& from) { }
    // name null: the file's own name.
    virtual int AddAttach(const QString& path, const QString* name) = 0;
    // Non-zero when the mail was handed over. The module clears recipients and attachments after it.
    virtual int Send(const CLogonData& logon, bool showMail) = 0;
    virtual int GetLastError() const = 0;
    virtual QString GetErrMsgText(int code) const = 0;
    // The address picked in the client's address book; empty when none.
    virtual QString GetEmailAddress(const CLogonData& logon) { return {}; }
    virtual bool IsLoggedOn() const { return false; }

    // Zero: the client has no address book (the send dialog disables its lookup buttons).
    unsigned char m_bAddressBook = 0;
};

// The inbox side of the MAPI mail object.
class CPostwellIn : public CPostwell
{
public:
    struct CAttachDescr
    {
        QString name;
        QString path;
        int number = 0;
    };
    class CAttachDescrMap : public QMap<QString, CAttachDescr>
    {
    public:
        const CAttachDescr* Find(const QString& name) const
        {
            const auto it = constFind(name);
            return it == constEnd() ? nullptr : &it.value();
        }
    };

    enum SelectFlags { PEEK = 0x80, NO_ATTACHMENTS = 0x800 };

    virtual int InOpen(const CLogonData& logon, int flag) = 0; // the mail count
    virtual bool InSelect(int index, int flags) = 0;
    virtual QString InDate() const = 0;
    virtual QString InSubject() const = 0;
    virtual QString InText1() const = 0;
    virtual QString InText2() const = 0;
    virtual void InClose() = 0;
    virtual CAttachDescrMap InGetAttachmentMap() = 0;
    // Keeps only dictation and text attachments.
    static void InAttachmentMapRestrictDssTxt(CAttachDescrMap& map);
};

// The container of the mail object: made once per program, initialised, terminated at shut-down.
class CPostwellContainer
{
public:
    virtual ~CPostwellContainer() = default;
    // False when the mail connection cannot be opened.
    virtual bool Init() = 0;
    virtual void Term() = 0;
    virtual CPostwell* GetMail() = 0;
};

class CPostwellUtils
{
public:
    // 0: no address book. Without a MAPI client here there never is one.
    static int MailClientSupportsAddressBook(int client = -1, const QString& name = QString()) { return 0; }
};

class CContact
{
public:
    CContact(const QString& name, const QString& display, const QString& address)
        : m_name(name)
        , m_display(display)
        , m_address(address)
    { }
    const QString& Name() const { return m_name; }
    const QString& Display() const { return m_display; }
    const QString& Address() const { return m_address; }
    // The line shown for a contact (format -1): "Display <address>", or the address alone.
    QString GetFormatted(int format = -1) const;

private:
    QString m_name;
    QString m_display;
    QString m_address;
};
using CContacts = QList<CContact>;

// SMTP: one controller per mail (or per test).
class CSMTPController
{
public:
    enum AuthenticationMode { AUTH_NONE = 0, AUTH_1 = 1, AUTH_LOGIN = 2 };
    // Pairs of file path and attachment name (empty: the file's own name).
    using Attachments = QList<QPair<QString, QString>>;

    virtual ~CSMTPController() = default;
    // 1 when every recipient was accepted and the server took the mail; otherwise a code of MailResults.h.
    virtual int SendEMail(const QString& senderName, const QString& senderAddress, const CContacts& to,
        const CContacts& cc, const QString& subject, const QString& text, const Attachments& attachments)
        = 0;
    // Mails the sender the two texts as subject and body.
    virtual int TestServer(
        const QString& senderName, const QString& senderAddress, const QString& subject, const QString& text)
    {
        return SendEMail(senderName, senderAddress, {CContact({}, {}, senderAddress)}, {}, subject, text, {});
    }
    // What went wrong last, for the details behind a message; never holds the password.
    virtual QString LastErrorDetail() const { return {}; }
    // Asked while a mail goes out: true stops it (SmtpCancelled) as long as its end has not gone to the
    // server, which delivers nothing then. Once it has, the answer is waited for: the server may have taken it.
    virtual void SetCancel(std::function<bool()> cancel) { (void)cancel; }
};

// POP3: connection, login, the server test and the download of an import.
class CPOP3Controller
{
public:
    // The one subject match there is: the decoded subject, in upper case, holds the keyword in upper case.
    static constexpr int MATCH_SUBJECT_CONTAINS = 33;

    virtual ~CPOP3Controller() = default;
    virtual int TestServer() = 0;
    virtual QString LastErrorDetail() const { return {}; }

    // Lists the mails still to import whose subject matches and gives their number: those not recorded as
    // done with (by the server's unique id, and on any server or login by their content), and
    // from a server without ids only those dated after since.
    virtual int InitGetEMail(unsigned long& count, int kind, const QString& keyword, const QDateTime& since)
    {
        count = 0;
        return 0x800f;
    }
    // As InitGetEMail with the subject match, for a subject that holds any of the keywords (the dictation
    // subject in each language of the suite: colleagues send in their own).
    virtual int InitGetEMailAny(unsigned long& count, const QStringList& keywords, const QDateTime& since)
    {
        return InitGetEMail(count, MATCH_SUBJECT_CONTAINS, keywords.value(0), since);
    }
    // Fetches the next listed mail: its attachments become files in folder; text A is the sender, B the
    // first plain body text, C the recipients; date the mail's date (invalid when it has none). With
    // leaveCopy the mail stays on the server even once imported; cancel, when set during the download,
    // stops it.
    virtual int GetNextEMail(bool leaveCopy, bool* cancel, const QString& folder, QString& textB, QString& textC,
        QString& subject, QString& textA, QDateTime& date)
    {
        return 0x800f;
    }
    // The mail fetched last is in place: it is recorded, and unless a copy stays (or leaveOnServer: something
    // of it was left out) it is deleted when the connection ends normally. Refused (not 1) for a mail not
    // received and decoded whole.
    virtual int EMailImported(bool leaveOnServer = false) { return 0x800f; }
    // Why the mail fetched last was given up on (a mail::GiveUp value), 0 when it was not. Such a mail gave
    // no files; it is recorded, so it is not fetched again, and stays on the server untouched.
    virtual int GivenUp() const { return 0; }
    // Of a file the mail fetched last gave, the attachment's name as the sender wrote it (empty: unknown).
    virtual QString SentName(const QString& file) const { return {}; }
    // The attachments of the mail fetched last left out for their names, as the sender wrote them.
    virtual QStringList RefusedNames() const { return {}; }
};

// LDAP: the office directory's mail addresses.
class CLDAPController
{
public:
    enum AuthenticationMode { AUTH_ANONYMOUS = 0, AUTH_SIMPLE = 2 };
    // Which attribute holds what (the global record's "LDAP_IMP_..." values). An attribute name that is not a
    // plain attribute description is not asked for.
    struct Mapping
    {
        QString firstName = QStringLiteral("givenName");
        QString lastName = QStringLiteral("sn");
        int separator = 0; // 0 "first last", else "last, first"
        QString company = QStringLiteral("company");
        QString department = QStringLiteral("department");
        QString telephone = QStringLiteral("telephoneNumber");
        QString ident = QStringLiteral("uid");
        QString email = QStringLiteral("mail");
        QString login;
        QString author;
    };

    virtual ~CLDAPController() = default;
    // Connects (with TLS as the server address asks) and binds; 1 when the directory answers.
    virtual int TestServer() = 0;
    // Searches base for every entry with a mail address: 1 fills Contacts() (one contact per usable
    // address) and replaces exportFile with their lines; otherwise a code of MailResults.h.
    virtual int ScanAddresses(const QString& exportFile, const QString& base, bool flag) = 0;
    virtual QString LastErrorDetail() const { return {}; }

    void SetMapping(const Mapping& mapping) { m_mapping = mapping; }
    const CContacts& Contacts() const { return m_contacts; }

protected:
    Mapping m_mapping;
    CContacts m_contacts;
};

// The factory; mail::installDefaults installs the real one, tests a recording fake.
class IMailModules
{
public:
    virtual ~IMailModules() = default;
    // Null here: there is no MAPI client. A client that holds a container installs it in the service
    // root's CPostwellContainer slot, where the mail import finds the application's mail object.
    virtual std::unique_ptr<CPostwellContainer> CreatePostwellContainer() = 0;
    virtual std::unique_ptr<CSMTPController> CreateSmtpController(
        const QString& server, int port, const QString& user, const QString& password, int mode)
        = 0;
    virtual std::unique_ptr<CPOP3Controller> CreatePop3Controller(
        const QString& server, int port, const QString& user, const QString& password)
    {
        return nullptr;
    }
    virtual std::unique_ptr<CLDAPController> CreateLdapController(
        const QString& server, int port, const QString& user, const QString& password, int mode)
    {
        return nullptr;
    }

    // The installed factory; null when none is.
    static IMailModules* Get() { return platform::ServiceRoot::get<IMailModules>(); }
};
