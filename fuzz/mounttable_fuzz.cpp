// Mount tables from hostile bytes (mount points and sources come from labels and servers).
#include "platform/MountTable.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Parses the bytes as a mount table and checks that mount points are absolute, that network mounts
// name a server, and that the first entry's mount point has a holder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto table = platform::MountTable::Parse(bytes);
    for (const platform::MountInfo& m : table) {
        if (!m.mountPoint.startsWith(u'/')) __builtin_trap();
        platform::NetworkMount net;
        if (platform::MountTable::Network(m, &net) && net.server.isEmpty()) __builtin_trap();
        (void)platform::MountTable::IsSystem(m);
    }
    (void)platform::MountTable::Drives(table);
    // An empty table has no front entry, so emptiness is tested first.
    if (!table.empty() && !platform::MountTable::Holding(table, table.front().mountPoint)) __builtin_trap();
    return 0;
}
