// Recorded-data buffers as the HID microphone's service might leave them, and playback packets as a
// player might hand them over: every frame lies wholly inside the buffer, in order, with the size its
// type gives, and a packet's length never exceeds what was handed in.
#include "audio/CHidAudio.h"
#include "audio/HidFramePacket.h"
#include "dictfile/DictationAudio.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok) __builtin_trap();
}

void readAll(const uint8_t* buffer, size_t length)
{
    const HidPacket::Packet p = HidPacket::Read(buffer, length);
    check(int(p.frames.size()) <= p.declared);
    const uint8_t* next = buffer + HidPacket::kHeaderBytes;
    const uint8_t* end = buffer + std::min(length, size_t(HidPacket::kBufferBytes));
    for (const HidPacket::Frame& f : p.frames) {
        check(f.type >= 0 && f.type <= 7);
        check(f.data == next + HidPacket::kTypeBytes);
        check(f.size > 0 && f.size == Dss::FrameBytes(f.type, f.data[0]));
        check(f.data + f.size <= end);
        next = f.data + f.size;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly as long as the input, so a read past it is caught by the sanitizers.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    readAll(exact.get(), size);

    // A full recorded-data buffer.
    std::unique_ptr<uint8_t[]> full(new uint8_t[HidPacket::kBufferBytes]);
    std::memset(full.get(), 0, HidPacket::kBufferBytes);
    std::memcpy(full.get(), data, std::min(size, size_t(HidPacket::kBufferBytes)));
    readAll(full.get(), HidPacket::kBufferBytes);

    const long length = CHidAudio::PacketLength(exact.get(), size);
    check(length == -1 || (length >= CHidAudio::kPacketHeaderBytes && size_t(length) <= size));
    return 0;
}
