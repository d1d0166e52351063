// Data lists put onto a card that lies on a file system of its own (tmpfs when there is one), listed in
// the test's own mount table, and a dictation's data-list entry shown and exported.
#include "cards/tests/CardDir.h"
#include "base/CopyEngine.h"
#include "cards/tests/CardFixture.h"
#include "controls/CFileDialogEx.h"
#include "devconfig/CDlgDatalist.h"
#include "devconfig/CDlgSetDataList.h"
#include "devconfig/tests/DevconfigFixture.h"
#include "dictfile/frames/CDssFile.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageCodes.h"
#include "dictfile/DictationBlocks.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTcpServer>

#include <cstdlib>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The text "ID,Name" and the line break after it form one text node, so both reach the output. The
// break after each row has to be written with xsl:text, because XSLT drops text nodes of a style
// sheet that hold nothing but white space. For kXml the result is the heading line and one
// "id,name" line for each e element, with bare LF ends.
const char* const kStyle = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/">ID,Name
<xsl:for-each select="/list/e"><xsl:value-of select="@id"/>,<xsl:value-of select="."/><xsl:text>&#10;</xsl:text>
</xsl:for-each></xsl:template></xsl:stylesheet>)";
// Without an XML declaration the bytes are read as UTF-8, so the two bytes C3 BC are one u-umlaut.
// On the card it must be the single byte FC, which makes a missing conversion visible in a
// comparison of bytes.
const char* const kXml = "<list><e id=\"1\">Anna</e><e id=\"2\">M\xc3\xbcller</e></list>";
// What the style sheet makes of kXml, on the card.
const QByteArray kTransformed = "ID,Name\r\n1,Anna\r\n2,M\xfcller\r\n";

using cardtest::CardDir;

// Adds a card to the users and the prompt sink of the base fixture. The test folder dir holds the
// source files, root is the card, and list is the one file on it that a copy may change. Most copy
// tests follow the same path: write a source with write(), copy it to root, then compare the bytes
// of list and the names in SYSTEM.
struct DataListFixture : DevconfigFixture
{
    CardFixture cards;
    CardDir card {"list"};
    QString root, list;

    void SetUp() override
    {
        DevconfigFixture::SetUp();
        root = card.path();
        // An empty path has to stop here: QDir with an empty path means the current folder, so
        // SYSTEM would be created in the working directory. After a fatal failure in SetUp gtest
        // skips the test body but still runs TearDown.
        ASSERT_FALSE(root.isEmpty());
        // The folder must exist beforehand because the copy does not make it; a test below removes
        // it and expects the copy to fail.
        QDir(root).mkpath("SYSTEM");
        list = root + "/SYSTEM/IDs.csv";
        // The copy depends on the card being listed as a mount. A test makes the card "leave" by
        // setting an empty list, and puts it back with this same entry.
        cards.setMounts({{root, 7}});
        // The replacement returns at once, so a pause asked for during a copy costs the test no
        // time.
        CMMCContainerEx::SetPauseFunction([](unsigned) {});
    }
    void TearDown() override
    {
        // The hooks are set through static functions and would outlive the test. One of them
        // captures the fixture's card list by reference, so it has to be gone before the fixture
        // is destroyed.
        FileFncTesting::SetStepHook(nullptr);
        FileFncTesting::SetCopyFaultHook(nullptr);
        CMMCContainerEx::SetPauseFunction(nullptr);
        DevconfigFixture::TearDown();
    }
    // Creates a source file in the test folder, not on the card, and returns its full path. The
    // check is an EXPECT because gtest's ASSERT macros can stand only in functions that return
    // void.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.file(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Hidden files are included so that a temporary file left behind under a dotted name would
    // show up in the comparison too.
    QStringList systemFiles() const { return QDir(root + "/SYSTEM").entryList(QDir::Files | QDir::Hidden); }
    QList<platform::Prompt> warnings() const
    {
        // Everything the sink recorded except the file chooser's own entries, whatever its kind.
        // The tests that count messages therefore do not depend on whether a file was asked for.
        QList<platform::Prompt> out;
        for (const platform::Prompt& p : sink.prompts())
            if (p.kind != QLatin1String("chooser")) out << p;
        return out;
    }
};

