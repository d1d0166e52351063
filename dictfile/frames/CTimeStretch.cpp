/*
 * Produces stretched sound from one overlap-add buffer whose first half is finished output. Read
 * hands out that half and calls Step when it runs out; Step picks the next source frame and adds
 * it in, while Fill slides a cache of source samples along beneath. A position that does not
 * follow the last read goes through Restart. Setup has to give the sizes first, since Read
 * delivers nothing without them.
 */
#include "dictfile/frames/CTimeStretch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Drops the stream state but keeps the sizes and window from Setup; -1 matches no position Read
// accepts, so the next Read restarts.
void CTimeStretch::Reset()
{
    m_cache.clear();
    m_cache.shrink_to_fit();
    m_acc.clear();
    m_mono.clear();
    m_nextOut = -1;
    m_sourceStart = -1;
    m_lastTaken = -1;
    m_cacheStart = 0;
    m_sourceRead = 0;
    m_ready = 0;
    m_steps = 0;
}

void CTimeStretch::SetChannels(int channels)
{
    channels = std::max(1, channels);
    // Cache and overlap buffer are interleaved by the old channel count, so a change has to force
    // a restart.
    if (channels != m_channels) {
        m_channels = channels;
        m_nextOut = -1;
    }
}

void CTimeStretch::Setup(int type, int rate, double speed)
{
    if (rate != m_rate || std::fabs(speed - m_speed) >= 1e-14) Reset();
    m_type = type;
    m_rate = rate;
    m_speed = speed;
    m_frame = int(std::lround(rate * 0.02));
    const int n = m_frame - 1;
    m_half = m_frame / 2;
    // At 16000 Hz and speed 1.5 the frame is 320, the half 160, the hop 240 and the search 80.
    m_hop = int(std::floor(m_half * std::fabs(speed) + 0.5));
    m_search = int(std::lround(rate * 0.005));
    // The zero at the frame's start is not stored. With an even frame, weights half a frame apart
    // add up to 1, so overlapping keeps the level.
    if (n != m_windowLength) {
        m_windowLength = n;
        m_window.assign(size_t(std::max(0, n)), 0.0);
        for (int i = 0; i < n; ++i)
            m_window[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 1) / (n + 1));
        m_ones.assign(size_t(std::max(0, n)), 1.0);
    }
    m_cache.clear();
    m_nextOut = -1;
    m_lastTaken = -1;
}

void CTimeStretch::Fill(int64_t from, int64_t to, const Source& source)
{
    // Drop what lies before the window; keep reading the source where it was left.
    if (from > m_cacheStart) {
        // Dropping no more than is cached keeps the cache's end at the next unread source frame; a
        // window further ahead is reached by reading through the gap.
        const int64_t drop = std::min<int64_t>(from - m_cacheStart, int64_t(m_cache.size() / m_channels));
        m_cache.erase(m_cache.begin(), m_cache.begin() + drop * m_channels);
        m_cacheStart += drop;
    }
    const int64_t have = m_cacheStart + int64_t(m_cache.size() / m_channels);
    if (to <= have) return;
    const size_t old = m_cache.size();
    m_cache.resize(size_t((to - m_cacheStart) * m_channels), 0);
    int64_t at = have;
    while (at < to && m_sourceRead < m_sourceFrames) {
        const int want = int(std::min<int64_t>(to - at, 4096));
        const int got = source(m_sourceRead, m_cache.data() + old + (at - have) * m_channels, want);
        if (got <= 0) {
            m_sourceRead = m_sourceFrames; // a source that ends early reads as silence
            break;
        }
        m_sourceRead += got;
        at += got;
    }
}

void CTimeStretch::Restart(int64_t outPos, const Source& source)
{
    const double magnitude = std::fabs(m_speed);
    // Rounds to the nearest frame, an exact half downward: output frame 3 at speed 1.5 gives 4.5
    // and starts at 4.
    m_sourceStart = int64_t(std::floor(double(outPos) * magnitude + 0.499999999));
    m_nextOut = outPos;
    m_steps = 0;
    m_cache.clear();
    m_cacheStart = std::max<int64_t>(0, m_sourceStart - m_search);
    m_sourceRead = m_cacheStart;
    Fill(m_cacheStart, m_sourceStart + m_frame, source);
    // The first frame starts at full strength: its rising half is not windowed.
    m_acc.assign(size_t(m_frame * m_channels), 0.0);
    const int16_t* x = At(m_sourceStart);
    for (int j = 0; j < m_frame; ++j)
        for (int c = 0; c < m_channels; ++c)
            m_acc[size_t(j * m_channels + c)] = x[j * m_channels + c] * (j < m_half ? 1.0 : WindowAt(j));
    m_lastTaken = m_sourceStart;
    m_ready = 0;
}

