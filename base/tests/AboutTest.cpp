/*
 * Checks the filling of text templates, the version data read from modules and the about box that
 * shows them. The version tests ask this program, the C library as a module without data, and a
 * probe library with a block of its own. The box tests share a fixture that opens the resource
 * module and registers one object as both card and adapter source. Each test sets that object's
 * fields before it builds a box and then compares the label texts.
 */
#include "base/About.h"
#include "base/AboutInfoSources.h"
#include "base/DialogTemplate.h"
#include "base/TemplateText.h"
#include "base/VersionInfoReader.h"
#include "base/tests/QtPrinters.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// A module without version data: the C library.
ModuleHandle foreignModule()
{
    // RTLD_NOLOAD finds the library the process already uses and loads nothing. The symbol lookup
    // turns the handle into an address inside the module, which is what a ModuleHandle has to be.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? dlsym(libc, "strlen") : nullptr;
}

// Fills its outputs even when it answers false, so a box that overlooked the answer would show
// values it should not have.
class Sources : public IAboutCardInfo, public IAdapterInfoContainer
{
public:
    bool online = false;
    bool adapterAnswers = false;
    int state = -1;
    QString name;
    bool GetOnlineCardInfo(QString& serial, QString& version) override
    {
        // The percent signs would act as conversions if the box ever took this value for a
        // template.
        serial = "S%n%s42";
        version = "2.10";
        return online;
    }
    bool GetAdapterInfo(int& s, QString& n, QString& serial, QString& version) override
    {
        s = state;
        n = name;
        serial = "A1";
        version.clear();
        return adapterAnswers;
    }
};

class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        // Stops the test when the resource file is missing, before a null module is made current.
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        AboutInfoSources::Set(&sources, &sources);
    }
    // The registered pointers lead to a member of this fixture, so they are withdrawn before it is
    // destroyed.
    void TearDown() override { AboutInfoSources::Set(nullptr, nullptr); }
    QString text(const QWidget& box, unsigned id)
    {
        auto* label = qobject_cast<QLabel*>(DialogTemplate::item(&box, id));
        // A missing label gives a marker instead of an empty text, so it cannot pass where an
        // empty line is expected.
        return label ? label->text() : QString("<missing>");
    }
    std::unique_ptr<platform::ResourceModule> module;
    Sources sources;
};

} // namespace

TEST(TemplateText, OnlyTheListedConversionsAreFilled)
{
    // The cases fix some less obvious rules. In "a%nb%s" the %n prints nothing but uses up "x", so
    // %s gets "y". Conversions without a value turn empty, a %d given a text shows the text, and a
    // percent sign inside a value is not read again.
    struct Case
    {
        const char* tmpl;
        QVariantList values;
        const char* expected;
    } cases[] = {
        {"%s", {"(C) Firm"}, "(C) Firm"},
        {"%% %s", {"(C) Firm"}, "% (C) Firm"},
        {"a%nb%s", {"x", "y"}, "aby"},
        {"%s %s %s", {"1"}, "1  "},
        {"[%5s|%-4s|%.2s]", {"ab", "cd", "xyz"}, "[   ab|cd  |xy]"},
        {"%c%C", {"Hello", ""}, "H"},
        {"%d.%d.%04d.%04x", {2, 1, 0, 255}, "2.1.0000.00ff"},
        {"%d%s", {"text", 5}, "text5"},
        {"%ls and %I64d", {"wide", 64}, "wide and 64"},
        {"100% ", {}, "100% "},
        {"%p %x", {"%s%n", "%d"}, "%s%n %d"},
    };
    for (const auto& c : cases) EXPECT_EQ(TemplateText::expand(c.tmpl, c.values), QString(c.expected)) << c.tmpl;
    // The expected text has 301 characters, so a result cut short at 256 would fail.
    const QString longTemplate = QString(200, 'x') + "%s" + QString(100, 'y');
    EXPECT_EQ(TemplateText::expand(longTemplate, {"V"}), QString(200, 'x') + "V" + QString(100, 'y'));
}

