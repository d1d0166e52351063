#pragma once
// AMR-NB speech files (storage format, "#!AMR\n") turned into 8000 Hz 16-bit PCM by opencore-amr.
#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;

namespace DssAudio {
enum AmrResult { AMR_OK = 0, AMR_NO_INPUT = 1, AMR_NO_OUTPUT = 2, AMR_NOT_AMR = 3, AMR_TRUNCATED = 4 };

// Payload bytes after the one-byte frame header, by frame type (bits 6..3 of the header). Types 9 to 14
// are reserved and 15 is "no data": none of them carries a payload.
int AmrPayloadSize(int frameType);

// Walks the frames from the device's position (after the magic); with a sink, decodes each into 160
// samples and hands them over (a false answer of the sink ends with AMR_NO_OUTPUT). AMR_TRUNCATED when
// the data ends inside a frame.
int DecodeAmrFrames(QIODevice& in, const std::function<bool(const int16_t*, int)>& sink);

// Appends the speech of the AMR file to the output as 16-bit little-endian PCM: 0; 1 the AMR file
// cannot be opened; 2 the output cannot be opened or written; 3 not an AMR file; 4 it ends inside a
// frame. The whole file is checked first, so a damaged file leaves the output as it was.
int AppendAmrAsPcm(const QString& output, const QString& amrPath);
} // namespace DssAudio
