// The 24-byte frame of the 6.3 kbit/s G.723.1 rate and its unpacking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G7231Basic.h"

namespace G7231 {

// Frame kind in bits 0 and 1 of the first byte.
enum FrameKind : int {
    KindActive = 0, // 6.3 kbit/s speech, 24 bytes
    KindActive53 = 1, // 5.3 kbit/s speech, not decoded here
    KindSid = 2, // silence description, 4 bytes
    KindUntransmitted = 3 // nothing sent, 1 byte
};

struct SubframeParams
{
    Word16 acLg = 0; // adaptive-codebook lag offset
    Word16 acGn = 0; // adaptive-codebook gain index
    Word16 mamp = 0; // fixed-codebook gain index (for a silence description: its gain index)
    Word16 grid = 0; // pulse grid (0 even, 1 odd positions)
    Word16 tran = 0; // pulse-train flag
    Word16 pamp = 0; // pulse signs
    Word32 ppos = 0; // combinatorial pulse position index
};

struct FrameParams
{
    int kind = KindActive;
    bool lost = false; // forbidden codes, a truncated frame or a 5.3 kbit/s frame
    Word32 lspId = 0; // three 8-bit LSP codebook indices, band 0 in the top byte
    Word16 olp[2] = {0, 0}; // open-loop pitch lags of subframes 0-1 and 2-3
    SubframeParams sfs[4];
};

// Bytes of a frame that the decoder reads for the kind in the first byte.
std::size_t frameBytesRead(std::uint8_t firstByte);

// Unpacks a frame read least significant bit first. Reads no byte at or beyond `available`: a frame
// shorter than its kind needs is lost.
FrameParams unpackFrame(const std::uint8_t* data, std::size_t available);

} // namespace G7231
