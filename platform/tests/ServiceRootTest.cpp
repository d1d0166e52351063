#include "platform/ServiceRoot.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {
struct IGreeter
{
    virtual ~IGreeter() = default;
    virtual int greet() const = 0;
};
struct Greeter : IGreeter
{
    explicit Greeter(int n)
        : n(n)
    { }
    int greet() const override { return n; }
    int n;
};
using Counter = ServiceFunction<struct CounterTag, int()>;
} // namespace

TEST(ServiceRoot, GuardsInstallForTheirScopeAndPutThePreviousBack)
{
    EXPECT_EQ(ServiceRoot::get<IGreeter>(), nullptr);
    Greeter outer(1), inner(2);
    {
        ServiceGuard<IGreeter> a(&outer);
        {
            ServiceGuard<IGreeter> b(&inner);
            EXPECT_EQ(ServiceRoot::get<IGreeter>()->greet(), 2);
        }
        EXPECT_EQ(ServiceRoot::get<IGreeter>()->greet(), 1);
        auto counter = ServiceGuard<Counter>::value([] { return 7; });
        EXPECT_EQ((*ServiceRoot::get<Counter>())(), 7);
    }
    EXPECT_EQ(ServiceRoot::get<IGreeter>(), nullptr);
    EXPECT_EQ(ServiceRoot::get<Counter>(), nullptr);
}

TEST(ServiceRoot, AReplacedServiceLivesUntilItsRootEndsWhichEmptiesItsSlots)
{
    {
        ServiceRoot root;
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
