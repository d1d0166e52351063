// The project's stand-in for the card-access module, for the tests. It serves the folder named by
// ZURUZI_TEST_MMC_ROOT as the client drive (letter ZURUZI_TEST_MMC_LETTER, default E), answers
// ZURUZI_TEST_MMC_FEATURES to the feature query, and records every command block. With
// ZURUZI_TEST_MMC_HOSTILE set, folder listings carry names that try to leave their folder; with
// ZURUZI_TEST_MMC_BAD_WRITES set, every written block is stored with its first byte changed. Every call
// of a wave position is recorded with what it was given.
// Build variants: HL_NO_ENTRY (no entry point), HL_NULL_POSITION (a hole in the table),
// HL_COUNT_56 (claims more positions than the table has).
#include "cards/HalMmcAbi.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The client drive: -1 is not decided yet, 0 is no drive at all, anything else is the upper-case
// letter.
int g_letter = -1;
int g_starts = 0, g_finishes = 0, g_ejects = 0;
// One command as the caller sent it: pCommand copies the block before it writes its answer into
// it.
struct Cmd
{
    int code;
    std::vector<unsigned char> block;
};
std::vector<Cmd> g_commands;
// Every call of a wave position: open (offset: the tag, last: the flags, data: the format), write (data,
// offset and last as given), and the handle calls.
struct WaveCall
{
    int position;
    void* handle;
    uint32_t offset;
    uint32_t last;
    std::vector<unsigned char> data;
};
std::vector<WaveCall> g_wave;
// A made-up, non-null value that is only compared and recorded; nothing here dereferences it.
void* const kWaveOutHandle = reinterpret_cast<void*>(uintptr_t(0x5A17));

// Reads the environment on first use and keeps the result, so a changed variable takes effect only
// after HlTestReset. A letter given to pSetClientDrive takes precedence until then.
int letter()
{
    if (g_letter == -1) {
        const char* l = std::getenv("ZURUZI_TEST_MMC_LETTER");
        g_letter = (l && *l) ? std::toupper(static_cast<unsigned char>(*l)) : 'E';
    }
    return g_letter;
}

// "E:/DSS/x.dss" -> "<root>/DSS/x.dss"; empty when the path is not on the client drive.
std::string local(const char* path)
{
    const char* root = std::getenv("ZURUZI_TEST_MMC_ROOT");
    if (!path || !root || letter() == 0) return {};
    if (std::toupper(static_cast<unsigned char>(path[0])) != letter() || path[1] != ':') return {};
    std::string rest = path + 2;
    for (char& c : rest)
        if (c == '\\') c = '/';
    // Refuses two dots anywhere, so no path climbs out of the root; a harmless name such as
    // "a..b.dss" is refused as well.
    if (rest.find("..") != std::string::npos) return {};
    // The client is a Windows drive: names match ignoring case.
    std::string out = root;
    size_t pos = 0;
    // Resolves one part at a time, the exact spelling first and then a listing of the folder
    // reached so far. With DSS/x.dss on disk, "E:\dss\X.DSS" becomes "<root>/DSS/x.dss". A part
    // without a match keeps the caller's spelling, which lets pOpen create new files.
    while (pos < rest.size()) {
        size_t next = rest.find('/', pos);
        if (next == std::string::npos) next = rest.size();
        const std::string part = rest.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        std::string hit = part;
        if (::access((out + "/" + part).c_str(), F_OK) != 0) {
            if (DIR* d = ::opendir(out.c_str())) {
                while (dirent* e = ::readdir(d))
                    if (strcasecmp(e->d_name, part.c_str()) == 0) hit = e->d_name;
                ::closedir(d);
            }
        }
        out += "/" + hit;
    }
    // The loop drops empty parts and with them a final slash. It is put back because pFindFirst
    // splits folder from mask at the last slash.
    if (!rest.empty() && rest.back() == '/') out += "/";
    return out;
}

// Answers with Windows attribute bits: 0x10 for a folder, 0x20 for a file, plus 0x01 when the
// owner may not write. All bits set means that the path does not resolve or does not exist.
uint32_t attributesOf(const std::string& p)
{
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0xFFFFFFFFu;
    uint32_t a = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if (!(st.st_mode & S_IWUSR)) a |= 0x01;
    return a;
}

// Converts Unix seconds to Windows file time, which counts 100 ns steps from 1601. Time 0 gives
// 116444736000000000, and each second adds 10000000.
uint64_t fileTime(time_t t)
{
    return uint64_t(t) * 10000000ull + 116444736000000000ull;
}

