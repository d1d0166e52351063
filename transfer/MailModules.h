#pragma once
// What the transfer program calls of the mail module (mail/MailModules.h), and the holder of the MAPI
// container. The program reaches the module through one factory in the service root (IMailModules), which
// mail::installDefaults fills. With no factory installed nothing is mailed: GetMailContainer answers null
// and a mail step fails.
#include "mail/MailModules.h"

#include <memory>
#include <mutex>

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

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<CPostwellContainer> m_container;
};
