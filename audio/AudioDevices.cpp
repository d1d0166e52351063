/*
 * Answers which audio devices exist, what they are called, which mixer belongs to them and which
 * one is preferred. The public functions are thin wrappers that pass a kind to listOf, nameOf,
 * mixerOf or preferredOf. These ask redirected() whether the module answers and otherwise read
 * ALSA's hints. Nothing is cached: local queries read the hints anew, so an id is a position in
 * the current list and may stand for another device once hardware is plugged or pulled.
 */
#include "audio/AudioDevices.h"

#include "base/MmcRedirect.h"
#include "cards/CMmcBinding.h"
#include "cards/MmcRedirectModule.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace AudioDevices {

namespace {

// The object kinds of the module's mixer-id query.
constexpr uint32_t kObjectMixer = 0x00000000;
constexpr uint32_t kObjectWaveOut = 0x10000000;
constexpr uint32_t kObjectWaveIn = 0x20000000;
constexpr uint32_t kObjectMidiOut = 0x30000000;
constexpr uint32_t kObjectMidiIn = 0x40000000;

// The name is what ALSA opens; the description is the text shown, on one line and empty when the
// hint has none.
struct Hint
{
    QByteArray name;
    QString description;
};

bool isValid(DeviceType type)
{
    // The enum has int below it, so a caller can cast any number to it. The test relies on the
    // mixer being the first value and MIDI-out the last.
    return type >= DEVICE_MIXER && type <= DEVICE_MIDI_OUT;
}

// The hints of a kind in ALSA's order. A hint without direction serves both.
std::vector<Hint> hints(DeviceType type)
{
    const char* iface = type == DEVICE_MIXER                  ? "ctl"
        : (type == DEVICE_WAVE_IN || type == DEVICE_WAVE_OUT) ? "pcm"
                                                              : "rawmidi";
    // Null for mixers, which have no direction, so the filter below takes every control.
    const char* direction = (type == DEVICE_WAVE_IN || type == DEVICE_MIDI_IN) ? "Input"
        : (type == DEVICE_WAVE_OUT || type == DEVICE_MIDI_OUT)                 ? "Output"
                                                                               : nullptr;
    std::vector<Hint> out;
    void** list = nullptr;
    // The -1 asks for all cards. A failure gives an empty list, which callers treat like a machine
    // without such devices.
    if (snd_device_name_hint(-1, iface, &list) < 0 || !list) return out;
    // The list ends with a null pointer.
    for (void** h = list; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        if (name && (!direction || !ioid || std::strcmp(ioid, direction) == 0)) {
            QString text = desc ? QString::fromUtf8(desc) : QString();
            // ALSA descriptions may span several lines; they are joined with spaces.
            text.replace(u'\n', u' ');
            out.push_back({QByteArray(name), text.trimmed()});
        }
        // The strings belong to the caller and are freed one by one; free accepts the null of a
        // missing field.
        std::free(name);
        std::free(desc);
        std::free(ioid);
    }
    snd_device_name_free_hint(list);
    return out;
}

// Whether the device answers at all: it opens, or it is busy with another program.
bool opens(DeviceType type, const QByteArray& name)
{
    // Stays in place for a kind without a case, which then counts as not opening.
    int r = -ENODEV;
    switch (type) {
    case DEVICE_MIXER: {
        snd_ctl_t* ctl = nullptr;
        // Non-blocking opens, here and below, come back with an error instead of waiting for a
        // device in use.
        r = snd_ctl_open(&ctl, name.constData(), SND_CTL_NONBLOCK);
        if (r == 0) snd_ctl_close(ctl);
        break;
    }
    case DEVICE_WAVE_IN:
    case DEVICE_WAVE_OUT: {
        snd_pcm_t* pcm = nullptr;
        r = snd_pcm_open(&pcm, name.constData(),
            type == DEVICE_WAVE_IN ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (r == 0) snd_pcm_close(pcm);
        break;
    }
    case DEVICE_MIDI_IN:
    case DEVICE_MIDI_OUT: {
        snd_rawmidi_t* port = nullptr;
        // ALSA opens the directions whose handle pointer is not null, so the null leaves the other
        // direction alone.
        r = type == DEVICE_MIDI_IN ? snd_rawmidi_open(&port, nullptr, name.constData(), SND_RAWMIDI_NONBLOCK)
                                   : snd_rawmidi_open(nullptr, &port, name.constData(), SND_RAWMIDI_NONBLOCK);
        if (r == 0) snd_rawmidi_close(port);
        break;
    }
    }
    // Busy counts as present; otherwise a device would vanish from the lists while a program is
    // using it.
    return r == 0 || r == -EBUSY || r == -EAGAIN;
}

CMmcBinding* redirected()
{
    if (!MmcRedirect::IsActive(MmcRedirect::FEATURE_AUDIO)) return nullptr;
    // The cast gives null when the active object is of another class, and the callers then use the
    // local devices.
    return dynamic_cast<CMmcBinding*>(MmcRedirect::Get());
}

QString fixedName(const char* field, size_t size)
{
    // A name that fills its field has no closing zero, so the length is bounded by the field's
    // size.
    return QString::fromLocal8Bit(field, qsizetype(strnlen(field, size)));
}

// The name of a listed device, empty when it fails; hints are asked once for a whole list.
QString localName(DeviceType type, uint32_t id, const std::vector<Hint>& list)
{
    // The range test comes first and guards the index into the list.
    if (id >= list.size() || !opens(type, list[id].name)) return {};
    return list[id].description;
}

QString redirectedName(DeviceType type, uint32_t id, CMmcBinding& b)
{
    // Every kind counts as many devices as the module has mixers.
    if (id >= MmcRedirect::MixerGetNumDevs(b)) return {};
    switch (type) {
    case DEVICE_MIXER: {
        // The capabilities are fetched just for the name; a result other than 0 gives an empty
        // one, which listOf leaves out.
        HlMixerCaps caps {};
        return MmcRedirect::MixerGetDevCaps(id, &caps, sizeof(caps), b) == 0
            ? fixedName(caps.productName, sizeof(caps.productName))
            : QString();
    }
    case DEVICE_WAVE_IN: {
        HlWaveInCaps caps {};
        return b.WaveInCaps(id, &caps) == 0 ? fixedName(caps.productName, sizeof(caps.productName)) : QString();
    }
    case DEVICE_WAVE_OUT: {
        HlWaveOutCaps caps {};
        return b.WaveOutCaps(id, &caps) == 0 ? fixedName(caps.productName, sizeof(caps.productName)) : QString();
    }
    // The id has passed the module's count but indexes the local list here; localName checks it
    // against that list too.
    default: return localName(type, id, hints(type)); // MIDI names are always the local ones
    }
}

DeviceList listOf(DeviceType type)
{
    DeviceList out;
    if (!isValid(type)) return out;
    CMmcBinding* b = redirected();
    const std::vector<Hint> list = hints(type);
    const uint32_t n = b ? MmcRedirect::MixerGetNumDevs(*b) : uint32_t(list.size());
    for (uint32_t id = 0; id < n; ++id) {
        if (!b) {
            // The id is the position in the full list: when the second of three devices does not
            // open, the result has ids 0 and 2.
            if (opens(type, list[id].name)) out.push_back({id, list[id].description});
        } else if (QString name = redirectedName(type, id, *b); !name.isEmpty()) {
            out.push_back({id, name});
        }
    }
    return out;
}

QString nameOf(DeviceType type, uint32_t id)
{
    if (!isValid(type)) return {};
    if (CMmcBinding* b = redirected()) return redirectedName(type, id, *b);
    // Reads all hints of the kind for one name; listOf reads them once for all local names.
    return localName(type, id, hints(type));
}

uint32_t objectKind(DeviceType type)
{
    switch (type) {
    case DEVICE_WAVE_IN: return kObjectWaveIn;
    case DEVICE_WAVE_OUT: return kObjectWaveOut;
    case DEVICE_MIDI_IN: return kObjectMidiIn;
    case DEVICE_MIDI_OUT: return kObjectMidiOut;
    default: return kObjectMixer;
    }
}

// The card of an ALSA device name such as "hw:CARD=PCH,DEV=0".
QByteArray cardOf(const QByteArray& name)
{
    const int at = name.indexOf("CARD=");
    if (at < 0) return {};
    // In "hw:CARD=PCH,DEV=0" the key is at 3 and the comma at 11, so 3 bytes from 8 on give "PCH".
    // Without a comma the -1 takes the rest.
    const int end = name.indexOf(',', at);
    return name.mid(at + 5, end < 0 ? -1 : end - at - 5);
}

int mixerOf(DeviceType type, uint32_t id)
{
    if (!isValid(type)) return -1;
    if (CMmcBinding* b = redirected()) {
        uint32_t mixer = 0;
        return MmcRedirect::MixerGetID(id, &mixer, objectKind(type), *b) == 0 ? int(mixer) : -1;
    }
    const std::vector<Hint> controls = hints(DEVICE_MIXER);
    // A mixer is its own mixer, so only the range is checked.
    if (type == DEVICE_MIXER) return id < controls.size() ? int(id) : -1;
    const std::vector<Hint> list = hints(type);
    if (id >= list.size()) return -1;
    const QByteArray card = cardOf(list[id].name);
    // The first control on the same card wins, so "hw:CARD=PCH,DEV=0" and "plughw:CARD=PCH,DEV=0"
    // get the same mixer.
    if (!card.isEmpty()) {
        for (size_t i = 0; i < controls.size(); ++i)
            if (cardOf(controls[i].name) == card) return int(i);
    }
    // Reached by names without a card, such as "default", and by cards that have no control in the
    // list.
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == list[id].name) return int(i);
    return -1;
}

int preferredOf(DeviceType type)
{
    if (type != DEVICE_WAVE_IN && type != DEVICE_WAVE_OUT && type != DEVICE_MIDI_OUT) return -1;
    // The module is asked about wave devices alone; the preferred MIDI-out is looked up locally
    // even in a redirected session.
    if (type != DEVICE_MIDI_OUT) {
        if (CMmcBinding* b = redirected()) {
            uint32_t device = 0;
            const uint32_t r = type == DEVICE_WAVE_IN ? MmcRedirect::GetPreferredWaveIn(&device, *b)
                                                      : MmcRedirect::GetPreferredWaveOut(&device, *b);
            return r == 0 ? int(device) : -1;
        }
    }
    const std::vector<Hint> list = hints(type);
    // The device is not opened here, so the answer can be an id that listOf leaves out.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == "default") return int(i);
    return list.empty() ? -1 : 0;
}

} // namespace