// The chooser slot answers with the file a test picks (an empty name cancels).
auto pickFile(const QString& path)
{
    // The path is captured by value, since callers pass temporaries that are gone once pickFile
    // returns. The callers keep the result in a named local inside a small block, so that the
    // prepared answer covers just the calls in that block.
    return platform::ServiceGuard<CFileDialogEx::Runner>::value([path](CFileDialogEx& dialog) {
        if (path.isEmpty()) return int(platform::IDCANCEL);
        dialog.selectFile(path);
        return int(platform::IDOK);
    });
}

} // namespace

// The three questions sort a string before anything is opened. In these rows a string counts as
// data when it holds CR, LF or an angle bracket, and otherwise it is taken as a path. Data is
// either XML or CSV, so a row with data true and csvData false is XML.
TEST(DataListKinds, TextOrPathAndTheKindOfEach)
{
    struct Case
    {
        const char* s;
        bool data, csvData, csvFile;
    };
    // "<not xml" and "x > y" hold a bracket but no complete markup, so they are data of the CSV
    // kind. The extension is compared without regard to case, an .xml path is neither data nor a
    // CSV file, and the empty string answers no to all three.
    const Case cases[] = {
        {"a,b\nc,d", true, true, false},
        {"a,b\r", true, true, false},
        {"<list><e/></list>", true, false, false},
        {"<not xml", true, true, false},
        {"x > y", true, true, false},
        {"/data/ids.csv", false, false, true},
        {"/data/IDS.CSV", false, false, true},
        {"/data/ids.xml", false, false, false},
        {"a,b,c", false, false, false}, // one line without the marks of text is a path
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        const QString s = QString::fromUtf8(c.s);
        EXPECT_EQ(CDlgSetDataList::IsDataListData(s), c.data) << c.s;
        EXPECT_EQ(CDlgSetDataList::IsCSVData(s), c.csvData) << c.s;
        EXPECT_EQ(CDlgSetDataList::IsCSVFile(s), c.csvFile) << c.s;
    }
}

