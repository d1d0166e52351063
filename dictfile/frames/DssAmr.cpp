#include "dictfile/frames/DssAmr.h"

#include <QFile>
#include <QtEndian>

#include <opencore-amrnb/interf_dec.h>

#include <cstring>
#include <memory>

namespace {
constexpr int PAYLOAD[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
constexpr int SAMPLES = 160;
constexpr int NO_DATA = 15;

struct DecoderDeleter
{
    void operator()(void* state) const
    {
        if (state) Decoder_Interface_exit(state);
    }
};
} // namespace

int DssAudio::AmrPayloadSize(int frameType)
{
    return frameType >= 0 && frameType < 16 ? PAYLOAD[frameType] : 0;
}

int DssAudio::DecodeAmrFrames(QIODevice& in, const std::function<bool(const int16_t*, int)>& sink)
{
    std::unique_ptr<void, DecoderDeleter> decoder;
    if (sink) {
        decoder.reset(Decoder_Interface_init());
        if (!decoder) return AMR_NO_OUTPUT;
    }
    // Room for the largest frame: the decoder never reads past it, whatever the header says.
    unsigned char frame[1 + 31];
    int16_t pcm[SAMPLES];
    for (;;) {
        char head;
        if (in.read(&head, 1) != 1) break;
        int type = (uint8_t(head) >> 3) & 0x0F;
        const int size = AmrPayloadSize(type);
        std::memset(frame, 0, sizeof frame);
        frame[0] = uint8_t(head);
        if (size > 0 && in.read(reinterpret_cast<char*>(frame + 1), size) != size) return AMR_TRUNCATED;
        if (!sink) continue;
        // Reserved types are taken as frames without data: the decoder fills them as lost frames.
        if (type > 8 && type != NO_DATA) {
            type = NO_DATA;
            frame[0] = uint8_t((NO_DATA << 3) | 0x04);
        }
        Decoder_Interface_Decode(decoder.get(), frame, pcm, 0);
        for (int16_t& v : pcm) v = qToLittleEndian(v);
        if (!sink(pcm, SAMPLES)) return AMR_NO_OUTPUT;
    }
    return AMR_OK;
}

int DssAudio::AppendAmrAsPcm(const QString& output, const QString& amrPath)
{
    // The input is checked whole before the output is touched; a failure leaves the output as it was
    // and creates none.
    QFile amr(amrPath);
    if (!amr.open(QIODevice::ReadOnly)) return AMR_NO_INPUT;
    char magic[6];
    if (amr.read(magic, 6) != 6 || std::memcmp(magic, "#!AMR\n", 6) != 0) return AMR_NOT_AMR;
    int err = DecodeAmrFrames(amr, nullptr);
    if (err != AMR_OK) return err;
    if (!amr.seek(6)) return AMR_NO_INPUT;
    QFile out(output);
    const bool existed = out.exists();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) return AMR_NO_OUTPUT;
    const qint64 oldSize = out.size();
    err = DecodeAmrFrames(amr, [&out](const int16_t* pcm, int n) {
        const qint64 bytes = qint64(n) * 2;
        return out.write(reinterpret_cast<const char*>(pcm), bytes) == bytes;
    });
    if (err == AMR_OK && !out.flush()) err = AMR_NO_OUTPUT;
    if (err != AMR_OK) {
        if (existed)
            out.resize(oldSize);
        else
            out.remove();
    }
    return err;
}
