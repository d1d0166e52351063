#pragma once
// An element of a document held by CXMLDOMDocument2. It keeps its document alive.
#include <QString>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

class CXMLDOMElement
{
public:
    CXMLDOMElement() = default;
    // Holds node of doc; the element shares ownership of the document.
    CXMLDOMElement(std::shared_ptr<_xmlDoc> doc, _xmlNode* node)
        : m_doc(std::move(doc))
        , m_node(node)
    { }
    virtual ~CXMLDOMElement() = default;

    bool IsNull() const { return m_node == nullptr; }
    // Throw CComException when the element holds nothing.
    QString GetTagName() const;
    QString GetText() const;
    QString GetAttribute(const QString& name) const; // empty when missing

    _xmlNode* node() const { return m_node; }

private:
    _xmlNode* checked() const;

    std::shared_ptr<_xmlDoc> m_doc;
    _xmlNode* m_node = nullptr;
};
