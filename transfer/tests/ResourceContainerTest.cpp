// The language order over language modules copied into a private folder.
#include "testsupport/TestSupport.h"
#include "transfer/CResourceContainer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString built(const QString& name)
{
    return testsupport::binaryDir() + u'/' + name;
}

quint64 programVersion()
{
    return platform::ResourceModule::open(built("Resource.rcc"))->productVersion();
}

TEST(ResourceContainer, TriesTheLanguageTheDefaultAnyOtherThenTheBase)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("Resource_DE.rcc")));
    ASSERT_TRUE(QFile::copy(built("Resource.rcc"), dir.file("Resource_EN.rcc")));
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("Resource_XX.rcc")));
    ASSERT_TRUE(QFile::copy(built("Resource.rcc"), dir.file("Resource.rcc")));

    // Each step removes the file the step before found.
    const struct
    {
        const char* found;
        const char* remove;
    } steps[] = {
        {"Resource_DE.rcc", "Resource_DE.rcc"},
        {"Resource_EN.rcc", "Resource_EN.rcc"},
        {"Resource_XX.rcc", "Resource_XX.rcc"},
        {"Resource.rcc", "Resource.rcc"},
    };
    for (const auto& step : steps) {
        CResourceContainer c(dir.path(), "Resource.rcc", 9, programVersion());
        ASSERT_TRUE(c.Load(7, 0x107)) << step.found;
        EXPECT_EQ(c.Module()->filePath(), dir.file(step.found));
        EXPECT_EQ(platform::ResourceModule::current(), c.Module());
        c.ExitInstance();
        EXPECT_EQ(platform::ResourceModule::current(), nullptr);
        QFile::remove(dir.file(step.remove));
    }
    CResourceContainer none(dir.path(), "Resource.rcc", 9, programVersion());
    EXPECT_FALSE(none.Load(7, 0x107));
}

TEST(ResourceContainer, SkipsOtherVersionsUnknownLanguagesAndUsesSubfolders)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("DE")));
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("DE/Resource.resources.rcc")));
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("Resource_DE.rcc")));

    CResourceContainer folder(dir.path(), "Resource.rcc", 9, programVersion());
    ASSERT_TRUE(folder.Load(7, CResourceContainer::LanguageFolder));
    EXPECT_EQ(folder.Module()->filePath(), dir.file("DE/Resource.resources.rcc"));
    EXPECT_EQ(folder.GetModuleLanguage(), 7u);
    folder.ExitInstance();

    const quint64 otherMinor = programVersion() + (quint64(1) << 32);
    CResourceContainer other(dir.path(), "Resource.rcc", 9, otherMinor);
    EXPECT_FALSE(other.Load(7, 0x1ff));

    CResourceContainer unknown(dir.path(), "Resource.rcc", 9, programVersion());
    EXPECT_FALSE(unknown.Load(200, CResourceContainer::Language | CResourceContainer::LanguageFolder));
}

} // namespace