// The state behind a find handle: allocated by pFindFirst, freed by pFindClose. The index next
// points at the first entry not yet handed out.
struct Search
{
    std::vector<HlFindData> entries;
    size_t next = 0;
};

// The record is zeroed first, so a long name cut to the array size still ends in NUL, and an entry
// whose stat fails keeps zero attributes, size and times. All three times come from the
// modification time.
HlFindData entryData(const std::string& folder, const char* name)
{
    HlFindData d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.fileName, name, sizeof d.fileName - 1);
    struct stat st;
    const std::string full = folder + "/" + name;
    if (::stat(full.c_str(), &st) == 0) {
        d.attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
        d.fileSize = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        d.lastWriteTime = d.creationTime = d.lastAccessTime = fileTime(st.st_mtime);
    }
    return d;
}

// Adds names with separators, a control character and the dot folders, then one that fills its
// whole array. Readers of that last one must stop at the array's size, as no NUL follows.
void addHostile(Search& s)
{
    const char* names[] = {"../evil.dss", "a\\b.dss", "sub/x.dss", "bad\x01.dss", "..", "."};
    for (const char* n : names) {
        HlFindData d;
        std::memset(&d, 0, sizeof d);
        std::strncpy(d.fileName, n, sizeof d.fileName - 1);
        d.attributes = 0x20; // files, never folders
        s.entries.push_back(d);
    }
    HlFindData full;
    std::memset(&full, 0, sizeof full);
    std::memset(full.fileName, 'N', sizeof full.fileName); // no terminating NUL
    full.attributes = 0x20;
    s.entries.push_back(full);
}

