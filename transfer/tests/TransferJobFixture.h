#pragma once
// The fixture of the transfer job's tests: one card folder, the users' inboxes and a client on a server
// folder, the program's resources and a prompt sink that records what the run asks.
#include "TransferFixture.h"

#include "cards/tests/CardFixture.h"
#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/FileOpResultText.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "controls/CFileOpProgressDlg.h"
#include "controls/CProgressDlg.h"
#include "dictfile/container/DssHeaderFile.h"
#include "history/CDssFileRecord.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "platform/ResourceModule.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "users/MachineDefaults.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

namespace transferfix {

class TransferJobTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString source = dir.file("card/DSS");
    std::unique_ptr<platform::ServiceRoot> services;
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<Client> client;
    CVessikonData data;
    testsupport::EnvGuard env;
    QMutex mutex;
    QList<platform::Prompt> prompts;
    std::function<int(const platform::Prompt&)> answer;
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        QMutexLocker lock(&mutex);
        prompts << p;
        return answer ? answer(p) : p.defaultButton;
    }};

    void SetUp() override
    {
        ASSERT_TRUE(users::LoadMachineDefaults(users::DefaultMachineSettingsFile()));
        env.set("XDG_CONFIG_HOME", QFile::encodeName(dir.file("config")));
        env.set("XDG_DATA_HOME", QFile::encodeName(dir.file("data")));
        QDir().mkpath(dir.file("tmp"));
        env.set("TMPDIR", QFile::encodeName(dir.file("tmp")));
        services = std::make_unique<platform::ServiceRoot>();
        dictfile::installDefaults(*services);
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
        QDir().mkpath(source);
        QDir().mkpath(dir.file("server"));
        client = std::make_unique<Client>(dir.file("server"), Client::writeUsers(dir.path()));
        moveIntoInboxes(data, source);
    }
    void TearDown() override
    {
        FileFncTesting::SetCopyFaultHook(nullptr);
        client.reset();
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
        services.reset();
        env.restore();
    }

    QString inbox(const QString& ident) const { return dir.file("boxes/" + ident); }
    // The first entry's scan of the card alone, with its protocol list.
    struct Scan
    {
        bool ok = false;
        QString error;
        CFiles idents, sources, targets, copies;
    };
    Scan scanFirstEntry()
    {
        CGObjList protocolList;
        client->SetProtocolList(&protocolList);
        CTransferScanner scanner(data, client.get());
        Scan s;
        const int index = 0;
        s.ok = scanner.ScanSource(source, s.error, s.idents, s.sources, s.targets, s.copies, false, &index);
        client->SetProtocolList(nullptr);
        return s;
    }
    int run(int index = 0, TransferJobHost host = {})
    {
        CTransferJob job(data, client.get(), std::move(host));
        job.SetSourcesPresent(true);
        job.TransferSource(index);
        return job.ResultFlags();
    }
    QList<CGObjList::CProtocolInfo> protocol() const
    {
        return CGObjList::ReadEntries(CTransferScanner::GetProtocolFilePath());
    }
    // The protocol lines of a file (by its name) as "action/kind".
    QStringList linesOf(const QString& name) const
    {
        QStringList out;
        for (const auto& e : protocol())
            if (QFileInfo(e.m_strSource).fileName() == name)
                out << e.m_strAction + '/' + (e.m_strResult == u"ok" ? QStringLiteral("0") : e.m_strResult.mid(1));
        return out;
    }
    QList<platform::Prompt> promptsOf(const QString& kind)
    {
        QMutexLocker lock(&mutex);
        QList<platform::Prompt> out;
        for (const auto& p : prompts)
            if (p.kind == kind) out << p;
        return out;
    }
    // Puts a slice long enough for its records to be written beside its copies on the card: anna's
    // dictations prefix0.dss ...; answers their histories.
    QStringList putLongSlice(const QString& prefix)
    {
        QStringList logs;
        for (int i = 0; i < 40; ++i) {
            const QString path = source + QString("/%1%2.dss").arg(prefix).arg(i);
            EXPECT_TRUE(writeDictation(path, "anna", {}, 100, 30 + i));
            logs << client->LogFileNameOfUUID(DssHeader::GetUuidOfFile(path));
        }
        return logs;
    }
    // The operations a history records, in order.
    static QStringList operationsOf(const QString& log)
    {
        platform::IniFile ini(log);
        QStringList ops;
        for (int r = 0; r < ini.integer("INFO", "NUM_RECORDS", 0); ++r)
            ops << ini.value(QString::asprintf("RECORD%08d", r), "OPERATION").value_or("<none>");
        return ops;
    }
    // How many of these histories hold a copy's whole road (four records).
    static int wholeRoads(const QStringList& logs)
    {
        return int(std::count_if(logs.begin(), logs.end(), [](const QString& log) {
            return platform::IniFile(log).value("INFO", "NUM_RECORDS").value_or("<none>") == "4";
        }));
    }
    // Private copies in the session's runtime folder (no $TMPDIR) until restoreTempDir.
    QString useRuntimeFolder()
    {
        const QString runtime = dir.file("run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        return runtime;
    }
    void restoreTempDir()
    {
        qputenv("TMPDIR", QFile::encodeName(dir.file("tmp")));
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
    QByteArray savedRuntime;
    // The run's private temporary folders: none may stay after an entry.
    QStringList tempLeft() const { return transferfix::tempLeft(dir.file("tmp")); }
};

} // namespace transferfix
