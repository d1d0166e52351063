// SendLan of 200 dictations of 60 KB, each with its text document, into the inboxes of three colleagues
// with the history on, against cp + sync of the same files into three folders. One run; counters: both
// times and the ratio (send / tools).
#include "BenchTools.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "documents/DocumentsServices.h"
#include "history/tests/PlainClient.h"
#include "mail/CDlgEmailSend.h"
#include "platform/GuiBridge.h"
#include "platform/ServiceRoot.h"
#include "platform/SharedTextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFiles = 200;
constexpr int kSize = 60 * 1024;
// Each name serves as Users.ini section, user name and identity, LAN recipient and suffix of the
// inbox and cp folders, so these uses have to agree.
const char* const kColleagues[] = {"bob", "carl", "dora"};

// Library-made dictations padded to the size, each with a UUID of its own, and a document beside each.
CFiles makeDictations(const QString& folder)
{
    QDir().mkpath(folder);
    const QString templ = folder + QStringLiteral("/template.tmp.dss");
    {
        CDssFileHeader h;
        h.SaveAs(templ, true);
    }
    QFile t(templ);
    t.open(QIODevice::ReadOnly);
    QByteArray bytes = t.readAll();
    t.close();
    QFile::remove(templ);
    const qsizetype at = bytes.indexOf(QByteArray("-4"));
    // In the text of a version 4 UUID the "-4" sits at index 13 (8 digits, a hyphen, 4 digits), so
    // this steps back to its first character. Without a match at is -1, start is -14 and the
    // replacement below is skipped.
    const qsizetype start = at - 13;
    bytes.append(QByteArray(kSize - bytes.size(), '\x55'));
    CFiles files;
    for (int i = 0; i < kFiles; ++i) {
        QByteArray data = bytes;
        // 36 characters replace 36, so the file stays at kSize.
        if (start >= 0) data.replace(start, 36, QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
        const QString path = folder + QString::asprintf("/D%04d.dss", i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        // The document differs from its dictation in the extension only; the returned list names
        // just the dictation.
        QFile doc(folder + QString::asprintf("/D%04d.txt", i));
        doc.open(QIODevice::WriteOnly);
        doc.write(QByteArray(2048, 't'));
        files.push_back(path);
    }
    return files;
}

void BM_SendLanAgainstCp(benchmark::State& state)
{
    platform::RecordingSink sink;
    platform::GuiBridge::setSink(&sink);
    platform::ServiceRoot root;
    dictfile::installDefaults(root);
    documents::installDefaults(root);
    // Made in the working directory, so both sides write to that file system and not to the one of
    // the system's temp folder.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/send-lan-bench-XXXXXX"));
    const QString base = dir.path();
    QByteArray ini = "[anna]\r\nNAME=anna\r\nIDENT=anna\r\nAUTHOR=1\r\nDESKTOP=" + base.toUtf8() + "/work\r\n";
    for (const char* u : kColleagues)
        ini += QByteArray("[") + u + "]\r\nNAME=" + u + "\r\nIDENT=" + u + "\r\nAUTHOR=0\r\nDESKTOP=" + base.toUtf8()
            + "/work\r\nMAIL_PATH=" + base.toUtf8() + "/in-" + u + "\r\n";
    QFile f(base + QStringLiteral("/Users.ini"));
    f.open(QIODevice::WriteOnly);
    f.write(ini);
    // Closing writes out the buffered text before the client is given the path.
    f.close();
    UsersCollaborationClient client(base, base + QStringLiteral("/Users.ini"));
    users::RegisterUserContainer(&client);
    client.Login(QStringLiteral("anna"), false);
    const CFiles sources = makeDictations(base + QStringLiteral("/work"));
    QStringList toolFiles;
    // Cuts the four characters of ".dss": D0000.dss also yields D0000.txt, so the tools copy 400
    // files per colleague.
    for (const QString& s : sources) toolFiles << s << s.left(s.size() - 4) + QStringLiteral(".txt");

    double send = 0, tools = 0;
    int rounds = 0;
    for (auto _ : state) {
        for (const char* u : kColleagues) QDir().mkpath(base + QStringLiteral("/in-") + u);
        CViaData via;
        for (const char* u : kColleagues) via.Add(QString::fromLatin1(u), CViaData::VIA_LAN);
        CFiles files = sources;
        CDlgEmailSend::StatusMap statuses;
        const double t0 = bench::now();
        CDlgEmailSend::SendLan(via, files, statuses, true);
        send += bench::now() - t0;
        // Runs after the clock has stopped, so its time is in neither sum, and before the inboxes
        // are removed.
        platform::SharedTextFile::settleReleases();
        for (const char* u : kColleagues) {
            QDir(base + QStringLiteral("/in-") + u).removeRecursively();
            QDir().mkpath(base + QStringLiteral("/cp-") + u);
        }
        for (const char* u : kColleagues) tools += bench::copyWithTools(toolFiles, base + QStringLiteral("/cp-") + u);
        for (const char* u : kColleagues) QDir(base + QStringLiteral("/cp-") + u).removeRecursively();
        ++rounds;
    }
    state.counters["send_lan_ms"] = 1000 * send / rounds;
    state.counters["cp_sync_ms"] = 1000 * tools / rounds;
    // Both sums cover the same rounds, so the count cancels out: 3 s against 2 s gives 1.5.
    state.counters["ratio"] = send / tools;
    // The client and the sink are locals of this function, so both registrations are cleared
    // before the objects are destroyed.
    users::RegisterUserContainer(nullptr);
    platform::GuiBridge::setSink(nullptr);
}
// The benchmark's own time spans the whole loop body, with both sides and the folder work; the
// counters hold the separate times.
BENCHMARK(BM_SendLanAgainstCp)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