// Section and key ignore case; values trimmed.
std::string trim(const std::string& s)
{
    // For "  a b \n" the finds give 2 and 4, so three characters remain: "a b". Text of blanks
    // alone finds nothing and becomes empty.
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
bool same(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Tells pCommand how many bytes of the block to record. Codes not named here count as
// HlCmdResultValue, so a caller passing a block with one must supply at least that many bytes.
size_t commandSize(int code)
{
    switch (code) {
    case HL_CMD_MIXER_GET_ID: return sizeof(HlCmdMixerGetId);
    case HL_CMD_MIXER_NUM_DEVS: return sizeof(HlCmdCount);
    case HL_CMD_MIXER_DEV_CAPS: return sizeof(HlCmdMixerDevCaps);
    case HL_CMD_PLAYER_SETTINGS_FROM_INI:
    case HL_CMD_STORE_SETTINGS_TO_INI: return sizeof(HlCmdIniPath);
    case HL_CMD_SEND_FILE: return sizeof(HlCmdSendFile);
    case HL_CMD_BEGIN_RECORD:
    case HL_CMD_END_RECORD: return 0;
    default: return sizeof(HlCmdResultValue);
    }
}

extern "C" {

int pFileExists(const char* path, int)
{
    const std::string p = local(path);
    return !p.empty() && ::access(p.c_str(), F_OK) == 0;
}
// Mode follows the Windows C runtime: 2 asks for writing, 4 for reading, 0 for existence alone.
// Success is 0 here, whereas pFileExists answers nonzero for it.
int pAccess(const char* path, int mode)
{
    const std::string p = local(path);
    int m = F_OK;
    if (mode & 2) m |= W_OK;
    if (mode & 4) m |= R_OK;
    return (!p.empty() && ::access(p.c_str(), m) == 0) ? 0 : -1;
}
// Takes the whole listing at once, so pFindNext does not see files added or removed later. The
// returned handle belongs to the caller until pFindClose; a failed search leaves nothing to close.
void* pFindFirst(const char* pattern, HlFindData* data, int* error)
{
    std::string p = local(pattern);
    const size_t cut = p.rfind('/');
    // Error 3 is the Windows code for a path not found; error 2 below is the one for no matching
    // file.
    if (p.empty() || cut == std::string::npos) {
        *error = 3;
        return HL_INVALID_HANDLE;
    }
    const std::string folder = p.substr(0, cut);
    std::string mask = p.substr(cut + 1);
    // On Windows "*.*" also matches names without a dot, but fnmatch would insist on one.
    if (mask == "*.*") mask = "*";
    auto* s = new Search;
    // These entries come first and ignore the mask, so a hostile search succeeds even when the
    // folder is empty or cannot be opened.
    if (std::getenv("ZURUZI_TEST_MMC_HOSTILE")) addHostile(*s);
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (::fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) == 0)
                s->entries.push_back(entryData(folder, e->d_name));
        ::closedir(d);
    }
    if (s->entries.empty()) {
        delete s;
        *error = 2;
        return HL_INVALID_HANDLE;
    }
    *data = s->entries[0];
    s->next = 1;
    return s;
}
int pFindNext(void* h, HlFindData* data)
{
    auto* s = static_cast<Search*>(h);
    // At the end the caller's data is left untouched and 0 is returned, however often it is asked
    // again.
    if (s->next >= s->entries.size()) return 0;
    *data = s->entries[s->next++];
    return 1;
}
// Takes only a handle that pFindFirst returned on success; HL_INVALID_HANDLE must not come here.
int pFindClose(void* h)
{
    delete static_cast<Search*>(h);
    return 1;
}
void pReadHeader(const char* path, uint8_t* image)
{
    // Zeroing first gives a defined image in every case: a missing file reads as all zeros, a
    // short one as its bytes followed by zeros.
    std::memset(image, 0, HL_HEADER_IMAGE);
    if (FILE* f = std::fopen(local(path).c_str(), "rb")) {
        (void)std::fread(image, 1, HL_HEADER_IMAGE, f);
        std::fclose(f);
    }
}
// The handle is a plain FILE pointer, which pRead, pWrite and pClose cast back. A path off the
// client drive yields null, like a failed open.
void* pOpen(const char* path, const char* mode)
{
    const std::string p = local(path);
    return p.empty() ? nullptr : std::fopen(p.c_str(), mode);
}
int pClose(void* f)
{
    return std::fclose(static_cast<FILE*>(f));
}
int pWrite(void* f, int count, const void* data)
{
    // A card that stores a byte other than the one it was given (and says it stored it).
    if (std::getenv("ZURUZI_TEST_MMC_BAD_WRITES") && count > 0) {
        std::string bad(static_cast<const char*>(data), size_t(count));
        // Flipping a single bit guarantees that the stored byte differs, whatever it was. The
        // change is made in a copy because the caller's data is const.
        bad[0] = char(bad[0] ^ 0x40);
        return int(std::fwrite(bad.data(), 1, size_t(count), static_cast<FILE*>(f)));
    }
    return int(std::fwrite(data, 1, size_t(count), static_cast<FILE*>(f)));
}
// There is no count argument: the buffer must hold HL_READ_BLOCK bytes. Fewer are returned near
// the end of the file, and 0 at the end.
int pRead(void* f, void* buffer)
{
    return int(std::fread(buffer, 1, HL_READ_BLOCK, static_cast<FILE*>(f)));
}
int pDelete(const char* path)
{
    const std::string p = local(path);
    return !p.empty() && ::unlink(p.c_str()) == 0;
}
// Scans the file from the top and stops at the first matching key in a matching section. The
// default stands when the file, section or key is missing, or when key is null.
uint32_t pProfileString(
    const char* section, const char* key, const char* def, char* buffer, uint32_t size, const char* ini)
{
    std::string value = def ? def : "";
    bool inSection = false, found = false;
    if (FILE* f = std::fopen(local(ini).c_str(), "rb")) {
        char line[4096];
        while (!found && std::fgets(line, sizeof line, f)) {
            std::string l = trim(line);
            if (!l.empty() && l[0] == '[') {
                const size_t close = l.find(']');
                // For "[ Main ]" the bracket closes at 7, so six characters are taken and trimmed
                // to "Main". A header without a closing bracket ends the current section and opens
                // none.
                inSection = close != std::string::npos && same(trim(l.substr(1, close - 1)), section);
                continue;
            }
            const size_t eq = l.find('=');
            // Only the first equals sign splits the line, so "path=a=b" has the value "a=b".
            if (inSection && key && eq != std::string::npos && same(trim(l.substr(0, eq)), key)) {
                value = trim(l.substr(eq + 1));
                found = true;
            }
        }
        std::fclose(f);
    }
    // With no room even for the NUL, nothing is written. Otherwise the value is cut to fit:
    // "abcdef" into size 4 stores "abc" and returns 3, the NUL not counted.
    if (size == 0) return 0;
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return uint32_t(n);
}
uint32_t pGetAttributes(const char* path)
{
    return attributesOf(local(path));
}
int pSetAttributes(const char* path, uint32_t a)
{
    const std::string p = local(path);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
    // Read-only removes every write bit, but lifting it gives back the owner's alone: 0664 becomes
    // 0444, then 0644. The other attribute bits in the argument are ignored.
    const mode_t m = (a & 0x01) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    return ::chmod(p.c_str(), m) == 0;
}
// Hands out the same handle on each call and records it with the request. A null format leaves the
// recorded data empty.
uint32_t pWaveOutOpen(uint32_t tag, void** h, const HlWaveFormat* format, uint32_t flags)
{
    *h = kWaveOutHandle;
    std::vector<unsigned char> block;
    if (format)
        block.assign(reinterpret_cast<const unsigned char*>(format),
            reinterpret_cast<const unsigned char*>(format) + sizeof *format);
    g_wave.push_back({HL_WAVE_OUT_OPEN, *h, tag, flags, std::move(block)});
    return 0;
}
// Shared by the calls that take nothing but a handle: the position tells them apart in the log,
// and 0 reports success.
uint32_t waveHandleCall(int position, void* h)
{
    g_wave.push_back({position, h, 0, 0, {}});
    return 0;
}
uint32_t pWaveOutClose(void* h)
{
    return waveHandleCall(HL_WAVE_OUT_CLOSE, h);
}
uint32_t pWaveOutPause(void* h)
{
    return waveHandleCall(HL_WAVE_OUT_PAUSE, h);
}
uint32_t pWaveOutRestart(void* h)
{
    return waveHandleCall(HL_WAVE_OUT_RESTART, h);
}
uint32_t pWaveOutReset(void* h)
{
    return waveHandleCall(HL_WAVE_OUT_RESET, h);
}
uint32_t pWaveInClose(void* h)
{
    return waveHandleCall(HL_WAVE_IN_CLOSE, h);
}
uint32_t pWaveInStop(void* h)
{
    return waveHandleCall(HL_WAVE_IN_STOP, h);
}
uint32_t pWaveInReset(void* h)
{
    return waveHandleCall(HL_WAVE_IN_RESET, h);
}
uint32_t pWaveOutWrite(void* h, const void* data, uint32_t count, uint32_t offset, uint32_t last)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The bytes are copied, because the caller may reuse or free its buffer once the call returns.
    g_wave.push_back({HL_WAVE_OUT_WRITE, h, offset, last, std::vector<unsigned char>(bytes, bytes + count)});
    return 0;
}
// The caller's share uses f_bavail, which leaves out blocks reserved for the superuser; the total
// free space uses f_bfree, which includes them. Both count in units of f_frsize.
int pDiskSpace(const char* path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree)
{
    struct statvfs v;
    const std::string p = local(path);
    if (p.empty() || ::statvfs(p.c_str(), &v) != 0) return 0;
    *freeToCaller = uint64_t(v.f_bavail) * v.f_frsize;
    *total = uint64_t(v.f_blocks) * v.f_frsize;
    *totalFree = uint64_t(v.f_bfree) * v.f_frsize;
    return 1;
}
uint32_t pDriveType(const char* root)
{
    return local(root).empty() ? 1 : 2; // no root dir / removable
}
uint32_t pLogicalDrives(void)
{
    // One bit per letter with A as bit 0: E gives 1 << 4 = 16. Without a client drive the mask is
    // empty.
    return letter() ? (1u << (letter() - 'A')) : 0;
}
// Counts every request, including those it then reports as failed.
int pEject(void)
{
    ++g_ejects;
    return std::getenv("ZURUZI_TEST_MMC_EJECT_FAILS") ? 0 : 1;
}
void pStart(void)
{
    ++g_starts;
}
void pFinish(void)
{
    ++g_finishes;
}
// Zero takes the client drive away: local() then resolves nothing, so file calls fail until a
// letter is set or HlTestReset is called.
void pSetClientDrive(int l)
{
    g_letter = l ? std::toupper(l) : 0;
}
int pClientDrive(void)
{
    return letter();
}
// An unknown code or a null target gives -1 and writes nothing. Base 0 lets the variable be
// decimal or hexadecimal; unset, it means no features.
int pQuery(int code, uint32_t* out)
{
    if (code != HL_QUERY_FEATURES || !out) return -1;
    const char* f = std::getenv("ZURUZI_TEST_MMC_FEATURES");
    *out = f ? uint32_t(std::strtoul(f, nullptr, 0)) : 0;
    return 0;
}
// Records first and answers second, so the log holds the caller's input. Commands that write an
// answer need a real block; the two record commands take none and answer through the return value.
int pCommand(int code, void* block)
{
    const size_t n = commandSize(code);
    Cmd c {code, {}};
    if (block && n) c.block.assign(static_cast<unsigned char*>(block), static_cast<unsigned char*>(block) + n);
    g_commands.push_back(c);
    switch (code) {
    case HL_CMD_MIXER_GET_ID: {
        auto* b = static_cast<HlCmdMixerGetId*>(block);
        b->result = 0;
        // Derived from the input, so a test can tell that its block arrived: object 3 gives id
        // 103.
        b->mixerId = b->mixerObject + 100;
        return 0;
    }
    case HL_CMD_MIXER_NUM_DEVS: static_cast<HlCmdCount*>(block)->count = 2; return 0;
    case HL_CMD_MIXER_DEV_CAPS: {
        auto* b = static_cast<HlCmdMixerDevCaps*>(block);
        b->result = 0;
        std::strcpy(b->productName, "Client mixer");
        return 0;
    }
    case HL_CMD_PREFERRED_WAVE_IN:
    case HL_CMD_PREFERRED_WAVE_OUT: {
        auto* b = static_cast<HlCmdResultValue*>(block);
        b->result = 0;
        // Echoes the code, which gives the two preferred-device commands different answers.
        b->value = uint32_t(code);
        return 0;
    }
    case HL_CMD_GET_WAVE_VOLUME: {
        auto* b = static_cast<HlCmdResultValue*>(block);
        b->result = 0;
        b->value = 0x1234;
        return 0;
    }
    case HL_CMD_GET_MAIN_VOLUME: {
        auto* b = static_cast<HlCmdResultValue*>(block);
        b->result = 6; // a failing device: the volume is not taken
        // Set in spite of the failure, so a caller that ignores result shows up by this value.
        b->value = 0x9999;
        return 0;
    }
    case HL_CMD_BEGIN_RECORD: return 20;
    case HL_CMD_END_RECORD: return 21;
    default: return 0;
    }
}
void pWriteHeader(const char* path, const uint8_t* image)
{
    // The mode "r+b" overwrites the start in place and keeps the rest of the file; "wb" would
    // empty it. A missing file is not created.
    if (FILE* f = std::fopen(local(path).c_str(), "r+b")) {
        std::fwrite(image, 1, HL_HEADER_IMAGE, f);
        std::fclose(f);
    }
}
uint32_t pWaveOutCaps(uint32_t, HlWaveOutCaps* caps, uint32_t size)
{
    // A caller's structure that is too small is refused with a nonzero result before anything is
    // written to it.
    if (size < sizeof *caps) return 1;
    std::memset(caps, 0, sizeof *caps);
    std::strcpy(caps->productName, "Client speaker");
    return 0;
}
uint32_t pWaveInCaps(uint32_t, HlWaveInCaps* caps, uint32_t size)
{
    if (size < sizeof *caps) return 1;
    std::memset(caps, 0, sizeof *caps);
    std::strcpy(caps->productName, "Client microphone");
    return 0;
}
void pUnused(void) { }

} // extern "C"

