#pragma once
// What the speech library installs in the service root: how long a 4deror request waits for its answer
// (FourVoiceUtils::WaitTiming); the close-message slot of the correction client is the program's.
namespace platform {
class ServiceRoot;
}

namespace speech {
void installDefaults(platform::ServiceRoot& root);
} // namespace speech
