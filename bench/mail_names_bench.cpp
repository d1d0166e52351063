// Storing one mail of 10,000 small attachments that all carry one name, against one whose names all differ:
// the free-name search for the same name must stay about as cheap as none. The two sides alternate over
// five rounds in one run; min, median and max of each and the load average are reported.
#include "mail/MailImportStore.h"
#include "mail/MailResults.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// Writes two mails to disk that differ only in their attachment names, then stores each one in
// turn and compares the times. Every store opens the mail again and unpacks it into a new empty
// folder, and a negative time stands for a store that failed or lost parts. The timings of both
// sides are sorted at the end and become the counters, which are the real result; the time the
// benchmark library prints covers both sides together.
constexpr int kAttachments = 10000;
constexpr int kRounds = 5;

QString writeMail(const QString& path, bool sameName)
{
    QByteArray m = "From: author@example.com\r\nSubject: Dictation\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
    for (int i = 0; i < kAttachments; ++i) {
        // The part number makes the distinct names, a0.dss up to a9999.dss; headers and body stay
        // the same on both sides.
        const QByteArray name = sameName ? QByteArray("a.dss") : "a" + QByteArray::number(i) + ".dss";
        m += "--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\""
            + name + "\"\r\n\r\nQUJD\r\n";
    }
    m += "--B--\r\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(m);
    return path;
}

double storeSeconds(const QString& mailPath)
{
    // A new folder for each call means no name is taken by an earlier round. It is made before the
    // clock starts and removed after the time is read, so neither counts.
    QTemporaryDir out;
    const int fd = ::open(QFile::encodeName(mailPath).constData(), O_RDONLY | O_CLOEXEC);
    mail::ReceivedMail mail;
    QElapsedTimer t;
    t.start();
    const int rc = mail::storeMail(fd, out.path(), &mail);
    const double s = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    // The return code alone is not enough: all 10,000 files must be listed as well. -1.0 cannot be
    // a real duration.
    return rc == mail::Success && mail.files.size() == kAttachments ? s : -1.0;
}

void BM_SameNameAgainstDistinctNames(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString same = writeMail(dir.filePath("same.eml"), true);
    const QString distinct = writeMail(dir.filePath("distinct.eml"), false);
    std::vector<double> sameTimes, distinctTimes;
    for (auto _ : state) {
        // Taking turns inside the round spreads a change in the machine's load over both sides.
        for (int r = 0; r < kRounds; ++r) {
            sameTimes.push_back(storeSeconds(same));
            distinctTimes.push_back(storeSeconds(distinct));
        }
    }
    // A single failed store among the ten makes the smaller minimum -1.0, so the two minima are
    // enough to find it.
    if (std::min(*std::min_element(sameTimes.begin(), sameTimes.end()),
            *std::min_element(distinctTimes.begin(), distinctTimes.end()))
        < 0)
        state.SkipWithError("a mail was not stored whole");
    // The vector is taken by value because sorting reorders it. With five rounds the median is v[5
    // / 2] = v[2], the third smallest.
    const auto report = [&](const char* side, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        state.counters[std::string(side) + "_min_s"] = v.front();
        state.counters[std::string(side) + "_median_s"] = v[v.size() / 2];
        state.counters[std::string(side) + "_max_s"] = v.back();
    };
    report("same", sameTimes);
    report("distinct", distinctTimes);
    double load[1] = {};
    if (::getloadavg(load, 1) == 1) state.counters["load"] = load[0];
}
// One iteration already holds five rounds of both sides, ten stores in all; more iterations would
// only add samples to the same vectors.
BENCHMARK(BM_SameNameAgainstDistinctNames)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
