/*
 * Compares the running Windows version with a wanted one; the shorter form fetches the current
 * version and leaves the decision to the longer.
 */
#include "base/UtilsWinVersion.h"

#include "base/CWinVersion.h"

namespace Utils {

int IsWindowsVersionAtLeast(unsigned major, unsigned minor, bool exact, unsigned runningMajor, unsigned runningMinor)
{
    if (exact) return runningMajor == major && runningMinor == minor;
    // The major number decides first, so 10.0 counts as at least 6.1.
    return runningMajor > major || (runningMajor == major && runningMinor >= minor);
}

int IsWindowsVersionAtLeast(unsigned major, unsigned minor, bool exact)
{
    const CWinVersion::Version v = CWinVersion::Current();
    return IsWindowsVersionAtLeast(major, minor, exact, v.major, v.minor);
}

} // namespace Utils
