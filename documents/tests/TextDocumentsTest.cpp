/*
 * Checks how a dictation's text document is found beside it by base name, and how extensions and
 * programs map to numbers. The searches run on real files, in a temporary folder of each test's
 * own. The configured extension and the installed lookup are shared by the whole process, so a
 * test that sets one clears it again before it ends.
 */
#include "documents/CTextDocumentLookup.h"
#include "documents/CTextFileUtil.h"
#include "documents/TextFileUtils.h"
#include "testsupport/TestSupport.h"

#include "base/UtilsFileTypes.h"

#include <QDir>

#include <gtest/gtest.h>

using testsupport::TempDir;
using testsupport::writeFile;

namespace {
// Sets the configured extension for one scope. The lambda holds its own copy of the string, so the
// argument may be a temporary. The destructor leaves an empty source, not the one set before, so
// nesting two of these would lose the outer one.
struct ConfiguredExt
{
    explicit ConfiguredExt(const QString& ext)
    {
        CTextFileUtil::SetConfiguredExtensionSource([ext] { return ext; });
    }
    ~ConfiguredExt() { CTextFileUtil::SetConfiguredExtensionSource({}); }
};
} // namespace

// The index depends on the last suffix of the file name alone, in any case: "x.txt.bak" gives -1
// despite its inner ".txt", and so does "/d.txt/x", where the dot belongs to the folder.
TEST(TextDocuments, SupportedTextExtension)
{
    struct Case
    {
        const char* path;
        int index;
    } cases[] = {
        {"x.HTML", 4},
        {"x.txt", 0},
        {"/d/x.Rtf", 1},
        {"x.doc", 2},
        {"x.htm", 3},
        {"x.docx", 5},
        {"x.dss", -1},
        {"/d/x", -1},
        {"", -1},
        {"/d.txt/x", -1},
        {"x.", -1},
        {"x.txt.bak", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFileUtils::SupportedTextExtension(QString::fromUtf8(c.path)), c.index) << c.path;
}

TEST(TextDocuments, ExistingDocumentBesideDictation)
{
    TempDir dir;
    const QString dss = dir.file("A1.dss");
    writeFile(dss, "x");
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFile(dss).isEmpty());
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFileExt(dss).isEmpty());
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFile(QString()).isEmpty());

    // A folder of the document's name is no document.
    QDir(dir.path()).mkdir("A1.txt");
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFile(dss).isEmpty());
    // Nor is a link to one, whatever the listing says the entry is.
    ASSERT_TRUE(QFile::link(dir.file("A1.txt"), dir.file("a1.TXT")));
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFile(dss).isEmpty());

    writeFile(dir.file("A1.RTF"), "{\\rtf1}");
    // Shares the prefix "A1" but not the whole base name, so it must not be found.
    writeFile(dir.file("A10.txt"), "other dictation");
    EXPECT_EQ(CTextFileUtil::GetExistingTxtFile(dss), dir.file("A1.RTF"));
    EXPECT_EQ(CTextFileUtil::GetExistingTxtFileExt(dss), QStringLiteral(".RTF"));
    // The dictation's own extension does not matter, nor its case.
    EXPECT_EQ(CTextFileUtil::GetExistingTxtFileExt(dir.file("a1.DS2")), QStringLiteral(".RTF"));
}

TEST(TextDocuments, ConfiguredExtensionJoinsTheSearch)
{
    TempDir dir;
    const QString dss = dir.file("A1.dss");
    writeFile(dss, "x");
    writeFile(dir.file("A1.ODT"), "odt");
    // The file is there, but ".odt" is not a built-in type.
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFileExt(dss).isEmpty());
    {
        ConfiguredExt odt(QStringLiteral("odt"));
        EXPECT_EQ(CTextFileUtil::GetExistingTxtFileExt(dss), QStringLiteral(".ODT"));
    }
    {
        // The setting works with or without its dot; the result keeps the spelling on disk.
        ConfiguredExt odt(QStringLiteral(".odt"));
        EXPECT_EQ(CTextFileUtil::GetExistingTxtFile(dss), dir.file("A1.ODT"));
    }
    EXPECT_TRUE(CTextFileUtil::GetExistingTxtFileExt(dss).isEmpty());
}

TEST(TextDocuments, InstalledLookupServesTheApplicationBase)
{
    TempDir dir;
    writeFile(dir.file("m.docx"), "d");
    CTextDocumentLookup::Install();
    EXPECT_EQ(TextDocumentLookup::GetExistingTxtFileExt(dir.file("m.dss")), QStringLiteral(".docx"));
    EXPECT_EQ(TextDocumentLookup::SupportedTextExtension(QStringLiteral("m.HTM")), 3);
    EXPECT_TRUE(Utils::IsKorvoSoftSupportedFileExtension(QStringLiteral("m.docx")));
    EXPECT_FALSE(Utils::IsKorvoSoftSupportedFileExtension(QStringLiteral("m.odt")));
    // EXPECT failures do not leave the test, so this is reached and later tests do not meet the
    // installed lookup.
    TextDocumentLookup::Set(nullptr);
}

// This order is a different numbering from the SupportedTextExtension index: ".doc" is 4 here but
// 2 there.
TEST(TextDocuments, ExtensionOrderOfProgramsAndExtensions)
{
    using namespace TextFileUtils;
    struct AppCase
    {
        int app;
        const char* ext;
        int order;
    } apps[] = {{0, "txt", 0}, {1, "rtf", 1}, {2, "doc", 4}, {3, "", 5}, {-1, "", 5}};
    for (const AppCase& c : apps) {
        EXPECT_EQ(GetTextExtension(tagApps(c.app)), QString::fromUtf8(c.ext)) << c.app;
        EXPECT_EQ(GetTextExtensionOrder(tagApps(c.app)), c.order) << c.app;
    }
    struct ExtCase
    {
        const char* ext;
        int order;
    } exts[] = {{".DOCX", 5}, {".txt", 0}, {".Htm", 2}, {".html", 3}, {".doc", 4}, {".odt", -1}, {"doc", -1}, {"", -1}};
    // The dot is required: ".doc" gives 4, "doc" gives -1.
    for (const ExtCase& c : exts) EXPECT_EQ(GetTextExtensionOrder(QString::fromUtf8(c.ext)), c.order) << c.ext;
}
