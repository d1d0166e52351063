#pragma once
// A recorder model's firmware file: model number (bit 31 marks models known by their article number),
// the folder that holds its firmware and the firmware file name.
#include <QString>

#include <cstdint>

class CFirmwareFileInfo
{
public:
    static constexpr uint32_t ARTICLE_FLAG = 0x80000000u;
    static uint32_t WithoutFlag(uint32_t number) { return number & ~ARTICLE_FLAG; }

    // From the table of firmware files, else generic ("HV%.4i", "hv%.4i.hex").
    explicit CFirmwareFileInfo(uint32_t number = 0);
    // From given texts; empty ones get the generic names.
    CFirmwareFileInfo(uint32_t number, const QString& folder, const QString& file);
    virtual ~CFirmwareFileInfo() = default;

    virtual bool IsValid() const { return m_number != 0; }
    virtual bool IsCompatible(const CFirmwareFileInfo& other) const
    {
        return other.IsValid() && Matches(other.m_number);
    }
    virtual bool Matches(uint32_t number) const { return IsValid() && WithoutFlag(m_number) == WithoutFlag(number); }
    virtual void Clear();

    uint32_t GetNumber() const { return m_number; }
    const QString& GetFolderName() const { return m_folder; }
    const QString& GetFileName() const { return m_file; }

protected:
    uint32_t m_number = 0;
    QString m_folder;
    QString m_file;
};