TEST(DataListKinds, LineEndsBecomeSingleCrLf)
{
    // A CR is inserted just before an LF that has none directly in front of it: "\n\n" grows from
    // two to four characters, while "a\r\r\nb" stays, because its LF already follows a CR. A lone
    // CR is left alone. Text that already has CR LF ends therefore passes through unchanged.
    const std::pair<const char*, const char*> cases[] = {{"a\nb", "a\r\nb"}, {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb", "a\rb"}, {"\n\n", "\r\n\r\n"}, {"a\r\r\nb", "a\r\r\nb"}, {"", ""}};
    for (auto [in, out] : cases) EXPECT_EQ(CDlgSetDataList::NormalizeLineEnds(in), QString(out)) << in;
}

TEST_F(DataListFixture, EveryKindOfSourceReachesTheCard)
{
    static const char raw[] = "ID;Name\r\r\n1;\xc3\xa4\0tail\n"; // a NUL inside
    // The explicit length keeps the NUL in the middle; built from the pointer alone, the array
    // would end there. sizeof counts 21 with the closing NUL of the literal, so 20 bytes are
    // written. The doubled CR, the bare LF and the UTF-8 pair would each change if the file were
    // handled as text.
    const QByteArray fileBytes(raw, sizeof raw - 1);
    const QString csv = write("clients.csv", fileBytes);
    write("clients.xml", "<companion/>"); // a file beside the list does not go along
    const QString xml = write("list.xml", kXml);
    const QString xsl = write("list.xsl", kStyle);
    const QString txt = write("list.txt", "a,b\r\n");
    const QString old = "old list\r\n";
    struct Case
    {
        const char* name;
        QString dataList, filter;
        bool ok;
        QByteArray card; // empty: the old list stays
    };
    // Text and files differ when the filter is no help. XML given as text still goes to the card
    // as it is, even when the filter file is missing, but an XML file without a working filter is
    // refused. Text is converted to the recorder's code page, so the euro sign becomes byte 80,
    // and no line end is added: "ID,Name\n1,Anna" gains one CR and nothing at its end.
    const Case cases[] = {
        {"csv text", "ID,Name\n1,Anna", {}, true, "ID,Name\r\n1,Anna"},
        {"crlf text", "ID,Name\r\n1,Anna\r\n", {}, true, "ID,Name\r\n1,Anna\r\n"},
        {"text in the code page", QString::fromUtf8("1,J\u00fcrgen \u20ac\n"), {}, true, "1,J\xfcrgen \x80\r\n"},
        {"xml text without filter", "<a>\n<b/></a>", {}, true, "<a>\r\n<b/></a>"},
        {"xml text, filter text", QString::fromUtf8(kXml), kStyle, true, kTransformed},
        {"xml text, filter file", QString::fromUtf8(kXml), xsl, true, kTransformed},
        {"xml text, filter missing", "<a/>", dir.file("missing.xsl"), true, "<a/>"},
        {"xml file, filter file", xml, xsl, true, kTransformed},
        {"xml file, filter text", xml, kStyle, true, kTransformed},
        {"xml file without filter", xml, {}, false, {}},
        {"xml file, broken filter", xml, "<xsl:nonsense", false, {}},
        {"csv file byte for byte", csv, {}, true, fileBytes},
        {"csv file missing", dir.file("missing.csv"), {}, false, {}},
        {"one line is a path", "a,b,c", {}, false, {}},
        {"other extension", txt, {}, false, {}},
    };
    for (const Case& c : cases) {
        // The old list is put back before each case, so a refused copy can be told from one that
        // emptied or damaged the file, and no case sees the result of the one before.
        ASSERT_TRUE(writeFile(list, old.toLatin1()));
        EXPECT_EQ(CDlgSetDataList::CopyDataList(c.dataList, root, c.filter, false), c.ok) << c.name;
        EXPECT_EQ(readFile(list), c.card.isEmpty() ? old.toLatin1() : c.card) << c.name;
        // The list must be alone in the folder: neither a temporary file nor the clients.xml lying
        // beside the CSV source may appear there.
        EXPECT_EQ(systemFiles(), QStringList {"IDs.csv"}) << c.name;
    }
    // Without a drive nothing is tried.
    EXPECT_FALSE(CDlgSetDataList::CopyDataList("a\nb", QString(), QString(), false));
    EXPECT_FALSE(CDlgSetDataList::CopyDataList(csv, QString(), false));
    EXPECT_FALSE(CDlgSetDataList::CopyDataListData("a\nb", QString(), false));
    // The last case of the table was refused and left the old list in place, so these bytes also
    // show that the three calls without a drive wrote nothing.
    EXPECT_EQ(readFile(list), old.toLatin1());
}

TEST_F(DataListFixture, ALaterListReplacesTheFirstAndTheSystemFolderIsNotMade)
{
    ASSERT_TRUE(CDlgSetDataList::CopyDataListData("first\n", root, false));
    ASSERT_TRUE(CDlgSetDataList::CopyDataListData("second\n", root, true));
    EXPECT_EQ(readFile(list), "second\r\n");
    EXPECT_EQ(systemFiles(), QStringList {"IDs.csv"});

    QDir(root + "/SYSTEM").removeRecursively();
    // With SYSTEM gone the copy reports failure and leaves the card as it is, instead of creating
    // the folder itself.
    EXPECT_FALSE(CDlgSetDataList::CopyDataListData("third\n", root, false));
    EXPECT_FALSE(QFileInfo::exists(root + "/SYSTEM"));
}

TEST_F(DataListFixture, ACopyBrokenBeforeItsRenameLeavesTheOldListWhole)
{
    ASSERT_TRUE(writeFile(list, "old list\r\n"));
    // The card leaves once the new list is written under its own name.
    FileFncTesting::SetStepHook([&](const char* step, const QString&) {
        // The hook runs inside the copy and is told the name of each step. At this one the new
        // data is complete but not yet under its final name, so with the mount list emptied here
        // the copy has to give up before the rename.
        if (QByteArray(step) == "folder flushed") cards.setMounts({});
    });
    // The new text has 4001 characters against the 10 bytes of the old list, so any mixture of the
    // two would fail the comparison below.
    EXPECT_FALSE(CDlgSetDataList::CopyDataListData(QString(4000, u'x') + "\n", root, false));
    EXPECT_EQ(readFile(list), "old list\r\n");
    EXPECT_EQ(systemFiles(), QStringList {"IDs.csv"});

    // A write that fails half way.
    FileFncTesting::SetStepHook(nullptr);
    // The card has to be listed again; otherwise the next copy would fail for want of a card and
    // the write fault below would never be reached.
    cards.setMounts({{root, 7}});
    // The returned errno value takes the place of a real device error for the copy of the file.
    FileFncTesting::SetCopyFaultHook([](const QString&, const QString&) { return EIO; });
    EXPECT_FALSE(CDlgSetDataList::CopyDataList(write("new.csv", "new\r\n"), root, false));
    EXPECT_EQ(readFile(list), "old list\r\n");
    EXPECT_EQ(systemFiles(), QStringList {"IDs.csv"});
}

TEST_F(DataListFixture, ACharacterTheRecorderLacksIsRefusedNamingItsLine)
{
    ASSERT_TRUE(writeFile(list, "old\r\n"));
    EXPECT_FALSE(
        CDlgSetDataList::CopyDataListData(QString::fromUtf8("1,Anna\r\n2,\u20ac\n3,\u4e2d\u6587\n"), root, false));
    EXPECT_EQ(readFile(list), "old\r\n");
    const QList<platform::Prompt> shown = warnings();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains("Line 3")) << qPrintable(shown[0].text);
    EXPECT_TRUE(shown[0].text.contains(QString::fromUtf8("\u4e2d"))) << qPrintable(shown[0].text);
    // A character beyond the basic plane is named whole.
    sink.clear();
    // This character takes two UTF-16 units in a QString. Naming just the unit where the
    // conversion stopped would put half a character into the message. The sink was cleared first
    // so that the count below covers this call alone.
    EXPECT_FALSE(CDlgSetDataList::CopyDataListData(QString::fromUtf8("\U0001F600"), root, false));
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].text.contains(QString::fromUtf8("\U0001F600")));
}

