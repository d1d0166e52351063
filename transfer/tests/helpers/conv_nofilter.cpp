// A converter-like module without "_GetFilterTyp". Loading it leaves a mark in the folder named by
// VESSIKON_TEST_LOAD_MARKS, so the tests see which modules were loaded at all.
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {
__attribute__((constructor)) void markLoaded()
{
    const char* folder = std::getenv("VESSIKON_TEST_LOAD_MARKS");
    Dl_info info {};
    if (!folder || !dladdr(reinterpret_cast<void*>(&markLoaded), &info) || !info.dli_fname) return;
    std::string name = info.dli_fname;
    name = name.substr(name.find_last_of('/') + 1);
    if (FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "w")) std::fclose(f);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int _WriteFileEx(const char*, const char*, const char*, int, int)
{
    return 1;
}
