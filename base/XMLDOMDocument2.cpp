/*
 * Parses XML with libxml2, selects elements by XPath and transforms documents with libxslt,
 * turning library failures into false results or thrown codes. Create must come first, because
 * loading, selecting and transforming throw while there is no Box. A load replaces the tree in the
 * Box only after the new one has passed the entity checks, so a refused document leaves the
 * earlier one in place. Elements share ownership of the tree they point into and stay valid after
 * a later load.
 */
#include "base/XMLDOMDocument2.h"

#include "base/XmlRelease.h"

#include <QFile>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_map>

// Copies of a document share one Box, so a load through one copy is seen through the others. The
// tree has its own shared ownership because elements can outlive a reload.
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

// The tree comes from libxml2's allocator, so the shared pointer must end it with xmlFreeDoc
// instead of delete.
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
        // An empty handler is installed because a null one would bring back the library's default
        // printing.
        xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    }
    // Puts the earlier handler back also when an exception leaves the scope, and lets guards nest.
    ~QuietErrors() { xmlSetStructuredErrorFunc(m_context, m_handler); }

private:
    xmlStructuredErrorFunc m_handler;
    void* m_context;
};

// Called for each table entry; it only ever sets the flag, so one scan cannot undo the finding of
// another.
void noteExternal(void* payload, void* data, const xmlChar*)
{
    const auto* e = static_cast<xmlEntityPtr>(payload);
    if (e->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY
        || e->etype == XML_EXTERNAL_PARAMETER_ENTITY)
        *static_cast<bool*>(data) = true;
}

// A declaration is enough, whether or not the entity is referenced. General and parameter entities
// sit in separate tables, so both are scanned in each subset.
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

// Entity references are kept as references when a document loads, but reading text or running a
// style sheet expands them. A few kilobytes referencing one large entity many times would expand to
// gigabytes, so a document whose references expand to far more than its own size is refused.
class EntityExpansion
{
public:
    EntityExpansion(xmlDocPtr doc, size_t limit)
        : m_doc(doc)
        , m_limit(limit)
    { }

    // Siblings are walked by the loop, children and attribute values by recursion. The total is a
    // member that all levels add to, so the results of the inner calls can be ignored, and the
    // loops end once the limit is passed.
    bool WithinLimit(xmlNodePtr node)
    {
        for (xmlNodePtr n = node; n && m_total <= m_limit; n = n->next) {
            if (n->type == XML_ENTITY_REF_NODE) {
                add(entitySize(xmlGetDocEntity(m_doc, n->name), 0));
                continue; // its children are the entity's own, counted above
            }
            if (n->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr a = n->properties; a; a = a->next) WithinLimit(a->children);
            WithinLimit(n->children);
        }
        return m_total <= m_limit;
    }

private:
    static constexpr int kMaxDepth = 40;
    // Sums stop at this cap; a wrapped sum could come out small and pass the limit.
    static constexpr size_t kTooMuch = std::numeric_limits<size_t>::max() / 2;

    void add(size_t n) { m_total = n > kTooMuch - m_total ? kTooMuch : m_total + n; }

    // Expanded size of an entity: the length of its content plus the size of each entity it names,
    // once per reference. If a has 1000 bytes and b is "&a;" ten times, b counts 30 + 10 * 1000 =
    // 10030. An unknown entity counts 0.
    size_t entitySize(xmlEntityPtr e, int depth)
    {
        if (!e || !e->content) return 0;
        // An entity that refers to itself has no memo entry while it is still being measured, so
        // this depth test is what ends the recursion.
        if (depth > kMaxDepth) return kTooMuch;
        if (const auto it = m_memo.find(e); it != m_memo.end()) return it->second;
        size_t size = size_t(e->length);
        const xmlChar* s = e->content;
        for (const xmlChar* amp = xmlStrchr(s, '&'); amp && size < kTooMuch; amp = xmlStrchr(amp + 1, '&')) {
            const xmlChar* end = xmlStrchr(amp, ';');
            // Character references name no entity; their length is already part of the content.
            if (!end || amp[1] == '#') continue;
            xmlChar* name = xmlStrndup(amp + 1, int(end - amp - 1));
            const size_t inner = entitySize(xmlGetDocEntity(m_doc, name), depth + 1);
            base::xmlRelease(name);
            size = inner > kTooMuch - size ? kTooMuch : size + inner;
        }
        // Without the memo, nested entities with ten references each would multiply the work
        // tenfold per level.
        m_memo[e] = size;
        return size;
    }

    xmlDocPtr m_doc;
    size_t m_limit;
    size_t m_total = 0;
    std::unordered_map<xmlEntityPtr, size_t> m_memo;
};

