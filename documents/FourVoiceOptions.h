#pragma once
// The correction manager's option as the writing-program settings need it. The speech library answers it
// from the application object; while the slot is empty the application is no manager, and the settings
// leave the manager's choice as the form shows it.
#include "platform/ServiceRoot.h"

namespace documents {

class IFourVoiceManagerOptions
{
public:
    virtual ~IFourVoiceManagerOptions() = default;
    // The manager is installed and may be used on this workstation.
    virtual bool IsFourVoiceManagerAvailable() const = 0;
    // The logged-in user's option 0..2; -1 for none.
    virtual int GetFourVoiceManagerOption() const = 0;
    // Stores the option (-1 for none) in the logged-in user's record.
    virtual void SetFourVoiceManagerOption(int option) = 0;
};

// The installed manager; null when the application is none.
inline IFourVoiceManagerOptions* FourVoiceManager()
{
    return platform::ServiceRoot::get<IFourVoiceManagerOptions>();
}

} // namespace documents
