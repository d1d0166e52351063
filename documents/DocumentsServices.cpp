#include "documents/DocumentsServices.h"

#include "documents/CDefWriteProgData.h"
#include "documents/CDocLogRecord.h"
#include "documents/CTextDocumentLookup.h"
#include "documents/CTextFileUtil.h"
#include "documents/FourVoiceOptions.h"
#include "platform/ServiceRoot.h"

namespace documents {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<ITextDocumentLookup>(std::make_unique<CTextDocumentLookup>());
    root.install<IDocLogQueries>(std::make_unique<CDocLogQueries>());
    // New documents are searched first under the extension the user configured.
    root.installValue(CTextFileUtil::ExtensionSource(&CDefWriteProgData::GetExtWithDot));
    // Without a chooser the file dialog asks.
    root.optional<CTextFileUtil::DocumentPathChooser>();
    // The correction manager of the speech library, for the writing-program settings.
    root.later<IFourVoiceManagerOptions>("speech");
}

} // namespace documents
