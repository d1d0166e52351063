#include "base/XMLDOMDocument2.h"

#include <QFile>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <mutex>

struct CXMLDOMDocument2::Box
{
    std::shared_ptr<xmlDoc> doc;
    bool async = true;
};

namespace {

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xsltInit();
    });
}

std::shared_ptr<xmlDoc> own(xmlDocPtr doc)
{
    return std::shared_ptr<xmlDoc>(doc, [](xmlDocPtr d) { xmlFreeDoc(d); });
}

// Keeps libxml2's messages off the console while a call runs on this thread.
class QuietErrors
{
public:
    QuietErrors()
        : m_handler(xmlStructuredError)
        , m_context(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    }
    ~QuietErrors() { xmlSetStructuredErrorFunc(m_context, m_handler); }

private:
    xmlStructuredErrorFunc m_handler;
    void* m_context;
};

void noteExternal(void* payload, void* data, const xmlChar*)
{
    const auto* e = static_cast<xmlEntityPtr>(payload);
    if (e->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY
        || e->etype == XML_EXTERNAL_PARAMETER_ENTITY)
        *static_cast<bool*>(data) = true;
}

bool declaresExternalEntity(xmlDocPtr doc)
{
    bool found = false;
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
        if (!dtd) continue;
        if (dtd->entities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), noteExternal, &found);
        if (dtd->pentities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), noteExternal, &found);
    }
    return found;
}

bool importsOrIncludes(xmlNodePtr node)
{
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (n->ns && xmlStrEqual(n->ns->href, XSLT_NAMESPACE)
            && (xmlStrEqual(n->name, BAD_CAST "import") || xmlStrEqual(n->name, BAD_CAST "include")))
            return true;
        if (importsOrIncludes(n->children)) return true;
    }
    return false;
}

void countError(void* ctx, const char*, ...)
{
    ++*static_cast<int*>(ctx);
}

QString fromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

} // namespace

// --- CXMLDOMElement

_xmlNode* CXMLDOMElement::checked() const
{
    if (!m_node) AfxThrowComException(ComResult::Pointer);
    return m_node;
}

QString CXMLDOMElement::GetTagName() const
{
    return fromXml(checked()->name);
}

QString CXMLDOMElement::GetText() const
{
    xmlChar* s = xmlNodeGetContent(checked());
    const QString text = fromXml(s);
    xmlFree(s);
    return text;
}

QString CXMLDOMElement::GetAttribute(const QString& name) const
{
    xmlChar* s = xmlGetProp(checked(), BAD_CAST name.toUtf8().constData());
    const QString text = fromXml(s);
    xmlFree(s);
    return text;
}

// --- CXMLDOMDocument2

CXMLDOMDocument2::Box& CXMLDOMDocument2::box() const
{
    if (!m_box) AfxThrowComException(ComResult::Pointer);
    return *m_box;
}

void CXMLDOMDocument2::Create()
{
    initLibraries();
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc) AfxThrowComException(ComResult::OutOfMemory);
    auto b = std::make_shared<Box>();
    b->doc = own(doc);
    m_box = std::move(b);
}

CXMLDOMElement CXMLDOMDocument2::GetDocumentElement() const
{
    Box& b = box();
    return CXMLDOMElement(b.doc, xmlDocGetRootElement(b.doc.get()));
}

bool CXMLDOMDocument2::parse(const QByteArray& data, const char* url, const char* encoding)
{
    Box& b = box();
    QuietErrors quiet;
    // No network, no DTD loading, no entity substitution, no XInclude.
    const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    xmlDocPtr doc = xmlReadMemory(data.constData(), int(data.size()), url, encoding, options);
    if (!doc) return false;
    if (declaresExternalEntity(doc) || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        return false;
    }
    b.doc = own(doc);
    return true;
}

bool CXMLDOMDocument2::Load(const QString& source)
{
    box();
    initLibraries();
    QString path = source;
    const QUrl url(source);
    if (url.isValid() && url.scheme().size() > 1) {
        if (url.scheme() != QLatin1String("file")) return false; // local files only
        path = url.toLocalFile();
    }
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    return parse(data, QUrl::fromLocalFile(path).toEncoded().constData(), nullptr);
}

