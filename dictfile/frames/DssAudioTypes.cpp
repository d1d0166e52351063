#include "dictfile/frames/DssAudioTypes.h"

const DssAudioTypeRow DssAudio::DssAudioTypeTable[TYPE_COUNT] = {
    {"HALVORN", 0, 41, 41, 12000, 24, 288, 576, 324},
    {"HALVORNS", 0, 41, 9, 12000, 24, 288, 576, 324},
    {"TRUESP", 1, 24, 24, 8000, 30, 240, 480, 324},
    {"TRUESPS", 1, 24, 4, 8000, 30, 240, 480, 324},
    {"MLP", 1, 0, 0, 0, 0, 0, 0, 0},
    {"MLPS", 1, 0, 0, 0, 0, 0, 0, 0},
    {"HALVORN_PRO", 0, 56, 56, 16000, 16, 256, 512, 320},
    {"HALVORNS_PRO", 0, 56, 12, 16000, 16, 256, 512, 320},
};

int DssAudio::FrameSize(int type, uint8_t firstByte)
{
    switch (type) {
    case 0:
    case 2:
    case 6: return DssAudioTypeTable[type].longFrameBytes;
    case 1:
    case 7:
        return (firstByte & 0x80) ? DssAudioTypeTable[type].longFrameBytes : DssAudioTypeTable[type].shortFrameBytes;
    case 3:
        // G.723.1 frames with silence compression: the two low bits of the first byte (least significant
        // bit first in the stream) give the frame kind. 0 is the 24-byte active frame; 1 (the 5.3 kbit/s
        // rate, which these files do not carry) keeps the 24-byte size that the decoder reads; 2 is the
        // 4-byte silence description; 3 is the untransmitted frame, which is its one kind byte.
        switch (firstByte & 3) {
        case 2: return DssAudioTypeTable[3].shortFrameBytes;
        case 3: return 1;
        default: return DssAudioTypeTable[3].longFrameBytes;
        }
    default: return 0;
    }
}

bool DssAudio::SameSampleFormat(int a, int b)
{
    const DssAudioTypeRow* ra = Row(a);
    const DssAudioTypeRow* rb = Row(b);
    return ra && rb && ra->sampleRate == rb->sampleRate && ra->pcmBytesPerFrame == rb->pcmBytesPerFrame;
}
