/*
 * Fetches pages through a libcurl handle and extracts key/value pairs from HTML with libxml2.
 * LoadURL checks the address, resets the handle, lets writeBody gather a limited body and sets
 * m_status on every path. The static functions need no session: CreateDOM builds a tree,
 * AllElements flattens it into node pointers, NodesByName filters these and InnerHtml turns a
 * match into text. The document owns the nodes, so it must outlive every collection taken from it.
 */
#include "base/HttpRequester.h"

#include "base/CurlGlobal.h"
#include "base/XmlRelease.h"

#include "platform/TextCodec.h"

#include <curl/curl.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>

#include <mutex>

namespace {

constexpr char kAgent[] = "Korvo Internet Access";

// What writeBody shares with LoadURL during one transfer. It lives on LoadURL's stack, so the
// handle may use it only inside curl_easy_perform.
struct Body
{
    CURL* curl = nullptr;
    QByteArray data;
    bool notOk = false;
};

// libcurl calls this for each piece of the body. Returning 0 for a piece that holds data ends the
// transfer with CURLE_WRITE_ERROR; LoadURL then learns the reason from notOk and the size of data.
size_t writeBody(char* ptr, size_t size, size_t count, void* user)
{
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    long code = 0;
    curl_easy_getinfo(body->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
        body->notOk = true; // the body of another answer is not wanted
        return 0;
    }
    // room stays above zero, because the call that fills the buffer also ends the transfer. With
    // 199000 bytes held and 4096 arriving, 1000 are appended and 0 is returned.
    const qsizetype room = CHttpRequester::MaxBodySize - body->data.size();
    body->data.append(ptr, qMin<qsizetype>(room, qsizetype(n)));
    // Stop at the limit; the page up to there is the result.
    return body->data.size() >= CHttpRequester::MaxBodySize ? 0 : n;
}

// Stores an element before its descendants. Siblings are followed in the loop and only children by
// recursion, so the stack grows with the nesting of the page, not with its length.
void collectElements(xmlNodePtr node, CHttpRequester::HtmlElementCollection& out)
{
    for (xmlNodePtr n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) out.push_back(n);
        if (n->children) collectElements(n->children, out);
    }
}

QString attribute(xmlNodePtr n, const char* name)
{
    // xmlGetProp returns an allocated copy, which has to be released here; a missing attribute
    // gives null.
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    const QString s = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString();
    base::xmlRelease(v);
    return s;
}

} // namespace

CHttpRequester::CHttpRequester(bool open)
{
    if (open) OpenSession();
}

CHttpRequester::~CHttpRequester() = default;

bool CHttpRequester::OpenSession()
{
    if (m_session) return true;
    Utils::EnsureCurlGlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    // Copies of the requester use this same handle, and a curl handle serves one transfer at a
    // time, so copies must not load at once.
    m_session = std::shared_ptr<void>(curl, [](void* c) { curl_easy_cleanup(static_cast<CURL*>(c)); });
    return true;
}

QString CHttpRequester::LoadURL(const QString& url)
{
    if (!OpenSession()) {
        m_status = 0;
        return {};
    }
    // Only absolute http and https addresses are fetched.
    const QByteArray raw = url.trimmed().toUtf8();
    // With flags 0 an address without a scheme is refused, not completed: "example.org/a" ends
    // with status 0.
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    const bool valid = parsed && curl_url_set(parsed, CURLUPART_URL, raw.constData(), 0) == CURLUE_OK
        && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && (qstricmp(scheme, "http") == 0 || qstricmp(scheme, "https") == 0);
    // Both calls accept null, so this also cleans up when parsing stopped early.
    curl_free(scheme);
    curl_url_cleanup(parsed);
    if (!valid) {
        m_status = 0;
        return {};
    }

    CURL* curl = static_cast<CURL*>(m_session.get());
    // The reset drops the options of the load before but keeps open connections for reuse, so
    // every option has to be set again below.
    curl_easy_reset(curl);
    Body body;
    body.curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, raw.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The scheme test above sees only the first address; this list covers the redirects that
    // follow it.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, TimeoutSeconds);
    // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // whatever the library can decode
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Always the current page, never a cached one.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // The list must live through the transfer, and the handle must let go of it before it is
    // freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    // writeBody ends a transfer on purpose in two cases: at the size limit, where the text is
    // kept, and on a status other than 200, where a 404 is still reported as 404. Any other error,
    // such as a time-out, gives status 0.
    const bool atLimit = rc == CURLE_WRITE_ERROR && body.data.size() >= MaxBodySize;
    if (rc != CURLE_OK && !atLimit && !(rc == CURLE_WRITE_ERROR && body.notOk)) {
        m_status = 0; // no usable answer
        return {};
    }
    m_status = static_cast<unsigned long>(code);
    if (m_status != 200) return {};
    const qsizetype zero = body.data.indexOf('\0');
    if (zero >= 0) body.data.truncate(zero);
    return platform::decodeText(body.data);
}

