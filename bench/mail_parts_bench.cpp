// Storing one mail of 10,000 attachments of 100 bytes each: its time and how often the disk is flushed on the
// way (fsync, fdatasync and syncfs, counted by wrappers of this program that the libraries' calls reach).
// Five rounds in one run; min, median and max of the time, the flushes of one mail and the load average.
#include "mail/MailImportStore.h"
#include "mail/MailResults.h"
#include "testsupport/FlushCounter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr int kParts = 10000;
constexpr int kBytes = 100;
constexpr int kRounds = 5;

QString writeMail(const QString& path)
{
    QByteArray m = "From: author@example.com\r\nSubject: Dictation\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
    const QByteArray body = QByteArray(kBytes, 'x').toBase64();
    for (int i = 0; i < kParts; ++i)
        m += "--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"a"
            + QByteArray::number(i) + ".dss\"\r\n\r\n" + body + "\r\n";
    m += "--B--\r\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size()) return {};
    return path;
}

void BM_TenThousandSmallParts(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString mailPath = writeMail(dir.filePath("parts.eml"));
    std::vector<double> times;
    std::vector<long> flushes;
    bool whole = !mailPath.isEmpty();
    for (auto _ : state) {
        for (int r = 0; r < kRounds && whole; ++r) {
            QTemporaryDir out;
            const int fd = ::open(QFile::encodeName(mailPath).constData(), O_RDONLY | O_CLOEXEC);
            mail::ReceivedMail mail;
            const long before = testsupport::flushCount().load();
            QElapsedTimer t;
            t.start();
            const int rc = mail::storeMail(fd, out.path(), &mail);
            times.push_back(double(t.nsecsElapsed()) / 1e9);
            flushes.push_back(testsupport::flushCount().load() - before);
            ::close(fd);
            whole = rc == mail::Success && mail.files.size() == kParts;
        }
    }
    if (!whole) {
        state.SkipWithError("the mail was not stored whole");
        return;
    }
    std::sort(times.begin(), times.end());
    state.counters["min_s"] = times.front();
    state.counters["median_s"] = times[times.size() / 2];
    state.counters["max_s"] = times.back();
    state.counters["flushes_max"] = double(*std::max_element(flushes.begin(), flushes.end()));
    double load[1] = {};
    if (::getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
BENCHMARK(BM_TenThousandSmallParts)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
