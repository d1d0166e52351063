// One monitoring pass over 5,000 dictations (half in the inbox, half in the work box) with 20-record
// histories, half of them finished by another user, against a plain read of each dictation's first
// 1,536 bytes and of its history file. Counters: both times and the ratio (pass / plain read), for the
// first pass (everything finished is new and the state file is written) and for a pass after it.
#include "dictfile/container/CDssFileHeader.h"
#include "history/CDssMonitoring.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Builds a user's folders with dictations and their history files, then times reading those files
// directly against two monitoring passes over them. The setup is made once, outside the measured
// loop, and serves every iteration. The monitor keeps its results in static state and in a file,
// so each iteration must reset both before its first pass. The second pass follows with nothing
// reset, which shows the cost when all is already known. Times are summed over the iterations and
// averaged at the end.
constexpr int kDictations = 5000;
constexpr int kRecords = 20;

// The steady clock does not jump when the system time is set, so differences between two calls
// hold.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

// Members are destroyed in reverse order, so the client goes before the folder it works in, which
// is removed last.
struct Setup
{
    QTemporaryDir dir {QDir::currentPath() + QStringLiteral("/monitor-bench-XXXXXX")};
    platform::RecordingSink sink;
    std::unique_ptr<UsersCollaborationClient> client;
    std::vector<std::pair<QString, QString>> files; // dictation, history

    Setup()
    {
        platform::GuiBridge::setSink(&sink);
        const QString inbox = dir.path() + QStringLiteral("/Inbox");
        const QString work = dir.path() + QStringLiteral("/Work");
        QDir().mkpath(inbox);
        QDir().mkpath(work);
        const QString ini = dir.path() + QStringLiteral("/Users.ini");
        // The user file has to be there before the client is made with its path and anna logs in.
        writeAll(ini,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + work.toUtf8() + "\r\nMAIL_PATH=" + inbox.toUtf8()
                + "\r\nDSSINFO_MONITORING=1\r\nDOC_RELEASE_MONITORING=1\r\n");
        client = std::make_unique<UsersCollaborationClient>(dir.path(), ini);
        client->Login(QStringLiteral("anna"), false);

        // A dictation and two histories of 20 records (the last one by anna, or finished by bob); the
        // others are copies with their own UUID and path.
        const QString first = inbox + QStringLiteral("/D0000.dss");
        {
            // The inner block ends the header object before its file is read back.
            CDssFileHeader h;
            h.SaveAs(first, true);
        }
        const QByteArray header = readAll(first);
        const QString uuid0 = CCollaborationClient::UUIDOfDssFileName(first);
        // The UUID stands in the header as plain text. Its offset is the same in every copy, so it
        // is looked up once.
        const qsizetype uuidAt = header.indexOf(uuid0.toLatin1());
        QByteArray templates[2];
        // Kind 0 holds only records by anna and ends at status 350. Kind 1 is the same up to
        // record 18, but record 19 is by bob and ends at 500, which makes it finished by another
        // user.
        for (int kind = 0; kind < 2; ++kind) {
            const QString log = dir.path() + QStringLiteral("/template%1.ini").arg(kind);
            for (int r = 0; r < kRecords; ++r) {
                CCollaborationClient::CDescrRecord rec;
                rec.m_Time = QDateTime::currentDateTime();
                rec.m_Operation = CCollaborationClient::OP_STATUS;
                const bool last = r == kRecords - 1;
                rec.m_Ident = last && kind == 1 ? QStringLiteral("bob") : QStringLiteral("anna");
                rec.m_PreStatus = 200;
                rec.m_PostStatus = last && kind == 1 ? 500 : 350;
                rec.m_PrePath = rec.m_PostPath = first;
                rec.Write(log, false);
            }
            templates[kind] = readAll(log);
        }
        for (int i = 0; i < kDictations; ++i) {
            // Odd numbers go to the work box and even ones to the inbox. Number 0 has the path of
            // the first dictation and overwrites it.
            const QString path = (i % 2 ? work : inbox) + QString::asprintf("/D%04d.dss", i);
            const QByteArray uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
            QByteArray data = header;
            // Overwrites as many bytes as the new UUID has, 36, so nothing behind it in the header
            // moves.
            data.replace(uuidAt, uuid.size(), uuid);
            // Adds 61,440 bytes to each file, about 307 MB over all 5,000. The plain read asks
            // only for the first 1,536 bytes.
            data.append(QByteArray(60 * 1024, '\x55'));
            writeAll(path, data);
            // Halving i first gives both folders both kinds: 0 and 1 take anna's history, 2 and 3
            // bob's. With i % 2 alone, every finished dictation would lie in the work box. 2,500
            // end up finished.
            QByteArray history = templates[(i / 2) % 2];
            // The template names the first dictation in every record; each copy must name its own
            // file instead.
            history.replace(first.toUtf8(), path.toUtf8());
            // The client derives the name from the UUID, so the history lies where it looks for
            // that dictation.
            const QString log = client->LogFileNameOfUUID(QString::fromLatin1(uuid));
            writeAll(log, history);
            files.emplace_back(path, log);
        }
    }
    // The bridge was given the address of a member, which must not stay set once this object is
    // gone.
    ~Setup() { platform::GuiBridge::setSink(nullptr); }

    double plainRead() const
    {
        const double t0 = now();
        qint64 bytes = 0;
        for (const auto& [dss, log] : files) {
            QFile f(dss);
            if (f.open(QIODevice::ReadOnly)) bytes += f.read(1536).size();
            bytes += readAll(log).size();
        }
        // Using the sum keeps the compiler from treating the reads' results as unused.
        benchmark::DoNotOptimize(bytes);
        return now() - t0;
    }
};

void BM_MonitorPass(benchmark::State& state)
{
    Setup s;
    QObject* owner = nullptr;
    CDssMonitoring::MonitorList output;
    double plain = 0, first = 0, again = 0;
    size_t reported = 0;
    int rounds = 0;
    for (auto _ : state) {
        // Without this and the removal of anna's state file, only the first of the three
        // iterations would time a real first pass.
        CDssMonitoring::LogOffUser();
        QFile::remove(s.dir.path() + QStringLiteral("/_SysLogs/anna_monitor.ini"));
        plain += s.plainRead();
        CDssMonitoring m(*s.client, owner, &output);
        double t0 = now();
        CDssMonitoring::run_monitor(&m);
        first += now() - t0;
        t0 = now();
        CDssMonitoring::run_monitor(&m);
        again += now() - t0;
        reported = CDssMonitoring::Snapshot().size();
        ++rounds;
    }
    state.counters["plain_read_ms"] = 1000 * plain / rounds;
    state.counters["first_pass_ms"] = 1000 * first / rounds;
    state.counters["next_pass_ms"] = 1000 * again / rounds;
    // Both sums cover the same rounds, so the ratio needs no division by their number: 0.6 s
    // against 0.3 s gives 2.
    state.counters["ratio_first"] = first / plain;
    state.counters["ratio_next"] = again / plain;
    state.counters["finished"] = double(reported);
}
BENCHMARK(BM_MonitorPass)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
