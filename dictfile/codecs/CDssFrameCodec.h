#pragma once
#include <cstdint>
#include <memory>

#include "../frames/CDssFrame.h"
#include "CDssHalvornCodec.h"
#include "CDssTrueSpeechCodec.h"

// Turns coded frames into 16-bit PCM and back, by frame type, with the automatic gain stage.
class CDssFrameCodec
{
public:
    enum ResetFlag : std::uint16_t { ResetGain = 1, ResetEncoder = 2, ResetDecoder = 4 };
    CDssFrameCodec();
    virtual ~CDssFrameCodec();
    CDssFrameCodec(const CDssFrameCodec&) = delete;
    CDssFrameCodec& operator=(const CDssFrameCodec&) = delete;

    void Reset(bool gain, bool encoder, bool decoder);
    std::uint16_t GetResetFlags() const { return m_resetFlags; }
    void ClearResetFlags() { m_resetFlags = 0; }

    void EnableGain(bool on);
    bool IsGainEnabled() const { return m_gainEnabled; }
    double Gain() const { return m_gain; }

    // Writes the type's samples per frame (288, 240 or 256); false and nothing written for types
    // without a decoder. At most `available` bytes of a type-2 or type-3 frame are read.
    bool Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame,
        std::size_t available = CDssTrueSpeechCodec::kFrameBytes);
    bool Decode(std::int16_t* pcm, const CDssFrame& frame)
    {
        return Decode(pcm, frame.GetType(), frame.GetData(), static_cast<std::size_t>(frame.GetSize()));
    }

    // Encodes frame types 0, 1, 6 and 7; false for any other type, or (with reportSilence) for a
    // frame classed as silence, which is written all the same.
    bool Encode(int frameType, std::uint8_t* frame, const std::int16_t* pcm, int sampleCount, bool reportSilence);

    void ApplyGain(std::int16_t* pcm, int frameType);

    CDssHalvornCodec& Halvorn() { return m_halvorn; }

    static int SamplesPerFrame(int frameType);

private:
    std::uint16_t m_resetFlags = 0;
    CDssHalvornCodec m_halvorn;
    CDssTrueSpeechCodec m_trueSpeech;
    bool m_gainEnabled = true;
    double m_gain = 1.0;
};
