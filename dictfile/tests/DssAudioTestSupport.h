#pragma once
// Frames and dictations for the audio tests, made frame by frame.
#include "dictfile/frames/CDssFile.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace dssaudio {

// Bytes of one frame of the type: pseudo-random content, the size selector set for long frames (types
// 1 and 7) or to the given G.723.1 kind (type 3).
inline QByteArray frameBytes(int type, int seed, bool longFrame = true, int kind = 0)
{
    QByteArray b(DssAudio::MAX_FRAME_BYTES, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 7;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = char((x >> 16) & 0xFF);
    }
    if (type == 1 || type == 7) b[0] = char(longFrame ? (uint8_t(b[0]) | 0x80) : (uint8_t(b[0]) & 0x7F));
    if (type == 3) b[0] = char((uint8_t(b[0]) & 0xFC) | kind);
    const int size = DssAudio::FrameSize(type, uint8_t(b[0]));
    return b.left(size);
}

// Appends the frames to a new dictation at path and closes it; answers the first error.
inline int writeDictation(const QString& path, const std::vector<std::pair<int, QByteArray>>& frames,
    const std::vector<std::pair<uint32_t, uint32_t>>& marks = {})
{
    CDssFile file;
    int err = file.SaveAs(path, true);
    if (err != 0) return err;
    for (const auto& [type, bytes] : frames) {
        err = file.AppendFrame(CDssFrame(type, reinterpret_cast<const uint8_t*>(bytes.constData())));
        if (err != 0) return err;
    }
    for (auto [a, b] : marks) {
        CDssInfos::CInfo r;
        r.Set(a, b);
        file.GetInfos().Add(r);
    }
    return file.Close(true);
}

inline QByteArray frameAt(CDssFile& file, uint32_t n)
{
    const CDssFrame* f = file.GetFrame(n);
    if (!f) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(f->GetData()), f->GetSize());
}

} // namespace dssaudio
