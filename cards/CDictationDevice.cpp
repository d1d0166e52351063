/*
 * Compares the vendor and product texts of mounted removable volumes with a fixed table and
 * records a match under the volume's mount point.
 */
#include "cards/CDictationDevice.h"

#include "cards/CMountTable.h"

const _USBSTORAGEDEVICE* CDictationDevice::s_GetSupportedNonHVSDevice()
{
    static const _USBSTORAGEDEVICE table[] = {
        {"Philips", "DPM3-Harddisk"},
        {"PHILIPS", "VOICE TRACER"},
        {"OLYMPUS", "DVR"},
        {nullptr, nullptr},
    };
    return table;
}

void CDictationDevice::UpdateNonHVSDevice(
    const QString& vendor, const QString& product, const QString& root, DriveMap& map)
{
    const QString v = vendor.trimmed(), p = product.trimmed();
    if (v.isEmpty() || p.isEmpty()) return;
    for (const _USBSTORAGEDEVICE* d = s_GetSupportedNonHVSDevice(); !d->IsEmpty(); ++d) {
        // Case counts: "Philips" goes with "DPM3-Harddisk" but "PHILIPS" with "VOICE TRACER". A
        // match replaces an entry the map already holds for this root.
        if (v == QLatin1String(d->vendor) && p == QLatin1String(d->product)) map[root] = *d;
    }
}

void CDictationDevice::GetDrives(DriveMap& map)
{
    for (const MountEntry& e : CMountTable::Read()) {
        if (!e.removable) continue;
        UpdateNonHVSDevice(e.vendor, e.product, e.mountPoint, map);
    }
}
