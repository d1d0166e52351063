/*
 * Provides the waits and the modem line control of the serial code as replaceable services. Sleep
 * and SetModemLines look up the installed function on each call and use the real one when none is
 * installed or it is empty, so they also work before installDefaults has run.
 */
#include "audio/AudioServices.h"

#include "audio/CHardwareContainer.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/DssServices.h"
#include "dictfile/DictationDialogs.h"

#include <chrono>
#include <thread>

#include <sys/ioctl.h>

namespace audio {

namespace {

void realSleep(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool realModemLines(int fd, bool dtr, bool rts)
{
    int bits = 0;
    // The current bits are read first because TIOCMSET writes the whole set; only DTR and RTS
    // change.
    if (::ioctl(fd, TIOCMGET, &bits) != 0) return false;
    bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    return ::ioctl(fd, TIOCMSET, &bits) == 0;
}

} // namespace

QString CopyAudio(const QString& source, const QString& output, const QString& password)
{
    return Dss::CopyAudio(source, output, password);
}

void installDefaults(platform::ServiceRoot& root)
{
    root.installValue(Sleeper(realSleep));
    root.installValue(LineControl(realModemLines));
    // A dictation program registers its own container; without one the accessor answers an empty one.
    root.optional<CHardwareContainer>();
    root.optional<InfoBeep>();
    // The dictation library calls these two through its own service types.
    root.installValue(CDssExport::AmrConverter(Dss::AmrToWave));
    root.installValue(DssServices::AudioCopy(CopyAudio));
}

void Sleep(int ms)
{
    if (const Sleeper* s = platform::ServiceRoot::get<Sleeper>(); s && *s) return (*s)(ms);
    realSleep(ms);
}

bool SetModemLines(int fd, bool dtr, bool rts)
{
    if (const LineControl* c = platform::ServiceRoot::get<LineControl>(); c && *c) return (*c)(fd, dtr, rts);
    return realModemLines(fd, dtr, rts);
}

} // namespace audio
