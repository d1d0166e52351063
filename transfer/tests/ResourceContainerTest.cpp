// The language order over language modules copied into a private folder.
#include "testsupport/TestSupport.h"
#include "transfer/CResourceContainer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace {

// Path of a built module in the directory testsupport::binaryDir() names. The tests only copy from
// there; whatever they remove lies in their own temporary folder.
QString built(const QString& name)
{
    return testsupport::binaryDir() + u'/' + name;
}

quint64 programVersion()
{
    // The version is read from the base module itself, so the containers below ask for exactly the
    // version their copies carry. Resource.rcc has to be there, since the opened module is used at
    // once.
    return platform::ResourceModule::open(built("Resource.rcc"))->productVersion();
}

TEST(ResourceContainer, TriesTheLanguageTheDefaultAnyOtherThenTheBase)
{
    // Four names but only two contents: EN is a copy of the base module and XX a copy of the
    // German one. So only the file path can tell which of them was loaded.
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
        // A new container for each step, so nothing found earlier is carried over. The 9 (English)
        // is the default language, which leads to Resource_EN.rcc once the file for 7 (German) is
        // gone.
        CResourceContainer c(dir.path(), "Resource.rcc", 9, programVersion());
        ASSERT_TRUE(c.Load(7, 0x107)) << step.found;
        EXPECT_EQ(c.Module()->filePath(), dir.file(step.found));
        // Load also makes its module the program-wide current one, and ExitInstance has to clear
        // that again before the next step.
        EXPECT_EQ(platform::ResourceModule::current(), c.Module());
        c.ExitInstance();
        EXPECT_EQ(platform::ResourceModule::current(), nullptr);
        QFile::remove(dir.file(step.remove));
    }
    // All four files are gone by now, so Load has to report failure.
    CResourceContainer none(dir.path(), "Resource.rcc", 9, programVersion());
    EXPECT_FALSE(none.Load(7, 0x107));
}

TEST(ResourceContainer, SkipsOtherVersionsUnknownLanguagesAndUsesSubfolders)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("DE")));
    // The German module lies in both places, under a different name in the subfolder. With
    // LanguageFolder alone, the copy beside the base name must be passed over.
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("DE/Resource.resources.rcc")));
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("Resource_DE.rcc")));

    CResourceContainer folder(dir.path(), "Resource.rcc", 9, programVersion());
    ASSERT_TRUE(folder.Load(7, CResourceContainer::LanguageFolder));
    EXPECT_EQ(folder.Module()->filePath(), dir.file("DE/Resource.resources.rcc"));
    EXPECT_EQ(folder.GetModuleLanguage(), 7u);
    folder.ExitInstance();

    // Adding 2^32 raises the upper half of the 64-bit version by one and leaves the lower 32 bits
    // alone. That is enough to refuse both German files, even with the wider flags.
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
        // The user's value and the machine's differ (7 and 12), so swapped places in the order
        // would show. The block ends both keys before the order is read.
        RegKey user(HKEY_CURRENT_USER, key, KEY_WRITE);
        ASSERT_EQ(user.SetNumber(7, "Language"), ERROR_SUCCESS);
        RegKey machine(HKEY_LOCAL_MACHINE, key, KEY_WRITE);
        ASSERT_EQ(machine.SetNumber(12, "Language"), ERROR_SUCCESS);
    }
    // 0x409 is 1033, and 1033 & 0x3ff leaves 9, English.
    const auto order = CVessikonApp::LanguageOrder(0x409, "Vessikon"); // the option's low 10 bits
    EXPECT_EQ(order[0], 9u);
    EXPECT_EQ(order[1], 7u);
    EXPECT_EQ(order[2], 12u);
    // The locale depends on the computer running the test, so it is compared with the program's
    // own answer instead of a fixed number.
    EXPECT_EQ(order[3], CVessikonApp::LocaleLanguage());
    {
        // Both values go again, so that the next call finds no profile language and later tests
        // don't inherit one.
        RegKey user(HKEY_CURRENT_USER, key, KEY_WRITE);
        user.DeleteValue("Language");
        RegKey machine(HKEY_LOCAL_MACHINE, key, KEY_WRITE);
        machine.DeleteValue("Language");
    }
    EXPECT_EQ(CVessikonApp::LanguageOrder(CVessikonApp::kNoLanguage, "Vessikon")[1], CVessikonApp::kNoLanguage);

    // As installed: the base module (English) and German.
    testsupport::TempDir dir;
    ASSERT_TRUE(QFile::copy(built("Resource_DE.rcc"), dir.file("Resource_DE.rcc")));
    ASSERT_TRUE(QFile::copy(built("Resource.rcc"), dir.file("Resource.rcc")));
    const unsigned none = CVessikonApp::kNoLanguage;
    // Gives the file name of the module loaded for an order, or "none". The name is taken before
    // ExitInstance, while the module is still loaded.
    auto loaded = [&](std::array<unsigned, 4> languages) -> QString {
        CResourceContainer c(dir.path(), "Resource.rcc", 9, programVersion());
        if (!CVessikonApp::LoadInOrder(c, languages)) return "none";
        const QString name = QFileInfo(c.Module()->filePath()).fileName();
        c.ExitInstance();
        return name;
    };
    // The places are those LanguageOrder fills: option, profile, machine, locale. In the first row
    // 12 finds no module, so 7 is tried next and gives the German one; the 9 is not reached.
    const struct
    {
        std::array<unsigned, 4> order;
        const char* module;
    } cases[] = {
        {{12, 7, none, 9}, "Resource_DE.rcc"}, // French missing: the profile's German
        {{none, none, 7, 9}, "Resource_DE.rcc"}, // the machine's
        {{none, none, none, 7}, "Resource_DE.rcc"}, // a German locale
        {{none, none, none, 9}, "Resource.rcc"}, // an English locale: the base
        {{none, none, none, 12}, "Resource.rcc"}, // a locale without a module: the base, not German
        {{none, none, none, 0}, "Resource.rcc"}, // "C"
        {{9, none, none, 7}, "Resource.rcc"}, // the option's English is the base, before a German locale
        {{12, none, none, none}, "none"}, // before the locale only the language itself is tried
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(loaded(c.order), c.module);
    }
    // Without the base module another language's module is never taken for the locale.
    QFile::remove(dir.file("Resource.rcc"));
    // The German module is still in the folder here, so "none" shows that it was passed over.
    EXPECT_EQ(loaded({none, none, none, 12}), "none");
}

} // namespace

