// Test helper: a second program on the hardware's port.
//   audio_hardware_probe hold <port>   starts the hardware, prints "held=<id>" and keeps it until killed
//   audio_hardware_probe id <port>     prints "id=<id of the hardware on the port>"
// The start waits are skipped and the modem lines left alone (the port is a pseudo-terminal).
#include "audio/AudioServices.h"
#include "audio/CHardware.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return 3;
    auto sleeper = platform::ServiceGuard<audio::Sleeper>::value([](int) {});
    auto lines = platform::ServiceGuard<audio::LineControl>::value([](int, bool, bool) { return true; });
    if (args.at(1) == u"hold") {
        CHardware hw;
        CHardware::Timing timing;
        timing.byteAnswerMs = timing.stringAnswerMs = 20000;
        hw.SetTiming(timing);
        if (hw.Init(args.at(2), nullptr, Hardware::MICSTAT_PC_INIT) != 0) return 1;
        std::printf("held=%s\n", qPrintable(hw.ID(false, false)));
        std::fflush(stdout);
        for (;;) ::pause();
    }
    std::printf("id=%s\n", qPrintable(CHardware::ID(args.at(2))));
    return 0;
}
