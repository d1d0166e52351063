// The collecting of a clean-up: 5,000 dictations in 50 subfolders of the out box with its five statuses
// selected, the question answered No, against a plain read of the first 1,536 bytes of each file.
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/DssHeaderText.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "settings/OldDictations.h"
#include "users/UserContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 100;
// 50 folders of 100 files make 5000. The seeding loops in Boxes create this number, and both
// benchmarks divide or multiply by it, so the constants must change together.
constexpr int kFiles = kFolders * kPerFolder;

// Fixed answers stand in for a user's configuration, so the run depends on no settings of the
// machine. The using line makes Login callable from Boxes.
class Container : public CUserContainer
{
public:
    bool IsConfigReadOnly() const override { return false; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return true; }
    bool HasArchive() const override { return true; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
    using CGUser::Login;
};

// A dictation of each selected status, dated long ago, with some audio.
QByteArray seedBytes(const QString& folder, int status)
{
    const QString seed = folder + QStringLiteral("/seed%1.dss").arg(status);
    {
        CDssFile file;
        file.SaveAs(seed, true);
        CDssHeader& h = file.GetHeader();
        h.SetAuthor(QStringLiteral("AUTHOR"));
        h.SetStatus(status, true);
        // 400 days lies well before the cut-off of 30 days in collect(), so age excludes none of
        // the files.
        const QDateTime old = QDateTime::currentDateTime().addDays(-400);
        // Statuses 350, 400 and 500 get the transcribed date and time, 200 and 300 the received
        // ones. Both fields are cut from the same moment.
        const bool transcribed = status >= 350;
        h.Block2().SetText(transcribed ? CDssHeader2::OFS_TRANSCRIBED_DATE : CDssHeader2::OFS_RECEIVED_DATE, 6,
            DssHeader::DateToText(old));
        h.Block2().SetText(transcribed ? CDssHeader2::OFS_TRANSCRIBED_TIME : CDssHeader2::OFS_RECEIVED_TIME, 6,
            DssHeader::TimeToText(old));
        file.Close(true);
    }
    QFile f(seed);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes = f.readAll();
    // 64 * 512 adds 32768 bytes, so a file is far longer than the 1536 bytes readPlain() takes
    // from it.
    bytes.append(QByteArray(64 * 512, char(0x11)));
    f.close();
    QFile::remove(seed);
    return bytes;
}

// Members are built in the order declared: argc and argv must exist before app, which keeps a
// reference to argc, and app before the constructor body uses its directory path.
struct Boxes
{
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    QCoreApplication app {argc, argv};
    QTemporaryDir dir;
    std::unique_ptr<platform::ResourceModule> module;
    Container container;
    // Answering No to every prompt keeps the files in place, so each iteration collects from the
    // same tree.
    platform::FunctionSink no {[](const platform::Prompt&) { return int(platform::IDNO); }};
    // Paths are encoded once here, so the plain read pays for no string conversion.
    std::vector<QByteArray> native;

