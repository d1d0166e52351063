// The two ways a history is written for a job: a road's plan given to the history's recorder, which
// watches the job, and a plain job with the history option, which the hook records. The same cases run
// through both leave the same records (ids aside).
#include "base/FileJob.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/container/CDssFileHeader.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/HistoryRecorder.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/ResourceModule.h"
#include "platform/ServiceRoot.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The base path is the run-independent server folder, so the histories of every run land in one
// place while the dictations lie in folders of their own.
class EnginesClient : public PlainCollaborationClient
{
public:
    explicit EnginesClient(const QString& folder)
    {
        m_GlobalData.m_Logging = 1;
        SetBasePath(folder);
        SetIdent("VESSIK");
    }
};

// Makes a fresh dictation in three steps: the folder, a saved header, then the status set by path.
// The header object lives in its own scope so that it is gone before the file is opened again.
// Returns the file's UUID, or a null string when saving fails.
QString dictationAt(const QString& path, int status)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        CDssFileHeader h;
        if (h.SaveAs(path, false) != 0) return QString();
    }
    DssHeader::SetStatusOfFile(path, status, true);
    return DssHeader::GetUuidOfFile(path);
}

struct RecordEnginesTest : ::testing::Test
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    std::unique_ptr<EnginesClient> client;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<platform::ServiceRoot> services;
    void SetUp() override
    {
        // The services come before the client, since the client is built on a process that already
        // has them installed.
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        QDir().mkpath(dir.file("server"));
        client = std::make_unique<EnginesClient>(dir.file("server"));
    }
    void TearDown() override
    {
        // Taken down in reverse: the client first, then the global pointers to the sink and the
        // module. Both objects belong to the fixture and die with it, so a pointer left set would
        // dangle into the next test.
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        services.reset();
    }
    // A history's records as "operation | from | to | status before | status after", the folder of the
    // run named "<run>".
    QStringList recordsOf(const QString& uuid, const QString& run) const
    {
        // The history is looked up by UUID and not by path, so it is still found after a move or a
        // delete has taken the source away.
        platform::IniFile ini(client->LogFileNameOfUUID(uuid));
        QStringList out;
        // A missing count reads as 0, so a dictation with no history gives an empty list. Sections
        // are numbered from zero with eight digits: RECORD00000000 comes first.
        for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r) {
            const QString section = QString::asprintf("RECORD%08d", r);
            QStringList fields;
            for (const char* key : {"OPERATION", "PRE_PATH", "POST_PATH", "PRE_STATUS", "POST_STATUS"})
                fields << ini.value(section, key).value_or("<none>").replace(run, "<run>");
            out << fields.join(" | ");
        }
        return out;
    }
};

TEST_F(RecordEnginesTest, ARoadsPlanAndAPlainJobLeaveTheSameRecords)
{
    using Step = HistoryRecorder::Step;
    struct Case
    {
        const char* name;
        FileJob::Operation operation;
        std::function<void(const QString& run)> before; // what is in the way, in the run's folder
        QStringList wanted; // with the run's folder as "<run>"
    };
    // Status 100 differs from the source's 200, so a record taken from the file in the way would
    // show.
    const auto another = [](const QString& path) { dictationAt(path, 100); };
    // Each wanted line has the five fields in the order recordsOf reads them. An empty list
    // demands no record at all, as for the copy that fails. A delete ends with no path and 65535
    // as the status after.
    const Case cases[] = {
        {"a copy that arrives", FileJob::Copy, [](const QString&) {},
            {"5 | <run>/in/x.dss | <run>/out/x.dss | 200 | 200"}},
        {"a copy beside another dictation of its name", FileJob::Copy,
            [&](const QString& run) { another(run + "/out/x.dss"); },
            {"5 | <run>/in/x.dss | <run>/out/x#0.dss | 200 | 200"}},
        {"a copy into a folder that is gone", FileJob::Copy,
            [](const QString& run) { QDir(run + "/out").removeRecursively(); }, {}},
        {"a move", FileJob::Move, [](const QString&) {}, {"6 | <run>/in/x.dss | <run>/out/x.dss | 200 | 200"}},
        {"a delete", FileJob::Delete, [](const QString&) {}, {"8 | <run>/in/x.dss |  | 200 | 65535"}},
    };
    // Counts across cases and ways, so no two runs share a folder: the first case uses run0 and
    // run1, the second run2 and run3.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool road : {true, false}) {
            SCOPED_TRACE(road ? "through a road" : "through a plain job");
            const QString run = dir.file(QString("run%1").arg(n++));
            const QString source = run + "/in/x.dss";
            const QString uuid = dictationAt(source, 200);
            // The target folder must exist before c.before runs, because one case puts a file in
            // it and another removes it.
            QDir().mkpath(run + "/out");
            c.before(run);
            FileJob job;
            job.operation = c.operation;
            job.sources = {source};
            // A delete still gets one target, an empty one, so that sources and targets pair up.
            job.targets = {c.operation == FileJob::Delete ? QString() : run + "/out"};
            // A folder that is gone fails its pairs instead of being made again.
            job.options = FileJobOption::UniqueNames | FileJobOption::IntoExistingFolders;
            // Only one writer is active in a run. With the option also set for the road, the hook
            // would record next to the recorder.
            job.options.setFlag(FileJobOption::History, !road);
            // Declared before the observer, so the recorder is destroyed after it.
            std::unique_ptr<HistoryRecorder> recorder;
            std::unique_ptr<IFileJobObserver> watch;
            if (road) {
                std::vector<CCollaborationClient::CDescrRecord> head;
                std::vector<char> made;
                // Prepared before the job runs, while the source is still there to be read. The
                // operation passed is a copy in all cases; the one the record must show is given
                // to add below.
                client->PrepareRecords(job.sources, head, made, CCollaborationClient::OP_COPY);
                ASSERT_TRUE(made.size() == 1 && made[0]);
                recorder = std::make_unique<HistoryRecorder>(*client, 1);
                recorder->start(0, "road", head[0]);
                const int status = head[0].m_PreStatus;
                const Step step = c.operation == FileJob::Delete ? HistoryRecorder::Gone : HistoryRecorder::CopyIn;
                const auto op = c.operation == FileJob::Copy ? CCollaborationClient::OP_COPY
                    : c.operation == FileJob::Move           ? CCollaborationClient::OP_MOVE
                                                             : CCollaborationClient::OP_DELETE;
                // A delete has no target, so its plan carries an empty path and no status. For the
                // others the name is only planned: with x.dss already taken, the record must still
                // say x#0.dss, the name the job ends up with.
                if (step == HistoryRecorder::Gone)
                    recorder->add(op, step, source, status, QString(), CDssHeader::STATUS_NONE);
                else
                    recorder->add(op, step, source, status, HistoryRecorder::plannedName(run + "/out", source), status);
                watch = recorder->watch({.step = step, .redone = step});
                // The job gets a plain pointer, so the observer has to live until Run has
                // returned.
                job.attach(watch.get());
            }
            client->Run(job);
            // Ends the observer before the history is read; in the plain run it is null and this
            // does nothing.
            watch.reset();
            EXPECT_EQ(recordsOf(uuid, run).join('\n').toStdString(), c.wanted.join('\n').toStdString());
        }
    }
}

} // namespace
