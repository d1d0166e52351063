#pragma once
// A recorder at a drive root (a mount point, or the client's card as "E:/"): the serials and the
// version of its configuration file "SYSTEM/HVConf.ini", section "DEVICE".
#include "cards/CFirmwareVersion.h"

#include <QString>

#include <atomic>

class CConnectedKorvo : public CFirmwareVersion
{
public:
    explicit CConnectedKorvo(const QString& root = QString());

    // Reads serial, PCB serial and version again; false when the recorder is not online.
    bool Check();
    QString GetFileSerNo(bool recheck = false);
    QString GetFilePcbNo(bool recheck = false);
    QString GetFileVersionStringRaw(bool recheck = false);
    const QString& GetDeviceFilePath() const { return m_deviceFile; }
    const QString& GetRoot() const { return m_root; }

    // The configuration file exists under the root.
    static bool IsOnline(const QString& root);
    // The stored root is online.
    bool IsOnline() const;
    static CFirmwareVersion GetFirmwareVersion(const QString& root);
    // "major.minor" into its two numbers; false (both 0) for a text of 2 characters or fewer, or a
    // "." missing, first or last.
    static bool MajorMinor(const QString& text, uint32_t& major, uint32_t& minor);

    // Cleared by every online test of a root; nothing here sets it.
    static std::atomic<int> m_bIsNonHVSKorvo;

    static constexpr int SERIAL_BUFFER = 100;
    static constexpr int VERSION_BUFFER = 256;

private:
    bool InitFirmwareVersion();

    QString m_root;
    QString m_deviceFile;
    QString m_serial;
    QString m_pcb;
    QString m_rawVersion;
};
