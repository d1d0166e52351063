#pragma once
// Counts this program's flushes (fsync, fdatasync, syncfs) on their way to the C library: the libraries'
// calls reach these too. Include it in one source of a program only, since it defines the three functions.
#include <atomic>

#include <dlfcn.h>

namespace testsupport {

inline std::atomic<long>& flushCount()
{
    static std::atomic<long> count {0};
    return count;
}

template<typename F> F nextFlushSymbol(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace testsupport

extern "C" int fsync(int fd)
{
    ++testsupport::flushCount();
    static const auto real = testsupport::nextFlushSymbol<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    ++testsupport::flushCount();
    static const auto real = testsupport::nextFlushSymbol<int (*)(int)>("fdatasync");
    return real(fd);
}

extern "C" int syncfs(int fd)
{
    ++testsupport::flushCount();
    static const auto real = testsupport::nextFlushSymbol<int (*)(int)>("syncfs");
    return real(fd);
}