TEST_F(DataListFixture, HostileDocumentsReadAndWriteNothingButTheGivenFiles)
{
    // The word in this file is the marker: wherever it turns up on the card, something beyond the
    // given list and filter has been read.
    const QString secret = write("secret.txt", "SECRET");
    const QString dropped = dir.file("dropped.txt");
    QTcpServer server;
    // The server listens on a free local port and accepts nothing by itself. A transformation that
    // fetched the address would leave a connection, which the wait of 200 ms near the end of the
    // test would find.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/list.xml").arg(server.serverPort());
    const QString plainStyle = kStyle;
    // Both parts are filled in by one arg() call with two values. Qt then replaces the
    // placeholders in a single pass, so a percent sign and digit inside the first value is not
    // taken for a placeholder.
    auto style = [](const QString& body, const QString& extraNs = {}) {
        return QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" %1>"
                              "<xsl:output method=\"text\"/><xsl:template match=\"/\">%2</xsl:template>"
                              "</xsl:stylesheet>")
            .arg(extraNs, body);
    };
    const QString entity
        = QStringLiteral("<!DOCTYPE list [<!ENTITY s SYSTEM \"file://%1\">]><list><e id=\"1\">&s;</e></list>")
              .arg(secret);
    // Loaded, this DTD would give each e element an id of SECRET. The row ",x" expected below,
    // with nothing before the comma, shows that the attribute stayed absent.
    const QString dtd = write("defaults.dtd", "<!ATTLIST e id CDATA \"SECRET\">");
    const QString withDtd = QStringLiteral("<!DOCTYPE list SYSTEM \"file://%1\"><list><e>x</e></list>").arg(dtd);
    const QString included = write("inc.xsl", style("SECRET").toUtf8());
    struct Case
    {
        const char* name;
        QString data, filter;
        QByteArray card;
    };
    const Case cases[] = {
        // Refused as XML: the text goes as it is.
        {"external entity", entity, plainStyle, entity.toUtf8()},
        // The DTD is not loaded: its default attribute never appears.
        {"dtd", withDtd, plainStyle, "ID,Name\r\n,x\r\n"},
        // Failed transformations: the given text goes.
        {"document()", QString::fromUtf8(kXml),
            style(QStringLiteral("<xsl:value-of select=\"document('%1')\"/>").arg(secret)), QByteArray(kXml)},
        {"network", QString::fromUtf8(kXml),
            style(QStringLiteral("<xsl:value-of select=\"document('%1')\"/>").arg(url)), QByteArray(kXml)},
        {"include", QString::fromUtf8(kXml),
            QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                           "<xsl:include href=\"%1\"/></xsl:stylesheet>")
                .arg(included),
            QByteArray(kXml)},
        {"exsl:document", QString::fromUtf8(kXml),
            style(QStringLiteral("<exsl:document href=\"%1\">SECRET</exsl:document>ok").arg(dropped),
                "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\""),
            QByteArray(kXml)},
    };
    for (const Case& c : cases) {
        // Each case reports success, because list text has a fallback: when the filter cannot be
        // applied, the text itself is what goes to the card.
        EXPECT_TRUE(CDlgSetDataList::CopyDataList(c.data, root, c.filter, false)) << c.name;
        const QByteArray onCard = readFile(list);
        EXPECT_EQ(onCard, CDlgSetDataList::NormalizeLineEnds(QString::fromUtf8(c.card)).toLatin1()) << c.name;
        // The search is case-sensitive, so the file name secret.txt, which stands in the entity
        // text copied to the card, does not count as a hit.
        EXPECT_FALSE(onCard.contains("SECRET")) << c.name;
        // The file form of the same: nothing goes.
        const QString xmlFile = write("hostile.xml", c.data.toUtf8());
        ASSERT_TRUE(writeFile(list, "old\r\n"));
        const bool fileOk = CDlgSetDataList::CopyDataList(xmlFile, root, c.filter, false);
        // The document with the DTD can still be transformed without it, so its file form is
        // copied as well. The others fail, and a file has no fallback: the old list must stay.
        if (QByteArray(c.name) == "dtd")
            EXPECT_TRUE(fileOk);
        else {
            EXPECT_FALSE(fileOk) << c.name;
            EXPECT_EQ(readFile(list), "old\r\n") << c.name;
        }
        EXPECT_FALSE(readFile(list).contains("SECRET")) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(dropped));
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_EQ(systemFiles(), QStringList {"IDs.csv"});
}

