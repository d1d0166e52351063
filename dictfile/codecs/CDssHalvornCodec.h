#pragma once
#include <cstdint>

#include "dictfile/codecs/BitStream.h"
#include "dictfile/codecs/HalvornTables.h"

// Analysis-by-synthesis speech codec of frame types 0, 1 (12 kHz) and 6, 7 (16 kHz).
// One object holds one decoder and one encoder; each keeps its own state, so separate objects
// may decode and encode on separate threads at the same time.
class CDssHalvornCodec
{
public:
    static constexpr int kMaxFrameBytes = 56;
    static constexpr int kMaxWindow = 324;

    CDssHalvornCodec();
    virtual ~CDssHalvornCodec();

    // Out-of-range types leave the codec unconfigured (255).
    void SetType(int type);
    int ConfiguredType() const { return m_type; }
    const halvorn::Config& Configuration() const { return *m_cfg; }

    void ResetDecoder();
    void ResetEncoder();
    void Reset(bool encoder, bool decoder);

    // Decodes one frame (bits from its first byte on) into the type's N samples.
    // Returns false for types other than 0, 1, 6 and 7.
    bool Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame);

    // Encodes the window of up to W samples that starts at the frame's position into `frame`
    // (room for kMaxFrameBytes). Returns false only when reportSilence is set and the frame was
    // classed as silence. A window shorter than W ends the recording and resets the encoder.
    bool Encode(int frameType, std::uint8_t* frame, const std::int16_t* pcm, int sampleCount, bool reportSilence);

    // Newest sample last; size is the family's maximum lag + 1.
    const double* DecoderHistory() const { return m_history; }
    int DecoderHistorySize() const { return m_cfg->maxLag + 1; }
    // The encoder's excitation history (maximum lag samples, newest last) and the excitation of the
    // last voiced subframe, which the decoder's history holds as its newest L samples.
    const double* EncoderHistory() const { return m_encHistory; }
    const double* EncoderExcitation() const { return m_excitation; }

private:
    struct WeightingBlock
    {
        bool pendingClear = false;
        double state1[16] = {};
        double state2[16] = {};
        void clear();
    };

    void preprocess(double* x, int count);
    bool detectSilence(const double* frame);
    void pitchSearch(
        int s, const double* residual, const double* kw07, const double* h1, int& lag, int& gainIndex, int previousLag);
    void pulseSearch(const double* residual, const double* kw09, const double* h2, const double* phi,
        std::uint64_t& positionIndex, int& gainIndex, int* amplitudeIndices);

    BitStream m_reader {BitStream::Reading};
    BitStream m_writer {BitStream::Writing};
    int m_type = 255;
    const halvorn::Config* m_cfg = nullptr;

    // decoder
    double m_lattice[16] = {};
    double m_history[301] = {};
    std::uint16_t m_seed = 0;
    double m_deemphasis = 0.0;

    // encoder
    double m_window[kMaxWindow] = {};
    bool m_primed = false;
    double m_hpIn = 0.0, m_hpOut = 0.0, m_emphasis = 0.0;
    double m_noiseFloor = 128.0;
    double m_minEnergy = 1e200;
    int m_frameCount = 0;
    int m_quietCount = 0;
    bool m_lastSFlag = false;
    double m_analysis[16] = {};
    WeightingBlock m_blockA, m_blockB;
    double m_storedKw07[16] = {};
    double m_encHistory[300] = {};
    double m_excitation[72] = {};
};