CHttpRequester::HtmlDocument CHttpRequester::CreateDOM(const QString& html)
{
    HtmlDocument doc(nullptr, [](_xmlDoc* d) { xmlFreeDoc(d); });
    if (html.isEmpty()) return doc;
    const QByteArray utf8 = html.toUtf8();
    // Broken markup still yields a tree, and the parser loads nothing from the network.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    doc.reset(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options));
    return doc;
}

unsigned long CHttpRequester::FindKeyValues(
    const QString& html, QMap<QString, QString>& map, const QString& keyName, const QString& valueName)
{
    map.clear();
    if (html.isEmpty() || keyName.isEmpty() || valueName.isEmpty()) return 0;
    // doc frees the nodes on return; by then the other overload has copied their text into map.
    HtmlDocument doc = CreateDOM(html);
    if (!doc) return 0;
    return FindKeyValues(doc.get(), map, keyName, valueName);
}

unsigned long CHttpRequester::FindKeyValues(
    _xmlDoc* document, QMap<QString, QString>& map, const QString& keyName, const QString& valueName)
{
    map.clear();
    if (!document || keyName.isEmpty() || valueName.isEmpty()) return 0;
    const HtmlElementCollection all = AllElements(document);
    const HtmlElementCollection keys = NodesByName(all, keyName);
    const HtmlElementCollection values = NodesByName(all, valueName);
    if (keys.empty() || values.empty()) return 0;
    // Pairs go by position among the matches, not by nearness in the page: with three keys and two
    // values the third key is left out.
    const long n = long(qMin(keys.size(), values.size()));
    for (long i = 0; i < n; ++i) {
        HtmlElement k = NodeByIndex(keys, i);
        HtmlElement v = NodeByIndex(values, i);
        if (!k || !v) break;
        map.insert(InnerHtml(k), InnerHtml(v));
    }
    return static_cast<unsigned long>(map.size());
}

CHttpRequester::HtmlElementCollection CHttpRequester::AllElements(_xmlDoc* document)
{
    HtmlElementCollection out;
    if (document) collectElements(document->children, out);
    return out;
}

CHttpRequester::HtmlElementCollection CHttpRequester::NodesByName(
    const HtmlElementCollection& collection, const QString& name)
{
    HtmlElementCollection out;
    // A missing attribute reads as a null string, which equals an empty one, so an empty name
    // would match elements without a name or id. FindKeyValues turns empty names away beforehand.
    for (HtmlElement e : collection)
        if (e && (attribute(e, "name") == name || attribute(e, "id") == name)) out.push_back(e);
    return out;
}

CHttpRequester::HtmlElement CHttpRequester::NodeByIndex(const HtmlElementCollection& collection, long index)
{
    if (index < 0 || size_t(index) >= collection.size()) return nullptr;
    return collection[size_t(index)];
}

void CHttpRequester::DoForAllNodes(HtmlElement element, const NodeCallback& callback, void* context)
{
    if (!element) return;
    // The list is complete before the first call, so callback must not free nodes that are still
    // to come.
    HtmlElementCollection below;
    collectElements(element->children, below);
    DoForAllNodes(below, callback, context);
}

void CHttpRequester::DoForAllNodes(const HtmlElementCollection& collection, const NodeCallback& callback, void* context)
{
    for (HtmlElement e : collection) callback(e, context);
}

void CHttpRequester::TraceNode(HtmlElement, void*) { }

QString CHttpRequester::InnerHtml(HtmlElement element)
{
    if (!element) return {};
    xmlBufferPtr buf = xmlBufferCreate();
    xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8");
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buf, utf8);
    for (xmlNodePtr c = element->children; c; c = c->next) htmlNodeDumpFormatOutput(out, element->doc, c, "UTF-8", 0);
    // Closing flushes pending output into buf, so the text is read only afterwards.
    xmlOutputBufferClose(out);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return s;
}

QString CHttpRequester::UnCRString(const QString& text)
{
    QString s = text;
    // Pairs go before single characters, so "a\r\nb" gets one space, not two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

QString CHttpRequester::URLRemoveCGI(const QString& url)
{
    const qsizetype q = url.indexOf(u'?');
    return q < 0 ? url : url.left(q);
}
