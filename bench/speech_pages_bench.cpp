// The load of the SpeaKING settings topic over a server root with 5,000 user and 5,000 vocabulary folders,
// against listing both folders with QDir in the same run.
#include "platform/ResourceModule.h"
#include "speech/CSpeechSpeaKingUIBase.h"
#include "users/UserContainer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kFolders = 5000;

class Container : public CUserContainer
{
public:
    bool IsConfigReadOnly() const override { return true; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QString(); }
    bool IsWorkflowEnabled() const override { return false; }
    using CGUser::Login;
};

class Dialog : public CSpeechSpeaKingDialog
{
public:
    using CSpeechSpeaKingDialog::OnInitDialog;
};

// A screenless application, the texts, a logged-in user and the server root, made once.
struct World
{
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<platform::ResourceModule> texts;
    Container container;

    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "speech_pages_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        texts = platform::ResourceModule::open(
            QCoreApplication::applicationDirPath() + QStringLiteral("/bin/Resource.rcc"));
        if (!texts)
            texts = platform::ResourceModule::open(
                QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Resource.rcc"));
        platform::ResourceModule::setCurrent(texts.get());
        root = dir.filePath(QStringLiteral("server"));
        for (int i = 0; i < kFolders; ++i) {
            QDir().mkpath(root + QStringLiteral("/hs_user/user%1").arg(i, 5, 10, QLatin1Char('0')));
            QDir().mkpath(root + QStringLiteral("/hs_kbase/vocabulary%1").arg(i, 5, 10, QLatin1Char('0')));
        }
        const QString users = dir.filePath(QStringLiteral("Users.ini"));
        QFile f(users);
        f.open(QIODevice::WriteOnly);
        f.write("[anna]\r\nNAME=Anna\r\nIDENT=anna\r\nSPEECHRECOGNITION_SPEAKING_USER=user02500\r\n");
        f.close();
        container.CGUser::Init(users, false, QString(), false);
        container.Login(QStringLiteral("anna"), false);
        users::RegisterUserContainer(&container);
        CSpeechRecognitionSpeaKing::SetSpeaKingPath(root);
    }
};

// Kept to the end of the process: the application must outlive Qt's own clean-up at exit.
World& world()
{
    static World* w = new World;
    return *w;
}

int listPlain()
{
    const QString root = world().root;
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot;
    return int(QDir(root + QStringLiteral("/hs_user")).entryList(dirs, QDir::NoSort).size()
        + QDir(root + QStringLiteral("/hs_kbase")).entryList(dirs, QDir::NoSort).size());
}

void BM_SpeaKingLoad(benchmark::State& state)
{
    world();
    Dialog dialog;
    dialog.Create();
    for (auto _ : state) benchmark::DoNotOptimize(dialog.OnInitDialog());
    state.SetItemsProcessed(state.iterations() * 2 * kFolders);
}

void BM_SpeaKingLoadToQDirRatio(benchmark::State& state)
{
    world();
    Dialog dialog;
    dialog.Create();
    using clock = std::chrono::steady_clock;
    double load = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(listPlain());
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(dialog.OnInitDialog());
        const auto t2 = clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        load += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["load_ms"] = load / double(state.iterations()) * 1e3;
    state.counters["qdir_ms"] = plain / double(state.iterations()) * 1e3;
    state.counters["ratio"] = load / plain;
}

} // namespace

BENCHMARK(BM_SpeaKingLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeaKingLoadToQDirRatio)->Unit(benchmark::kMillisecond)->Iterations(10);
