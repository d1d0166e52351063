// Decoder of the frame types 2 and 3 of dictation audio: G.723.1 at 6.3 kbit/s with silence
// compression (comfort noise), concealment of lost frames and the post-filters. 8000 Hz, 240 samples
// (30 ms) a frame. There is no encoder for these types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G7231Basic.h"
#include "G7231Frame.h"

class CDssTrueSpeechCodec
{
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kSamplesPerFrame = 240;
    static constexpr std::size_t kFrameBytes = 24;

    CDssTrueSpeechCodec();
    virtual ~CDssTrueSpeechCodec();

    // With `decoder` set, returns to the state of a new decoder; there is no encoder state.
    void Reset(bool encoder, bool decoder);

    // Decodes one frame of type 2 or 3 into kSamplesPerFrame samples. `frame` points at the frame's first
    // byte in stream order; at most `available` bytes from it are read (a speech frame needs 24, a
    // silence description 4, an untransmitted frame 1). A frame with forbidden codes, a 5.3 kbit/s frame
    // or one shorter than its kind needs is concealed as lost. Any other type: false, nothing written.
    bool Decode(std::int16_t* pcm, int frameType, const std::uint8_t* frame, std::size_t available = kFrameBytes);

    // Conceals a frame that did not arrive at all, as a lost frame.
    void DecodeLost(std::int16_t* pcm);

private:
    // What the last frame was, for concealment and comfort noise.
    enum PastFrame : int { PastUntransmitted = 0, PastActive = 1, PastSid = 2 };

    // One frame: speech or comfort noise into excitation and LPC filters, then synthesis and the
    // formant post-filter with its gain control.
    void decodeFrame(std::int16_t* pcm, const G7231::FrameParams& line);
    void decodeSpeech(const G7231::FrameParams& line, G7231::Word16* dataBuff, G7231::Word16* qntLpc);
    void decodeComfortNoise(int frameType, const G7231::FrameParams& line, G7231::Word16* exc, G7231::Word16* qntLpc);
    void comfortExcitation(G7231::Word16* exc);
    void regenerate(G7231::Word16* dataBuff, G7231::Word16* buff);
    G7231::Word16 concealmentInfo(G7231::Word16* buff, G7231::Word16 olp);
    void synthesise(G7231::Word16* v, const G7231::Word16* lpc);
    G7231::Word32 formantPostFilter(G7231::Word16* v, const G7231::Word16* lpc);
    void scaleGain(G7231::Word16* v, G7231::Word32 energy);

    static constexpr int kOrder = 10;
    static constexpr int kPitchMax = 145;

    // Decoder state.
    G7231::Word16 m_prevLsp[kOrder];
    G7231::Word16 m_prevExc[kPitchMax];
    G7231::Word16 m_syntIir[kOrder];
    G7231::Word16 m_postFir[kOrder];
    G7231::Word16 m_postIir[kOrder];
    G7231::Word16 m_park; // tilt compensation state
    G7231::Word16 m_gain; // output scaling gain, 4096 = 1.0
    G7231::Word16 m_lostCount;
    G7231::Word16 m_interGain; // concealment gain
    G7231::Word16 m_interIndx; // concealment pitch (0: unvoiced)
    G7231::Word16 m_lostSeed; // noise of unvoiced concealment

    // Comfort-noise state.
    int m_pastFrameType; // a PastFrame
    G7231::Word16 m_sidGain;
    G7231::Word16 m_curGain;
    G7231::Word16 m_lspSid[kOrder];
    G7231::Word16 m_randSeed;

    // Fixed at construction.
    bool m_postFilter = true;
};
