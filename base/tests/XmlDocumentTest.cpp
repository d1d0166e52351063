/*
 * Checks CXMLDOMDocument2: loading from text and file, selecting nodes by XPath and transforming
 * with a style sheet held in a second document. Input that cannot be loaded makes Load or LoadXML
 * return false, while misuse and failed transforms throw a CComException, which thrownCode turns
 * into a number. The later tests set limits: no external entities, no file access from style
 * sheets and no entities that grow far beyond the document. Where it matters, the files to be
 * reached really exist, so a refusal cannot be mistaken for a missing file.
 */
#include "base/XMLDOMDocument2.h"
#include "testsupport/TestSupport.h"
#include "base/tests/QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const char kList[] = R"(<?xml version="1.0"?>
<list><item id="a">Anna</item><item id="b">Bert</item><other/></list>)";

const char kStyle[] = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/list"><xsl:for-each select="item"><xsl:value-of select="@id"/>=<xsl:value-of select="."/>;</xsl:for-each></xsl:template>
</xsl:stylesheet>)";

// Runs f and returns the code of the CComException it throws, 0 when it throws none.
template<typename F> qint32 thrownCode(F f)
{
    try {
        f();
    } catch (CComException* e) {
        // The exception arrives as a pointer and is released with Delete, so its code has to be
        // copied first.
        const qint32 hr = e->m_hResult;
        e->Delete();
        return hr;
    }
    return 0;
}

} // namespace

TEST(XmlDocument, LoadSelectAndTransform)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("list.xml"), kList));
    CXMLDOMDocument2 doc, style;
    doc.Create();
    style.Create();
    // Load must have finished when it returns, since the document is queried right after it.
    doc.SetAsync(false);
    ASSERT_TRUE(doc.Load(dir.file("list.xml")));
    EXPECT_EQ(doc.GetDocumentElement().GetTagName(), QString("list"));

    const QList<CXMLDOMElement> items = doc.SelectNodes("/list/item");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].GetAttribute("id"), QString("b"));
    EXPECT_EQ(doc.SelectSingleNode("//item[@id='a']").GetText(), QString("Anna"));
    // A query without a match gives a null element and does not throw.
    EXPECT_TRUE(doc.SelectSingleNode("//missing").IsNull());

    ASSERT_TRUE(style.LoadXML(kStyle));
    EXPECT_EQ(doc.TransformNode(style), QString("a=Anna;b=Bert;"));

    // An element keeps its document alive after the document is loaded anew.
    CXMLDOMElement root = doc.GetDocumentElement();
    // The text is already Unicode, so the encoding named in its declaration must not be applied to
    // it; otherwise the umlauts would come out wrong.
    ASSERT_TRUE(doc.LoadXML(QString::fromUtf8("<?xml version='1.0' encoding='ISO-8859-1'?><x>Grüße</x>")));
    EXPECT_EQ(root.GetTagName(), QString("list"));
    EXPECT_EQ(doc.GetDocumentElement().GetText(), QString::fromUtf8("Grüße"));
}

TEST(XmlDocument, BadInputIsAFalseLoadAndMisuseThrows)
{
    CXMLDOMDocument2 doc;
    // Without Create there is no document behind the object, so even well-formed text throws.
    EXPECT_EQ(thrownCode([&] { doc.LoadXML("<a/>"); }), ComResult::Pointer);
    doc.Create();
    // Malformed text, empty text, a missing file and a web address all end as a plain false.
    EXPECT_FALSE(doc.LoadXML("<a><b></a>"));
    EXPECT_FALSE(doc.LoadXML(""));
    EXPECT_FALSE(doc.Load("/nonexistent/file.xml"));
    EXPECT_FALSE(doc.Load("http://127.0.0.1:9/list.xml"));
    // A broken XPath expression is an error of the caller and throws, unlike a query that finds
    // nothing.
    EXPECT_EQ(thrownCode([&] { doc.SelectNodes("///["); }), ComResult::InvalidArg);
    CXMLDOMDocument2 notStyle;
    notStyle.Create();
    ASSERT_TRUE(doc.LoadXML(kList));
    // Any well-formed XML loads; that it is no style sheet shows only in TransformNode.
    ASSERT_TRUE(notStyle.LoadXML("<plain/>"));
    EXPECT_NE(thrownCode([&] { doc.TransformNode(notStyle); }), 0);
}

