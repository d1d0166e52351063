// Web pages and XML documents from outside: the key/value finder, the XML loader and the template filler.
#include "base/HttpRequester.h"
#include "base/TemplateText.h"
#include "base/XMLDOMDocument2.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QMap<QString, QString> pairs;
    CHttpRequester::FindKeyValues(text, pairs, QStringLiteral("key"), QStringLiteral("value"));
    CHttpRequester::UnCRString(text);

    CXMLDOMDocument2 doc;
    doc.Create();
    if (doc.LoadXML(text)) {
        try {
            doc.SelectNodes(QStringLiteral("//*"));
        } catch (CComException* e) {
            e->Delete();
        }
    }
    TemplateText::expand(text, QVariantList {QStringLiteral("v"), 42});
    return 0;
}
