#pragma once
// An XML document on libxml2, with transformation by libxslt. Calls that fail throw CComException by
// pointer with the failed result code; a document that does not parse is a false load, not a failure.
// Documents are read without network access, DTD loading or entity substitution; a document that
// declares an external entity is refused. Style sheets may not read or write files or the network,
// nor import or include other style sheets.
#include "base/ComException.h"
#include "base/XMLDOMElement.h"

#include <QList>
#include <QString>

#include <memory>

class CXMLDOMDocument2
{
public:
    CXMLDOMDocument2() = default; // holds nothing
    virtual ~CXMLDOMDocument2() = default;
    // Copies hold the same document, as copies of an interface do.
    CXMLDOMDocument2(const CXMLDOMDocument2&) = default;
    CXMLDOMDocument2& operator=(const CXMLDOMDocument2&) = default;

    // Makes a new, empty document and holds it; throws with ComResult::OutOfMemory on failure.
    void Create();
    bool IsNull() const { return !m_box; }

    CXMLDOMElement GetDocumentElement() const;
    // Reads a local file (a path or a file: URL). False when it is missing, does not parse or is refused.
    bool Load(const QString& source);
    // Reads the document from text; false when it does not parse or is refused.
    bool LoadXML(const QString& text);
    // Loading is always synchronous here; the flag is kept for callers that set it.
    void SetAsync(bool async);
    bool GetAsync() const;

    // XPath 1.0 selections on the document; elements only, in document order.
    QList<CXMLDOMElement> SelectNodes(const QString& xpath) const;
    CXMLDOMElement SelectSingleNode(const QString& xpath) const; // null element when none

    // The text of transforming this document with the style sheet held by styleSheet.
    QString TransformNode(const CXMLDOMDocument2& styleSheet) const;

private:
    struct Box;
    Box& box() const;
    bool parse(const QByteArray& data, const char* url, const char* encoding);

    std::shared_ptr<Box> m_box;
};

namespace Utils {
// The text of transforming data with styleSheet; throws as TransformNode does.
QString TransformNodeToString(const CXMLDOMDocument2& styleSheet, const CXMLDOMDocument2& data);
} // namespace Utils
