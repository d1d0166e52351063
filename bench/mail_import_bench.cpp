// Storing 100 received mails of a 2 MB dictation each (GMime parses the spooled mail, decodes the
// attachment and writes it under a safe, unique name), against decoding the same base64 text with a
// plain decoder and writing it to a file. One run each.
#include "mail/MailImportStore.h"
#include "mail/MailResults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMails = 100;
constexpr qsizetype kDictation = 2 * 1024 * 1024;

struct Corpus
{
    QTemporaryDir dir;
    QStringList mails;
    QList<QByteArray> base64; // each mail's attachment text as it stands in the mail
};

const Corpus& corpus()
{
    static Corpus c;
    static bool made = false;
    if (made) return c;
    made = true;
    for (int n = 0; n < kMails; ++n) {
        QByteArray data(kDictation, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i) data[i] = char((i * 7919 + n * 31) >> 3);
        QByteArray b64;
        const QByteArray all = data.toBase64();
        for (qsizetype i = 0; i < all.size(); i += 76) b64 += all.mid(i, 76) + "\r\n";
        const QByteArray mail = "From: author@example.com\r\nTo: office@example.com\r\nSubject: Dictation "
            + QByteArray::number(n)
            + "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
              "Content-Type: text/plain\r\n\r\nPlease type.\r\n--B\r\nContent-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"d"
            + QByteArray::number(n) + ".dss\"\r\n\r\n" + b64 + "--B--\r\n";
        const QString path = c.dir.filePath(QString("m%1.eml").arg(n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(mail);
        c.mails << path;
        c.base64 << b64;
    }
    return c;
}

void BM_StoreMails(benchmark::State& state)
{
    const Corpus& c = corpus();
    QTemporaryDir out;
    for (auto _ : state) {
        for (const QString& path : c.mails) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            mail::ReceivedMail mail;
            if (mail::storeMail(fd, out.path(), &mail) != mail::Success || mail.files.size() != 1)
                state.SkipWithError("mail not stored");
            ::close(fd);
            for (const QString& f : mail.files) QFile::remove(f);
        }
    }
    state.SetBytesProcessed(state.iterations() * kMails * kDictation);
}
BENCHMARK(BM_StoreMails)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlainBase64Decode(benchmark::State& state)
{
    const Corpus& c = corpus();
    QTemporaryDir out;
    for (auto _ : state) {
        for (int n = 0; n < kMails; ++n) {
            QFile in(c.mails[n]);
            in.open(QIODevice::ReadOnly);
            const QByteArray text = in.readAll();
            const qsizetype at = text.indexOf(c.base64[n].left(76));
            const QByteArray decoded = QByteArray::fromBase64(text.mid(at, c.base64[n].size()));
            QFile f(out.filePath(QString("d%1.dss").arg(n)));
            if (at < 0 || decoded.size() != kDictation || !f.open(QIODevice::WriteOnly)
                || f.write(decoded) != kDictation)
                state.SkipWithError("not decoded");
            f.close();
            f.remove();
        }
    }
    state.SetBytesProcessed(state.iterations() * kMails * kDictation);
}
BENCHMARK(BM_PlainBase64Decode)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
