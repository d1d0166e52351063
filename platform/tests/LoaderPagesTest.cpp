#include "platform/LoaderPages.h"

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

struct Resident
{
    size_t coreTables = 0; // kB of Qt Core's first segment mapped in
    size_t written = 0; // kB of file mappings that are the process's own: relocated or written
};

Resident resident()
{
    std::ifstream smaps("/proc/self/smaps");
    Resident r;
    bool coreTables = false, file = false;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        if (range.find('-') != std::string::npos && range.back() != ':') {
            file = !path.empty() && path[0] == '/';
            coreTables = path.find("libQt6Core.so") != std::string::npos && perms == "r--p"
                && std::stoull(offset, nullptr, 16) == 0;
            continue;
        }
        const size_t kb = std::strtoull(perms.c_str(), nullptr, 10);
        if (range == "Rss:" && coreTables) r.coreTables += kb;
        if (range == "Anonymous:" && file) r.written += kb;
    }
    return r;
}

} // namespace

TEST(LoaderPages, TablesGoWhatWasWrittenStaysAndLookUpsStillFind)
{
    const Resident before = resident();
    ASSERT_GT(before.coreTables, 0u);
    EXPECT_GT(platform::releaseLoaderTables(0), 0u);
    const Resident after = resident();
    EXPECT_LT(after.coreTables, before.coreTables);
    // Not one relocated or written page went back to the file's bytes.
    EXPECT_GE(after.written, before.written);
    // A look-up through the tables let go, and the call it finds.
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(dlsym(RTLD_DEFAULT, "qVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), QT_VERSION_STR);
    EXPECT_EQ(QString::number(4096).toInt(), 4096);
}
