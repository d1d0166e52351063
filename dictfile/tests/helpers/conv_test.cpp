// A converter plug-in for the tests: writes a minimal WAV file whose data are the source's bytes. The
// password "fail-write" makes the write fail. Each load appends a line to the file CONVTEST_LOADS names;
// CONVTEST_DIE ends the process halfway through a write, as a kill would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
__attribute__((constructor)) void countLoad()
{
    if (const char* file = std::getenv("CONVTEST_LOADS"))
        if (FILE* f = std::fopen(file, "a")) {
            std::fputs("loaded\n", f);
            std::fclose(f);
        }
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int _GetFilterTyp()
{
    return 1;
}

__attribute__((visibility("default"))) char* _GetLocalFilter(int languageId)
{
    const char* text = languageId == 7 ? "Test-Wave (*.wav)|*.wav|" : "Test wave (*.wav)|*.wav|";
    char* out = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    if (out) std::strcpy(out, text);
    return out;
}

__attribute__((visibility("default"))) int _WriteFileEx(
    const char* source, const char* target, const char* password, int, int withInfos)
{
    if (password && std::strcmp(password, "fail-write") == 0) return 1;
    FILE* in = std::fopen(source, "rb");
    if (!in) return 2;
    std::vector<unsigned char> data;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(in);
    FILE* out = std::fopen(target, "wb");
    if (!out) return 3;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), out);
    };
    auto u16 = [&](uint16_t v) {
        std::fputc(v & 0xFF, out);
        std::fputc(v >> 8, out);
    };
    std::fwrite("RIFF", 1, 4, out);
    if (std::getenv("CONVTEST_DIE")) {
        std::fflush(out);
        _exit(9);
    }
    u32(uint32_t(36 + data.size()));
    std::fwrite("WAVEfmt ", 1, 8, out);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, out);
    u32(uint32_t(data.size()));
    std::fwrite(data.data(), 1, data.size(), out);
    std::fputc(withInfos ? 'I' : 'N', out);
    return std::fclose(out) == 0 ? 0 : 4;
}
}
