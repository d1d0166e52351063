// Smoke inputs: 5000
// Hostile bytes as a firmware file: the HEX check and the version read must answer without reading past
// what they were given, and a file the check passes must yield the version of its name.
#include "cards/CKorvoFirmware.h"
#include "cards/FirmwareHexCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const bool made = QDir(dir.path()).mkpath("HV0611");
    if (!made) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)FirmwareHexCheck::CheckBytes(bytes, -1);
    const FirmwareHexCheck::Report direct = FirmwareHexCheck::CheckBytes(bytes, 611);
    const QString path = dir.path() + "/HV0611/hv0611.hex";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(bytes);
    }
    const FirmwareHexCheck::Report fromFile = FirmwareHexCheck::CheckFile(path);
    if (fromFile.result != direct.result || fromFile.line != direct.line) abort();
    const CKorvoFirmware firmware(path);
    (void)firmware.GetVersionString(false, false);
    // A file the check passes carries its name's number where the version reader looks for it.
    if (direct.ok() && firmware.GetFirmwareNumber() != 611) abort();
    return 0;
}
