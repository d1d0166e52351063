#include "dictfile/codecs/G7231Frame.h"

#include "dictfile/codecs/G7231Tables.h"

namespace G7231 {

namespace {

class BitReader
{
public:
    explicit BitReader(const std::uint8_t* data)
        : m_data(data)
    { }

    // The first bit read is the value's least significant bit.
    Word32 read(int count)
    {
        std::uint32_t value = 0;
        for (int k = 0; k < count; ++k, ++m_pos) value |= std::uint32_t((m_data[m_pos >> 3] >> (m_pos & 7)) & 1u) << k;
        return static_cast<Word32>(value);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_pos = 0;
};

// Field widths of the 6.3 kbit/s bit stream.
constexpr int kKindBits = 2;
constexpr int kLspIndexBits = 24; // three 8-bit codebook indices
constexpr int kSidGainBits = 6;
constexpr int kLagBits = 7; // open-loop lag of a subframe pair, minus PitchMin
constexpr int kLagOffsetBits = 2; // lag offset of the second subframe of a pair
constexpr int kGainBits = 12; // combined adaptive and fixed gain index
constexpr int kGridBits = 1;
constexpr int kReservedBits = 1;
constexpr int kPositionMsbBits = 13; // the high parts of the four position indices, mixed radix
constexpr int kPositionLsbBits[SubFrames] = {16, 14, 16, 14};
constexpr int kSignBits[SubFrames] = {6, 5, 6, 5};

// Lag codes above this are forbidden: they only arise from transmission errors.
constexpr Word32 kMaxLagCode = 123;
// Subframes with a lag below this may carry a pulse train: the gain field's top bit flags it.
constexpr int kTrainLagLimit = SubFrLen - 2;
constexpr Word32 kTrainFlagShift = 11;
constexpr Word32 kGainWithoutTrainMask = 0x7ff;
// The position high parts: digits of radix 9, the last two packed as one of radix 90.
constexpr Word32 kPositionMsbRadix = 9;
constexpr Word32 kPositionMsbPairRadix = 90;

// The open-loop lags of both subframe pairs and the lag offsets; false for a forbidden lag code.
bool readPitchLags(BitReader& bits, FrameParams& p)
{
    for (int pair = 0; pair < 2; ++pair) {
        const Word32 code = bits.read(kLagBits);
        if (code > kMaxLagCode) return false;
        p.olp[pair] = static_cast<Word16>(code + PitchMin);
        p.sfs[2 * pair + 1].acLg = static_cast<Word16>(bits.read(kLagOffsetBits));
    }
    // The first subframe of each pair uses the open-loop lag itself.
    p.sfs[0].acLg = 1;
    p.sfs[2].acLg = 1;
    return true;
}

// Adaptive-codebook gain, fixed-codebook gain and pulse-train flag of every subframe; false for a gain
// index outside the codebook of the subframe's lag.
bool readGains(BitReader& bits, FrameParams& p)
{
    for (int i = 0; i < SubFrames; ++i) {
        Word32 gain = bits.read(kGainBits);
        int bound = NbFilt170;
        SubframeParams& s = p.sfs[i];
        if (p.olp[i >> 1] < kTrainLagLimit) {
            s.tran = static_cast<Word16>(gain >> kTrainFlagShift);
            gain &= kGainWithoutTrainMask;
            bound = NbFilt085;
        }
        s.acGn = static_cast<Word16>(gain / NumOfGainLev);
        if (s.acGn >= bound) return false;
        s.mamp = static_cast<Word16>(gain % NumOfGainLev);
    }
    return true;
}

void readPulsePositions(BitReader& bits, FrameParams& p)
{
    const Word32 combined = bits.read(kPositionMsbBits);
    const Word32 high = combined / kPositionMsbPairRadix;
    const Word32 low = combined % kPositionMsbPairRadix;
    p.sfs[0].ppos = high / kPositionMsbRadix;
    p.sfs[1].ppos = high % kPositionMsbRadix;
    p.sfs[2].ppos = low / kPositionMsbRadix;
    p.sfs[3].ppos = low % kPositionMsbRadix;
    for (int i = 0; i < SubFrames; ++i)
        p.sfs[i].ppos = (p.sfs[i].ppos << kPositionLsbBits[i]) + bits.read(kPositionLsbBits[i]);
}

} // namespace

std::size_t frameBytesRead(std::uint8_t firstByte)
{
    switch (firstByte & 3) {
    case KindActive: return 24;
    case KindSid: return 4;
    default: return 1;
    }
}

FrameParams unpackFrame(const std::uint8_t* data, std::size_t available)
{
    FrameParams p;
    if (data == nullptr || available == 0) {
        p.lost = true;
        return p;
    }
    p.kind = data[0] & 3;
    if (available < frameBytesRead(data[0])) {
        p.lost = true;
        return p;
    }
    if (p.kind == KindUntransmitted) return p;
    if (p.kind == KindActive53) {
        // Only the 6.3 kbit/s rate is decoded; such a frame is concealed like a lost one.
        p.lost = true;
        return p;
    }

    BitReader bits(data);
    bits.read(kKindBits);
    p.lspId = bits.read(kLspIndexBits);
    if (p.kind == KindSid) {
        p.sfs[0].mamp = static_cast<Word16>(bits.read(kSidGainBits));
        return p;
    }
    if (!readPitchLags(bits, p) || !readGains(bits, p)) {
        p.lost = true;
        return p;
    }
    for (int i = 0; i < SubFrames; ++i) p.sfs[i].grid = static_cast<Word16>(bits.read(kGridBits));
    bits.read(kReservedBits);
    readPulsePositions(bits, p);
    for (int i = 0; i < SubFrames; ++i) p.sfs[i].pamp = static_cast<Word16>(bits.read(kSignBits[i]));
    return p;
}

} // namespace G7231
