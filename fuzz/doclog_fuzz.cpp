// Bytes as a document log: every question and every record through the view's reading, then one step
// appended. Reading ends however large the count, and the appended step is the last record.
// Smoke inputs: 3000
#include "documents/CDocLogRecord.h"
#include "history/tests/PlainClient.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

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
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/doclog-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/doclog-fuzz-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/0a1b2c3d-0000-4000-8000-00000000000b");
    QDir().mkpath(folder);
    const QString log = folder + QStringLiteral("/DocLog.ini");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    put(log, input);

    CDocLogRecord r;
    const uint32_t n = r.ReadNumRecords(log);
    for (uint32_t i = 0; i < n; ++i) check(r.Read(i, log));
    r.GetMaxOpCode(log);
    r.IsOpCodeRecorded(3, log);
    r.HasSend(QStringLiteral("Anna Berg"), log);
    r.HasReceived(QStringLiteral("Anna Berg"), log);
    r.GetNumNotes(log);
    r.ReadLast(log);
    QString ext;
    CDocLogRecord::GetExistingTxtDocExt(log, ext);
    CDocLogRecord::GetIniFileDoc(log);

    // A step appended to whatever the file held is its last record.
    CDocLogRecord step;
    step.setOpCode(5);
    step.setName(QStringLiteral("Bob Stein"));
    step.setNxtName(QString::fromUtf8(input.left(40)));
    step.setNotes(QString::fromUtf8(input.left(80)));
    if (step.Write(log, false)) {
        CDocLogRecord last;
        check(last.ReadLast(log));
        check(last.getOpCode() == 5u);
        check(last.getName() == QStringLiteral("Bob Stein"));
    }
    return 0;
}
