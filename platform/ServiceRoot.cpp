/*
 * Keeps the process's current service root and the list of its service slots. Roots form a chain:
 * a new one takes the current place and remembers the one before, which returns when the new one
 * ends. Slots enter the list by registering or by being marked, under one mutex, and their state
 * is asked for when the list is read.
 */
#include "platform/ServiceRoot.h"

#include <cxxabi.h>

#include <cstdlib>

namespace platform {

namespace {
std::atomic<ServiceRoot*> g_currentRoot {nullptr};

struct Registered
{
    bool (*filled)() = nullptr;
    std::string later;
    bool optional = false;
};

// Filled while the program starts (static initialisation) and by installDefaults; read by listSlots().
struct Registry
{
    std::mutex mutex;
    std::vector<std::pair<const std::type_info*, Registered>> entries;

    // Compares the types themselves, as one type may have several type_info objects across
    // libraries. The reference holds only until another entry is added, so it is used under the
    // lock.
    Registered& entry(const std::type_info& type)
    {
        for (auto& [t, r] : entries)
            if (*t == type) return r;
        return entries.emplace_back(&type, Registered {}).second;
    }
};

// Built on first use, so slots that register during static initialisation find it ready whatever
// the order of the source files.
Registry& registry()
{
    static Registry r;
    return r;
}

// "Ns::FooTag*" -> "Ns::Foo"; "IFoo*" -> "IFoo".
std::string slotName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    if (!name.empty() && name.back() == '*') name.pop_back();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "Tag") == 0) name.resize(name.size() - 3);
    return name;
}
} // namespace

namespace detail {
bool registerSlot(const std::type_info& type, bool (*filled)())
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Sets only the check, so a later or optional mark made before stays.
    r.entry(type).filled = filled;
    return true;
}

void markLater(const std::type_info& type, bool (*filled)(), const char* library)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Registered& e = r.entry(type);
    e.filled = filled;
    e.later = library;
}

void markOptional(const std::type_info& type, bool (*filled)())
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Registered& e = r.entry(type);
    e.filled = filled;
    e.optional = true;
}
} // namespace detail

std::vector<SlotInfo> ServiceRoot::listSlots()
{
    std::vector<SlotInfo> out;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [type, e] : r.entries)
            out.push_back({slotName(*type), e.filled && e.filled(), e.later, e.optional});
    }
    std::sort(out.begin(), out.end(), [](const SlotInfo& a, const SlotInfo& b) { return a.name < b.name; });
    return out;
}

ServiceRoot::ServiceRoot()
    : m_previous(g_currentRoot.exchange(this))
{ }

ServiceRoot::~ServiceRoot()
{
    ServiceRoot* self = this;
    // Does nothing when a newer root is current, which then stays in place.
    g_currentRoot.compare_exchange_strong(self, m_previous);
    // Workers have ended by now; empty the slots before the services they point to go.
    for (void (*clear)() : m_clear) clear();
}

ServiceRoot& ServiceRoot::process()
{
    if (ServiceRoot* root = g_currentRoot.load()) return *root;
    // Its constructor makes it the current root too, so a root created afterwards remembers it as
    // the previous one.
    static ServiceRoot fallback;
    if (ServiceRoot* root = g_currentRoot.load()) return *root;
    return fallback;
}

} // namespace platform
