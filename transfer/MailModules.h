#pragma once
// What the transfer program calls of the two outside mail modules: the MAPI container with its mail
// object, and the SMTP controller. The program reaches them through one factory in the service root
// (IMailModules); the mail library puts its real modules behind it. With no factory installed nothing is
// mailed: GetMailContainer answers null and a mail step fails.
#include "platform/ServiceRoot.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>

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
    virtual void SetSubject(const QString& subject) = 0;
    // name null: the file's own name.
    virtual int AddAttach(const QString& path, const QString* name) = 0;
    // Non-zero when the mail was handed over. The module clears recipients and attachments after it.
    virtual int Send(const CLogonData& logon, bool showMail) = 0;
    virtual int GetLastError() const = 0;
    virtual QString GetErrMsgText(int code) const = 0;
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

private:
    QString m_name;
    QString m_display;
    QString m_address;
};
using CContacts = QList<CContact>;

// SMTP: one controller per mail.
class CSMTPController
{
public:
    enum AuthenticationMode { AUTH_NONE = 0, AUTH_1 = 1, AUTH_LOGIN = 2 };
    // Pairs of file path and attachment name (empty: the file's own name).
    using Attachments = QList<QPair<QString, QString>>;

    virtual ~CSMTPController() = default;
    // 1 when sent; any other value is the module's error code. May throw CUserException.
    virtual int SendEMail(const QString& senderName, const QString& senderAddress, const CContacts& to,
        const CContacts& cc, const QString& subject, const QString& text, const Attachments& attachments)
        = 0;
};

// The factory: filled by the mail library (not built yet); tests install a recording fake.
class IMailModules
{
public:
    virtual ~IMailModules() = default;
    virtual std::unique_ptr<CPostwellContainer> CreatePostwellContainer() = 0;
    // May throw CUserException.
    virtual std::unique_ptr<CSMTPController> CreateSmtpController(const QString& server, int port,
        const QString& user, const QString& password, int mode)
        = 0;

    // The installed factory; null when none is.
    static IMailModules* Get() { return platform::ServiceRoot::get<IMailModules>(); }
};

// Holds the MAPI container from its first use to shut-down; safe to call from the job's worker.
class CMailContainerHolder
{
public:
    CMailContainerHolder() = default;
    ~CMailContainerHolder() { Release(); }
    CMailContainerHolder(const CMailContainerHolder&) = delete;
    CMailContainerHolder& operator=(const CMailContainerHolder&) = delete;

    // The mail object, the container created and initialised on first use; null without a factory or
    // when the connection cannot be opened (the next call tries again).
    CPostwell* GetMailContainer()
    {
        std::lock_guard lock(m_mutex);
        if (!m_container) {
            IMailModules* modules = IMailModules::Get();
            if (!modules) return nullptr;
            std::unique_ptr<CPostwellContainer> container = modules->CreatePostwellContainer();
            if (!container || !container->Init()) return nullptr;
            m_container = std::move(container);
        }
        return m_container->GetMail();
    }
    // Terminates and destroys the container, when one exists.
    void Release()
    {
        std::lock_guard lock(m_mutex);
        if (!m_container) return;
        m_container->Term();
        m_container.reset();
    }
    bool HasContainer() const
    {
        std::lock_guard lock(m_mutex);
        return m_container != nullptr;
    }

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<CPostwellContainer> m_container;
};
