/*
 * Opens built resource bundles and reads their language, version, strings, dialogs and icons, then
 * covers the free helpers that parse a string table and pick an icon from candidate files. The
 * bundles are looked up in the test binary directory, so they have to be built before these tests
 * run. Icons are judged by a drawn pixel as well as by isNull, because an icon that is not null
 * can still draw nothing.
 */
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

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
        // The shift drops the low 32 bits on both sides, so a difference there does not fail the
        // test.
        EXPECT_EQ(m->productVersion() >> 32,
            ResourceModule::makeVersion(ZURUZI_VERSION_MAJOR, ZURUZI_VERSION_MINOR, 0, 0) >> 32);
        // Starts false so that the hit has to set it; it is then true when the unknown id is asked
        // for, so the miss has to clear it again.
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
    // Only the raw pointer is handed over and m stays the owner, so destroying the module has to
    // clear the current one or current() would dangle.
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
    // A real tab parts the id from the text, while the doubled backslashes put a literal \n or \t
    // into the text for the parser to turn into a line break or tab. Id 12 comes twice and the
    // later "y" wins; the comment, the empty line and the line without a tab add no entry, which
    // leaves three.
    platform::parseStringTable("# comment\r\n10\tLine one\\nLine two\r\n11\tTab\\there\n\nbad line\n12\tx\n12\ty\n", t);
    EXPECT_EQ(t.value(10), QString("Line one\nLine two"));
    EXPECT_EQ(t.value(11), QString("Tab\there"));
    EXPECT_EQ(t.value(12), QString("y"));
    EXPECT_EQ(t.size(), 3);
}

namespace {

// The colour at the middle of the icon drawn at 16x16; 0 when nothing was drawn there.
QRgb middleOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    if (image.isNull()) return 0;
    const QRgb c = image.pixel(image.width() / 2, image.height() / 2);
    // Alpha is forced to full so that a partly transparent pixel compares equal to an opaque
    // colour, and drawn black gives 0xFF000000 rather than the 0 that means nothing drawn.
    return qAlpha(c) ? (c | 0xFF000000u) : 0;
}

QByteArray squareSvg(const char* colour)
{
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                      "<rect width=\"16\" height=\"16\" fill=\"")
        + colour + "\"/></svg>\n";
}

} // namespace

// An icon's files are read when it is first drawn: the first that reads is drawn, one that does not gives way to
// the next, and only an icon without any file there is null.
TEST(ResourceModule, IconComesFromTheFirstFileThatReads)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("red.svg"), squareSvg("#ff0000")));
    // Cut off inside the rect tag: the file exists but is not well-formed XML.
    ASSERT_TRUE(testsupport::writeFile(dir.file("broken.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"));
    QImage green(16, 16, QImage::Format_ARGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(dir.file("green.png")));
    // The two results are checked apart because they differ for broken.svg alone: its file exists,
    // so the icon is not null, yet its middle is 0.
    const struct
    {
        QStringList files;
        bool null;
        QRgb middle;
    } cases[] = {
        {{dir.file("red.svg"), dir.file("green.png")}, false, 0xFFFF0000u},
        {{dir.file("broken.svg"), dir.file("green.png")}, false, 0xFF00FF00u},
        {{dir.file("missing.svg"), dir.file("green.png")}, false, 0xFF00FF00u},
        {{dir.file("broken.svg")}, false, 0u},
        {{dir.file("missing.svg"), dir.file("missing.png")}, true, 0u},
        {{}, true, 0u},
    };
    for (const auto& c : cases) {
        const QIcon icon = platform::iconFromFiles(c.files);
        EXPECT_EQ(icon.isNull(), c.null) << c.files.join(' ').toStdString();
        EXPECT_EQ(middleOf(icon), c.middle) << c.files.join(' ').toStdString();
    }
}

// The program's own tray icons: a scalable one beside a picture, and one that is only scalable.
TEST(ResourceModule, ModuleIconsDrawWhenAsked)
{
    auto m = ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(m);
    for (unsigned id : {5102u, 5108u}) {
        const QIcon icon = m->icon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        EXPECT_NE(middleOf(icon), 0u) << id;
        // The size asked for is in logical pixels and the pixmap's size() is in device pixels, so
        // 32 at a ratio of 2.0 gives 64.
        EXPECT_EQ(icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64)) << id;
    }
    EXPECT_TRUE(m->icon(4000000u).isNull());
}
