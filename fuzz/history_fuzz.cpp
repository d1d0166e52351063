// Bytes as a dictation history (every record, the protest sections, one more record appended) and as
// a deletion index (a run in a temporary history base). Reading ends, appending keeps every record, and
// a run removes nothing outside the base's own history folders.
#include "history/CCollaborationClient.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

class Client : public PlainCollaborationClient
{
public:
    explicit Client(const QString& folder) { SetBasePath(folder); }
};

void put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(f.write(data) == data.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static platform::RecordingSink sink;
    static bool once = [] {
        platform::GuiBridge::setSink(&sink);
        return true;
    }();
    (void)once;
    // Every write is a durable replace; on a memory file system that costs nothing.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/history-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/history-fuzz-XXXXXX"));
    static Client client(dir.path());
    check(!client.GetLogPath().isEmpty());
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    // As a history.
    const QString folder = client.GetLogPath() + QStringLiteral("/0a1b2c3d-0000-4000-8000-00000000000a");
    QDir().mkpath(folder);
    const QString log = folder + QStringLiteral("/SysLog.ini");
    put(log, input);
    CCollaborationClient::CDescrRecord r;
    const uint32_t n = r.ReadNumRecords(log);
    {
        auto ini = platform::IniFile::shared(log);
        check(n <= uint32_t(ini->sectionNames().size()));
        for (const char* key : {"NUMBER_OF_AUTHOR_PROTESTS", "NUMBER_OF_TYPIST_PROTESTS"})
            check(HistoryFiles::BoundedCount(*ini, QLatin1String(key)) <= uint32_t(ini->sectionNames().size()));
    }
    for (uint32_t i = 0; i < n; ++i) r.Read(i, log);
    r.ReadLast(log);
    CCollaborationClient::CDescrRecord add;
    add.m_PrePath = QString::fromUtf8(input.left(64));
    add.m_Ident = QString::fromLatin1(input.left(16));
    if (add.Write(log, size % 2 == 1)) {
        const uint32_t after = add.ReadNumRecords(log);
        check(after == add.m_nRecord + 1);
        CCollaborationClient::CDescrRecord back;
        check(back.Read(add.m_nRecord, log));
        check(!back.m_PrePath.contains(u'\n') && !back.m_Ident.contains(u'\n'));
        // Another program's reader, parsing the file afresh, finds the record and its count as the writer
        // left them.
        QFile written(log);
        check(written.open(QIODevice::ReadOnly));
        const std::unique_ptr<platform::IniFile> fresh = platform::IniFile::fromBytes(written.readAll());
        check(HistoryFiles::HeldRecords(*fresh) == add.m_nRecord + 1);
        const QString sec = HistoryFiles::RecordSection(add.m_nRecord);
        check(fresh->string(sec, QStringLiteral("IDENT"), QString()) == back.m_Ident);
        check(fresh->string(sec, QStringLiteral("POST_PATH"), QString()) == back.m_PostPath);
    }

    // As a deletion index; a file outside the base and one beside it must stay.
    const QString outside = dir.path() + QStringLiteral("/SysLog.ini");
    put(outside, "keep");
    put(client.GetLogPath() + QStringLiteral("/SysLogDel.ini"), input);
    put(client.GetLogPath() + QStringLiteral("/DocLogDel.ini"), input);
    client.DeleteDictationLogFiles(CCollaborationClient::DelDateState((size % 5)));
    client.DeleteDocLogFiles();
    check(QFile::exists(outside));
    return 0;
}
