#pragma once
// A firmware version (software major.minor and build, loader major.minor) with the model definition
// it belongs to. Valid when the model number is not 0.
#include "cards/CKorvoFirmwareDefs.h"

class CFirmwareVersion
{
public:
    CFirmwareVersion();
    CFirmwareVersion(const CKorvoFirmwareDefs& def, uint32_t major, uint32_t minor, uint32_t build,
        uint32_t loaderMajor, uint32_t loaderMinor);
    virtual ~CFirmwareVersion() = default;
    CFirmwareVersion(const CFirmwareVersion&) = default;
    CFirmwareVersion& operator=(const CFirmwareVersion&) = default;

    virtual void reset();
    // first: "number;build;major.minor"; second: with ";loaderMajor.loaderMinor"; neither: also
    // ";firmwareNumber", the form of the recorder's "VERSION" value. Empty when invalid.
    virtual QString GetVersionString(bool first = false, bool second = false) const;
    // "<name> (Version major.minor Build build)"; empty when invalid.
    virtual QString GetHumanReadableVersionString() const;

    uint32_t VersionSWMajor() const { return m_major; }
    uint32_t VersionSWMinor() const { return m_minor; }
    uint32_t VersionSWBuild() const { return m_build; }
    uint32_t VersionLoaderMajor() const { return m_loaderMajor; }
    uint32_t VersionLoaderMinor() const { return m_loaderMinor; }
    QString GetUIName() const { return m_def.GetUIName(); }
    QString GetFolderName() const { return m_def.GetFolderName(); }
    uint32_t GetNumber() const { return m_def.GetNumber(); }
    uint32_t GetFirmwareNumber() const { return m_def.GetFirmwareNumber(); }
    const CKorvoFirmwareDefs& GetDefinition() const { return m_def; }
    bool IsValid() const { return m_def.GetNumber() != 0; }
    bool CanUpdateAlone() const { return m_def.CanUpdateAlone(); }
    bool IsCompatible(const CKorvoFirmwareDefs& def) const { return m_def.IsCompatible(def); }
    bool IsCompatible(const CFirmwareVersion& v) const { return m_def.IsCompatible(v.m_def); }

    // == needs compatible firmware; the orderings compare the software versions alone.
    bool operator==(const CFirmwareVersion& o) const
    {
        return IsCompatible(o) && VersionSWForCompare() == o.VersionSWForCompare();
    }
    bool operator!=(const CFirmwareVersion& o) const { return !(*this == o); }
    bool operator>=(const CFirmwareVersion& o) const { return VersionSWForCompare() >= o.VersionSWForCompare(); }
    bool operator<=(const CFirmwareVersion& o) const { return VersionSWForCompare() <= o.VersionSWForCompare(); }
    bool operator>(const CFirmwareVersion& o) const { return !(*this <= o); }
    bool operator<(const CFirmwareVersion& o) const { return !(*this >= o); }

protected:
    uint32_t VersionSWForCompare() const { return m_major * 1000000u + m_minor * 1000u + m_build; }
    uint32_t VersionLoaderForCompare() const { return m_loaderMajor * 1000u + m_loaderMinor; }

    uint32_t m_major = 0;
    uint32_t m_minor = 0;
    uint32_t m_build = 0;
    uint32_t m_loaderMajor = 0;
    uint32_t m_loaderMinor = 0;
    CKorvoFirmwareDefs m_def;
};
