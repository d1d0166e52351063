#include "base/TextDocumentLookup.h"

#include <atomic>

namespace TextDocumentLookup {

namespace {
std::atomic<ITextDocumentLookup*> g_lookup {nullptr};
}

void Set(ITextDocumentLookup* lookup)
{
    g_lookup.store(lookup);
}
ITextDocumentLookup* Get()
{
    return g_lookup.load();
}

QString GetExistingTxtFileExt(const QString& soundFile)
{
    ITextDocumentLookup* l = g_lookup.load();
    return l ? l->GetExistingTxtFileExt(soundFile) : QString();
}

int SupportedTextExtension(const QString& fileName)
{
    ITextDocumentLookup* l = g_lookup.load();
    return l ? l->SupportedTextExtension(fileName) : -1;
}

} // namespace TextDocumentLookup
