// QUERYUSERS exchanges with the stand-in 4deror server (a process of its own on real folders), each
// answered with 200 speakers: the client's time per exchange against the server's own time from the
// request's arrival to its answer, measured in the same run. The goal is within twice the server's.
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "speech/CSpeechRecognitionFourVoice.h"
#include "speech/FourVoiceUtils.h"
#include "speech/tests/SpeechContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

QByteArray speakers(int count)
{
    QByteArray text = "[Author]\r\n";
    for (int n = 1; n <= count; ++n)
        text += "Name" + QByteArray::number(n) + "=Speaker " + QByteArray::number(n) + "\r\n";
    for (int n = 1; n <= count; ++n) {
        text += "[Name" + QByteArray::number(n) + "]\r\n";
        for (int m = 1; m <= 3; ++m)
            text += "Topic" + QByteArray::number(m) + "=Topic " + QByteArray::number(m) + "\r\n";
    }
    return text;
}

// Microseconds of the server's answers, one a line behind the request's name.
std::vector<double> servedTimes(const QString& log)
{
    std::vector<double> times;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return times;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (const qsizetype space = line.indexOf(' '); space > 0) times.push_back(line.mid(space + 1).toDouble());
    return times;
}

void BM_QueryUsersExchange(benchmark::State& state)
{
    int argc = 1;
    char name[] = "fourvoice_exchange_bench";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in")), log = dir.filePath(QStringLiteral("served.log"));
    const QString users = dir.filePath(QStringLiteral("users.ini")),
                  usersIni = dir.filePath(QStringLiteral("Users.ini"));
    QDir().mkpath(in);
    QFile answer(users);
    answer.open(QIODevice::WriteOnly);
    answer.write(speakers(200));
    answer.close();
    QFile definitions(usersIni);
    definitions.open(QIODevice::WriteOnly);
    definitions.close();

    platform::RecordingSink sink;
    platform::SinkGuard quiet(&sink);
    SpeechContainer container(usersIni, QString());
    FourVoiceUtils::WaitTiming timing {1000, 50};
    platform::ServiceGuard<FourVoiceUtils::WaitTiming> wait(&timing);
    QProcess server;
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/fourvoice_server"),
        {"--folder", in, "--users", users, "--log", log});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) {
        state.SkipWithError("the stand-in server (built with the tests) did not start");
        return;
    }
    std::vector<FourVoiceUtils::CFourVoiceAuthor> list;
    double clientUs = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (FourVoiceUtils::FindUsersData(in, list) != 200) state.SkipWithError("an exchange failed");
        clientUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    }
    server.kill();
    server.waitForFinished();
    const std::vector<double> served = servedTimes(log);
    double serverUs = 0;
    for (double t : served) serverUs += t;
    if (served.empty() || state.iterations() == 0) return;
    const double client = clientUs / double(state.iterations()), own = serverUs / double(served.size());
    // Per exchange: the client's whole exchange, the server's request-to-answer time, and their ratio.
    state.counters["client_ms"] = client / 1000;
    state.counters["server_ms"] = own / 1000;
    state.counters["ratio"] = own > 0 ? client / own : 0;
}

} // namespace

BENCHMARK(BM_QueryUsersExchange)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
