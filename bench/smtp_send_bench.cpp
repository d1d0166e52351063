// Writing the mail of a 50 MB dictation (what the SMTP controller hands to the server) to a null
// stream, against a plain base64 encoding of the same file. Peak memory is reported as a counter: the
// mail is streamed from the file, so it stays flat.
#include "mail/MailComposer.h"
#include "mail/MailResults.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr qint64 kSize = 50ll * 1024 * 1024;

const QString& dictation()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("big.dss");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i) block[i] = char((i * 7919) >> 3);
        for (qint64 done = 0; done < kSize; done += block.size()) f.write(block);
        return p;
    }();
    return path;
}

double peakMegabytes()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

void BM_MailOfDictation(benchmark::State& state)
{
    const QString path = dictation();
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    mail::OutgoingMail m;
    m.to = {CContact({}, {}, "typist@example.org")};
    m.subject = "Diktat";
    m.attachments = {{path, QString()}};
    for (auto _ : state)
        if (mail::writeMail(m, null) != mail::Success) state.SkipWithError("mail not written");
    ::close(null);
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_MailOfDictation)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainBase64(benchmark::State& state)
{
    const QString path = dictation();
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // 57 bytes make one 76-character line.
        while (true) {
            const QByteArray chunk = f.read(57 * 1024);
            if (chunk.isEmpty()) break;
            QByteArray out;
            out.reserve(chunk.size() / 57 * 78 + 80);
            for (qsizetype at = 0; at < chunk.size(); at += 57) out += chunk.mid(at, 57).toBase64() + "\r\n";
            if (::write(null, out.constData(), size_t(out.size())) < 0) state.SkipWithError("write failed");
        }
    }
    ::close(null);
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_PlainBase64)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
