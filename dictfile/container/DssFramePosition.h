#pragma once
// Where a frame lies in a dictation: its block (a file block number counting the header blocks, or an
// audio block index, as the caller says), the frame within that block and its frame number over the
// whole audio. Mark slots store their first frame this way.
#include <cstdint>

struct DssFramePosition
{
    uint32_t block = 0;
    uint8_t frame = 0;
    uint32_t frameNumber = 0;
};
