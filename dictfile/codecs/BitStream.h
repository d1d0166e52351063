#pragma once
#include <cstdint>

// Most-significant-bit-first reader and writer over a caller's byte buffer.
// The buffer and its cursor belong to the caller; the stream keeps only the partial byte.
class BitStream
{
public:
    enum Mode : std::uint8_t { Writing = 0, Reading = 1 };

    explicit BitStream(std::uint8_t mode = Reading);

    void Reset(std::uint8_t mode);

    // n = 0 restarts reading at the cursor's next byte and returns 0.
    std::uint64_t ReadBits(int n, const std::uint8_t*& cursor);

    // Writes the low n bits of value; a byte is stored once all eight bits are in.
    // n = 0 restarts writing and drops a partly filled byte.
    void WriteBits(std::uint64_t value, int n, std::uint8_t*& cursor);

private:
    std::uint8_t m_current = 0;
    std::uint8_t m_mask = 0;
    std::uint8_t m_mode = Reading;
};