TEST(XmlDocument, ExternalEntitiesAreRefused)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("secret.txt"), "SECRET"));
    const QString url = "file://" + dir.file("secret.txt");
    // Covers an entity used in the content, a parameter entity used inside the DTD itself, and one
    // behind a web address. The second has an empty root, so the refusal cannot depend on the
    // content.
    const QString cases[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
    };
    for (const QString& xml : cases) {
        CXMLDOMDocument2 doc;
        doc.Create();
        EXPECT_FALSE(doc.LoadXML(xml)) << xml.toStdString();
        // The same text is loaded from a file as well, because Load and LoadXML must apply the
        // same rule.
        ASSERT_TRUE(testsupport::writeFile(dir.file("doc.xml"), xml.toUtf8()));
        EXPECT_FALSE(doc.Load(dir.file("doc.xml"))) << xml.toStdString();
    }
    // Internal entities are still fine.
    CXMLDOMDocument2 doc;
    doc.Create();
    ASSERT_TRUE(doc.LoadXML("<!DOCTYPE r [<!ENTITY n \"Name\">]><r>&n;</r>"));
    EXPECT_EQ(doc.GetDocumentElement().GetText(), QString("Name"));
}

TEST(XmlDocument, StyleSheetsCannotReachFiles)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("secret.xml"), "<s>SECRET</s>"));
    // A valid though empty style sheet: including or importing it would succeed if it were read.
    ASSERT_TRUE(testsupport::writeFile(
        dir.file("part.xsl"), R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>)"));
    const QString head = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)";
    // Three cases read a file, through document(), include and import; the last one tries to write
    // one through xsl:document.
    const QString cases[] = {
        head + "<xsl:output method='text'/><xsl:template match='/'><xsl:value-of select=\"document('"
            + dir.file("secret.xml") + "')\"/></xsl:template></xsl:stylesheet>",
        head + "<xsl:include href='" + dir.file("part.xsl") + "'/></xsl:stylesheet>",
        head + "<xsl:import href='" + dir.file("part.xsl") + "'/></xsl:stylesheet>",
        "<xsl:stylesheet version='1.1' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
        "<xsl:template match='/'><xsl:document href='"
            + dir.file("out.txt") + "' method='text'>x</xsl:document></xsl:template></xsl:stylesheet>",
    };
    CXMLDOMDocument2 doc;
    doc.Create();
    ASSERT_TRUE(doc.LoadXML(kList));
    for (const QString& xsl : cases) {
        CXMLDOMDocument2 style;
        style.Create();
        // The sheets are well-formed and load normally; the refusal comes in TransformNode.
        ASSERT_TRUE(style.LoadXML(xsl)) << xsl.toStdString();
        // Declared outside the lambda so that it can still be inspected after the throw.
        QString out;
        EXPECT_NE(thrownCode([&] { out = doc.TransformNode(style); }), 0) << xsl.toStdString();
        EXPECT_FALSE(out.contains("SECRET"));
    }
    EXPECT_FALSE(QFile::exists(dir.file("out.txt")));
}

TEST(XmlDocument, EntitiesThatExpandFarBeyondTheDocumentAreRefused)
{
    const QString big(10000, QChar('a'));
    QString many;
    for (int i = 0; i < 10000; ++i) many += "&e;";
    QString nested = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    QString prev = "a";
    // Nine levels, b to j, each refer ten times to the one before. The entity a holds 10
    // characters, so j stands for 10 * 10^9 = 10^10.
    for (char c = 'b'; c <= 'j'; ++c) {
        nested += QString("<!ENTITY %1 \"").arg(c) + QString("&%1;").arg(prev).repeated(10) + "\">";
        prev = QString(c);
    }
    nested += "]><r>&j;</r>";
    struct Case
    {
        QString xml;
        bool loads;
    } cases[] = {
        // About 40 KB of input expanding to 100 MB.
        {"<!DOCTYPE r [<!ENTITY e \"" + big + "\">]><r>" + many + "</r>", false},
        {"<!DOCTYPE r [<!ENTITY e \"" + big + "\">]><r a=\"" + many + "\"/>", false},
        // Ten levels of ten references each: 10^10 characters.
        {nested, false},
        {"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>", false},
        // A large entity used a few times is an ordinary document.
        {"<!DOCTYPE r [<!ENTITY e \"" + big + "\">]><r>&e;&e;&e;</r>", true},
    };
    for (const Case& c : cases) {
        CXMLDOMDocument2 doc;
        doc.Create();
        // The input can be tens of thousands of characters long, so a failure message shows only
        // its start.
        EXPECT_EQ(doc.LoadXML(c.xml), c.loads) << c.xml.left(80).toStdString();
        if (c.loads) {
            // Three references to 10,000 characters must come out in full, 30,000 in all, not cut
            // short by the limit.
            EXPECT_EQ(doc.GetDocumentElement().GetText(), big.repeated(3));
        }
    }
}
