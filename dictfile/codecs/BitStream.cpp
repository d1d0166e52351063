/*
 * Moves bit fields across byte borders with a one-bit mask that marks the place in the current
 * byte. Reading shifts the mask before it takes a bit, writing after it stores one, so the two
 * modes start from different masks.
 */
#include "dictfile/codecs/BitStream.h"

BitStream::BitStream(std::uint8_t mode)
{
    Reset(mode);
}

void BitStream::Reset(std::uint8_t mode)
{
    m_current = 0;
    m_mode = mode;
    // Zero makes the first read fetch a byte; 0x80 aims the first write at the top bit.
    m_mask = (mode == Reading) ? 0 : 0x80;
}

std::uint64_t BitStream::ReadBits(int n, const std::uint8_t*& cursor)
{
    if (n <= 0) {
        Reset(Reading);
        return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        m_mask >>= 1;
        if (m_mask == 0) {
            m_current = *cursor++;
            m_mask = 0x80;
        }
        value = (value << 1) | ((m_current & m_mask) ? 1u : 0u);
    }
    return value;
}

void BitStream::WriteBits(std::uint64_t value, int n, std::uint8_t*& cursor)
{
    if (n <= 0) {
        Reset(Writing);
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        if ((value >> i) & 1u) m_current |= m_mask;
        m_mask >>= 1;
        if (m_mask == 0) {
            *cursor++ = m_current;
            m_current = 0;
            m_mask = 0x80;
        }
    }
}
