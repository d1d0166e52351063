// Smoke inputs: 5000
// A recorder's configuration file and a firmware file head from hostile bytes: the readers must answer
// without reading past what they were given.
#include "cards/CConnectedKorvo.h"
#include "cards/CDeviceInfo.h"
#include "cards/CKorvoFirmware.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {
void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const bool made = QDir(dir.path()).mkpath("SYSTEM") && QDir(dir.path()).mkpath("HV0611");
    if (!made) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    put(dir.path() + "/SYSTEM/HVConf.ini", bytes);
    CConnectedKorvo korvo(dir.path());
    (void)korvo.GetVersionString(false, false);
    (void)korvo.GetHumanReadableVersionString();
    const CDeviceInfo info(dir.path());
    (void)info.GetSerialNumber();
    put(dir.path() + "/HV0611/hv0611.hex", bytes);
    const CKorvoFirmware firmware(dir.path() + "/HV0611/hv0611.hex");
    (void)firmware.GetVersionString(true, false);
    return 0;
}
