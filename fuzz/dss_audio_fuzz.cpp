// Walks the audio blocks of arbitrary bytes: each 512-byte piece parsed as an audio block, the bytes as the
// audio of a dictation (every frame fetched, a range cut into a second dictation and read back), and the
// bytes as a WAV file read to its end.
#include "dictfile/frames/CDssFileWave.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
const std::string& scratchDir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/dssaudiofuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

QString scratch(const char* name)
{
    return QString::fromStdString(scratchDir() + "/" + name);
}

// The header blocks of a new dictation, made once by the library.
const QByteArray& headerBytes()
{
    static const QByteArray bytes = [] {
        const QString path = scratch("header.dss");
        {
            CDssFile file;
            file.SaveAs(path, true);
            file.Close(true);
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray b = f.readAll();
        f.close();
        QFile::remove(path);
        return b;
    }();
    return bytes;
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

volatile uint32_t g_sink = 0;

void touch(const CDssFrame* f)
{
    if (!f) return;
    uint32_t s = 0;
    const int size = f->GetSize();
    if (size <= 0 || size > DssAudio::MAX_FRAME_BYTES) std::abort();
    for (int i = 0; i < size; ++i) s += f->GetData()[i];
    g_sink = g_sink + s;
}

void walkFrames(CDssFile& file)
{
    const uint32_t total = file.GetTotalFrames();
    for (uint32_t n = 0; n < total && n < 4000; ++n) touch(file.GetFrame(n));
    touch(file.GetFrame(total));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Half of the inputs get valid frame types in every block, so that the walks go deep.
    const bool shaped = size > 0 && (data[0] & 1);
    if (shaped) {
        static const uint8_t types[] = {0, 1, 2, 3, 6, 7};
        for (int at = 4; at < bytes.size(); at += 512) bytes[at] = char(types[uint8_t(bytes[at]) % 6]);
    }

    // Every piece as a block: frames begin inside the block and the list agrees with the header.
    CDssBlockFrames block;
    for (int at = 0; at < bytes.size(); at += 512) {
        uint8_t raw[512];
        std::memset(raw, 0xFF, sizeof raw);
        std::memcpy(raw, bytes.constData() + at, size_t(std::min(512, int(bytes.size()) - at)));
        block.Reset();
        if (!block.SetData(raw, 1, true)) continue;
        for (int i = 0; i < block.GetFrameCount(); ++i) {
            if (block.GetFrame(i).GetData() >= block.Buffer() + 512) std::abort();
            touch(&block.GetFrame(i));
        }
        uint8_t out[512];
        block.GetData(out);
    }

    // As the audio of a dictation.
    const QString path = scratch("input.dss");
    writeAll(path, headerBytes() + bytes);
    {
        CDssFile file;
        if (file.OpenAudio(path, false) == 0) {
            walkFrames(file);
            const uint32_t total = file.GetTotalFrames();
            if (total > 0 && (size % 3) == 0) {
                const QString cut = scratch("cut.dss");
                {
                    CDssFile target;
                    if (target.SaveAs(cut, true) == 0) {
                        target.AppendRange(file, size > 1 ? data[1] % total : 0, -1);
                        target.Close(true);
                    }
                }
                CDssFile back;
                if (back.OpenAudio(cut, false) == 0) walkFrames(back);
                back.Close(false);
                QFile::remove(cut);
            }
        }
    }

    // As a WAV file, with a RIFF head for half of the inputs.
    const QString wav = scratch("input.wav");
    QByteArray w = bytes;
    if (size > 1 && (data[size - 1] & 1)) w.prepend(QByteArray("RIFF\x10\0\0\0WAVE", 12));
    writeAll(wav, w);
    {
        CDssFileWave wave;
        if (wave.OpenAudio(wav, false) == 0) {
            uint8_t buf[4096];
            int64_t pos = 0;
            for (int i = 0; i < 32 && wave.ReadSamples(pos, buf, sizeof buf, false) > 0; ++i) g_sink = g_sink + buf[0];
        }
    }
    QFile::remove(path);
    QFile::remove(wav);
    return 0;
}
