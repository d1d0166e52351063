/*
 * Checks a registry that hands out services by type: a guard fills a slot for its own scope, a
 * root fills slots until it ends, and get reads whatever is there at the moment. Slots are reached
 * through static calls and so are shared by the tests in one process, which rely on scope exit to
 * empty them again. The last test reads the listing of the slots instead of the services.
 */
#include "platform/ServiceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace platform;

namespace {
struct IGreeter
{
    virtual ~IGreeter() = default;
    virtual int greet() const = 0;
};
// Carries a number so that a test can tell which instance a slot currently leads to.
struct Greeter : IGreeter
{
    explicit Greeter(int n)
        : n(n)
    { }
    int greet() const override { return n; }
    int n;
};
using Counter = ServiceFunction<struct CounterServiceTag, int()>;
} // namespace

TEST(ServiceRoot, GuardsInstallForTheirScopeAndPutThePreviousBack)
{
    EXPECT_EQ(ServiceRoot::get<IGreeter>(), nullptr);
    // Declared outside the guards' block so that they outlive the guards, which get their
    // addresses; being on the stack, they must not be deleted through them.
    Greeter outer(1), inner(2);
    {
        ServiceGuard<IGreeter> a(&outer);
        {
            ServiceGuard<IGreeter> b(&inner);
            EXPECT_EQ(ServiceRoot::get<IGreeter>()->greet(), 2);
        }
        EXPECT_EQ(ServiceRoot::get<IGreeter>()->greet(), 1);
        // The guard has to be kept in a variable, since the slot stays filled only as long as the
        // guard lives.
        auto counter = ServiceGuard<Counter>::value([] { return 7; });
        // get returns a pointer to the stored function, so it is dereferenced before the call.
        EXPECT_EQ((*ServiceRoot::get<Counter>())(), 7);
    }
    EXPECT_EQ(ServiceRoot::get<IGreeter>(), nullptr);
    EXPECT_EQ(ServiceRoot::get<Counter>(), nullptr);
}

TEST(ServiceRoot, AReplacedServiceLivesUntilItsRootEndsWhichEmptiesItsSlots)
{
    {
        ServiceRoot root;
        // Constructing a root makes it the one that process() returns.
        EXPECT_EQ(&ServiceRoot::process(), &root);
        root.install<IGreeter>(std::make_unique<Greeter>(1));
        const IGreeter* first = ServiceRoot::get<IGreeter>();
        root.install<IGreeter>(std::make_unique<Greeter>(2));
        // A reader that took the first one before the install still holds a live object.
        EXPECT_EQ(first->greet(), 1);
        EXPECT_EQ(ServiceRoot::get<IGreeter>()->greet(), 2);
        root.installValue<Counter>([] { return 3; });
        EXPECT_EQ((*ServiceRoot::get<Counter>())(), 3);
    }
    EXPECT_EQ(ServiceRoot::get<IGreeter>(), nullptr);
    EXPECT_EQ(ServiceRoot::get<Counter>(), nullptr);
    EXPECT_NE(&ServiceRoot::process(), nullptr);
}

namespace {
// No test installs this type, so its slot stays empty throughout.
struct IUnfilled
{
    virtual ~IUnfilled() = default;
};
using Later = ServiceFunction<struct LaterServiceTag, void()>;

// The result points into the given vector, so it is valid only while that vector lives unchanged;
// it is null when no name matches.
const SlotInfo* findSlot(const std::vector<SlotInfo>& listed, const std::string& name)
{
    for (const SlotInfo& s : listed)
        if (s.name == name) return &s;
    return nullptr;
}
} // namespace

TEST(ServiceRoot, ListsEverySlotItsCodeUsesWithWhetherItIsFilledAndWhoFillsItLater)
{
    // A slot that the code only reads is listed too (empty), and a function slot is named by its tag.
    EXPECT_EQ(ServiceRoot::get<IUnfilled>(), nullptr);
    ServiceRoot root;
    // Fills nothing: it only records "audio" for the slot, which comes back below as later->later.
    root.later<Later>("audio");
    root.optional<IUnfilled>();
    Greeter g(1);
    ServiceGuard<IGreeter> guard(&g);
    // The pointer handed over is not null but its Counter holds no callable, so filled has to
    // depend on the function and not on the pointer alone.
    ServiceGuard<Counter> empty(std::make_unique<Counter>());

    const std::vector<SlotInfo> listed = ServiceRoot::listSlots();
    const SlotInfo* unfilled = findSlot(listed, "(anonymous namespace)::IUnfilled");
    const SlotInfo* greeter = findSlot(listed, "(anonymous namespace)::IGreeter");
    // The tag type is CounterServiceTag; the listed name lacks the ending "Tag".
    const SlotInfo* counter = findSlot(listed, "(anonymous namespace)::CounterService");
    const SlotInfo* later = findSlot(listed, "(anonymous namespace)::LaterService");
    // Stops the test when a slot is absent, as the checks below dereference all four pointers.
    ASSERT_TRUE(unfilled && greeter && later && counter);
    EXPECT_FALSE(unfilled->filled);
    EXPECT_TRUE(unfilled->optional);
    EXPECT_FALSE(greeter->optional);
    EXPECT_TRUE(greeter->filled);
    EXPECT_FALSE(counter->filled) << "an empty function fills no slot";
    EXPECT_FALSE(later->filled);
    EXPECT_EQ(later->later, "audio");
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](auto& a, auto& b) { return a.name < b.name; }));
}
