#pragma once
// View over the 6-byte header of a loaded audio block. While a block is loaded its three header words
// are held with the high byte first (the file stores them little-endian):
//   word 0 = P1 << 4 | P2 >> 8, word 1 = (P2 & 0xFF) << 8 | C1, word 2 = C2 << 8 | type,
// P1 and P2 being 12-bit bit positions of the first frame, C1 and C2 frame counts.
#include <cstdint>

class DssAudioBlockHeader
{
public:
    static constexpr int SIZE = 6;

    explicit DssAudioBlockHeader(uint8_t* bytes)
        : m_p(bytes)
    { }

    // The type byte when it is a type with frames, else 255.
    int GetType() const;
    void SetType(int type) { m_p[5] = uint8_t(type); }
    int GetFrameCount() const;
    void SetFrameCount(int n);
    // Byte offset of the first frame that begins in the block, -1 for none.
    int GetRawFirstFrameOffset() const;
    int GetFirstFrameOffset() const;
    static bool IsValidFrameOffset(int offset) { return (offset & 0xFFF) >= 6 && (offset & 0xFFF) != 0xFFF; }
    // Continuation bytes of the previous block's last frame in front of the first frame.
    int GetLeadIn() const;
    void SetFirstFrameOffset(int offset);
    // No frames, no type, first frame after n continuation bytes copied to data offset 6.
    void Reset(const uint8_t* bytes, int n);

    int P1() const { return ((m_p[0] << 8 | m_p[1]) >> 4) & 0xFFF; }
    int P2() const { return ((m_p[1] & 0x0F) << 8) | m_p[2]; }
    int C1() const { return m_p[3]; }
    int C2() const { return m_p[4]; }

private:
    void SetPositions(int p1, int p2);
    uint8_t* m_p;
};
