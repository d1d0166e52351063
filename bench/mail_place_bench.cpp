// Placing the dictations of one mail of 10,000 parts (each a whole small dictation) through the POP3 import
// against the tests' POP3 server: the time from the mail's download starting to the hand-over of its files,
// and to the owner having placed them, with the download and storing alone for comparison. One run.
#include "mail/CPop3ImportThread.h"
#include "mail/MailImportStore.h"
#include "mail/MailModules.h"
#include "mail/MailServices.h"
#include "mail/tests/ImportFixture.h"
#include "platform/ResourceModule.h"
#include "testsupport/MailServers.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <stdlib.h>

namespace {

// Times the same large mail in three ways: stored from a local file, fetched once through the POP3
// controller, and taken through the whole import thread. The first two give figures to hold the
// third against. The import reports to an owner object that notes when the files arrive and when
// it has dealt with them, while the benchmark keeps the event loop running until the thread ends.
// The figures become counters only if one hand-over held every part.
constexpr int kParts = 10000;

QByteArray bigMail()
{
    // Encoded once and reused, so the parts differ only in their file names.
    const QByteArray b64 = importtest::dictation("bench").toBase64();
    QByteArray m = "From: author@example.com\r\nSubject: Dictation\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
    for (int i = 0; i < kParts; ++i) {
        m += "--B\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"d"
            + QByteArray::number(i) + ".dss\"\r\n\r\n";
        // Base64 in a mail is cut into lines of at most 76 characters. mid() returns what is left
        // at the end, so 200 characters give lines of 76, 76 and 48.
        for (qsizetype at = 0; at < b64.size(); at += 76) m += b64.mid(at, 76) + "\r\n";
    }
    m += "--B--\r\n";
    return m;
}

// Both times are in milliseconds and stay -1 if nothing is handed over. Each progress call
// restarts the clock, so they count from the last progress call before the hand-over.
class TimingOwner : public importtest::Owner
{
public:
    QElapsedTimer clock;
    qint64 handedAt = -1, placedAt = -1;
    void OnEmailImportProgress(unsigned long, unsigned long) override { clock.start(); }
    void OnEmailImportFiles(const CFiles& sources, const CFiles& targets, const CEmailImportAnswer& answer) override
    {
        handedAt = clock.elapsed();
        // The base class does the placing in this call, so placedAt minus handedAt is the time the
        // placing took.
        importtest::Owner::OnEmailImportFiles(sources, targets, answer);
        placedAt = clock.elapsed();
    }
};

void BM_PlaceTenThousandDictations(benchmark::State& state)
{
    int argc = 1;
    char name[] = "mail_place_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    // With the data folder inside the temporary directory, its removal before the import does not
    // touch the user's own data.
    env.set("XDG_DATA_HOME", dir.file("data").toLocal8Bit());
    auto module = platform::ResourceModule::open(QStringLiteral(ZURUZI_BINARY_DIR) + "/bin/Resource.rcc");
    if (module) platform::ResourceModule::setCurrent(module.get());
    platform::ServiceRoot root;
    mail::installDefaults(root);
    testsupport::Pop3TestServer server(dir.file("server"));
    const QByteArray mail = bigMail();
    const QString target = dir.file("inbox/");
    QDir().mkpath(target);
    // The mail is put into the maildrop only once the server has started; the && skips the write
    // when it has not.
    if (!server.start("plain", {}, {}, "diktat", "pw") || !testsupport::writeFile(server.maildrop() + "/1.eml", mail)) {
        state.SkipWithError("no server");
        return;
    }
    // The download and storing alone.
    QElapsedTimer storeClock;
    qint64 stored = -1;
    {
        // No server takes part here. The spool file is written and opened and the target folder
        // made before the clock starts, so only storeMail is measured.
        const QString spool = dir.file("spool.eml");
        testsupport::writeFile(spool, mail);
        QFile f(spool);
        f.open(QIODevice::ReadOnly);
        QDir().mkpath(dir.file("stored"));
        mail::ReceivedMail received;
        storeClock.start();
        mail::storeMail(f.handle(), dir.file("stored"), &received);
        stored = storeClock.elapsed();
    }
    // The download with its storing, as the import does it.
    qint64 downloaded = -1;
    // If there is no controller, or the search does not find exactly one mail, downloaded stays -1
    // and its counter shows -0.001.
    if (auto pop3 = IMailModules::Get()->CreatePop3Controller("pop3://localhost", server.port(), "diktat", "pw")) {
        unsigned long count = 0;
        QDir().mkpath(dir.file("fetched"));
        QString a, b, c, subject;
        QDateTime date;
        if (pop3->InitGetEMailAny(count, {QStringLiteral("DICTATION")}, {}) == 1 && count == 1) {
            // The clock starts after the search, so connecting and looking for the mail are left
            // out of the download time.
            storeClock.start();
            pop3->GetNextEMail(true, nullptr, dir.file("fetched/"), b, c, subject, a, date);
            downloaded = storeClock.elapsed();
        }
    }
    // Clears what the steps above left in the data folder, so that the import starts without it.
    QDir(dir.file("data")).removeRecursively();
    TimingOwner owner;
    for (auto _ : state) {
        // The thread is given the addresses of the owner and of cancel, so both are declared
        // before it and outlive it.
        platform::CEvent abort;
        bool cancel = false;
        CPop3ImportThread thread(
            abort, &owner, false, false, target, {}, "pop3://localhost", server.port(), "diktat", "pw", true, &cancel);
        thread.CreateThread();
        while (!thread.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Events posted between the last pass of the loop and the end of the thread are delivered
        // here; without this pass a late hand-over could be missed.
        QCoreApplication::processEvents();
    }
    // Only the first hand-over is counted, so 10,000 files split over two calls would fail the
    // check below. An empty list counts as 0, as front() must not be called on it.
    const qsizetype placed = owner.handed.isEmpty() ? 0 : qsizetype(owner.handed.front().second.size());
    if (placed != kParts) {
        state.SkipWithError("not every dictation was handed over");
        return;
    }
    // Sizes are in millions of bytes, and the millisecond times are divided by 1,000 to give
    // seconds.
    state.counters["mail_MB"] = double(mail.size()) / 1e6;
    state.counters["store_alone_s"] = double(stored) / 1e3;
    state.counters["download_s"] = double(downloaded) / 1e3;
    state.counters["handed_over_s"] = double(owner.handedAt) / 1e3;
    state.counters["placed_s"] = double(owner.placedAt) / 1e3;
    double load[1] = {};
    if (::getloadavg(load, 1) == 1) state.counters["load"] = load[0];
    platform::ResourceModule::setCurrent(nullptr);
}
BENCHMARK(BM_PlaceTenThousandDictations)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
