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

#include "base/RegKey.h"
#include "transfer/CVessikonApp.h"

namespace {

TEST(ResourceContainer, TheProgramTriesTheOptionTheProfileTheMachineThenTheLocale)
{
    const QString key = "Software\\Halvorn Systems GmbH\\Vessikon\\Settings";
    {
        RegKey user(HKEY_CURRENT_USER, key, KEY_WRITE);
        ASSERT_EQ(user.SetNumber(7, "Language"), ERROR_SUCCESS);
        RegKey machine(HKEY_LOCAL_MACHINE, key, KEY_WRITE);
        ASSERT_EQ(machine.SetNumber(12, "Language"), ERROR_SUCCESS);
    }
    const auto order = CVessikonApp::LanguageOrder(0x409, "Vessikon"); // the option's low 10 bits
    EXPECT_EQ(order[0], 9u);
    EXPECT_EQ(order[1], 7u);
    EXPECT_EQ(order[2], 12u);
    EXPECT_EQ(order[3], CVessikonApp::LocaleLanguage());
    {
        RegKey user(HKEY_CURRENT_USER, key, KEY_WRITE);
        user.DeleteValue("Language");
        RegKey machine(HKEY_LOCAL_MACHINE, key, KEY_WRITE);
        machine.DeleteValue("Language");
    }
    EXPECT_EQ(CVessikonApp::LanguageOrder(CVessikonApp::kNoLanguage, "Vessikon")[1], CVessikonApp::kNoLanguage);

    testsupport::TempDir dir;
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("Resource_DE.rcc")));
    const unsigned none = CVessikonApp::kNoLanguage;
    auto loaded = [&](std::array<unsigned, 4> languages) -> QString {
        CResourceContainer c(dir.path(), "Resource.rcc", 9, programVersion());
        if (!CVessikonApp::LoadInOrder(c, languages)) return "none";
        const QString name = QFileInfo(c.Module()->filePath()).fileName();
        c.ExitInstance();
        return name;
    };
    EXPECT_EQ(loaded({12, 7, none, 9}), "Resource_DE.rcc"); // French missing: the profile's German
    EXPECT_EQ(loaded({none, none, 7, 9}), "Resource_DE.rcc"); // the machine's
    EXPECT_EQ(loaded({9, 12, none, none}), "none"); // before the locale only the language itself is tried
    EXPECT_EQ(loaded({9, none, none, 12}), "Resource_DE.rcc"); // the locale step takes any other
    ASSERT_TRUE(QFile::copy(built("Resource.rcc"), dir.file("Resource_EN.rcc")));
    EXPECT_EQ(loaded({none, none, none, 12}), "Resource_EN.rcc"); // the default language comes first
    EXPECT_EQ(loaded({none, none, none, none}), "none");
}

} // namespace