    Boxes()
    {
        module = platform::ResourceModule::open(QCoreApplication::applicationDirPath() + "/../bin/Resource.rcc");
        if (!module) module = platform::ResourceModule::open(QCoreApplication::applicationDirPath() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(module.get());
        const QString out = dir.path() + QStringLiteral("/out");
        QDir().mkpath(out);
        std::vector<QByteArray> seeds;
        for (int status : {200, 300, 350, 400, 500}) seeds.push_back(seedBytes(dir.path(), status));
        for (int k = 0; k < kFolders; ++k) {
            const QString sub = out + QStringLiteral("/F%1").arg(k, 2, 10, QLatin1Char('0'));
            QDir().mkpath(sub);
            for (int i = 0; i < kPerFolder; ++i) {
                const QString p
                    = sub + QStringLiteral("/D%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 2 ? "ds2" : "dss");
                QFile f(p);
                f.open(QIODevice::WriteOnly);
                // The index modulo 5 gives each status 20 files per folder, 1000 in all. The
                // extension alternates with modulo 2, so each status occurs under both: status 200
                // at D000.dss and D005.ds2.
                f.write(seeds[size_t(i) % seeds.size()]);
                native.push_back(p.toLocal8Bit());
            }
        }
        const QString users = dir.path() + QStringLiteral("/Users.ini");
        QFile u(users);
        u.open(QIODevice::WriteOnly);
        u.write("[anna]\r\nNAME=Anna\r\nIDENT=AA\r\nDESKTOP=" + dir.path().toUtf8()
            + "/work\r\nOUTBOX_PATH=" + out.toUtf8() + "\r\n");
        u.close();
        // The user list must be loaded before the login, whose name matches the section written
        // above.
        container.CGUser::Init(users, false, QString(), false);
        container.Login(QStringLiteral("anna"), false);
        users::RegisterUserContainer(&container);
        platform::GuiBridge::setSink(&no);
    }
};

Boxes& boxes()
{
    // Built on the first call. Both benchmarks call boxes() before their loop to keep this costly
    // setup out of the timing.
    static Boxes b;
    return b;
}

// The number collected is not reported: the question answered No gives -1, after the whole collecting.
int64_t collect()
{
    // The selection sits in the middle one of three masks; its five bits combine to 0xAA80.
    const std::vector<int> masks {0, 0x8000 | 0x2000 | 0x0800 | 0x0200 | 0x0080, 0};
    return settings::cleanup::DeleteOldDictations(masks, QDateTime::currentDateTime().addDays(-30), true);
}

int64_t readPlain()
{
    // The sum gives the reads a result the caller can keep alive. With every file read in full it
    // is 5000 * 1536 = 7680000.
    int64_t sum = 0;
    char buf[1536];
    for (const QByteArray& p : boxes().native) {
        const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        sum += ::read(fd, buf, sizeof buf);
        ::close(fd);
    }
    return sum;
}

double threadCpuSeconds()
{
    // Counts only the calling thread: time spent waiting for the disk, or work done on another
    // thread, does not appear.
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_CollectOldDictations(benchmark::State& state)
{
    boxes();
    for (auto _ : state) benchmark::DoNotOptimize(collect());
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// Both in one run, alternating, so the ratio sees the same cache and machine state; the thread's CPU time
// gives the steadier ratio on a shared machine.
void BM_CollectToPlainRatio(benchmark::State& state)
{
    boxes();
    using clock = std::chrono::steady_clock;
    double collecting = 0, plain = 0, collectingCpu = 0, plainCpu = 0;
    for (auto _ : state) {
        // The readings in the middle, t1 and c1, end the plain pass and start the collecting, so
        // each pass needs no pair of its own. The plain pass goes first, and what it loads into
        // the page cache is there for the collecting.
        const double c0 = threadCpuSeconds();
        auto t0 = clock::now();
        benchmark::DoNotOptimize(readPlain());
        auto t1 = clock::now();
        const double c1 = threadCpuSeconds();
        benchmark::DoNotOptimize(collect());
        auto t2 = clock::now();
        const double c2 = threadCpuSeconds();
        plain += std::chrono::duration<double>(t1 - t0).count();
        collecting += std::chrono::duration<double>(t2 - t1).count();
        plainCpu += c1 - c0;
        collectingCpu += c2 - c1;
    }
    // Seconds over all iterations become microseconds per file: 2 s in 10 iterations is 0.2 s
    // each, over 5000 files 40 us.
    state.counters["collect_us_per_file"] = collecting / double(state.iterations()) / kFiles * 1e6;
    state.counters["plain_us_per_file"] = plain / double(state.iterations()) / kFiles * 1e6;
    // A ratio of totals, so the iteration count cancels out and longer iterations weigh more.
    state.counters["ratio"] = collecting / plain;
    state.counters["cpu_ratio"] = collectingCpu / plainCpu;
}

} // namespace

BENCHMARK(BM_CollectOldDictations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectToPlainRatio)->Unit(benchmark::kMillisecond)->Iterations(10);
