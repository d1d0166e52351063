#pragma once
// Finding the text document that lies beside a dictation: same folder, same name, a text extension.
#include "platform/ServiceRoot.h"

#include <QString>

#include <functional>

class CTextFileUtil
{
public:
    // The existing document of the dictation (its path as on disk), or empty.
    static QString GetExistingTxtFile(const QString& soundFile);
    // The extension, with its dot, of GetExistingTxtFile; empty when there is none.
    static QString GetExistingTxtFileExt(const QString& soundFile);

    // Source of the extension configured for new documents (with or without its dot; may be empty), a slot
    // of the service root filled later by the settings library. Until one is set, no configured extension
    // takes part in the search.
    using ExtensionSource = platform::ServiceFunction<struct ExtensionSourceTag, QString()>;
    static void SetConfiguredExtensionSource(ExtensionSource source);
    static QString ConfiguredExtension();

    // Whether documents can be converted here: true once a configured conversion object could be built,
    // which it always can; the first call in a process builds one.
    static bool Conv2DocPresent();
    static void ShowConv2DocNotPresentError();
};
