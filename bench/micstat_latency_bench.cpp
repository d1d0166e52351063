// From a pedal byte written to the device end of a pseudo-terminal until its down event reaches the caller
// object, against a bare poll() and read() of the same byte on the same terminal in the same run. The
// reader wakes on the byte itself, so the goal is within twice the bare time. The caller waits in its event
// loop, as a window does.
#include "audio/AudioServices.h"
#include "audio/CHardware.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Terminal
{
    int master = -1;
    int slave = -1;
    QString path;
    Terminal()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        termios tio {};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        path = QString::fromLocal8Bit(name);
    }
    void drain() const
    {
        char buf[256];
        pollfd p {master, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && ::read(master, buf, sizeof buf) > 0) { }
    }
};

Terminal& terminal()
{
    static int argc = 1;
    static char name[] = "micstat_latency_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Terminal t;
    return t;
}

class DownCounter : public QObject
{
public:
    long downs = 0;
    bool event(QEvent* e) override
    {
        if (!MicStatEvent::isMicStat(e)) return QObject::event(e);
        const auto* m = static_cast<const MicStatEvent*>(e);
        if (m->message() == WM_MICSTAT_BUTTON && m->kind() == Hardware::BUTTON_DOWN) ++downs;
        return true;
    }
};

void BM_PedalByteToDownEvent(benchmark::State& state)
{
    Terminal& t = terminal();
    auto sleeper = platform::ServiceGuard<audio::Sleeper>::value([](int) {});
    auto lines = platform::ServiceGuard<audio::LineControl>::value([](int, bool, bool) { return true; });
    DownCounter caller;
    CHardware hw;
    CHardware::Timing timing;
    timing.byteAnswerMs = timing.stringAnswerMs = 1;
    hw.SetTiming(timing);
    hw.UseExternalTicks(true);
    if (hw.Init(t.path, &caller, Hardware::MICSTAT_PC_INIT) != 0) {
        state.SkipWithError("the hardware did not start on the terminal");
        return;
    }
    t.drain();
    const char press = char(Hardware::MICSTAT_F1);
    for (auto _ : state) {
        const long before = caller.downs;
        if (::write(t.master, &press, 1) != 1) break;
        while (caller.downs == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    hw.Exit();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_PedalByteToDownEvent)->UseRealTime();

void BM_BarePollAndRead(benchmark::State& state)
{
    Terminal& t = terminal();
    const QByteArray native = t.path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("the terminal did not open");
        return;
    }
    const char press = char(Hardware::MICSTAT_F1);
    char got = 0;
    for (auto _ : state) {
        if (::write(t.master, &press, 1) != 1) break;
        pollfd p {fd, POLLIN, 0};
        ::poll(&p, 1, -1);
        benchmark::DoNotOptimize(::read(fd, &got, 1));
    }
    ::close(fd);
}
BENCHMARK(BM_BarePollAndRead)->UseRealTime();

} // namespace
