#pragma once
// Questions about the Windows version, answered for this system. A Linux desktop stands for the newest
// Windows of the NT family that the tests know (6.1, Windows 7), so every "... or higher" test of the NT
// line holds, the exact tests hold only for Windows 7, and the Windows 9x tests never do. The 64-bit
// question keeps its meaning: a 32-bit process on a 64-bit system.
class CWinVersion
{
public:
    static constexpr unsigned kPlatformWin9x = 1;
    static constexpr unsigned kPlatformNT = 2;

    virtual ~CWinVersion() = default;

    static bool IsWin95();
    static bool IsWin98();
    static bool IsWinMEOrHigher();
    static bool IsWinNT();
    static bool IsWinNTOrHigher();
    static bool IsWin2000();
    static bool IsWin2000OrHigher();
    static bool IsWinXP();
    static bool IsWinXPOrHigher();
    static bool IsWinVista();
    static bool IsWinVistaOrHigher();
    static bool IsWin7();
    static bool IsWin7OrHigher();
    static int IsWinX64();

    struct Version
    {
        unsigned platform;
        unsigned major;
        unsigned minor;
    };
    enum Question {
        Win95,
        Win98,
        WinMEOrHigher,
        WinNT,
        WinNTOrHigher,
        Win2000,
        Win2000OrHigher,
        WinXP,
        WinXPOrHigher,
        WinVista,
        WinVistaOrHigher,
        Win7,
        Win7OrHigher
    };
    // The answer of the table for a given version (what the cached tests apply to the running one).
    static bool Test(Question question, const Version& v);
    static Version Current();
};
