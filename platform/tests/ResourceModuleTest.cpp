#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ResourceModule, BuiltModulesCarryVersionLanguageAndStrings)
{
    struct Case
    {
        const char* file;
        unsigned lang;
        const char* code;
    } cases[] = {
        {"/Resource.rcc", 9, "EN"},
        {"/Resource_DE.rcc", 7, "DE"},
    };
    for (const auto& c : cases) {
        auto m = ResourceModule::open(testsupport::binaryDir() + c.file);
        ASSERT_TRUE(m) << c.file;
        EXPECT_EQ(m->language(), c.lang);
        EXPECT_EQ(m->languageCode(), QString(c.code));
        EXPECT_EQ(m->productVersion() >> 32,
            ResourceModule::makeVersion(ZURUZI_VERSION_MAJOR, ZURUZI_VERSION_MINOR, 0, 0) >> 32);
        bool found = false;
        EXPECT_FALSE(m->string(1, &found).isEmpty());
        EXPECT_TRUE(found);
        EXPECT_TRUE(m->string(4000000000u, &found).isEmpty());
        EXPECT_FALSE(found);
        EXPECT_TRUE(m->dialogTemplate(4000000).isEmpty());
    }
}

TEST(ResourceModule, CurrentModuleFollowsItsLifetime)
{
    auto m = ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(m);
    ResourceModule::setCurrent(m.get());
    EXPECT_EQ(ResourceModule::current(), m.get());
    m.reset();
    EXPECT_EQ(ResourceModule::current(), nullptr);
}

TEST(ResourceModule, RefusesFilesThatAreNoModule)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("junk.rcc"), "not a bundle");
    EXPECT_FALSE(ResourceModule::open(dir.file("junk.rcc")));
    EXPECT_FALSE(ResourceModule::open(dir.file("missing.rcc")));
}

TEST(ResourceModule, StringTableParsing)
{
    QHash<unsigned, QString> t;
    platform::parseStringTable("# comment\r\n10\tLine one\\nLine two\r\n11\tTab\\there\n\nbad line\n12\tx\n12\ty\n", t);
    EXPECT_EQ(t.value(10), QString("Line one\nLine two"));
    EXPECT_EQ(t.value(11), QString("Tab\there"));
    EXPECT_EQ(t.value(12), QString("y"));
    EXPECT_EQ(t.size(), 3);
}
