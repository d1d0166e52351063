/*
 * Splits a HID audio buffer into its coded frames, and stores and reads the peak in its header.
 * The frames point into the caller's buffer, which must outlive the packet.
 */
#include "audio/HidFramePacket.h"

#include "dictfile/DictationAudio.h"

#include <algorithm>

namespace HidPacket {

Packet Read(const uint8_t* buffer, size_t length)
{
    Packet packet;
    if (!buffer || length < size_t(kHeaderBytes)) return packet;
    const size_t end = std::min(length, size_t(kBufferBytes));
    packet.declared = buffer[0];
    size_t pos = kHeaderBytes;
    for (int i = 0; i < packet.declared; ++i) {
        // FrameBytes sizes a frame from its first data byte, so that byte must be there too.
        if (end - pos < size_t(kTypeBytes) + 1) break;
        const uint32_t type = uint32_t(buffer[pos]) | uint32_t(buffer[pos + 1]) << 8 | uint32_t(buffer[pos + 2]) << 16
            | uint32_t(buffer[pos + 3]) << 24;
        if (type > 7) break;
        const uint8_t* data = buffer + pos + kTypeBytes;
        const int size = Dss::FrameBytes(int(type), data[0]);
        // A frame that does not fit ends the reading; those before it are kept.
        if (size <= 0 || size_t(size) > end - pos - kTypeBytes) break;
        packet.frames.push_back({int(type), data, size});
        pos += kTypeBytes + size_t(size);
    }
    return packet;
}

void SetPeak(uint8_t* buffer, size_t length, uint16_t peak)
{
    if (!buffer || length < size_t(kHeaderBytes)) return;
    // Low byte first: 0x1234 is stored as 0x34, 0x12.
    buffer[1] = uint8_t(peak & 0xFF);
    buffer[2] = uint8_t(peak >> 8);
}

uint16_t Peak(const uint8_t* buffer, size_t length)
{
    if (!buffer || length < size_t(kHeaderBytes)) return 0;
    return uint16_t(buffer[1] | buffer[2] << 8);
}

} // namespace HidPacket
