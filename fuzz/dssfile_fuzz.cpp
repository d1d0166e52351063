// Opens arbitrary bytes as a dictation file and reads everything the header offers, then writes the
// header back into a copy (in-place and rebuilt forms).
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/DictationBlocks.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {
std::string scratchPath()
{
    static const std::string path = [] {
        char tmpl[] = "/tmp/dssfuzz-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        return std::string(dir ? dir : "/tmp") + "/input.dss";
    }();
    return path;
}

bool writeAll(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

volatile size_t g_sink = 0;

void touch(const CDssHeader& h)
{
    size_t sink = 0;
    sink += h.GetAuthor().size() + h.GetTypist().size() + h.GetMsgAuthor().size() + h.GetMsgTypist().size();
    sink += h.GetDocFileName().size() + h.GetNibbleField().size() + h.GetDeviceCode().size();
    sink += h.GetLength(true).size() + h.Block3().GetUuid().size() + h.Block6().GetCategory().size();
    sink += size_t(h.GetStatus()) + size_t(h.GetPriority()) + size_t(h.GetHeaderBlockCount());
    QDateTime t;
    sink += h.GetCreationTime(&t) + h.GetTerminTime(&t) + h.GetReceivedTime(&t);
    for (int i = 0; i < CDssHeader::MARK_SLOTS; ++i) {
        DssFramePosition p;
        DssMarkLength l;
        sink += h.GetMarkPosition(i, p) + h.GetMarkLength(i, l);
    }
    QString k, v;
    for (int i = 0; i < 64 && h.DataRows().GetRow(i, k, v); ++i) sink += k.size() + v.size();
    g_sink = sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = scratchPath();
    // Half of the inputs get a valid type mark, so that random bytes reach past block 1.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 4 && (data[size - 1] & 1)) bytes.replace(1, 3, "dss");
    if (!writeAll(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return 0;
    const QString qpath = QString::fromStdString(path);
    touch(DssHeader::LoadFromFile(qpath));
    {
        CDssFile file;
        if (file.Open(qpath, true) == 0) {
            touch(file.GetHeader());
            // Vary the header so that some inputs are rewritten in place and some rebuilt.
            if (size % 3 == 1) file.GetHeader().SetMsgAuthor(QString(int(size % 1200), QLatin1Char('m')));
            if (size % 5 == 2) file.GetHeader().SetMarkPosition(int(size % 32), {uint32_t(size), 3, 7});
            file.Close(true);
        }
    }
    touch(DssHeader::LoadFromFile(qpath));
    ::unlink(path.c_str());
    return 0;
}
