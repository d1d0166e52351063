#pragma once
// A firmware file "hv%.4i.hex" (Intel HEX) whose first record carries its firmware number and
// versions as decimal digits, kept in a folder named after the model; and the scans over such folders.
#include "cards/CFirmwareVersion.h"

#include <QString>

#include <map>

class CKorvoFirmware : public CFirmwareVersion
{
public:
    using Map = std::map<uint32_t, CFirmwareVersion>; // by firmware number

    CKorvoFirmware() = default;
    explicit CKorvoFirmware(const QString& path);

    const QString& GetPath() const { return m_path; }

    // The firmware files of the folder alone; a later file with the same number replaces an earlier
    // one. Answers the number of entries in the map afterwards.
    static int ScanDirForFirmwares(const QString& folder, Map& map);
    // The folder and all its subfolders (links are not followed).
    static int ScanForAllFirmwares(const QString& folder, Map& map);
    // Every version found, joined with ", ": readable texts or "VERSION" forms.
    static QString ScanForAllFirmwares(const QString& folder, bool readable);
    static CFirmwareVersion GetFirmware(const QString& folder, uint32_t firmwareNumber);

    // The definition that the file's folder and name agree on.
    static CKorvoFirmwareDefs GuessFirmwareDef(const QString& path);

    static constexpr int HEAD_BYTES = 33;
    static constexpr int HEAD_MINIMUM = 25; // the last version field ends here

private:
    bool Init(const QString& path);
    QString m_path;
};