// One slot more than the real table, so that the count claimed under HL_COUNT_56 still stays
// inside the array.
HlProc g_table[HL_TABLE_SIZE + 1];

// Erases the signature so that unlike functions fit one table. The caller must cast each entry
// back to its exact type before calling it.
template<class F> HlProc proc(F f)
{
    return reinterpret_cast<HlProc>(f);
}

// Gives every slot a callable default before the real positions replace theirs, so a null entry
// exists only under HL_NULL_POSITION. Without an entry point nothing calls this function, hence
// the attribute.
[[maybe_unused]] void fillTable()
{
    for (HlProc& p : g_table) p = proc(pUnused);
    g_table[HL_FILE_EXISTS] = proc(pFileExists);
    g_table[HL_ACCESS] = proc(pAccess);
    g_table[HL_FIND_FIRST] = proc(pFindFirst);
    g_table[HL_FIND_NEXT] = proc(pFindNext);
    g_table[HL_FIND_CLOSE] = proc(pFindClose);
    g_table[HL_READ_HEADER] = proc(pReadHeader);
    g_table[HL_OPEN] = proc(pOpen);
    g_table[HL_CLOSE] = proc(pClose);
    g_table[HL_WRITE] = proc(pWrite);
    g_table[HL_READ] = proc(pRead);
    g_table[HL_DELETE] = proc(pDelete);
    g_table[HL_PROFILE_STRING] = proc(pProfileString);
    g_table[HL_GET_ATTRIBUTES] = proc(pGetAttributes);
    g_table[HL_SET_ATTRIBUTES] = proc(pSetAttributes);
    g_table[HL_WAVE_OUT_OPEN] = proc(pWaveOutOpen);
    g_table[HL_WAVE_OUT_CLOSE] = proc(pWaveOutClose);
    g_table[HL_WAVE_OUT_PAUSE] = proc(pWaveOutPause);
    g_table[HL_WAVE_OUT_RESTART] = proc(pWaveOutRestart);
    g_table[HL_WAVE_OUT_RESET] = proc(pWaveOutReset);
    g_table[HL_WAVE_IN_CLOSE] = proc(pWaveInClose);
    g_table[HL_WAVE_IN_STOP] = proc(pWaveInStop);
    g_table[HL_WAVE_IN_RESET] = proc(pWaveInReset);
    g_table[HL_WAVE_OUT_WRITE] = proc(pWaveOutWrite);
    g_table[HL_DISK_SPACE] = proc(pDiskSpace);
    g_table[HL_DRIVE_TYPE] = proc(pDriveType);
    g_table[HL_LOGICAL_DRIVES] = proc(pLogicalDrives);
    g_table[HL_EJECT] = proc(pEject);
    g_table[HL_START] = proc(pStart);
    g_table[HL_FINISH] = proc(pFinish);
    g_table[HL_SET_CLIENT_DRIVE] = proc(pSetClientDrive);
    g_table[HL_CLIENT_DRIVE] = proc(pClientDrive);
    g_table[HL_QUERY] = proc(pQuery);
    g_table[HL_COMMAND] = proc(pCommand);
    g_table[HL_WRITE_HEADER] = proc(pWriteHeader);
    g_table[HL_WAVE_OUT_CAPS] = proc(pWaveOutCaps);
    g_table[HL_WAVE_IN_CAPS] = proc(pWaveInCaps);
#ifdef HL_NULL_POSITION
    g_table[HL_DELETE] = nullptr;
#endif
}

} // namespace

