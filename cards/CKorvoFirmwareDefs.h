#pragma once
// One recorder model definition: serial prefix (article number, for models told apart by serial
// number), display name, firmware folder, model number and the number of the firmware that fits it.
#include <QString>

#include <cstdint>

class CKorvoFirmwareDefs
{
public:
    // The generic definition: "Korvo %.4i" of the number, folder "HV%.4i" of the firmware number
    // (the number when firmwareNumber is 0); empty texts for number 0.
    explicit CKorvoFirmwareDefs(uint32_t number = 0, uint32_t firmwareNumber = 0);

    const QString& GetSerNo() const { return m_serNo; }
    const QString& GetUIName() const { return m_uiName; }
    const QString& GetFolderName() const { return m_folder; }
    uint32_t GetNumber() const { return m_number; }
    uint32_t GetFirmwareNumber() const { return m_firmwareNumber; }
    bool IsValid() const { return m_number != 0; }
    bool CanUpdateAlone() const { return m_number < 600 || m_number > 621; }
    bool IsCompatible(uint32_t firmwareNumber) const
    {
        return m_firmwareNumber != 0 && firmwareNumber != 0 && m_firmwareNumber == firmwareNumber;
    }
    bool IsCompatible(const CKorvoFirmwareDefs& other) const { return IsCompatible(other.m_firmwareNumber); }

    static QString GetHexFileName(uint32_t firmwareNumber);
    QString GetHexFileName() const { return GetHexFileName(m_firmwareNumber); }

    static CKorvoFirmwareDefs FWDefByNumberAndSerNo(uint32_t number, QString serial, uint32_t firmwareNumber);
    static CKorvoFirmwareDefs FWDefByFolder(const QString& path);
    static CKorvoFirmwareDefs FWDefByHexFile(const QString& path);

    static const CKorvoFirmwareDefs s_SpecialFWs[];
    static const int s_SpecialFWNum;
    static const CKorvoFirmwareDefs s_InvalidFW;

private:
    CKorvoFirmwareDefs(
        const char* serNo, const char* uiName, const char* folder, uint32_t number, uint32_t firmwareNumber);
    CKorvoFirmwareDefs(const CKorvoFirmwareDefs& def, uint32_t firmwareNumber);

public:
    CKorvoFirmwareDefs(const CKorvoFirmwareDefs&) = default;
    CKorvoFirmwareDefs& operator=(const CKorvoFirmwareDefs&) = default;
    bool operator==(const CKorvoFirmwareDefs&) const = default;

private:
    QString m_serNo;
    QString m_uiName;
    QString m_folder;
    uint32_t m_number = 0;
    uint32_t m_firmwareNumber = 0;
};
