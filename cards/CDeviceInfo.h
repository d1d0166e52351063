#pragma once
// The identity of the recorder at a drive root, read from its configuration file into the model
// records: model, serial number (checked with every flag), circuit-board serial and firmware.
#include "cards/CFirmwareFileVersion.h"
#include "cards/CModelInfo.h"
#include "cards/SuffixedIdString.h"

class CDeviceInfo : public CModelInfo
{
public:
    explicit CDeviceInfo(const QString& root = QString());

    bool ReadDrive(const QString& root);
    // True when serial, PCB serial, model and firmware were read; a failure leaves the object as it was
    // (the constructor clears it).
    bool ReadInfoFile(const QString& path);
    void Clear() override;

    const SuffixedIdString& GetSerial() const { return m_serial; }
    QString GetSerialNumber() const { return m_serial.Format(); }
    const QString& GetPcbSerial() const { return m_pcb; }
    const CFirmwareFileVersion& GetFirmware() const { return m_firmware; }

    static constexpr int SERIAL_BUFFER = 27;
    static constexpr int PCB_BUFFER = 9;
    static constexpr int VERSION_BUFFER = 27;

protected:
    SuffixedIdString m_serial;
    QString m_pcb;
    CFirmwareFileVersion m_firmware;
};
