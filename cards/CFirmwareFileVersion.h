#pragma once
// A firmware file record with its versions: build (low 16 bits), software and loader versions packed
// as major in the high and minor in the low 16 bits.
#include "cards/CFirmwareFileInfo.h"

class CFirmwareFileVersion : public CFirmwareFileInfo
{
public:
    CFirmwareFileVersion() = default;
    CFirmwareFileVersion(uint32_t number, uint32_t build, uint32_t softwareVersion, uint32_t loaderVersion);
    CFirmwareFileVersion(
        uint32_t number, uint32_t major, uint32_t minor, uint32_t build, uint32_t loaderMajor, uint32_t loaderMinor);

    void Clear() override;

    uint32_t GetBuild() const { return m_build; }
    uint32_t GetSoftwareVersion() const { return m_software; }
    uint32_t GetLoaderVersion() const { return m_loader; }
    uint32_t GetMajor() const { return m_software >> 16; }
    uint32_t GetMinor() const { return m_software & 0xFFFF; }
    uint32_t GetLoaderMajor() const { return m_loader >> 16; }
    uint32_t GetLoaderMinor() const { return m_loader & 0xFFFF; }

private:
    uint32_t m_build = 0;
    uint32_t m_software = 0;
    uint32_t m_reserved = 0;
    uint32_t m_loader = 0;
};
