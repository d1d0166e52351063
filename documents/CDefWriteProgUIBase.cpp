/*
 * Translates a correction manager's option text into its position, and stores a chosen option in
 * the manager or else in the user's record.
 */
#include "documents/CDefWriteProgUIBase.h"

namespace documents {

int FourVoiceOptionOfText(const QString& text)
{
    for (size_t i = 0; i < kFourVoiceOptionTexts.size(); ++i)
        if (Utils::LoadStringA(kFourVoiceOptionTexts[i]) == text) return int(i);
    return -1;
}

void StoreFourVoiceOption(int option)
{
    if (IFourVoiceManagerOptions* manager = FourVoiceManager()) {
        manager->SetFourVoiceManagerOption(option);
        return;
    }
    // With nobody logged in the option is dropped.
    if (CGUserData* user = AfxGetUserDataPtr()) user->m_FourVoiceManager = option;
}

} // namespace documents
