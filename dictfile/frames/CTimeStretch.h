#pragma once
// Playback at another speed without a change of pitch: 20 ms frames of the source, Hann-windowed, are
// overlap-added every half frame of output; each frame is taken where it best continues the output
// within a 5 ms search around its nominal place (the half frame times the speed further on).
#include <cstdint>
#include <functional>
#include <vector>

class CTimeStretch
{
public:
    // Reads frames (one sample of every channel) of the source from a frame index on; answers the frames
    // delivered, fewer at the end. It is called with ascending, gap-free indexes after each restart.
    using Source = std::function<int(int64_t frame, int16_t* out, int frames)>;

    // type: the audio type (0 to 7, or the wave kind), rate in samples per second, signed speed. A change
    // of rate or speed starts afresh.
    void Setup(int type, int rate, double speed);
    void Reset();
    void SetChannels(int channels);

    // Output frames from output frame outPos on (the source frame is outPos × |speed|). Reading on where the
    // last read ended continues the stretch; any other position restarts it there.
    int Read(int64_t outPos, int16_t* out, int frames, int64_t sourceFrames, const Source& source);

    int FrameLength() const { return m_frame; }
    int WindowLength() const { return m_windowLength; }
    int HalfFrame() const { return m_half; }
    int Hop() const { return m_hop; }
    int SearchLength() const { return m_search; }
    const std::vector<double>& Window() const { return m_window; }
    double Speed() const { return m_speed; }

private:
    void Restart(int64_t outPos, const Source& source);
    void Step(const Source& source);
    // Makes the source cache hold [from, to); zeros beyond the source's end.
    void Fill(int64_t from, int64_t to, const Source& source);
    const int16_t* At(int64_t frame) const { return m_cache.data() + (frame - m_cacheStart) * m_channels; }
    double WindowAt(int j) const { return j == 0 ? 0.0 : m_window[size_t(j - 1)]; }

    int m_type = -1;
    int m_rate = 0;
    double m_speed = 0.0;
    int m_channels = 1;
    int m_frame = 0;
    int m_windowLength = 0;
    int m_half = 0;
    int m_hop = 0;
    int m_search = 0;
    std::vector<double> m_window;
    std::vector<double> m_ones;

    // Stream state: the next output frame, the start of the stretch, frames done since, the source frame
    // the last frame was taken from, and the overlap-add of the frame in progress.
    int64_t m_nextOut = -1;
    int64_t m_sourceStart = -1;
    int64_t m_steps = 0;
    int64_t m_lastTaken = -1;
    int m_ready = 0;
    std::vector<double> m_acc;
    int64_t m_sourceFrames = 0;
    // Decoded source frames [m_cacheStart, m_cacheStart + size / channels); the source is read on from
    // m_sourceRead, never twice.
    std::vector<int16_t> m_cache;
    int64_t m_cacheStart = 0;
    int64_t m_sourceRead = 0;
    std::vector<double> m_mono;
};
