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
    bits.read(2);
    p.lspId = bits.read(24);
    if (p.kind == KindSid) {
        p.sfs[0].mamp = static_cast<Word16>(bits.read(6));
        return p;
    }

    // Lag codes 124..127 are forbidden: they only arise from transmission errors.
    Word32 code = bits.read(7);
    if (code > 123) {
        p.lost = true;
        return p;
    }
    p.olp[0] = static_cast<Word16>(code + PitchMin);
    p.sfs[1].acLg = static_cast<Word16>(bits.read(2));
    code = bits.read(7);
    if (code > 123) {
        p.lost = true;
        return p;
    }
    p.olp[1] = static_cast<Word16>(code + PitchMin);
    p.sfs[3].acLg = static_cast<Word16>(bits.read(2));
    p.sfs[0].acLg = 1;
    p.sfs[2].acLg = 1;

    for (int i = 0; i < SubFrames; ++i) {
        Word32 gain = bits.read(12);
        int bound = NbFilt170;
        SubframeParams& s = p.sfs[i];
        if (p.olp[i >> 1] < SubFrLen - 2) {
            s.tran = static_cast<Word16>(gain >> 11);
            gain &= 0x7ff;
            bound = NbFilt085;
        }
        s.acGn = static_cast<Word16>(gain / NumOfGainLev);
        if (s.acGn >= bound) {
            p.lost = true;
            return p;
        }
        s.mamp = static_cast<Word16>(gain % NumOfGainLev);
    }

    for (int i = 0; i < SubFrames; ++i) p.sfs[i].grid = static_cast<Word16>(bits.read(1));
    bits.read(1); // reserved

    const Word32 combined = bits.read(13);
    p.sfs[0].ppos = (combined / 90) / 9;
    p.sfs[1].ppos = (combined / 90) % 9;
    p.sfs[2].ppos = (combined % 90) / 9;
    p.sfs[3].ppos = (combined % 90) % 9;
    p.sfs[0].ppos = (p.sfs[0].ppos << 16) + bits.read(16);
    p.sfs[1].ppos = (p.sfs[1].ppos << 14) + bits.read(14);
    p.sfs[2].ppos = (p.sfs[2].ppos << 16) + bits.read(16);
    p.sfs[3].ppos = (p.sfs[3].ppos << 14) + bits.read(14);

    p.sfs[0].pamp = static_cast<Word16>(bits.read(6));
    p.sfs[1].pamp = static_cast<Word16>(bits.read(5));
    p.sfs[2].pamp = static_cast<Word16>(bits.read(6));
    p.sfs[3].pamp = static_cast<Word16>(bits.read(5));
    return p;
}

} // namespace G7231
