// The frame-packet reader over buffers that another program wrote.
#include "audio/HidFramePacket.h"
#include "dictfile/DictationAudio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Appends a frame of the type with the first data byte; the rest of its data is 0x11.
void addFrame(std::vector<uint8_t>& b, uint32_t type, uint8_t first, int size)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(type >> (8 * i)));
    b.push_back(first);
    for (int i = 1; i < size; ++i) b.push_back(0x11);
}

TEST(HidPacket, FramesFollowTheirTypesAndBadOnesEndThePacket)
{
    const int size6 = Dss::FrameBytes(6, 0);
    const int long1 = Dss::FrameBytes(1, 0x80);
    const int short1 = Dss::FrameBytes(1, 0x00);
    ASSERT_GT(size6, 0);
    ASSERT_NE(long1, short1);

    struct Case
    {
        const char* name;
        std::vector<std::pair<uint32_t, uint8_t>> frames; // type, first byte
        int declared;
        size_t expected;
    };
    const std::vector<Case> cases {
        {"two sizes of one type", {{1, 0x80}, {1, 0x00}, {6, 0}}, 3, 3},
        {"count beyond the frames", {{6, 0}}, 255, 1},
        {"type outside 0 to 7", {{6, 0}, {8, 0}, {6, 0}}, 3, 1},
        {"huge type", {{0xFFFFFFFF, 0}, {6, 0}}, 2, 0},
        {"type without frames", {{4, 0}, {6, 0}}, 2, 0},
        {"no frames", {}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b {uint8_t(c.declared), 0, 0};
        for (const auto& [type, first] : c.frames) {
            const int size = Dss::FrameBytes(int(type), first);
            addFrame(b, type, first, size > 0 ? size : 8);
        }
        b.resize(HidPacket::kBufferBytes, 0xFF); // no valid type follows
        const HidPacket::Packet p = HidPacket::Read(b.data(), b.size());
        EXPECT_EQ(p.declared, c.declared) << c.name;
        ASSERT_EQ(p.frames.size(), c.expected) << c.name;
        size_t at = 3;
        for (const HidPacket::Frame& f : p.frames) {
            EXPECT_EQ(f.data, b.data() + at + 4) << c.name;
            EXPECT_EQ(f.size, Dss::FrameBytes(f.type, f.data[0])) << c.name;
            at += 4 + size_t(f.size);
        }
    }
}

TEST(HidPacket, AFrameRunningPastTheBufferEndsThePacket)
{
    const int size6 = Dss::FrameBytes(6, 0);
    std::vector<uint8_t> b {200, 0, 0};
    while (b.size() + 4 + size_t(size6) <= HidPacket::kBufferBytes) addFrame(b, 6, 0, size6);
    const size_t whole = (b.size() - 3) / (4 + size_t(size6));
    // The next frame's type and part of its data still fit.
    addFrame(b, 6, 0, size6);
    const std::vector<uint8_t> longer = b;
    b.resize(HidPacket::kBufferBytes);
    EXPECT_EQ(HidPacket::Read(b.data(), b.size()).frames.size(), whole);
    // Bytes beyond 2000 are never part of the packet, even when the caller hands them over.
    EXPECT_EQ(HidPacket::Read(longer.data(), longer.size()).frames.size(), whole);
    // A short buffer gives what lies wholly inside it.
    EXPECT_EQ(HidPacket::Read(b.data(), 3 + 4 + size_t(size6) + 2).frames.size(), 1u);
    EXPECT_TRUE(HidPacket::Read(b.data(), 2).frames.empty());
    EXPECT_TRUE(HidPacket::Read(nullptr, 2000).frames.empty());
}

TEST(HidPacket, PeakFieldIsLittleEndian)
{
    std::vector<uint8_t> b(10, 0);
    HidPacket::SetPeak(b.data(), b.size(), 0x1234);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x12);
    EXPECT_EQ(HidPacket::Peak(b.data(), b.size()), 0x1234);
    HidPacket::SetPeak(b.data(), 2, 0xFFFF);
    EXPECT_EQ(HidPacket::Peak(b.data(), b.size()), 0x1234);
}

} // namespace
