/*
 * Gives back the memory of the read-only tables at the start of each loaded object once linking
 * has read them. dl_iterate_phdr hands the objects to releaseObject one after another, and the
 * shared Walk carries the limits in and the byte total out. An object is skipped unless its first
 * PT_LOAD segment can be read back from the file unchanged.
 */
#include "platform/LoaderPages.h"

#include <cstdint>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

struct Walk
{
    size_t minBytes;
    uintptr_t page;
    size_t released;
};

// Text relocations write into read-only segments: such a segment's pages are no longer the file's.
bool hasTextRelocations(const dl_phdr_info* info)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_DYNAMIC) continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + p.p_vaddr); d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL))) return true;
    }
    return false;
}

// Returns 0 on every path, because any other value would end the walk before the remaining
// objects.
int releaseObject(dl_phdr_info* info, size_t, void* data)
{
    Walk& walk = *static_cast<Walk*>(data);
    const ElfW(Phdr)* first = nullptr;
    for (int i = 0; i < info->dlpi_phnum && !first; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD) first = &info->dlpi_phdr[i];
    // Only a segment mapped from the file's start, readable and nothing else (the vDSO's is executable).
    if (!first || first->p_flags != PF_R || first->p_offset != 0 || hasTextRelocations(info)) return 0;
    const uintptr_t mask = ~(walk.page - 1);
    // The start is rounded up and the end down, which leaves out partial pages: with 4096-byte
    // pages, 0x1000 to 0x3a00 becomes 0x1000 to 0x3000.
    const uintptr_t from = (info->dlpi_addr + first->p_vaddr + walk.page - 1) & mask;
    uintptr_t to = (info->dlpi_addr + first->p_vaddr + first->p_filesz) & mask;
    // Whole pages that nothing writable or relocated shares.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        const bool written = (p.p_type == PT_LOAD && (p.p_flags & PF_W)) || p.p_type == PT_GNU_RELRO;
        if (!written) continue;
        // Rounded outward here, so a page that is only partly writable counts in full:
        // MADV_DONTNEED would discard its private changes.
        const uintptr_t pFrom = (info->dlpi_addr + p.p_vaddr) & mask;
        const uintptr_t pTo = (info->dlpi_addr + p.p_vaddr + p.p_memsz + walk.page - 1) & mask;
        if (pTo <= from || pFrom >= to) continue;
        if (pFrom <= from) return 0;
        to = pFrom;
    }
    if (to <= from || to - from < walk.minBytes) return 0;
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0) walk.released += to - from;
    return 0;
}

} // namespace

size_t releaseLoaderTables(size_t minBytes)
{
    Walk walk {minBytes, uintptr_t(::sysconf(_SC_PAGESIZE)), 0};
    ::dl_iterate_phdr(releaseObject, &walk);
    return walk.released;
}

} // namespace platform
