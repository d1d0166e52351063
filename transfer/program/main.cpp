// The transfer program: an icon in the notification area that runs the transfer job.
#include "base/CopyPlan.h"
#include "base/VersionInfoReader.h"
#include "transfer/CVessikonApp.h"
#include "platform/LoaderPages.h"
#include "platform/RuntimePaths.h"
#ifdef VESSIKON_POLL_MS
#include "transfer/ConfigurationWait.h"
#endif

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <malloc.h>
#include <unistd.h>

// The program's name as it is written, for its about box.
ZURUZI_MODULE_VERSION("Vessikon", "Transfer program");

namespace {

const char* const kUsage = "Usage: vessikon [options]\n"
                           "Moves dictations from the memory card into the users' folders; its icon sits in the\n"
                           "notification area. Prints \"ready\" once the icon is shown.\n"
                           "\n"
                           "Options:\n"
                           "  -c FILE      the configuration file (default: the machine's, else the user's)\n"
                           "  -s FILE      the settings file (default: Vessik.ini in the configuration folder)\n"
                           "  -l LANGUAGE  the language of the texts by its language id (9 English, 7 German)\n"
                           "  -u USER      the user the program works for\n"
                           "  -h, --help   prints this text and ends\n"
                           "  --version    prints the version and ends\n";

// Answers --help and --version before anything starts; false when the program is to run.
bool printedInfo(int argc, char** argv, int& exitCode)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "-?") == 0) {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return true;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("vessikon %d.%d.%d\n", ZURUZI_VERSION_MAJOR, ZURUZI_VERSION_MINOR, ZURUZI_VERSION_PATCH);
            exitCode = 0;
            return true;
        }
    }
    return false;
}

QtMessageHandler g_qtMessages = nullptr; // not a service: Qt's own handler, which every message goes on to

// Qt's X11 platform says this when the display went away (the X server ended with the session) and then ends
// the process with exit(), whose teardown of the libraries' objects would run under the job's threads. The
// run under way ends here instead, as a quit ends it, while everything it uses is still there. Inside a box
// or dialog the job may be waiting for, the platform's end goes on as before.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_qtMessages) g_qtMessages(type, context, text);
    auto* app = qobject_cast<CVessikonApp*>(QCoreApplication::instance());
    if (type != QtWarningMsg || !app || !text.startsWith(QLatin1String("The X11 connection broke"))) return;
    if (QThread::currentThread() != app->thread() || QThread::currentThread()->loopLevel() > 1) return;
    static bool ending = false; // the end's own wait may hear the message again (this thread only)
    if (std::exchange(ending, true)) return;
    app->ExitWithoutDisplay();
    std::fflush(nullptr);
    ::_exit(1);
}

// Only the larger libraries' tables: each costs a call, and what a small one holds is mapped back with the
// page of it that any later look-up reads.
constexpr size_t kLoaderTablesWorthReleasing = 256 * 1024;

} // namespace

int main(int argc, char** argv)
{
    int exitCode = 0;
    if (printedInfo(argc, argv, exitCode)) return exitCode;
    // Settled once (without it every look-up of the runtime folder warns); never another user's.
    QString why;
    if (!platform::settleRuntimeFolder(&why)) {
        std::fprintf(stderr, "vessikon: %s\n", qPrintable(why));
        return 1;
    }
    // A large block goes back to the system when freed: otherwise malloc's threshold rises to the largest
    // block freed so far and each helper thread's heap keeps such blocks through a long card's whole move.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // The job's helper threads share two heaps instead of one each: every heap keeps free room of its own,
    // which a long card's move would otherwise hold once per thread.
    ::mallopt(M_ARENA_MAX, 2);
    // The descriptor table a long card's copies hold is made now, while the process has one thread: grown
    // during a move, the job would wait until every other thread has passed a quiet point.
    CopyEngine::CopyPlan::ReserveDescriptors(CopyEngine::CopyPlan::DefaultBatchFiles());
    CVessikonApp app(argc, argv);
#ifdef VESSIKON_POLL_MS
    // The tests' build: the wait for a late configuration looks for it more often.
    platform::ServiceRoot::process().installValue<ConfigurationWait::Poll>([] { return VESSIKON_POLL_MS; });
#endif
    if (!app.InitInstance()) return app.StartFailure(); // 0: another transfer program runs, end quietly
    // Everything the program needs is linked now (it binds its calls at start): the tables the loader read
    // for it, 5 MB of the larger libraries' pages, would otherwise stay mapped through every run.
    platform::releaseLoaderTables(kLoaderTablesWorthReleasing);
    g_qtMessages = qInstallMessageHandler(onQtMessage);
    std::printf("ready\n");
    std::fflush(stdout);
    if (!app.Ending()) app.exec();
    // ExitInstance ends the job, saves the settings and gives back what other programs see; what is left
    // (windows, fonts, caches, the libraries' objects) the system takes back at once, so no teardown.
    const int code = app.ExitInstance();
    std::fflush(nullptr);
    ::_exit(code);
}
