// A send of a recorder's lists (20 authors with full profiles) from the administration page to a card
// folder on another file system (tmpfs when there is one): the lists written into the copies in one
// transaction, both card files replaced (staged, read back, flushed, renamed) and the page read back,
// against cp and sync of the same two files, in one run; the counter "ratio" is the suite's time over the
// tools' time.
#include "bench/BenchTools.h"
#include "cards/CMMCContainerEx.h"
#include "cards/CMountTable.h"
#include "devconfig/CBegleitzettelCfgViewAdmin.h"
#include "dictfile/DictationHeader.h"
#include "platform/ResourceModule.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// The application object: a GUI application that is the card container, as in a client program.
class BenchApp : public QApplication, public CMMCContainerEx
{
public:
    BenchApp(int& argc, char** argv)
        : QApplication(argc, argv)
        , CMMCContainerEx(false)
    { }
};

// Writable settings every profile carries.
const char* const kProfileKeys[] = {"VOLUME", "STANDBY", "LIGHT_TIME", "FASTPLAY", "USBCONNECT", "FOLLOW_DICT",
    "DATALIST", "DICTDATA", "ACKBEEP", "FOLDER", "SUBFOLDER", "TPMODE", "WTMODE", "GRMODE", "DSS", "CODER", "REC_CRYPT",
    "PRMODE", "INDEXPLAY", "COUNTRY", "VA", "TRANSCRIPTION", "RESETCOUNTER", "CONFERENCE", "EDITSTART", "A_VOLUME",
    "A_FOLDER", "A_DSS", "A_CODER", "A_PRMODE", "A_COUNTRY", "A_VAMODE", "A_TRANSCRIBE", "A_RESETCOUNT", "MICMUTE",
    "A_MICMUTE", "HEAD_AUMODE", "A_HEAD_AUMODE", "HEAD_TPMODE", "A_HEAD_TPMODE"};

struct Fixture
{
    QTemporaryDir work;
    QString card, toolCard, head, conf;

    Fixture()
    {
        QByteArray templ
            = QFileInfo("/dev/shm").isWritable() ? "/dev/shm/zuruzi-bench-XXXXXX" : "/var/tmp/zuruzi-bench-XXXXXX";
        if (mkdtemp(templ.data())) card = QString::fromLocal8Bit(templ);
        toolCard = card + QStringLiteral("/tools");
        QDir(card).mkpath(QStringLiteral("DSS"));
        QDir(card).mkpath(QStringLiteral("SYSTEM"));
        QDir().mkpath(toolCard);
        head = card + QStringLiteral("/SYSTEM/DssHead.bin");
        conf = card + QStringLiteral("/SYSTEM/HVConf.ini");
        QFile mounts(work.filePath(QStringLiteral("mountinfo")));
        mounts.open(QIODevice::WriteOnly);
        mounts.write("30 1 240:1 / / rw - ext4 /dev/vda1 rw\n40 30 241:7 / " + QFile::encodeName(card)
            + " rw - vfat /dev/sdx7 rw\n");
        mounts.close();
        CMountTable::SetPath(mounts.fileName());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.path()));
        CMMCContainerEx::SetPauseFunction([](unsigned) {});

        CDssFileHeader f;
        f.SaveAs(head, true);
        f.Close(true);
        QFile c(conf);
        c.open(QIODevice::WriteOnly);
        c.write("[DEVICE]\r\nVERSION=0611;12;2.31;1.2\r\n");
        c.close();
        for (int n = 0; n < 20; ++n) {
            CMMCContainer::CAuthor a;
            a.Reset();
            a.m_strIdent = QStringLiteral("A%1").arg(n);
            a.m_strName = QString::fromUtf8("Autorin %1 M\u00fcller").arg(n);
            a.m_nPrio = 1 + n % 16;
            CMMCContainer::AuthorToIni(n, a, head, conf, false);
            CMMCContainer::CAuthorData profile;
            for (const char* key : kProfileKeys) profile.m_mapProperties.insert(QString::fromLatin1(key), "1");
            profile.m_strSection
                = n == 0 ? QString::fromLatin1(CMMCContainer::DEFAULT_USER) : QStringLiteral("USER%1").arg(n + 1);
            CMMCContainer::DataToIni(conf, profile);
        }
        CMMCContainer::SetPathMMC(card);
    }
    ~Fixture()
    {
        CMMCContainerEx::SetPauseFunction(nullptr);
        CMMCContainer::SetPathMMC(QString());
        CMountTable::SetPath(QString());
        if (!card.isEmpty()) QDir(card).removeRecursively();
    }
};

void BM_SendAgainstCpAndSync(benchmark::State& state)
{
    Fixture f;
    if (f.card.isEmpty() || bench::deviceOf(f.card) == bench::deviceOf(f.work.path())) {
        state.SkipWithError("no card folder on another file system");
        return;
    }
    auto* app = static_cast<BenchApp*>(QCoreApplication::instance());
    if (!app->CheckMmc(true, false)) {
        state.SkipWithError("the card folder is not taken");
        return;
    }
    CBegleitzettelCfgViewAdmin page(nullptr);
    page.CreatePage();
    if (page.LastLoadResult() != CBegleitzettelCfgViewAdmin::LOAD_OK || page.m_Descr[0].m_List.GetItemCount() < 20) {
        state.SkipWithError("the lists were not read");
        return;
    }
    // The tools copy what the suite copies: the two files as the copies hold them.
    const QString headCopy = f.work.filePath(QStringLiteral("DssHead.bin"));
    const QString confCopy = f.work.filePath(QStringLiteral("HVConf.ini"));
    double suite = 0, tools = 0;
    int round = 0;
    for (auto _ : state) {
        // A change each round: the standard author moves on, so the profiles change places.
        const int standard = ++round % 2 ? 1 : 0;
        CKorvoListDescr::SelectRow(page.m_Descr[0].m_List, page.m_Descr[0].m_List.GetItemCount() - 2 - standard);
        page.OnMakeStandard(0);
        const double t0 = bench::now();
        const bool ok = page.OnDoSend(true);
        suite += bench::now() - t0;
        if (!ok) {
            state.SkipWithError("the send failed");
            return;
        }
        QFile::remove(headCopy);
        QFile::remove(confCopy);
        QFile::copy(f.head, headCopy);
        QFile::copy(f.conf, confCopy);
        const double t1 = bench::now();
        tools += bench::copyWithTools({headCopy, confCopy}, f.toolCard);
        QFile::remove(f.toolCard + QStringLiteral("/DssHead.bin"));
        QFile::remove(f.toolCard + QStringLiteral("/HVConf.ini"));
        state.SetIterationTime((t1 - t0) + (bench::now() - t1));
    }
    state.counters["suite_s"] = suite / double(state.iterations());
    state.counters["tools_s"] = tools / double(state.iterations());
    state.counters["ratio"] = tools > 0 ? suite / tools : 0;
}

} // namespace

BENCHMARK(BM_SendAgainstCpAndSync)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApp app(argc, argv);
    // The page's dialog template comes from the language module built beside the program.
    const auto module = platform::ResourceModule::open(QCoreApplication::applicationDirPath() + "/Resource.rcc");
    if (module) platform::ResourceModule::setCurrent(module.get());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::ResourceModule::setCurrent(nullptr);
    return 0;
}