TEST(VersionInfo, ReadsTheCompiledInBlock)
{
    const QString version = ZURUZI_VERSION_STRING;
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_NAME), QString("Zuruzi"));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_COMPANY_NAME), QString("Halvorn Systems GmbH"));
    EXPECT_TRUE(CAbout::GetVersionInfo(CAbout::AVW_LEGAL_COPYRIGHT).contains("Halvorn"));
    // The library's block has no InternalName, so this is the name derived from the program's
    // file.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_INTERNAL_NAME), QString("base_tests"));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_VERSION), version);
    // The first half of the block's Translation value.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_LANGUAGE), QString("0409"));
    // Texts are numbered 0 to 7 and numbers 0 to 12, so 8 here and 13 below are the first ones
    // outside.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::ABOUT_VER_WHAT(8)), QString());
    const quint32 ms = (ZURUZI_VERSION_MAJOR << 16) | ZURUZI_VERSION_MINOR;
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVWN_PRODUCT_VERSION_MS), ms);
    // The patch number fills the high half; the low half is 0 because the block's Version ends in
    // ".0".
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVWN_FILE_VERSION_LS), quint32(ZURUZI_VERSION_PATCH << 16));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVWN_SIGNATURE), 0xFEEF04BDu);
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::ABOUT_VER_WHAT_NUM(13)), 0u);

    // The same answers through a module address of this program.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_NAME, ModuleHandle(&foreignModule)), QString("Zuruzi"));

    // A module without version data answers empty texts and zeros.
    const ModuleHandle libc = foreignModule();
    // A null handle would mean the running program, and the loops below would then question the
    // wrong module.
    ASSERT_TRUE(libc);
    for (int what = 0; what <= 7; ++what)
        EXPECT_EQ(CAbout::GetVersionInfo(CAbout::ABOUT_VER_WHAT(what), libc), QString()) << what;
    for (int what = 0; what <= 12; ++what)
        EXPECT_EQ(CAbout::GetVersionInfo(CAbout::ABOUT_VER_WHAT_NUM(what), libc), 0u) << what;

    testsupport::TempDir dir;
    // The identification is that of a 64-bit little-endian file and the 207 bytes hold a complete
    // header. The file is therefore refused for the header's values: its section entry size reads
    // 0xffff.
    testsupport::writeFile(dir.file("fake.so"),
        QByteArray("\x7f"
                   "ELF\x02\x01\x01",
            7)
            + QByteArray(200, '\xff'));
    VersionInfoReader reader;
    EXPECT_FALSE(reader.Open(dir.file("fake.so")));
    EXPECT_FALSE(reader.Open(dir.file("missing.so")));
    EXPECT_FALSE(reader.Open(QString()));
    // Starts filled to show that a failing GetString empties it.
    QString value = "old";
    EXPECT_FALSE(reader.GetString(value, "ProductName"));
    EXPECT_TRUE(value.isEmpty());

    // The cast selects the overload for modules, where null stands for the running program.
    ASSERT_TRUE(reader.Open(ModuleHandle(nullptr)));
    // The block has one translation, index 0, so index 1 must fail although the name exists.
    EXPECT_FALSE(reader.GetString(value, "ProductName", 1));
    EXPECT_FALSE(reader.GetString(value, ""));
    EXPECT_EQ(
        VersionInfoReader::FormatVersion(0x00020001, 0x00000005, " V%d.%d.%04d.%04d"), QString(" V2.1.0000.0005"));
}

TEST_F(AboutTest, LinesOfTheBoxInAScreenshot)
{
    sources.online = true;
    sources.adapterAnswers = true;
    sources.state = 1;
    // Together with the serial number this puts conversion characters into both the card and the
    // adapter line.
    sources.name = "Bridge %s";
    CAbout box(0, "Pro");
    box.show();
    const QString version = ZURUZI_VERSION_STRING;
    EXPECT_EQ(box.windowTitle(), QString("About base_tests"));
    // The numbers repeat nothing the product version says.
    EXPECT_EQ(text(box, CAbout::IDC_VERSION), "base_tests " + version + " Pro");
    EXPECT_EQ(text(box, CAbout::IDC_COPYRIGHT), CAbout::GetVersionInfo(CAbout::AVW_LEGAL_COPYRIGHT));
    // Values that look like conversions are shown as they are.
    EXPECT_EQ(text(box, CAbout::IDC_CARD),
        QString("Recorder or memory card connected. Serial number: S%n%s42. Version: 2.10."));
    EXPECT_EQ(text(box, CAbout::IDC_ADAPTER), QString("Adapter: Bridge %s. Serial number: A1."));

    const QImage shot = box.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The picture is kept for viewing; the result of saving is not checked, so a failed save does
    // not fail the test.
    shot.save(testsupport::binaryDir() + "/about-box.png");
    auto* line = DialogTemplate::item(&box, CAbout::IDC_VERSION);
    ASSERT_TRUE(line && line->isVisible());
    // The label's position is mapped to the box because the picture uses the box's coordinates.
    // The intersection keeps the copied area inside the picture.
    const QRect r(line->mapTo(&box, QPoint(0, 0)), line->size());
    const QImage area = shot.copy(r.intersected(shot.rect()));
    // An area without text would have a single background colour, so a second colour is the sign
    // that something was drawn.
    QSet<QRgb> colours;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) colours.insert(area.pixel(x, y));
    EXPECT_GT(colours.size(), 1) << "the version line draws text";
}

