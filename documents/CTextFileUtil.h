#pragma once
// Finding the text document that lies beside a dictation: same folder, same name, a text extension.
#include <QString>

#include <functional>

class CTextFileUtil
{
public:
    // The existing document of the dictation (its path as on disk), or empty.
    static QString GetExistingTxtFile(const QString& soundFile);
    // The extension, with its dot, of GetExistingTxtFile; empty when there is none.
    static QString GetExistingTxtFileExt(const QString& soundFile);

    // Source of the extension configured for new documents (with or without its dot; may be empty).
    // Until one is set, no configured extension takes part in the search.
    static void SetConfiguredExtensionSource(std::function<QString()> source);
    static QString ConfiguredExtension();
};
