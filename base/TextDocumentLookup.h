#pragma once
// The lookups of a dictation's text document that the application base needs. The text-documents
// library installs its implementation in documents::installDefaults; without one, no document is found.
#include <QString>

class ITextDocumentLookup
{
public:
    virtual ~ITextDocumentLookup() = default;
    // Extension (with its dot) of the text document that exists beside the dictation; empty when none.
    virtual QString GetExistingTxtFileExt(const QString& soundFile) const = 0;
    // Index of the name's extension in the table of supported text-document extensions (ignoring case);
    // -1 when the name has no extension or one that is not in the table.
    virtual int SupportedTextExtension(const QString& fileName) const = 0;
};

namespace TextDocumentLookup {
// Installs the implementation in the service root (null removes it). The caller keeps ownership.
void Set(ITextDocumentLookup* lookup);
ITextDocumentLookup* Get();
QString GetExistingTxtFileExt(const QString& soundFile);
int SupportedTextExtension(const QString& fileName);
} // namespace TextDocumentLookup
