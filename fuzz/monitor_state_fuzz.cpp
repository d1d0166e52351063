// Bytes as a monitor state file, line by line as the monitor loads it: a line that names a dictation
// gives a UUID taken from its end, and what the monitor writes for it reads back the same.
#include "history/CDssMonitoring.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromLatin1(raw);
        uint32_t count = 0;
        bool released = false;
        QString uuid;
        const bool named = CDssMonitoring::ParseFileLine(line, count, released, uuid);
        check(named == !uuid.isEmpty());
        if (!named) continue;
        check(line.trimmed().endsWith(uuid));
        tagMONITORELEMENT e;
        e.uuid = uuid;
        e.numRecords = count;
        e.docRelease = released ? RELEASE_NOTIFIED : RELEASE_NONE;
        uint32_t count2 = 0;
        bool released2 = false;
        QString uuid2;
        check(CDssMonitoring::ParseFileLine(CDssMonitoring::GenMonitorIniString(e), count2, released2, uuid2));
        check(uuid2 == uuid && count2 == count && released2 == released);
    }
    return 0;
}
