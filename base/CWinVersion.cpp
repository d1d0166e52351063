/*
 * Answers questions about the Windows version with a fixed one, NT 6.1, so that code which asks
 * keeps working on this platform. Each Is function passes its question and Current() to Test,
 * which holds all the comparisons and can also be given other versions. The 64-bit answer alone
 * depends on the running system; it is worked out once, along with the version, and kept in
 * cache().
 */
#include "base/CWinVersion.h"

#include <cstring>

#include <sys/utsname.h>

namespace {

struct Cache
{
    CWinVersion::Version version;
    int x64;
};

const Cache& cache()
{
    // The language runs this initializer once, even when several threads arrive together.
    static const Cache c = [] {
        Cache v {{CWinVersion::kPlatformNT, 6, 1}, 0};
        utsname u {};
        // A 32-bit build on a 64-bit kernel is what IsWow64Process reports.
        if (sizeof(void*) == 4 && ::uname(&u) == 0 && std::strstr(u.machine, "64")) v.x64 = 1;
        return v;
    }();
    return c;
}

} // namespace

CWinVersion::Version CWinVersion::Current()
{
    return cache().version;
}

bool CWinVersion::Test(Question q, const Version& v)
{
    // Each question is tied to one platform, so a Windows 9x version never passes an NT question,
    // however high its number.
    const bool p1 = v.platform == kPlatformWin9x;
    const bool p2 = v.platform == kPlatformNT;
    const unsigned M = v.major, m = v.minor;
    switch (q) {
    case Win95: return p1 && M == 4 && m == 0;
    case Win98: return p1 && M == 4 && m == 10;
    // 4.90 passes and 4.10 does not; from major 5 on the minor number no longer matters.
    case WinMEOrHigher: return p1 && (M >= 5 || (M == 4 && m >= 90));
    case WinNT: return p2 && M == 4;
    case WinNTOrHigher: return p2 && M >= 4;
    case Win2000: return p2 && M == 5 && m == 0;
    case Win2000OrHigher: return p2 && M >= 5;
    case WinXP: return p2 && M == 5 && m == 1;
    // 5.0 fails while 5.1 and 5.2 pass; the plain WinXP question takes 5.1 alone.
    case WinXPOrHigher: return p2 && (M >= 6 || (M == 5 && m >= 1));
    case WinVista: return p2 && M == 6 && m == 0;
    case WinVistaOrHigher: return p2 && M >= 6;
    case Win7: return p2 && M == 6 && m == 1;
    case Win7OrHigher: return p2 && (M >= 7 || (M == 6 && m >= 1));
    }
    // Reached for a question without a case of its own.
    return false;
}

bool CWinVersion::IsWin95()
{
    return Test(Win95, Current());
}
bool CWinVersion::IsWin98()
{
    return Test(Win98, Current());
}
bool CWinVersion::IsWinMEOrHigher()
{
    return Test(WinMEOrHigher, Current());
}
bool CWinVersion::IsWinNT()
{
    // Asks for major version 4 exactly, so with 6.1 it is false while IsWinNTOrHigher is true.
    return Test(WinNT, Current());
}
bool CWinVersion::IsWinNTOrHigher()
{
    return Test(WinNTOrHigher, Current());
}
bool CWinVersion::IsWin2000()
{
    return Test(Win2000, Current());
}
bool CWinVersion::IsWin2000OrHigher()
{
    return Test(Win2000OrHigher, Current());
}
bool CWinVersion::IsWinXP()
{
    return Test(WinXP, Current());
}
bool CWinVersion::IsWinXPOrHigher()
{
    return Test(WinXPOrHigher, Current());
}
bool CWinVersion::IsWinVista()
{
    // False with 6.1, as the minor number must be 0; IsWinVistaOrHigher is true.
    return Test(WinVista, Current());
}
bool CWinVersion::IsWinVistaOrHigher()
{
    return Test(WinVistaOrHigher, Current());
}
bool CWinVersion::IsWin7()
{
    return Test(Win7, Current());
}
bool CWinVersion::IsWin7OrHigher()
{
    return Test(Win7OrHigher, Current());
}
int CWinVersion::IsWinX64()
{
    return cache().x64;
}
