#include "platform/ServiceRoot.h"

namespace platform {

namespace {
std::atomic<ServiceRoot*> g_current {nullptr};
}

ServiceRoot::ServiceRoot()
    : m_previous(g_current.exchange(this))
{ }

ServiceRoot::~ServiceRoot()
{
    ServiceRoot* self = this;
    g_current.compare_exchange_strong(self, m_previous);
    // Workers have ended by now; empty the slots before the services they point to go.
    for (void (*clear)() : m_clear) clear();
}

ServiceRoot& ServiceRoot::process()
{
    if (ServiceRoot* root = g_current.load()) return *root;
    static ServiceRoot fallback;
    if (ServiceRoot* root = g_current.load()) return *root;
    return fallback;
}

} // namespace platform