// Expanded entity text allowed: ten times the document's own size, and never less than a megabyte.
size_t entityBudget(size_t inputSize)
{
    // A document of 50,000 bytes gets the floor of 1,048,576, one of 200,000 bytes gets 2,000,000.
    return std::max<size_t>(size_t(1) << 20, inputSize * 10);
}

// Compares the namespace, not the prefix, and searches the whole tree, so a differently prefixed
// or deeply nested element is found too.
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

// libxslt calls this for each error message; the text is dropped, as only a count above zero
// matters.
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

// The library returns a fresh copy of the text of the element and its descendants, which has to be
// released here.
QString CXMLDOMElement::GetText() const
{
    xmlChar* s = xmlNodeGetContent(checked());
    const QString text = fromXml(s);
    base::xmlRelease(s);
    return text;
}

QString CXMLDOMElement::GetAttribute(const QString& name) const
{
    xmlChar* s = xmlGetProp(checked(), BAD_CAST name.toUtf8().constData());
    const QString text = fromXml(s);
    base::xmlRelease(s);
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
    // Replacing the Box, not the tree in it, detaches this object from earlier copies, which keep
    // their document.
    m_box = std::move(b);
}

CXMLDOMElement CXMLDOMDocument2::GetDocumentElement() const
{
    Box& b = box();
    // A document without a root gives a null element.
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
    if (declaresExternalEntity(doc) || !xmlDocGetRootElement(doc)
        || !EntityExpansion(doc, entityBudget(size_t(data.size()))).WithinLimit(doc->children)) {
        // Until own() takes the tree it is a bare pointer, so a refusal must free it by hand.
        xmlFreeDoc(doc);
        return false;
    }
    b.doc = own(doc);
    return true;
}

bool CXMLDOMDocument2::Load(const QString& source)
{
    // Called for its exception alone: an object without a Box is reported before the file is
    // looked at.
    box();
    initLibraries();
    QString path = source;
    const QUrl url(source);
    // A scheme of one letter is taken as a drive, as in "c:/data.xml", and the source stays a
    // path.
    if (url.isValid() && url.scheme().size() > 1) {
        if (url.scheme() != QLatin1String("file")) return false; // local files only
        path = url.toLocalFile();
    }
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    // The null encoding leaves it to the parser to detect the encoding from the file.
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
    // An expression that yields a number, text or truth value gives an empty list, and selected
    // attributes or text nodes are left out.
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
    // Compiling changes the tree and takes it over, so it gets a copy; the caller's style sheet
    // can be used again.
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
    // These limits hold while the transformation runs, where document() could read files that the
    // import check does not see. They belong to this context and change nothing global.
    for (xsltSecurityOption o : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
             XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, o, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    int errors = 0;
    xsltSetTransformErrorFunc(ctxt, &errors, countError);

    xmlDocPtr result = xsltApplyStylesheetUser(style, b.doc.get(), nullptr, nullptr, nullptr, ctxt);
    // A result alone does not prove success, since a transformation can report errors and still
    // return a tree.
    const bool failed = !result || errors > 0 || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
    QString text;
    if (!failed) {
        // The text is handed back decoded, so it is produced in UTF-8 whatever the output names.
        if (style->encoding) {
            base::xmlRelease(const_cast<xmlChar*>(style->encoding));
            // Cleared so that xsltFreeStylesheet does not free the string a second time.
            style->encoding = nullptr;
        }
        xmlChar* out = nullptr;
        int len = 0;
        // An empty result can leave out null; the text then stays empty without an error.
        if (xsltSaveResultToString(&out, &len, result, style) == 0 && out)
            text = QString::fromUtf8(reinterpret_cast<const char*>(out), len);
        base::xmlRelease(out);
    }
    if (result) xmlFreeDoc(result);
    // The context refers to the preferences and the style sheet, so it goes before them.
    xsltFreeTransformContext(ctxt);
    xsltFreeSecurityPrefs(prefs);
    xsltFreeStylesheet(style);
    // Thrown only now, because nothing would free the library's handles during unwinding.
    if (failed) AfxThrowComException(ComResult::Fail);
    return text;
}

QString Utils::TransformNodeToString(const CXMLDOMDocument2& styleSheet, const CXMLDOMDocument2& data)
{
    return data.TransformNode(styleSheet);
}

void base::xmlRelease(void* p)
{
    xmlFreeFunc release = nullptr;
    // Asks for the free function in force, so the memory goes back to the allocator it came from.
    xmlMemGet(&release, nullptr, nullptr, nullptr);
    if (p && release) release(p);
}