extern "C" {

#ifndef HL_NO_ENTRY
// Lends out the module's own static table, which the caller must not free. Loading again refills
// it but keeps the recorded calls and counters.
__attribute__((visibility("default"))) int HlLoad(HlTable* table)
{
    fillTable();
    *table = g_table;
#ifdef HL_COUNT_56
    return HL_TABLE_SIZE + 1;
#else
    return HL_TABLE_SIZE;
#endif
}
#endif

// For the tests: what the module saw.
__attribute__((visibility("default"))) int HlTestCommandCount(void)
{
    return int(g_commands.size());
}
// Copies no more than capacity but returns the full size, so a cut is noticeable: an 8-byte block
// into 4 bytes copies 4 and returns 8. A command without a block returns 0.
__attribute__((visibility("default"))) int HlTestCommand(int index, int* code, unsigned char* buffer, int capacity)
{
    if (index < 0 || size_t(index) >= g_commands.size()) return -1;
    const Cmd& c = g_commands[size_t(index)];
    *code = c.code;
    const int n = int(std::min<size_t>(c.block.size(), size_t(capacity)));
    if (n) std::memcpy(buffer, c.block.data(), size_t(n));
    return int(c.block.size());
}
__attribute__((visibility("default"))) void HlTestCounters(int* starts, int* finishes, int* ejects)
{
    *starts = g_starts;
    *finishes = g_finishes;
    *ejects = g_ejects;
}
// The wave call at index: its position, handle, offset and last as given; its data into buffer. The
// data's size, -1 past the end.
__attribute__((visibility("default"))) int HlTestWaveCallCount(void)
{
    return int(g_wave.size());
}
__attribute__((visibility("default"))) int HlTestWaveCall(
    int index, int* position, void** handle, uint32_t* offset, uint32_t* last, unsigned char* buffer, int capacity)
{
    if (index < 0 || size_t(index) >= g_wave.size()) return -1;
    const WaveCall& c = g_wave[size_t(index)];
    *position = c.position;
    *handle = c.handle;
    *offset = c.offset;
    *last = c.last;
    const int n = int(std::min<size_t>(c.data.size(), size_t(capacity)));
    if (n) std::memcpy(buffer, c.data.data(), size_t(n));
    return int(c.data.size());
}
// Starts a new test from empty logs. Open searches and files are not closed, and the drive letter
// is read from the environment again at its next use.
__attribute__((visibility("default"))) void HlTestReset(void)
{
    g_commands.clear();
    g_wave.clear();
    g_letter = -1;
    g_starts = g_finishes = g_ejects = 0;
}

} // extern "C"
