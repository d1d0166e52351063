// Runs the transfer of the card folder of a test folder into the users' inboxes, as the program would,
// for the tests that kill it on the way.
// Usage: vessikon_transfer_helper <folder> [trace <name> | kill <n> <name> | slices <files> <n> <step>]
//   trace:  prints the steps of one file's road ("<step>|<path>": those whose path holds <name>, a
//           folder's steps and the entry's own steps), then runs to the end;
//   kill:   ends itself with SIGKILL at the n-th of those steps (counted from 1);
//   slices: takes the entry's files in slices of <files> and ends itself with SIGKILL the n-th time
//           the entry reaches <step>.
// The folder holds card/DSS (the source), boxes/<ident> (inboxes), server/ (history) and Users.ini.
// HELPER_CARD names another source folder below it; HELPER_HISTORY=1 records the histories; HELPER_DEVICE=1
// takes the source folder as another maker's recorder; HELPER_BACKUP keeps a backup copy of each dictation
// beside it in its inbox ("inbox") or in the folder it names below the folder; HELPER_CONVERT=1 converts
// each dictation that left the card into a wave file with its description (the suite's converter);
// HELPER_COPYMODE=0 copies and marks instead of moving.
#include "base/CopyEngine.h"
#include "history/CGObjList.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/tests/TransferFixture.h"
#include "users/MachineDefaults.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const long killAt = mode == u"kill" && argc > 4 ? std::atol(argv[3]) : 0;
    const bool slices = mode == u"slices" && argc > 5;
    const long killAtEntryStep = slices ? std::atol(argv[4]) : 0;
    const QByteArray entryStep = slices ? QByteArray(argv[5]) : QByteArray();
    const QString watched = mode == u"trace" && argc > 3 ? QString::fromLocal8Bit(argv[3])
        : killAt                                         ? QString::fromLocal8Bit(argv[4])
                                                         : QStringLiteral("\n");

    users::LoadMachineDefaults(users::DefaultMachineSettingsFile());
    platform::ServiceRoot services;
    dictfile::installDefaults(services);
    auto strings = platform::ResourceModule::open(QCoreApplication::applicationDirPath() + "/Resource.rcc");
    platform::ResourceModule::setCurrent(strings.get());

    std::atomic<long> seen {0};
    auto onStep = [&](const char* step, const QString& path, bool wholeEntry) {
        if (!wholeEntry && !path.contains(watched) && !QFileInfo(path).isDir()) return;
        if (mode == u"trace") {
            std::printf("%s|%s\n", step, qPrintable(path));
            std::fflush(stdout);
        }
        if (killAt && ++seen == killAt) ::raise(SIGKILL);
    };
    if (slices) TransferJobTesting::SetSliceSize(size_t(std::atol(argv[3])));
    FileFncTesting::SetStepHook([&](const char* step, const QString& path) { onStep(step, path, false); });
    std::atomic<long> entrySteps {0};
    TransferJobTesting::SetStepHook([&](const char* step, const QString& path) {
        if (killAtEntryStep && entryStep == step && ++entrySteps == killAtEntryStep) ::raise(SIGKILL);
        onStep(step, path, true);
    });

    transferfix::Client client(folder + QStringLiteral("/server"), folder + QStringLiteral("/Users.ini"));
    // Without histories a run is quick enough to kill it often; the tests of the histories ask for them.
    client.SetLogging(qEnvironmentVariable("HELPER_HISTORY") == u"1");
    const QString card = qEnvironmentVariable("HELPER_CARD", QStringLiteral("card/DSS"));
    CVessikonData data;
    transferfix::moveIntoInboxes(data, folder + u'/' + card);
    // The protocol keeps as many lines as the program's own does.
    CGObjList::SetKeepLines(data.GetProtocolLines());
    if (const QString backup = qEnvironmentVariable("HELPER_BACKUP"); !backup.isEmpty()) {
        data.SetSaveCopy(1);
        data.m_nSaveCopyTarget = backup == u"inbox" ? 0 : 2;
        data.SetSaveCopyPath(backup == u"inbox" ? QString() : folder + u'/' + backup);
    }
    if (qEnvironmentVariable("HELPER_CONVERT") == u"1") {
        qputenv("ZURUZI_LIB_DIR", QFile::encodeName(testsupport::binaryDir() + "/../lib"));
        data.SetExportToWave(0, 1);
        data.SetXmlExport(0, 1);
        data.SetWaveConverter(0, "convwav.so");
    }
    if (qEnvironmentVariable("HELPER_COPYMODE") == u"0") data.SetCopyMode(0, 0);
    CTransferJob job(data, &client);
    job.SetSourcesPresent(true);
    if (qEnvironmentVariable("HELPER_DEVICE") == u"1") {
        // The source folder as another maker's recorder, moved into boxes/anna.
        data.NonHVS().m_bSrcActive = 1;
        data.NonHVS().m_strDestPath = folder + QStringLiteral("/boxes/anna");
        job.TransferDevice(folder + u'/' + card);
    } else {
        job.TransferSource(0);
    }
    std::puts("done");
    return 0;
}
