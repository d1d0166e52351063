#include "speech/SpeechServices.h"

#include "platform/ServiceRoot.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/FourVoiceUtils.h"

namespace speech {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<FourVoiceUtils::WaitTiming>(std::make_unique<FourVoiceUtils::WaitTiming>());
    // The program's main window answers the close message; a program without one sends nothing.
    root.optional<CloseDictHandler>();
    // The application object registers its dispatcher; without one no engine is chosen.
    root.optional<CSpeechRecognitionContainer>();
}

} // namespace speech
