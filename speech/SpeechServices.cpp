#include "speech/SpeechServices.h"

#include "platform/ServiceRoot.h"
#include "speech/FourVoiceUtils.h"

namespace speech {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<FourVoiceUtils::WaitTiming>(std::make_unique<FourVoiceUtils::WaitTiming>());
}

} // namespace speech
