#pragma once
// What the audio library installs in the service root: the sleeper of the serial line's start waits and
// the control of the modem lines (DTR, RTS). Tests shorten the one and record the other, since a
// pseudo-terminal has no modem lines.
#include "platform/ServiceRoot.h"

#include <QString>

namespace audio {

// Waits ms milliseconds.
using Sleeper = platform::ServiceFunction<struct SleeperTag, void(int ms)>;
// Sets DTR and RTS of an open serial descriptor; false when the line state cannot be set.
using LineControl = platform::ServiceFunction<struct LineControlTag, bool(int fd, bool dtr, bool rts)>;

// The beep of the time slider when the position enters another mark or gap; while empty the signal beep.
using InfoBeep = platform::ServiceFunction<struct InfoBeepTag, void(unsigned soundType)>;

// Also fills two seams of the dictation library: the AMR-to-WAV conversion of the export and the copy of
// a dictation's audio (CopyAudio).
void installDefaults(platform::ServiceRoot& root);

// A dictation's header and audio into a new dictation (output, replaced). An encrypted one is decrypted
// with the password: its frames are read through the cipher and written plain; otherwise the audio
// blocks are copied as they are. Answers output, or empty (and no file) when the copy failed.
QString CopyAudio(const QString& source, const QString& output, const QString& password);

// The installed services, or the library's own while none is installed.
void Sleep(int ms);
bool SetModemLines(int fd, bool dtr, bool rts);

} // namespace audio
