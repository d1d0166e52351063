// The editor control's tick runs on the GUI thread every 50 ms and may search the program windows by title.
// One search among 300 titled windows on a private X server, against a bare Xlib walk over the same
// windows reading the same two title properties.
#include "controls/DesktopWindows.h"

#include <QProcess>
#include <QString>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Starts a private Xvfb, fills it with titled windows and times two searches for a title that none
// of them has, so both must look at the whole set. server() starts the X server on first use and
// both benchmarks share its one connection. If no server came up, display stays null and they skip
// themselves.
constexpr int kWindows = 300;

struct Server
{
    QProcess xvfb;
    Display* display = nullptr;
    Server()
    {
        // Tries display numbers 150 to 179. If a number is taken, Xvfb exits, the inner loop sees
        // it is no longer running, and the next number gets its turn.
        for (int n = 150; n < 180 && !display; ++n) {
            xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), "-nolisten", "tcp"});
            if (!xvfb.waitForStarted(3000)) return;
            const QByteArray name = QStringLiteral(":%1").arg(n).toLatin1();
            // Xvfb needs a moment before it accepts connections, so this polls for up to 100 times
            // 50 ms, about 5 s.
            for (int i = 0; i < 100 && !display && xvfb.state() == QProcess::Running; ++i) {
                QThread::msleep(50);
                display = XOpenDisplay(name.constData());
            }
            if (!display) {
                // A QProcess that is still running cannot be started again, so the old one must be
                // gone before the next number.
                xvfb.kill();
                xvfb.waitForFinished(3000);
            }
        }
        if (!display) return;
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        for (int i = 0; i < kWindows; ++i) {
            const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
            const QByteArray title = QStringLiteral("Document %1.doc - Stand-in Editor").arg(i).toUtf8();
            // Sets the older WM_NAME; the call below sets _NET_WM_NAME, so both property reads of
            // the bare walk find data.
            XStoreName(display, w, title.constData());
            XChangeProperty(display, w, netName, utf8, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
            XMapWindow(display, w);
        }
        // Xlib buffers requests. This waits until the server has handled them, so the windows
        // exist before a search is timed.
        XSync(display, False);
    }
    ~Server()
    {
        // The connection is closed while its server still runs, because Xlib treats a lost
        // connection as fatal.
        if (display) XCloseDisplay(display);
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
};

Server& server()
{
    static Server s;
    return s;
}

void BM_DesktopWindowsTitleSearch(benchmark::State& state)
{
    if (!server().display) {
        state.SkipWithError("no Xvfb");
        return;
    }
    DesktopWindows windows(server().display);
    for (auto _ : state) {
        // A name no window carries: the whole walk.
        benchmark::DoNotOptimize(windows.findTitled(QStringLiteral("Letter.doc")));
    }
}
BENCHMARK(BM_DesktopWindowsTitleSearch)->Unit(benchmark::kMicrosecond);

void BM_BareXlibTitleWalk(benchmark::State& state)
{
    Display* d = server().display;
    if (!d) {
        state.SkipWithError("no Xvfb");
        return;
    }
    // Looked up outside the loop to keep these round trips out of the measured walk.
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (auto _ : state) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
        int found = 0;
        for (unsigned int i = 0; i < count; ++i) {
            for (const auto& [name, type] :
                {std::pair {netName, utf8}, std::pair {Atom(XA_WM_NAME), Atom(XA_STRING)}}) {
                Atom actual = 0;
                int format = 0;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                // The length counts 32-bit units, so 400 allows 1,600 bytes. Each call is a round
                // trip: two for each of 300 windows, 600 a walk. Xlib puts a zero byte after the
                // data, which lets strstr work on it.
                if (XGetWindowProperty(d, children[i], name, 0, 400, False, type, &actual, &format, &n, &after, &data)
                        == Success
                    && data) {
                    found += std::strstr(reinterpret_cast<const char*>(data), "Letter.doc") != nullptr;
                    XFree(data);
                }
            }
        }
        if (children) XFree(children);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BareXlibTitleWalk)->Unit(benchmark::kMicrosecond);

} // namespace
