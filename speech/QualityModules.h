#pragma once
// The two outside modules of the recording-quality check, loaded from the plug-in folder
// (ConverterPlugins::PluginFolder) by absolute path, trusted modules only, on each call.
//
//   Sonvert.so   int sonvert(const char* dictation, const char* wav);
//                writes the dictation as a WAV file; 0 on success.
//   DynCheck.so  int DynCheckGetWaveDetails(const char* wav, DynCheckResult* result);
//                the rating (0 or more) of the WAV, or a negative number on failure; fills the result.
// Both with C linkage; paths are the file system's bytes, passed as they are.
#include <cstddef>
#include <cstdint>

extern "C" {

// 24 bytes, zeroed by the caller; the system reads only the quality value at offset 16.
struct DynCheckResult
{
    uint8_t reserved[16];
    float quality;
    uint8_t reserved2[4];
};

using SonvertFn = int (*)(const char* dictation, const char* wav);
using DynCheckGetWaveDetailsFn = int (*)(const char* wav, DynCheckResult* result);
}

static_assert(sizeof(DynCheckResult) == 24);
static_assert(offsetof(DynCheckResult, quality) == 16);

namespace speech::quality {
inline constexpr const char* SonvertModule = "Sonvert.so";
inline constexpr const char* SonvertEntry = "sonvert";
inline constexpr const char* DynCheckModule = "DynCheck.so";
inline constexpr const char* DynCheckEntry = "DynCheckGetWaveDetails";
} // namespace speech::quality