// ---- the dialog that chooses the list ----

TEST_F(DataListFixture, OpeningTheDialogSetsTheMembersUpFromTheArguments)
{
    const QString csv = write("ids.csv", "ID;Name\r\n1;\xc3\xbc\0rest");
    const QString legacy = write("legacy.csv", "1;M\xfcller\r\n");
    const QString xml = write("ids.xml", kXml);
    const QString xsl = write("ids.xsl", kStyle);
    // The dialog holds the transformed text as Unicode with the bare LF ends of the style sheet.
    // CR LF ends and the code page come in only when the text is copied to the card.
    const QString transformed = QString::fromUtf8("ID,Name\n1,Anna\n2,M\u00fcller\n");
    struct Case
    {
        const char* name;
        QString dataList, filter;
        QString path, filterPath, data;
    };
    // A filter given as text leaves FilterPath empty. A missing CSV file keeps its path but gives
    // no data, while a path or filter with an unsuitable extension is dropped. In the old code
    // page's file the byte FC cannot occur in valid UTF-8, so the text has to be read as
    // Windows-1252.
    const Case cases[] = {
        {"csv text", "a,b\nc", {}, {}, {}, "a,b\nc"},
        {"xml text, filter text", QString::fromUtf8(kXml), kStyle, {}, {}, transformed},
        {"xml text, filter file", QString::fromUtf8(kXml), xsl, {}, xsl, transformed},
        {"xml text without filter", QString::fromUtf8(kXml), {}, {}, {}, {}},
        {"csv file up to its NUL", csv, {}, csv, {}, QString::fromUtf8("ID;Name\r\n1;\u00fc")},
        {"csv file in the old code page", legacy, {}, legacy, {}, QString::fromUtf8("1;M\u00fcller\r\n")},
        {"csv file missing", dir.file("gone.csv"), {}, dir.file("gone.csv"), {}, {}},
        {"xml file, filter file", xml, xsl, xml, xsl, transformed},
        {"xml file, filter of another kind", xml, dir.file("f.txt"), xml, {}, {}},
        {"other path", dir.file("ids.txt"), {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        CDlgSetDataList dlg(c.dataList, root, c.filter, false);
        ASSERT_TRUE(dlg.HasXmlSupport());
        // The handler is called directly, without showing the dialog. It fills the paths, the text
        // and the controls, so nothing below may be asked before it has run.
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.DataListPath(), c.path) << c.name;
        EXPECT_EQ(dlg.FilterPath(), c.filterPath) << c.name;
        EXPECT_EQ(dlg.DataText(), c.data) << c.name;
        auto* edit = platform::dialogControl<QPlainTextEdit>(&dlg, CDlgSetDataList::IDC_DATA);
        ASSERT_TRUE(edit);
        // QPlainTextEdit gives its text back with LF alone, whereas DataText keeps the CR LF of a
        // file. The expected text is copied first because replace() changes the string it is
        // called on.
        EXPECT_EQ(edit->toPlainText(), QString(c.data).replace("\r\n", "\n")) << c.name;
        EXPECT_EQ(platform::dialogControl<QAbstractButton>(&dlg, platform::IDOK)->isEnabled(), !c.data.isEmpty())
            << c.name;
    }
}

TEST_F(DataListFixture, TheFilterControlsFollowTheDocuments)
{
    auto filterOn = [](CDlgSetDataList& d) {
        return platform::dialogControl<QWidget>(&d, CDlgSetDataList::IDC_FILTER_PATH)->isEnabled()
            && platform::dialogControl<QWidget>(&d, CDlgSetDataList::IDC_BROWSE_FILTER)->isEnabled()
            && platform::dialogControl<QWidget>(&d, CDlgSetDataList::IDC_FILTER_LABEL)->isEnabled();
    };
    CDlgSetDataList csvText("a\nb", root, {}, false);
    csvText.OnInitDialog();
    EXPECT_FALSE(filterOn(csvText)); // no XML behind it

    CDlgSetDataList xmlText(QString::fromUtf8(kXml), root, {}, false);
    xmlText.OnInitDialog();
    EXPECT_TRUE(filterOn(xmlText));

    // A style sheet given as text is held without a path: nothing more to choose.
    CDlgSetDataList bothText(QString::fromUtf8(kXml), root, kStyle, false);
    bothText.OnInitDialog();
    EXPECT_FALSE(filterOn(bothText));

    CDlgSetDataList withFile(QString::fromUtf8(kXml), root, write("s.xsl", kStyle), false);
    withFile.OnInitDialog();
    EXPECT_TRUE(filterOn(withFile));
}

TEST_F(DataListFixture, BrowsingChoosesTheListAndTheStyleSheet)
{
    const QString csv = write("pick.csv", "1,Anna\r\n");
    const QString xml = write("pick.xml", kXml);
    const QString xsl = write("pick.xsl", kStyle);
    const QString transformed = QString::fromUtf8("ID,Name\n1,Anna\n2,M\u00fcller\n");

    // The steps build on one another. An XML file alone sets the path but shows no text; choosing
    // the style sheet then transforms it at once; a CSV file replaces the text and turns the
    // filter controls off. The chosen filter path is kept through all of this.
    CDlgSetDataList dlg(QString(), root, QString(), false);
    dlg.OnInitDialog();
    {
        auto pick = pickFile(xml);
        dlg.OnBrowse(); // no style sheet yet: nothing to show
    }
    EXPECT_EQ(dlg.DataListPath(), xml);
    EXPECT_TRUE(dlg.DataText().isEmpty());
    {
        auto pick = pickFile(xsl);
        dlg.OnBrowseFilter();
    }
    EXPECT_EQ(dlg.FilterPath(), xsl);
    EXPECT_EQ(dlg.DataText(), transformed);
    EXPECT_EQ(platform::dialogControl<QLineEdit>(&dlg, CDlgSetDataList::IDC_FILTER_PATH)->text(), xsl);
    {
        auto pick = pickFile(csv);
        dlg.OnBrowse();
    }
    EXPECT_EQ(dlg.DataListPath(), csv);
    EXPECT_EQ(dlg.DataText(), "1,Anna\r\n");
    EXPECT_FALSE(platform::dialogControl<QWidget>(&dlg, CDlgSetDataList::IDC_FILTER_PATH)->isEnabled());
    {
        auto cancel = pickFile(QString());
        dlg.OnBrowse();
        // The first guard is still alive here, so this one is installed on top of it. Locals are
        // destroyed in reverse order, which takes the two answers away again newest first.
        auto other = pickFile(write("other.txt", "x"));
        dlg.OnBrowseFilter(); // not a style sheet
    }
    EXPECT_EQ(dlg.DataListPath(), csv);
    EXPECT_EQ(dlg.FilterPath(), xsl);
}

TEST_F(DataListFixture, OkPutsTheEditedTextOnTheCard)
{
    const QString csv = write("start.csv", "from the file\r\n");
    CDlgSetDataList dlg(csv, root, {}, false);
    dlg.OnInitDialog();
    auto* edit = platform::dialogControl<QPlainTextEdit>(&dlg, CDlgSetDataList::IDC_DATA);
    // The edited text, not the file the dialog was opened with, is what OnOK must copy. It goes
    // through the usual line end conversion and gains no end after its last line.
    edit->setPlainText("edited,1\nedited,2");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), int(platform::IDOK));
    EXPECT_EQ(readFile(list), "edited,1\r\nedited,2");

    // A failed copy keeps the dialog open without a message; an empty text does nothing.
    CDlgSetDataList broken("a\nb", root + "/nowhere", {}, false);
    broken.OnInitDialog();
    broken.OnOK();
    // A QDialog starts with result 0, so 0 here means that OnOK did not finish it with IDOK.
    EXPECT_EQ(broken.result(), 0);
    edit = platform::dialogControl<QPlainTextEdit>(&broken, CDlgSetDataList::IDC_DATA);
    edit->clear();
    EXPECT_FALSE(platform::dialogControl<QAbstractButton>(&broken, platform::IDOK)->isEnabled());
    // Calling the handler directly goes past the disabled button, so the empty text has to be
    // turned away by OnOK itself.
    broken.OnOK();
    EXPECT_EQ(broken.result(), 0);
    EXPECT_TRUE(warnings().isEmpty());
}

