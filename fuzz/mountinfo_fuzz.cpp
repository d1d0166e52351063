// Mount tables from hostile bytes (mount points come from labels that cards set).
#include "cards/CMountTable.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const MountEntry& e : CMountTable::Parse(bytes)) {
        if (!e.mountPoint.startsWith(u'/')) __builtin_trap();
    }
    return 0;
}
