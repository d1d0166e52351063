#pragma once
#include <cstdint>
#include <memory>

#include "dictfile/CDssFrame.h"
#include "dictfile/CDssHalvornCodec.h"

// Decoder of a frame family that lives outside this class (frame types 2 and 3).
// The integrator registers a factory with CDssFrameCodec::SetTrueSpeechFactory.
class IDssFrameDecoder {
public:
    virtual ~IDssFrameDecoder() = default;
    virtual void Reset(bool encoder, bool decoder) = 0;
    virtual bool Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame) = 0;
};

// Turns coded frames into 16-bit PCM and back, by frame type, with the automatic gain stage.
class CDssFrameCodec {
public:
    enum ResetFlag : std::uint16_t { ResetGain = 1, ResetEncoder = 2, ResetDecoder = 4 };
    using TrueSpeechFactory = std::unique_ptr<IDssFrameDecoder> (*)();

    // Sets the factory that every codec built afterwards uses for types 2 and 3.
    static void SetTrueSpeechFactory(TrueSpeechFactory factory);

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
    // without a decoder.
    bool Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame);
    bool Decode(std::int16_t* pcm, const CDssFrame& frame) { return Decode(pcm, frame.GetType(), frame.GetData()); }

    // Encodes frame types 0, 1, 6 and 7; false for any other type, or (with reportSilence) for a
    // frame classed as silence, which is written all the same.
    bool Encode(int frameType, std::uint8_t* frame, const std::int16_t* pcm, int sampleCount,
                bool reportSilence);

    void ApplyGain(std::int16_t* pcm, int frameType);

    CDssHalvornCodec& Halvorn() { return m_halvorn; }

    static int SamplesPerFrame(int frameType);

private:
    std::uint16_t m_resetFlags = 0;
    CDssHalvornCodec m_halvorn;
    std::unique_ptr<IDssFrameDecoder> m_trueSpeech;
    bool m_gainEnabled = true;
    double m_gain = 1.0;
};
