#pragma once
// The audio types of dictation frames: sizes, rates and the byte order in which each type's audio
// data lies in the file.
#include <cstdint>

struct DssAudioTypeRow
{
    const char* name;
    int byteOrderFlag; // 0: 16-bit words with their bytes exchanged in the file; 1: stream order
    int longFrameBytes;
    int shortFrameBytes;
    int sampleRate;
    int frameMs;
    int samplesPerFrame;
    int pcmBytesPerFrame;
    int encoderInput; // samples handed to the encoder for one frame, look-ahead included
};

namespace DssAudio {
constexpr int TYPE_COUNT = 8;
constexpr int NO_TYPE = 0xFF;
constexpr int WAVE_TYPE = 8;
constexpr int MAX_FRAME_BYTES = 56;

extern const DssAudioTypeRow DssAudioTypeTable[TYPE_COUNT];

// Types 0, 1, 2, 3, 6 and 7 carry frames; 4 and 5 have a row but no frames.
inline bool IsValidType(int type)
{
    return type == 0 || type == 1 || type == 2 || type == 3 || type == 6 || type == 7;
}
// The row of a type 0..7, nullptr otherwise.
inline const DssAudioTypeRow* Row(int type)
{
    return type >= 0 && type < TYPE_COUNT ? &DssAudioTypeTable[type] : nullptr;
}
// Bytes of the frame that starts with firstByte (stream order); 0 for a type without frames.
int FrameSize(int type, uint8_t firstByte);
// Whether two types can share one dictation: same rate and same PCM bytes a frame.
bool SameSampleFormat(int a, int b);
} // namespace DssAudio
