#pragma once
// The frame packets that the HID microphone's service leaves in the recorded-data buffers: a frame count,
// a 16-bit peak field and the coded frames, each a 32-bit frame type followed by its data. The buffer is
// written by another program, so the reader trusts none of it and never looks outside the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace HidPacket {

constexpr int kBufferBytes = 2000;
constexpr int kHeaderBytes = 3; // count, peak
constexpr int kTypeBytes = 4;

struct Frame
{
    int type = 0;
    const uint8_t* data = nullptr; // inside the buffer given to Read
    int size = 0;
};

struct Packet
{
    int declared = 0; // frames the packet claims
    std::vector<Frame> frames; // those that lie whole inside the buffer, in order
    bool complete() const { return int(frames.size()) == declared; }
};

// The frames of the packet in buffer (at most kBufferBytes of length are looked at). A frame type outside
// 0 to 7, a type that carries no frames, or a frame that does not fit ends the packet.
Packet Read(const uint8_t* buffer, size_t length);

// Writes the peak field (byte 1 low, byte 2 high); nothing for a buffer shorter than the header.
void SetPeak(uint8_t* buffer, size_t length, uint16_t peak);
uint16_t Peak(const uint8_t* buffer, size_t length);

} // namespace HidPacket