void CTimeStretch::Step(const Source& source)
{
    // The finished half leaves; the second half of the last frame becomes the start of the next.
    std::copy(m_acc.begin() + m_half * m_channels, m_acc.end(), m_acc.begin());
    std::fill(m_acc.end() - m_half * m_channels, m_acc.end(), 0.0);
    ++m_steps;
    // Counted from the start of the stretch, not from the last frame taken, so search offsets
    // never add up to a drift in tempo.
    const int64_t nominal = m_sourceStart + m_steps * m_hop;
    const int64_t low = std::max<int64_t>(0, nominal - m_search);
    const int64_t high = nominal + m_search;
    const int64_t target = m_lastTaken + m_half;
    // Covers every candidate and the continuation being matched. The lower bound never moves back
    // from step to step, so what Fill drops is not needed again.
    Fill(std::min(low, target), std::max(high, target) + m_frame, source);

    // The candidate whose first half best matches what the last frame would have gone on with
    // (normalised cross-correlation, on a mono mix, every second sample).
    const int L = m_half;
    m_mono.resize(size_t(L));
    const int16_t* t = At(target);
    for (int i = 0; i < L; ++i) {
        double s = 0.0;
        for (int c = 0; c < m_channels; ++c) s += t[i * m_channels + c];
        m_mono[size_t(i)] = s;
    }
    // The continuation's own energy is the same for every candidate and is left out; the 1e-9
    // avoids dividing by zero on silence.
    auto score = [&](int64_t start) {
        const int16_t* x = At(start);
        double corr = 0.0, energy = 1e-9;
        for (int i = 0; i < L; i += 2) {
            double s = 0.0;
            for (int c = 0; c < m_channels; ++c) s += x[i * m_channels + c];
            corr += s * m_mono[size_t(i)];
            energy += s * s;
        }
        return corr / std::sqrt(energy);
    };
    int64_t best = std::max(low, nominal);
    double bestScore = -1e300;
    for (int64_t s = low; s <= high; s += 2) {
        const double v = score(s);
        if (v > bestScore) {
            bestScore = v;
            best = s;
        }
    }
    // The coarse pass tried every second start, so the winner's two neighbours are still open.
    // Both are fixed before the loop, even if the first one wins.
    for (int64_t s : {best - 1, best + 1}) {
        if (s < low || s > high) continue;
        const double v = score(s);
        if (v > bestScore) {
            bestScore = v;
            best = s;
        }
    }
    const int16_t* x = At(best);
    // The rising half completes the old falling half; the second half waits for the next step.
    // Sample 0 has weight zero and is skipped.
    for (int j = 1; j < m_frame; ++j) {
        const double w = WindowAt(j);
        for (int c = 0; c < m_channels; ++c) m_acc[size_t(j * m_channels + c)] += w * x[j * m_channels + c];
    }
    m_lastTaken = best;
    m_ready = 0;
}

// Past the first check the full count is always delivered, with silence once the source has ended,
// so the caller has to stop at the stretched length.
int CTimeStretch::Read(int64_t outPos, int16_t* out, int frames, int64_t sourceFrames, const Source& source)
{
    if (m_frame <= 1 || m_hop <= 0 || frames <= 0 || outPos < 0) return 0;
    m_sourceFrames = sourceFrames;
    if (outPos != m_nextOut) Restart(outPos, source);
    int done = 0;
    while (done < frames) {
        if (m_ready >= m_half) Step(source);
        const int n = std::min(frames - done, m_half - m_ready);
        for (int i = 0; i < n * m_channels; ++i) {
            const double v = std::round(m_acc[size_t(m_ready * m_channels + i)]);
            out[done * m_channels + i] = int16_t(std::clamp(v, -32768.0, 32767.0));
        }
        m_ready += n;
        done += n;
    }
    m_nextOut += done;
    return done;
}
