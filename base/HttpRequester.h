#pragma once
// Reads a web page over HTTP or HTTPS (libcurl) and finds key/value pairs in its HTML (libxml2's HTML
// parser, which runs no script). HTTPS checks the peer's certificate and host name; redirects stay on
// http and https; a request gives up after a time-out. One requester is used by one thread.
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

class CHttpRequester
{
public:
    using HtmlDocument = std::unique_ptr<_xmlDoc, void (*)(_xmlDoc*)>;
    using HtmlElement = _xmlNode*;
    using HtmlElementCollection = std::vector<_xmlNode*>;
    using NodeCallback = std::function<void(HtmlElement element, void* context)>;

    // A page body is read up to this many bytes.
    static constexpr qsizetype MaxBodySize = 200000;
    static constexpr long ConnectTimeoutSeconds = 15;
    static constexpr long TimeoutSeconds = 60;

    explicit CHttpRequester(bool open = true);
    // Copies share the session; it is closed when the last of them goes.
    CHttpRequester(const CHttpRequester&) = default;
    CHttpRequester& operator=(const CHttpRequester&) = default;
    virtual ~CHttpRequester();

    // The page's text when it answered 200, up to MaxBodySize bytes and the first zero byte; otherwise
    // empty. GetStatus then holds the answer's status, or 0 when no answer was read at all.
    QString LoadURL(const QString& url);
    unsigned long GetStatus() const { return m_status; }
    int IsStatusOK() const { return m_status == 200; }

    // The parsed document of an HTML text; null for an empty text or when parsing fails.
    static HtmlDocument CreateDOM(const QString& html);
    // Pairs of the inner HTML of the elements named (name or id) keyName and valueName, taken by index;
    // a later equal key replaces an earlier value. Returns the number of entries in map.
    static unsigned long FindKeyValues(
        const QString& html, QMap<QString, QString>& map, const QString& keyName, const QString& valueName);
    static unsigned long FindKeyValues(
        _xmlDoc* document, QMap<QString, QString>& map, const QString& keyName, const QString& valueName);
    // All elements of the document in document order.
    static HtmlElementCollection AllElements(_xmlDoc* document);
    // Elements of the collection whose name or id is name; empty when none.
    static HtmlElementCollection NodesByName(const HtmlElementCollection& collection, const QString& name);
    // The element at index, null when out of range.
    static HtmlElement NodeByIndex(const HtmlElementCollection& collection, long index);
    // Calls callback for all elements below element (document order), or of the collection in index order.
    static void DoForAllNodes(HtmlElement element, const NodeCallback& callback, void* context);
    static void DoForAllNodes(const HtmlElementCollection& collection, const NodeCallback& callback, void* context);
    static void TraceNode(HtmlElement element, void* context);
    static QString InnerHtml(HtmlElement element);

    static QString UnCRString(const QString& text);
    static QString URLRemoveCGI(const QString& url);

protected:
    bool OpenSession();

private:
    std::shared_ptr<void> m_session; // the curl handle
    unsigned long m_status = 200;
};
