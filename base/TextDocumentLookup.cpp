/*
 * Passes lookups to the implementation installed in the process's service root, and answers as if
 * nothing were found while there is none.
 */
#include "base/TextDocumentLookup.h"

#include "platform/ServiceRoot.h"

using platform::ServiceRoot;

namespace TextDocumentLookup {

void Set(ITextDocumentLookup* lookup)
{
    ServiceRoot::process().install(lookup);
}
ITextDocumentLookup* Get()
{
    return ServiceRoot::get<ITextDocumentLookup>();
}

QString GetExistingTxtFileExt(const QString& soundFile)
{
    ITextDocumentLookup* l = Get();
    return l ? l->GetExistingTxtFileExt(soundFile) : QString();
}

int SupportedTextExtension(const QString& fileName)
{
    ITextDocumentLookup* l = Get();
    // -1 also stands for an unsupported extension.
    return l ? l->SupportedTextExtension(fileName) : -1;
}

} // namespace TextDocumentLookup
