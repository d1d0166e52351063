// A PCM for the audio tests, as an ALSA plug-in: capture delivers the samples of a raw 16-bit file as
// fast as they are read and then has nothing more (as a live device between two periods); playback
// appends what it is given to a raw file. With "periods n" the device answers -ENODEV once n periods went
// through, as a headset that is pulled.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace {

struct TestPcm
{
    snd_pcm_ioplug_t io {};
    std::string infile;
    std::string outfile;
    long periods = 0;
    std::vector<int16_t> input;
    FILE* out = nullptr;
    snd_pcm_uframes_t done = 0; // frames transferred
    snd_pcm_uframes_t hw = 0; // frames the device has made available (capture) or taken (playback)
    int fd = -1;
};

TestPcm* self(snd_pcm_ioplug_t* io)
{
    return static_cast<TestPcm*>(io->private_data);
}

// Once gone, the device stays disconnected, as a pulled USB headset does.
bool gone(TestPcm* p)
{
    const bool out = p->periods > 0 && p->done >= snd_pcm_uframes_t(p->periods) * p->io.period_size;
    if (out) snd_pcm_ioplug_set_state(&p->io, SND_PCM_STATE_DISCONNECTED);
    return out;
}

int tpStart(snd_pcm_ioplug_t*)
{
    return 0;
}
int tpStop(snd_pcm_ioplug_t*)
{
    return 0;
}

snd_pcm_sframes_t tpPointer(snd_pcm_ioplug_t* io)
{
    TestPcm* p = self(io);
    // An error here would read as an overrun; a gone device keeps its pointer and says it is disconnected.
    if (gone(p)) return snd_pcm_sframes_t(p->hw);
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        const snd_pcm_uframes_t total = p->input.size() / io->channels;
        const snd_pcm_uframes_t limit = std::min<snd_pcm_uframes_t>(total, io->appl_ptr + io->buffer_size / 2);
        p->hw = std::max(p->hw, limit);
    } else {
        p->hw = io->appl_ptr;
    }
    // Positions wrap at the boundary (flag below), so a buffer played out at once is not read as none.
    return snd_pcm_sframes_t(p->hw);
}

snd_pcm_sframes_t tpTransfer(
    snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    TestPcm* p = self(io);
    if (gone(p)) return -ENODEV;
    auto* base = static_cast<int16_t*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 16;
    const size_t samples = size * io->channels;
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        const size_t from = p->done * io->channels;
        for (size_t i = 0; i < samples; ++i) base[i] = from + i < p->input.size() ? p->input[from + i] : 0;
    } else if (p->out) {
        std::fwrite(base, sizeof(int16_t), samples, p->out);
        std::fflush(p->out);
    }
    p->done += size;
    return snd_pcm_sframes_t(size);
}

int tpClose(snd_pcm_ioplug_t* io)
{
    TestPcm* p = self(io);
    if (p->out) std::fclose(p->out);
    if (p->fd >= 0) close(p->fd);
    delete p;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c {};
    c.start = tpStart;
    c.stop = tpStop;
    c.pointer = tpPointer;
    c.transfer = tpTransfer;
    c.close = tpClose;
    return c;
}();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(zuruzitestpcm)
{
    (void)root;
    auto* p = new TestPcm;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        const char* text = nullptr;
        long value = 0;
        if (std::strcmp(id, "infile") == 0 && snd_config_get_string(n, &text) >= 0) p->infile = text;
        if (std::strcmp(id, "outfile") == 0 && snd_config_get_string(n, &text) >= 0) p->outfile = text;
        if (std::strcmp(id, "periods") == 0 && snd_config_get_integer(n, &value) >= 0) p->periods = value;
    }
    if (stream == SND_PCM_STREAM_CAPTURE && !p->infile.empty()) {
        if (FILE* f = std::fopen(p->infile.c_str(), "rb")) {
            int16_t s;
            while (std::fread(&s, sizeof s, 1, f) == 1) p->input.push_back(s);
            std::fclose(f);
        }
    }
    if (stream == SND_PCM_STREAM_PLAYBACK && !p->outfile.empty()) p->out = std::fopen(p->outfile.c_str(), "ab");
    p->fd = eventfd(1, EFD_NONBLOCK);
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "Zuruzi test PCM";
    p->io.callback = &kCallbacks;
    p->io.private_data = p;
    p->io.poll_fd = p->fd;
    p->io.poll_events = stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    p->io.mmap_rw = 0;
    p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        if (p->out) std::fclose(p->out);
        if (p->fd >= 0) close(p->fd);
        delete p;
        return err;
    }
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024);
    snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(zuruzitestpcm)
}
