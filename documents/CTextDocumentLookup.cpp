/*
 * Forwards both lookups to existing helpers and keeps no state, so one function-local instance,
 * created by the first Install call, serves until the program exits.
 */
#include "documents/CTextDocumentLookup.h"

#include "documents/CTextFileUtil.h"
#include "documents/TextFileUtils.h"

QString CTextDocumentLookup::GetExistingTxtFileExt(const QString& soundFile) const
{
    return CTextFileUtil::GetExistingTxtFileExt(soundFile);
}

int CTextDocumentLookup::SupportedTextExtension(const QString& fileName) const
{
    return TextFileUtils::SupportedTextExtension(fileName);
}

void CTextDocumentLookup::Install()
{
    static CTextDocumentLookup instance;
    TextDocumentLookup::Set(&instance);
}
