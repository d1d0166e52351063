#pragma once
// Result codes of the audio layer, beside those of Dss::tagDSSErrors.
namespace Dss {
constexpr int DSS_NO_MEMORY = 4; // a buffer could not be had (shares the code of a failed commit)
constexpr int DSS_FRAME_TYPE_MISMATCH = 20; // a block already holds frames of another type
constexpr int DSS_BAD_AUDIO = 21; // audio data that cannot be delimited: unknown frame type,
    // frames beyond their block, WAV chunks out of range
constexpr int DSS_BLOCK_FULL = 22; // the block has no free byte
constexpr int DSS_NO_DECODER = 23; // compressed WAV audio and no decoder for it
constexpr int DSS_INCOMPATIBLE = 5; // the source's audio cannot join this dictation's
} // namespace Dss