namespace {

// The string tables of a language folder: id to the files that define it.
std::map<unsigned, QStringList> stringIds(const QString& folder)
{
    // Every definition adds a file name, so an id defined twice in one file counts as two, just
    // like one defined in two files. A folder that doesn't exist gives an empty map.
    std::map<unsigned, QStringList> ids;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"strings*.txt"}, QDir::Files, QDir::Name)) {
        for (const QByteArray& line : testsupport::readFile(f.filePath()).split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            bool ok = false;
            // Only the text before the first tab is the id. Lines without a tab, with nothing
            // before it or with something other than a number there are skipped.
            const unsigned id = tab > 0 ? line.left(tab).toUInt(&ok) : 0;
            if (ok) ids[id] << f.fileName();
        }
    }
    return ids;
}

TEST(LanguageTables, EveryIdHasOneTextInEachLanguage)
{
    const auto en = stringIds(QStringLiteral(ZURUZI_SOURCE_DIR "/lang/en"));
    const auto de = stringIds(QStringLiteral(ZURUZI_SOURCE_DIR "/lang/de"));
    // Guards against a wrong path, with which the loops would have nothing to check. An empty
    // German table needs no such line, as every English id would then fail below.
    ASSERT_FALSE(en.empty());
    for (const auto* table : {&en, &de})
        for (const auto& [id, files] : *table)
            EXPECT_EQ(files.size(), 1) << id << ": " << files.join(' ').toStdString();
    // A German screen shows no English text and the other way round.
    for (const auto& [id, files] : en) EXPECT_TRUE(de.count(id)) << id << " has no German text";
    for (const auto& [id, files] : de) EXPECT_TRUE(en.count(id)) << id << " has no English text";
    // Ids the program shows.
    for (unsigned id : {7589u, 7590u, 10370u, 11121u, 11526u, 11527u}) EXPECT_TRUE(en.count(id) && de.count(id)) << id;
}

} // namespace