bool CXMLDOMDocument2::LoadXML(const QString& text)
{
    box();
    initLibraries();
    // The text is already decoded; an encoding named in its declaration does not apply.
    return parse(text.toUtf8(), nullptr, "UTF-8");
}

void CXMLDOMDocument2::SetAsync(bool async)
{
    box().async = async;
}

bool CXMLDOMDocument2::GetAsync() const
{
    return box().async;
}

QList<CXMLDOMElement> CXMLDOMDocument2::SelectNodes(const QString& xpath) const
{
    Box& b = box();
    QList<CXMLDOMElement> out;
    QuietErrors quiet;
    xmlXPathContextPtr ctx = xmlXPathNewContext(b.doc.get());
    if (!ctx) AfxThrowComException(ComResult::OutOfMemory);
    xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST xpath.toUtf8().constData(), ctx);
    if (!res) {
        xmlXPathFreeContext(ctx);
        AfxThrowComException(ComResult::InvalidArg);
    }
    if (res->type == XPATH_NODESET && res->nodesetval) {
        for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = res->nodesetval->nodeTab[i];
            if (n && n->type == XML_ELEMENT_NODE) out.append(CXMLDOMElement(b.doc, n));
        }
    }
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
    return out;
}

CXMLDOMElement CXMLDOMDocument2::SelectSingleNode(const QString& xpath) const
{
    const QList<CXMLDOMElement> all = SelectNodes(xpath);
    return all.isEmpty() ? CXMLDOMElement() : all.first();
}

QString CXMLDOMDocument2::TransformNode(const CXMLDOMDocument2& styleSheet) const
{
    Box& b = box();
    Box& s = styleSheet.box();
    initLibraries();
    if (!xmlDocGetRootElement(s.doc.get()) || !xmlDocGetRootElement(b.doc.get())) AfxThrowComException(ComResult::Fail);
    // Imports and includes would read further files while the style sheet is compiled.
    if (importsOrIncludes(xmlDocGetRootElement(s.doc.get()))) AfxThrowComException(ComResult::AccessDenied);

    QuietErrors quiet;
    xmlDocPtr copy = xmlCopyDoc(s.doc.get(), 1);
    if (!copy) AfxThrowComException(ComResult::OutOfMemory);
    xsltStylesheetPtr style = xsltParseStylesheetDoc(copy); // owns copy from here
    if (!style) {
        xmlFreeDoc(copy);
        AfxThrowComException(ComResult::Fail);
    }
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, b.doc.get());
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (!ctxt || !prefs) {
        if (ctxt) xsltFreeTransformContext(ctxt);
        if (prefs) xsltFreeSecurityPrefs(prefs);
        xsltFreeStylesheet(style);
        AfxThrowComException(ComResult::OutOfMemory);
    }
    for (xsltSecurityOption o : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
             XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, o, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    int errors = 0;
    xsltSetTransformErrorFunc(ctxt, &errors, countError);

    xmlDocPtr result = xsltApplyStylesheetUser(style, b.doc.get(), nullptr, nullptr, nullptr, ctxt);
    const bool failed = !result || errors > 0 || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
    QString text;
    if (!failed) {
        // The text is handed back decoded, so it is produced in UTF-8 whatever the output names.
        if (style->encoding) {
            xmlFree(const_cast<xmlChar*>(style->encoding));
            style->encoding = nullptr;
        }
        xmlChar* out = nullptr;
        int len = 0;
        if (xsltSaveResultToString(&out, &len, result, style) == 0 && out)
            text = QString::fromUtf8(reinterpret_cast<const char*>(out), len);
        xmlFree(out);
    }
    if (result) xmlFreeDoc(result);
    xsltFreeTransformContext(ctxt);
    xsltFreeSecurityPrefs(prefs);
    xsltFreeStylesheet(style);
    if (failed) AfxThrowComException(ComResult::Fail);
    return text;
}
