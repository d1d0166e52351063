#pragma once
// What the audio library installs in the service root: the sleeper of the serial line's start waits and
// the control of the modem lines (DTR, RTS). Tests shorten the one and record the other, since a
// pseudo-terminal has no modem lines.
#include "platform/ServiceRoot.h"

namespace audio {

// Waits ms milliseconds.
using Sleeper = platform::ServiceFunction<struct SleeperTag, void(int ms)>;
// Sets DTR and RTS of an open serial descriptor; false when the line state cannot be set.
using LineControl = platform::ServiceFunction<struct LineControlTag, bool(int fd, bool dtr, bool rts)>;

// The beep of the time slider when the position enters another mark or gap; while empty the signal beep.
using InfoBeep = platform::ServiceFunction<struct InfoBeepTag, void(unsigned soundType)>;

void installDefaults(platform::ServiceRoot& root);

// The installed services, or the library's own while none is installed.
void Sleep(int ms);
bool SetModemLines(int fd, bool dtr, bool rts);

} // namespace audio
