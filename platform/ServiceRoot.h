#pragma once
// The service root: one slot per service type (an interface, or a ServiceFunction for a single call),
// filled by the program's installServices and each library's installDefaults.
//
// The one thread-safety rule: services are installed before workers start (programs: at start-up on the
// GUI thread; tests: with a ServiceGuard while no worker of theirs runs) and read lock-free after. A slot
// is an atomic pointer, and a service that the root owns stays alive until the root ends even when an
// install replaces it, so a pointer read from a slot never dangles while the program runs.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform {

// A single-call service: a std::function with a type of its own, so two services of one signature never
// share a slot. Tag is any type named for the service:
//     using AmrConverter = platform::ServiceFunction<struct AmrConverterTag, int(const QString&, const QString&)>;
template<class Tag, class Signature> struct ServiceFunction : std::function<Signature>
{
    using std::function<Signature>::function;
};

// One slot as the root lists it: the service's type name (a single-call service by its tag, "Tag" left
// off), whether a service is in it (a function: a non-empty one), the library that will fill it when a
// library that the programs do not link yet owns it, and whether an empty slot keeps the reader's own
// behaviour (a hook that tests or headless runs fill).
struct SlotInfo
{
    std::string name;
    bool filled = false;
    std::string later;
    bool optional = false;
};

namespace detail {
template<class T> inline std::atomic<T*> serviceSlot {nullptr};

template<class T> struct SlotType
{
    static const std::type_info& type() { return typeid(T*); }
};
template<class Tag, class Signature> struct SlotType<ServiceFunction<Tag, Signature>>
{
    static const std::type_info& type() { return typeid(Tag*); }
};
template<class T> bool slotFilled()
{
    T* service = serviceSlot<T>.load(std::memory_order_acquire);
    if constexpr (requires { static_cast<bool>(*service); })
        return service && static_cast<bool>(*service);
    else
        return service != nullptr;
}
bool registerSlot(const std::type_info& type, bool (*filled)());
void markLater(const std::type_info& type, bool (*filled)(), const char* library);
void markOptional(const std::type_info& type, bool (*filled)());
// Every slot that the program's code reads or fills registers itself when the program starts.
template<class T> inline const bool slotRegistered = registerSlot(SlotType<T>::type(), &slotFilled<T>);
template<class T> std::atomic<T*>& slot()
{
    (void)slotRegistered<T>;
    return serviceSlot<T>;
}
} // namespace detail

class ServiceRoot
{
public:
    // The newest root is the process's root (the application object's); it empties every slot it filled
    // when it ends, and the root before it is the process's root again.
    ServiceRoot();
    ~ServiceRoot();
    ServiceRoot(const ServiceRoot&) = delete;
    ServiceRoot& operator=(const ServiceRoot&) = delete;

    // The application object's root; a process-wide one when no application object made its own.
    static ServiceRoot& process();

    // Installs a service that the caller keeps alive as long as it is installed (null empties the slot).
    template<class T> void install(T* service)
    {
        remember<T>();
        detail::slot<T>().store(service, std::memory_order_release);
    }
    // Installs a service that the root owns until it ends.
    template<class T> void install(std::unique_ptr<T> service)
    {
        T* raw = service.get();
        {
            std::lock_guard lock(m_mutex);
            m_owned.push_back(std::shared_ptr<T>(std::move(service)));
        }
        install<T>(raw);
    }
    // A std::function (or other copyable value) service, kept by the root.
    template<class T> void installValue(T value) { install<T>(std::make_unique<T>(std::move(value))); }

    // Empties the slot.
    template<class T> void clear() { install<T>(static_cast<T*>(nullptr)); }

    // The installed service; null when none is.
    template<class T> static T* get() { return detail::slot<T>().load(std::memory_order_acquire); }

    // Marks a slot that a library the programs do not link yet will fill ("later <library>").
    template<class T> void later(const char* library)
    {
        detail::markLater(detail::SlotType<T>::type(), &detail::slotFilled<T>, library);
    }

    // Marks a slot whose reader keeps its own behaviour while it is empty.
    template<class T> void optional() { detail::markOptional(detail::SlotType<T>::type(), &detail::slotFilled<T>); }

    // Every slot of the program, sorted by name: those its code reads or fills and those marked for later.
    static std::vector<SlotInfo> listSlots();

private:
    template<class T> void remember()
    {
        void (*clear)() = +[] { detail::serviceSlot<T>.store(nullptr, std::memory_order_release); };
        std::lock_guard lock(m_mutex);
        if (std::find(m_clear.begin(), m_clear.end(), clear) == m_clear.end()) m_clear.push_back(clear);
    }

    ServiceRoot* m_previous;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<void>> m_owned;
    std::vector<void (*)()> m_clear;
};

// Installs a service for the guard's life and puts the previous one back after (tests, one line):
//     platform::ServiceGuard<IMmcRedirect> route(&fake);
//     auto runner = platform::ServiceGuard<DssServices::FileJobRunner>::value([](const DssFileJob&) { return 0; });
template<class T> class ServiceGuard
{
public:
    explicit ServiceGuard(T* service)
        : m_previous(detail::slot<T>().exchange(service, std::memory_order_acq_rel))
    { }
    explicit ServiceGuard(std::unique_ptr<T> service)
        : ServiceGuard(service.get())
    {
        m_owned = std::move(service);
    }
    template<class V> static ServiceGuard value(V&& v) { return ServiceGuard(std::make_unique<T>(std::forward<V>(v))); }
    ~ServiceGuard() { detail::serviceSlot<T>.store(m_previous, std::memory_order_release); }
    ServiceGuard(const ServiceGuard&) = delete;
    ServiceGuard& operator=(const ServiceGuard&) = delete;

private:
    T* m_previous;
    std::unique_ptr<T> m_owned;
};

} // namespace platform