// ---- a dictation's entry ----

struct DictationEntryFixture : DataListFixture
{
    QString dictation;
    void SetUp() override
    {
        DataListFixture::SetUp();
        dictation = dir.file("letter.dss");
        CDssFile file;
        ASSERT_EQ(file.SaveAs(dictation, false), 0);
        // The three values each give the export a different reason for quotation marks: a comma,
        // quotation marks inside, and blanks at the ends. The rows are added before Close so that
        // the dialogs can read them back from the file.
        ASSERT_TRUE(file.GetHeader().DataRows().AddRow("Client", "Berg, Anna"));
        ASSERT_TRUE(file.GetHeader().DataRows().AddRow("Case", "say \"hi\""));
        ASSERT_TRUE(file.GetHeader().DataRows().AddRow("Note", " padded "));
        ASSERT_EQ(file.Close(true), 0);
    }
};

TEST_F(DictationEntryFixture, TheEntryIsShownFromTheDictationOrTheGivenBlock)
{
    // Each title of the entry becomes a column and its value the cell below it, so three rows of
    // data give three columns and a single table row.
    CDlgDatalist dlg(nullptr, dictation);
    dlg.OnInitDialog(true);
    QTableWidget* list = dlg.List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->columnCount(), 3);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "Client");
    EXPECT_EQ(list->item(0, 0)->text(), "Berg, Anna");
    EXPECT_EQ(list->item(0, 2)->text(), " padded ");

    // A block handed over is shown instead of the file's, so the missing path does not matter. The
    // dialog gets a pointer; the block is declared before it and is therefore destroyed after it.
    CDssHeader4 block;
    block.AddRow("Only", "one");
    CDlgDatalist given(nullptr, dir.file("missing.dss"), &block);
    given.OnInitDialog(true);
    ASSERT_EQ(given.List()->columnCount(), 1);
    EXPECT_EQ(given.List()->item(0, 0)->text(), "one");

    CDlgDatalist unreadable(nullptr, write("broken.dss", "not a dictation"));
    unreadable.OnInitDialog(true);
    EXPECT_EQ(unreadable.List()->columnCount(), 0);
}

