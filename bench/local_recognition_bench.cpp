// Local recognition of a 60-second dictation with automatic close (conversion, dialog, engine, result
// file) against the tests' engine transcribing the same speech from a ready WAV, in one run. The goal is
// within 1.3 times the engine's own time. Needs the tests' engine module (built with the tests), espeak-ng
// and sox.
#include "base/ComException.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "speech/CSpeechRecognitionDragon.h"
#include "speech/DgnControls.h"
#include "speech/tests/SpeechContainer.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

struct Dragon : CSpeechRecognitionDragon
{
    using CSpeechRecognitionDragon::DoDragonOnline;
};

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The engine alone: open the speaker, transcribe the WAV, wait for the stop.
double engineAlone(const QString& speakerFolder, const QString& wav)
{
    const auto start = std::chrono::steady_clock::now();
    CDgnEngine engine;
    CDgnEditDictation edit;
    QTextEdit text;
    if (!engine.Create(nullptr, 1) || !edit.Create(nullptr, 2)) return -1;
    QEventLoop loop;
    edit.SetEventHandler([&](int id) {
        if (id == CDgnEditDictation::TranscriptionStopped) loop.quit();
    });
    try {
        engine.SetSpeaker(speakerFolder);
        engine.SpeakerOpen();
        edit.Attach(&text);
        edit.SetTranscribeMode(true);
        edit.Transcribe(wav);
    } catch (CComException* e) {
        e->Delete();
        return -1;
    }
    loop.exec();
    return seconds(start);
}

void BM_LocalRecognition60s(benchmark::State& state)
{
    int argc = 1;
    char name[] = "local_recognition_bench";
    char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    QTemporaryDir dir;
    const QString lib = dir.filePath(QStringLiteral("lib")), home = dir.filePath(QStringLiteral("home"));
    const QString users = dir.filePath(QStringLiteral("d1"));
    QDir().mkpath(lib + QStringLiteral("/speech"));
    QDir().mkpath(home);
    QDir().mkpath(users + QStringLiteral("/digits"));
    QFile::setPermissions(lib + QStringLiteral("/speech"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString module = lib + QStringLiteral("/speech/dgnengine.so");
    if (!QFile::copy(
            app->applicationDirPath() + QStringLiteral("/../testplugins/speech/engine/dgnengine.so"), module)) {
        state.SkipWithError("the tests' engine module is not built");
        return;
    }
    QFile::setPermissions(module, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ZURUZI_LIB_DIR", QFile::encodeName(lib));
    qputenv("DGNTEST_HOME", QFile::encodeName(home));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    };
    write(home + QStringLiteral("/engine.ini"), "version=9 0 100\ndir1=" + users.toUtf8() + "\n");
    write(users + QStringLiteral("/digits/digits.gram"),
        "#JSGF V1.0;\ngrammar digits;\npublic <digits> = ( zero | one | two | three | four | five | six | seven | "
        "eight | nine )+ ;\n");

    // About 60 seconds of spoken digits, as a 16 kHz WAV and as a dictation of the project's writer.
    QString text;
    for (int i = 0; i < 22; ++i) text += QStringLiteral("one two three four five six seven eight nine zero. ");
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav")), wav = dir.filePath(QStringLiteral("s16.wav"));
    const QString raw = dir.filePath(QStringLiteral("s16.raw")), dss = dir.filePath(QStringLiteral("long.ds2"));
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text})
        || !run(QStringLiteral("sox"),
            {QStringLiteral("-D"), spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav})
        || !run(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"), raw})) {
        state.SkipWithError("espeak-ng and sox are needed");
        return;
    }
    QFile rawFile(raw);
    rawFile.open(QIODevice::ReadOnly);
    const QByteArray bytes = rawFile.readAll();
    std::vector<int16_t> pcm(size_t(bytes.size() / 2));
    memcpy(pcm.data(), bytes.constData(), pcm.size() * 2);
    {
        CDssFileWave file;
        file.SaveAs(dss, true);
        for (size_t at = 0; at < pcm.size(); at += 1000)
            file.WriteSamples(6, false, pcm.data() + at, int(std::min<size_t>(1000, pcm.size() - at)), 0);
        file.WriteSamples(6, false, nullptr, 0, 0);
        file.Close(true);
    }

    QDir().mkpath(dir.filePath(QStringLiteral("work")));
    write(dir.filePath(QStringLiteral("Users.ini")),
        "[anna]\r\nNAME=Anna\r\nIDENT=anna\r\nDESKTOP=" + dir.filePath(QStringLiteral("work")).toUtf8() + "\r\n");
    // The dialog's template comes from the language module.
    const auto texts = platform::ResourceModule::open(app->applicationDirPath() + QStringLiteral("/Resource.rcc"));
    platform::ResourceModule::setCurrent(texts.get());
    SpeechContainer container(dir.filePath(QStringLiteral("Users.ini")), QStringLiteral("anna"));
    CSpeechRecognitionDragon::SetDragonUser(QStringLiteral("digits"), CDragonEngine::UserDirEngine);
    CSpeechRecognitionDragon::SetDragonCorrect(0);
    platform::FunctionSink sink([](const platform::Prompt& p) {
        return p.source == QLatin1String("CDragonDlg") ? int(platform::PromptSink::ShowToUser) : p.defaultButton;
    });
    platform::SinkGuard guard(&sink);

    double suite = 0, engine = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bool goOn = true;
        QString result;
        if (!Dragon().DoDragonOnline(dss, QString(), goOn, result)) {
            state.SkipWithError("the recognition did not end with a text");
            return;
        }
        suite += seconds(start);
        engine += engineAlone(users + QStringLiteral("/digits"), wav);
    }
    state.counters["suite_s"] = suite / double(state.iterations());
    state.counters["engine_s"] = engine / double(state.iterations());
    state.counters["ratio"] = engine > 0 ? suite / engine : 0;
    platform::ResourceModule::setCurrent(nullptr);
    qunsetenv("ZURUZI_LIB_DIR");
    qunsetenv("DGNTEST_HOME");
}

} // namespace

BENCHMARK(BM_LocalRecognition60s)->Iterations(3)->Unit(benchmark::kMillisecond);