// Reads the local hints even while the module serves the session, so ids from a redirected mixer
// list do not belong here.
QByteArray GetMixerDeviceName(uint32_t id)
{
    const std::vector<Hint> controls = hints(DEVICE_MIXER);
    return id < controls.size() ? controls[id].name : QByteArray();
}

QString GetMixerName(uint32_t id)
{
    return nameOf(DEVICE_MIXER, id);
}
QString GetWaveInName(uint32_t id)
{
    return nameOf(DEVICE_WAVE_IN, id);
}
QString GetWaveOutName(uint32_t id)
{
    return nameOf(DEVICE_WAVE_OUT, id);
}
QString GetMidiInName(uint32_t id)
{
    return nameOf(DEVICE_MIDI_IN, id);
}
QString GetMidiOutName(uint32_t id)
{
    return nameOf(DEVICE_MIDI_OUT, id);
}
// A type outside the enum gives an empty name.
QString GetDeviceName(uint32_t id, DeviceType type)
{
    return nameOf(type, id);
}

int GetMixerIdOfMixer(uint32_t id)
{
    return mixerOf(DEVICE_MIXER, id);
}
int GetMixerIdOfWaveIn(uint32_t id)
{
    return mixerOf(DEVICE_WAVE_IN, id);
}
int GetMixerIdOfWaveOut(uint32_t id)
{
    return mixerOf(DEVICE_WAVE_OUT, id);
}
int GetMixerIdOfMidiIn(uint32_t id)
{
    return mixerOf(DEVICE_MIDI_IN, id);
}
int GetMixerIdOfMidiOut(uint32_t id)
{
    return mixerOf(DEVICE_MIDI_OUT, id);
}
// For a type outside the enum the answer is -1, as for a device without a mixer.
int GetMixerID(uint32_t id, DeviceType type)
{
    return mixerOf(type, id);
}

int GetPreferredWaveIn()
{
    return preferredOf(DEVICE_WAVE_IN);
}
int GetPreferredWaveOut()
{
    return preferredOf(DEVICE_WAVE_OUT);
}
int GetPreferredMidiOut()
{
    return preferredOf(DEVICE_MIDI_OUT);
}
int GetPreferredDevice(DeviceType type)
{
    return preferredOf(type);
}

DeviceList GetMixerList()
{
    return listOf(DEVICE_MIXER);
}
DeviceList GetWaveInList()
{
    return listOf(DEVICE_WAVE_IN);
}
DeviceList GetWaveOutList()
{
    return listOf(DEVICE_WAVE_OUT);
}
DeviceList GetMidiInList()
{
    return listOf(DEVICE_MIDI_IN);
}
DeviceList GetMidiOutList()
{
    return listOf(DEVICE_MIDI_OUT);
}
// Empty for a type outside the enum as well as for a kind without usable devices.
DeviceList GetDeviceList(DeviceType type)
{
    return listOf(type);
}

} // namespace AudioDevices
