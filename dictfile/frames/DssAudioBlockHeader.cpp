/*
 * Packs and unpacks the header in place on the caller's bytes, keeping no copy. The frame count
 * and the first frame's position each have a second field that is read when the first is 0; the
 * setters fill the first and mark the second as unused.
 */
#include "dictfile/frames/DssAudioBlockHeader.h"
#include "dictfile/frames/DssAudioTypes.h"

#include <cstring>

int DssAudioBlockHeader::GetType() const
{
    const int t = m_p[5];
    return DssAudio::IsValidType(t) ? t : DssAudio::NO_TYPE;
}

int DssAudioBlockHeader::GetFrameCount() const
{
    if (GetType() == DssAudio::NO_TYPE) return 0;
    const int c1 = C1();
    if (c1 == 0xFF) return 0;
    if (c1 != 0) return c1;
    const int c2 = C2();
    return c2 == 0xFF ? 0 : c2;
}

void DssAudioBlockHeader::SetFrameCount(int n)
{
    m_p[3] = uint8_t(n);
    // With C2 at 0xFF, a count of 0 also reads back as 0.
    m_p[4] = 0xFF;
}

int DssAudioBlockHeader::GetRawFirstFrameOffset() const
{
    const int o = P1() / 8;
    if (o != 0) return o;
    const int p2 = P2();
    return p2 == 0xFFF ? -1 : p2 / 8;
}

int DssAudioBlockHeader::GetFirstFrameOffset() const
{
    return GetType() == DssAudio::NO_TYPE ? 0 : GetRawFirstFrameOffset();
}

int DssAudioBlockHeader::GetLeadIn() const
{
    const int o = GetRawFirstFrameOffset();
    return o > SIZE ? o - SIZE : 0;
}

void DssAudioBlockHeader::SetPositions(int p1, int p2)
{
    const int w0 = ((p1 & 0xFFF) << 4) | ((p2 >> 8) & 0x0F);
    m_p[0] = uint8_t(w0 >> 8);
    m_p[1] = uint8_t(w0 & 0xFF);
    m_p[2] = uint8_t(p2 & 0xFF);
}

void DssAudioBlockHeader::SetFirstFrameOffset(int offset)
{
    // Offset 6 is stored as bit 48, bytes 03 0F FF; 511 is the largest offset that fits 12 bits.
    SetPositions(offset * 8, 0xFFF);
}

void DssAudioBlockHeader::Reset(const uint8_t* bytes, int n)
{
    if (n < 0) n = 0;
    SetFrameCount(0);
    SetType(DssAudio::NO_TYPE);
    SetFirstFrameOffset(SIZE + n);
    // memmove because the bytes may overlap this block.
    if (bytes && n > 0) std::memmove(m_p + SIZE, bytes, size_t(n));
}