TEST_F(AboutTest, CardAndAdapterStates)
{
    // Only states 0 and 1 give an adapter line; -1, 2 and 5 leave it empty even when a name or an
    // answer is there. In state 1 without an answer the line says that an adapter was found but
    // shows no serial number.
    struct Case
    {
        bool online, answers;
        int state;
        const char* name;
        const char* card;
        const char* adapter;
    } cases[] = {
        {false, true, 0, "", "No recorder or memory card connected.", "No adapter connected. Serial number: A1."},
        {false, true, -1, "X", "No recorder or memory card connected.", ""},
        {false, true, 2, "", "No recorder or memory card connected.", ""},
        {false, false, 1, "", "No recorder or memory card connected.", "Adapter found."},
        {false, false, 5, "", "No recorder or memory card connected.", ""},
    };
    for (const auto& c : cases) {
        sources.online = c.online;
        sources.adapterAnswers = c.answers;
        sources.state = c.state;
        sources.name = c.name;
        CAbout box(0, QString());
        box.show();
        EXPECT_EQ(text(box, CAbout::IDC_CARD), QString(c.card));
        EXPECT_EQ(text(box, CAbout::IDC_ADAPTER), QString(c.adapter)) << c.state;
    }
    // With no source registered the card line is empty, unlike the case of a source that reports
    // nothing connected.
    AboutInfoSources::Set(nullptr, nullptr);
    CAbout box(0, QString());
    box.show();
    EXPECT_EQ(text(box, CAbout::IDC_CARD), QString());
}

TEST_F(AboutTest, FramelessBoxAndForeignModule)
{
    sources.online = true;
    // The card source is online, so the hidden card line below is due to how the box is built and
    // not to a missing card.
    CAbout box(0, QString(), foreignModule(), true);
    box.show();
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(DialogTemplate::item(&box, "IDOK")->isVisible());
    EXPECT_FALSE(DialogTemplate::item(&box, CAbout::IDC_CARD)->isVisible());
    EXPECT_FALSE(DialogTemplate::item(&box, CAbout::IDC_ADAPTER)->isVisible());
    // The module has no internal name, so the text begins with the space before "V", and its
    // version numbers count as zeros.
    EXPECT_EQ(text(box, CAbout::IDC_VERSION), QString(" V0.0.0000.0000"));
    EXPECT_TRUE(box.windowTitle().isEmpty());

    CAbout framed(0, QString(), foreignModule(), false, true, false);
    framed.show();
    EXPECT_EQ(framed.windowTitle(), QString("About"));
    EXPECT_FALSE(DialogTemplate::item(&framed, CAbout::IDC_CARD)->isVisible());
    EXPECT_TRUE(DialogTemplate::item(&framed, CAbout::IDC_ADAPTER)->isVisible());
    // Without version data the copyright template stays unfilled.
    EXPECT_EQ(text(framed, CAbout::IDC_COPYRIGHT), QString());
    // click() runs the connected handlers before it returns, so the box can be checked without an
    // event loop.
    static_cast<QPushButton*>(DialogTemplate::item(&framed, "IDOK"))->click();
    EXPECT_FALSE(framed.isVisible());
    EXPECT_FALSE(CAbout(0, QString()).Create(12345, nullptr));
}

TEST_F(AboutTest, AnotherModulesVersionData)
{
    void* lib = dlopen((testsupport::binaryDir() + "/libzuruzi_version_probe.so").toUtf8().constData(), RTLD_NOW);
    ASSERT_TRUE(lib) << dlerror();
    // Any symbol of the library serves as its module handle.
    const ModuleHandle probe = dlsym(lib, "zuruzi_version_probe");
    ASSERT_TRUE(probe);
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_INTERNAL_NAME, probe), QString("ProbeModule"));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_FILE_DESCRIPTION, probe), QString("Probe description"));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_LANGUAGE, probe), QString("0407"));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_VERSION, probe), QString("2, 1, 0, 5"));
    // Here the count is the number of commas turned into dots: with 1 the text ends at the second
    // comma, with -1 all of it stays. The spaces are kept, unlike in GetProductVersion.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_VERSION, probe, true, 1), QString("2. 1"));
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_FILE_VERSION, probe, true, -1), QString("2. 1. 0. 5"));
    // A value without commas comes back unchanged, whatever the count.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_NAME, probe, true, 1), QString("Probe"));
    // The last two parts, 0 and 5, packed into one number.
    EXPECT_EQ(CAbout::GetVersionInfo(CAbout::AVWN_PRODUCT_VERSION_LS, probe), 5u);

    VersionInfoReader reader(probe);
    QString dotted;
    // GetProductVersion counts parts, not commas, and drops the spaces: 2 gives two parts, and 0
    // below sets no limit.
    ASSERT_TRUE(reader.GetProductVersion(dotted, -1, true, 2));
    EXPECT_EQ(dotted, QString("2.1"));
    ASSERT_TRUE(reader.GetProductVersion(dotted, -1, true, 0));
    EXPECT_EQ(dotted, QString("2.1.0.5"));

    sources.online = false;
    CAbout box(0, QString(), probe);
    box.show();
    // The box shows the product version as the block spells it, with commas and spaces.
    EXPECT_EQ(text(box, CAbout::IDC_VERSION), QString("ProbeModule 2, 1, 0, 5"));
    // The copyright is a value, not a format: its percent sign stays.
    EXPECT_EQ(text(box, CAbout::IDC_COPYRIGHT), QString("(C) Probe 100%"));
    dlclose(lib);
}
