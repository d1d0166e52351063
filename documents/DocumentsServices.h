#pragma once
// What the text-documents library installs in the service root: the text-document lookup of the
// application base and the document-log questions of the history monitor; it marks the correction
// manager's option (documents/FourVoiceOptions.h) for the speech library.
namespace platform {
class ServiceRoot;
}

namespace documents {
void installDefaults(platform::ServiceRoot& root);
} // namespace documents
