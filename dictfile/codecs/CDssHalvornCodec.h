#pragma once
#include <cstdint>

#include "BitStream.h"
#include "HalvornTables.h"

// Analysis-by-synthesis speech codec of frame types 0, 1 (12 kHz) and 6, 7 (16 kHz).
// One object holds one decoder and one encoder; each keeps its own state, so separate objects
// may decode and encode on separate threads at the same time.
//
// A frame: reflection coefficients of the whole frame, then per subframe either a noise gain (unvoiced
// frames of types 1 and 7) or a pitch lag and gain with a few signed pulses and their gain.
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
    // Largest values over both families.
    static constexpr int kSubframes = 4;
    static constexpr int kMaxOrder = 16; // reflection coefficients
    static constexpr int kMaxSubframe = 72; // samples
    static constexpr int kMaxFrame = 288; // samples
    static constexpr int kMaxPulses = 11; // a subframe
    static constexpr int kMaxLag = 300;
    static constexpr int kUnconfigured = 255;

    // The coded parameters of one frame, as the bit stream carries them.
    struct FrameFields
    {
        bool voiced = true;
        int reflection[kMaxOrder] = {};
        int noiseGain[kSubframes] = {};
        int lagField[kSubframes] = {}; // lag offset within the subframe's search range
        int pitchGain[kSubframes] = {};
        std::uint64_t positions[kSubframes] = {}; // combinatorial index of the pulse positions
        int fixedGain[kSubframes] = {};
        int amplitude[kSubframes][kMaxPulses] = {};
    };

    // The two perceptual weighting filters of a voiced frame (bandwidth 0.7 for the pitch search, 0.9
    // for the pulse search) as lattices and impulse responses, and the latter's autocorrelation.
    struct WeightingFilters
    {
        double kw07[kMaxOrder] = {};
        double kw09[kMaxOrder] = {};
        double h1[48] = {};
        double h2[62] = {};
        double phi[kMaxSubframe] = {};
    };

    struct WeightingBlock
    {
        bool pendingClear = false;
        double state1[kMaxOrder] = {};
        double state2[kMaxOrder] = {};
        void clear();
    };

    // Bit stream.
    void unpackFrame(int frameType, const std::uint8_t* frame, FrameFields& fields);
    void packFrame(int frameType, const FrameFields& fields, std::uint8_t* frame);

    // Decoder steps.
    int adaptiveAndPulseExcitation(const FrameFields& fields, int s, int previousLag, double* e);
    void noiseExcitation(int gainIndex, double* e);
    void deemphasise(const double* y, std::int16_t* pcm);
    void restartIfOverflowed();

    // Encoder steps.
    void loadWindow(const std::int16_t* pcm, int count);
    void preprocess(double* x, int count);
    bool detectSilence(const double* frame);
    void lpcAnalysis(int frameType, int* reflectionIndices, double* kq, double* aq) const;
    void designWeightingFilters(const double* aq, WeightingFilters& wf) const;
    void encodeSubframe(
        int s, const double* x, const double* kq, const WeightingFilters& wf, FrameFields& fields, int& previousLag);
    int quantiseNoiseGain(const double* residual) const;
    void pitchSearch(
        int s, const double* residual, const double* kw07, const double* h1, int& lag, int& gainIndex, int previousLag);
    void pulseSearch(const double* residual, const double* kw09, const double* h2, const double* phi,
        std::uint64_t& positionIndex, int& gainIndex, int* amplitudeIndices);

    BitStream m_reader {BitStream::Reading};
    BitStream m_writer {BitStream::Writing};
    int m_type = kUnconfigured;
    const halvorn::Config* m_cfg = nullptr;

    // decoder
    double m_lattice[kMaxOrder] = {};
    double m_history[kMaxLag + 1] = {};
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
    double m_analysis[kMaxOrder] = {};
    WeightingBlock m_blockA, m_blockB;
    double m_storedKw07[kMaxOrder] = {};
    double m_encHistory[kMaxLag] = {};
    double m_excitation[kMaxSubframe] = {};
};
