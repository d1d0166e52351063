#pragma once
// The text-document lookups for the application base, backed by CTextFileUtil and TextFileUtils.
#include "base/TextDocumentLookup.h"

class CTextDocumentLookup : public ITextDocumentLookup
{
public:
    QString GetExistingTxtFileExt(const QString& soundFile) const override;
    int SupportedTextExtension(const QString& fileName) const override;

    // Installs the library's one instance with TextDocumentLookup::Set.
    static void Install();
};
