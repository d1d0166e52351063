#pragma once
// Whether the running system counts as at least (or exactly) a Windows version; see CWinVersion for what a
// Linux desktop answers (Windows 7, 6.1).
namespace Utils {
int IsWindowsVersionAtLeast(unsigned major, unsigned minor, bool exact);
int IsWindowsVersionAtLeast(unsigned major, unsigned minor, bool exact, unsigned runningMajor, unsigned runningMinor);
} // namespace Utils