TEST_F(DictationEntryFixture, ExportQuotesTitlesAndValuesAndReplacesTheFileWhole)
{
    // A field is put in quotation marks for a comma, a semicolon, a line break, a quotation mark
    // or a blank at its start, and marks inside are doubled: "q" with its own marks ends up with
    // three on either side. A line break inside a field stays LF; just the two lines of the file
    // end in CR LF.
    EXPECT_EQ(CDlgDatalist::ExportText({"a,b", "line\nbreak", "plain"}, {"x;y", "\"q\"", " lead"}),
        "\"a,b\",\"line\nbreak\",plain\r\n\"x;y\",\"\"\"q\"\"\",\" lead\"\r\n");
    EXPECT_EQ(CDlgDatalist::ExportText({}, {}), "\r\n\r\n");

    const QString target = dir.file("letter.csv");
    // Writing over the start of the old file would leave some of the 5000 letters behind, which
    // the comparison of the whole content would show.
    ASSERT_TRUE(writeFile(target, QByteArray(5000, 'o'))); // longer than the export
    CDlgDatalist dlg(nullptr, dictation);
    dlg.OnInitDialog(true);
    {
        auto pick = pickFile(target);
        dlg.OnBnClickedExport();
    }
    EXPECT_EQ(dlg.result(), int(platform::IDOK));
    EXPECT_FALSE(dlg.isDataListRemoved());
    EXPECT_EQ(readFile(target), "Client,Case,Note\r\n\"Berg, Anna\",\"say \"\"hi\"\"\",\" padded \"\r\n");

    // A folder that is not there: the warning with the path, the dialog stays open.
    CDlgDatalist again(nullptr, dictation);
    again.OnInitDialog(true);
    const QString nowhere = dir.file("gone/letter.csv");
    {
        auto pick = pickFile(nowhere);
        again.OnBnClickedExport();
    }
    EXPECT_EQ(again.result(), 0);
    const QList<platform::Prompt> shown = warnings();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.contains(nowhere));
    EXPECT_EQ(shown[0].kind, "warning");
}

TEST_F(DictationEntryFixture, OnlyTheDeleteButtonMarksTheEntryRemoved)
{
    // Both deleting and a finished export end the dialog with IDOK. A caller can tell them apart
    // by isDataListRemoved alone.
    CDlgDatalist deleted(nullptr, dictation);
    deleted.OnInitDialog(true);
    platform::dialogControl<QAbstractButton>(&deleted, CDlgDatalist::IDC_DELETE)->click();
    EXPECT_TRUE(deleted.isDataListRemoved());
    EXPECT_EQ(deleted.result(), int(platform::IDOK));

    CDlgDatalist cancelled(nullptr, dictation);
    cancelled.OnInitDialog(true);
    {
        auto cancel = pickFile(QString());
        cancelled.OnBnClickedExport(); // the file question cancelled: still open
    }
    EXPECT_EQ(cancelled.result(), 0);
    platform::dialogControl<QAbstractButton>(&cancelled, platform::IDCANCEL)->click();
    EXPECT_FALSE(cancelled.isDataListRemoved());
    EXPECT_EQ(cancelled.result(), int(QDialog::Rejected));
}
