#pragma once
// The pages of the libraries' own tables that the dynamic loader reads while it links a process.

#include <cstddef>

namespace platform {

// Unmaps from the process the first, read-only segment of each loaded object whose segment spans at
// least minBytes: its symbol, string, hash and relocation tables, which linking at start reads whole and
// a fully linked process hardly reads again. The pages stay in the page cache; a later look-up (a library
// opened, a symbol asked for) maps back what it reads. An object with text relocations, or whose segment
// shares a page with a writable or relocated part, is left alone. Returns how many bytes were unmapped,
// resident or not.
size_t releaseLoaderTables(size_t minBytes);

} // namespace platform
