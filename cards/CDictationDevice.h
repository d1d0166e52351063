#pragma once
// Other makers' USB recorders, recognised by the vendor and product texts of their storage devices.
#include <QString>

#include <map>

struct _USBSTORAGEDEVICE
{
    const char* vendor = nullptr;
    const char* product = nullptr;
    _USBSTORAGEDEVICE() = default;
    _USBSTORAGEDEVICE(const char* v, const char* p)
        : vendor(v)
        , product(p)
    { }
    bool IsEmpty() const { return !vendor && !product; }
};

class CDictationDevice
{
public:
    using DriveMap = std::map<QString, _USBSTORAGEDEVICE>; // by drive root (mount point)

    CDictationDevice() = default;
    virtual ~CDictationDevice() = default;

    // Adds every mounted removable volume whose storage device is one of the known recorders.
    void GetDrives(DriveMap& map);
    // The first entry of the table of known recorders; the table ends with an empty entry.
    static const _USBSTORAGEDEVICE* s_GetSupportedNonHVSDevice();

    // Adds the drive when vendor and product (trimmed) match one entry exactly.
    static void UpdateNonHVSDevice(const QString& vendor, const QString& product, const QString& root, DriveMap& map);
};
