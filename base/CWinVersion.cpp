#include "base/CWinVersion.h"

#include <cstring>

#include <sys/utsname.h>

namespace {

struct Cache {
    CWinVersion::Version version;
    int x64;
};

const Cache& cache()
{
    static const Cache c = [] {
        Cache v{{CWinVersion::kPlatformNT, 6, 1}, 0};
        utsname u {};
        // A 32-bit build on a 64-bit kernel is what IsWow64Process reports.
        if (sizeof(void*) == 4 && ::uname(&u) == 0 && std::strstr(u.machine, "64"))
            v.x64 = 1;
        return v;
    }();
    return c;
}

} // namespace

CWinVersion::Version CWinVersion::Current() { return cache().version; }

bool CWinVersion::Test(const char* q, const Version& v)
{
    const bool p1 = v.platform == kPlatformWin9x;
    const bool p2 = v.platform == kPlatformNT;
    const unsigned M = v.major, m = v.minor;
    auto is = [&](const char* name) { return std::strcmp(q, name) == 0; };
    if (is("IsWin95")) return p1 && M == 4 && m == 0;
    if (is("IsWin98")) return p1 && M == 4 && m == 10;
    if (is("IsWinMEOrHigher")) return p1 && (M >= 5 || (M == 4 && m >= 90));
    if (is("IsWinNT")) return p2 && M == 4;
    if (is("IsWinNTOrHigher")) return p2 && M >= 4;
    if (is("IsWin2000")) return p2 && M == 5 && m == 0;
    if (is("IsWin2000OrHigher")) return p2 && M >= 5;
    if (is("IsWinXP")) return p2 && M == 5 && m == 1;
    if (is("IsWinXPOrHigher")) return p2 && (M >= 6 || (M == 5 && m >= 1));
    if (is("IsWinVista")) return p2 && M == 6 && m == 0;
    if (is("IsWinVistaOrHigher")) return p2 && M >= 6;
    if (is("IsWin7")) return p2 && M == 6 && m == 1;
    if (is("IsWin7OrHigher")) return p2 && (M >= 7 || (M == 6 && m >= 1));
    return false;
}

bool CWinVersion::IsWin95() { return Test("IsWin95", Current()); }
bool CWinVersion::IsWin98() { return Test("IsWin98", Current()); }
bool CWinVersion::IsWinMEOrHigher() { return Test("IsWinMEOrHigher", Current()); }
bool CWinVersion::IsWinNT() { return Test("IsWinNT", Current()); }
bool CWinVersion::IsWinNTOrHigher() { return Test("IsWinNTOrHigher", Current()); }
bool CWinVersion::IsWin2000() { return Test("IsWin2000", Current()); }
bool CWinVersion::IsWin2000OrHigher() { return Test("IsWin2000OrHigher", Current()); }
bool CWinVersion::IsWinXP() { return Test("IsWinXP", Current()); }
bool CWinVersion::IsWinXPOrHigher() { return Test("IsWinXPOrHigher", Current()); }
bool CWinVersion::IsWinVista() { return Test("IsWinVista", Current()); }
bool CWinVersion::IsWinVistaOrHigher() { return Test("IsWinVistaOrHigher", Current()); }
bool CWinVersion::IsWin7() { return Test("IsWin7", Current()); }
bool CWinVersion::IsWin7OrHigher() { return Test("IsWin7OrHigher", Current()); }
int CWinVersion::IsWinX64() { return cache().x64; }
