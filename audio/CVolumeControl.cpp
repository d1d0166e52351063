/*
 * Reads, sets, saves and restores the ALSA simple-mixer controls of the preferred recording and
 * playback devices, with volumes on a scale of 0 to 65535. DoItForIn and DoItForOut open a mixer,
 * linesOf sorts its elements into one destination and its sources, and DoIt hands each control to
 * a callback as a CMixerVal; reading, writing, muting and file transfer are such callbacks. The
 * first values seen are kept in two shared maps, so they can be put back after a calibration or a
 * volume change. When audio is redirected the walks find no mixer, and several operations go to
 * the MmcRedirect module instead. CShellCommand separately starts, watches and ends the desktop's
 * sound panels.
 */
#include "audio/CVolumeControl.h"

#include "audio/AudioDevices.h"
#include "base/CIniExchange.h"
#include "base/MmcRedirect.h"
#include "base/SpecialFolders.h"
#include "cards/CMmcBinding.h"
#include "cards/MmcRedirectModule.h"
#include "platform/IniFile.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWidget>

#include <alsa/asoundlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using platform::IniFile;

// Owns one opened ALSA mixer. The element pointers in a Line belong to this handle and die with
// it, so a Line must not be used after its Mixer.
struct CVolumeControl::Mixer
{
    snd_mixer_t* handle = nullptr;
    // Becomes part of the section names in the calibration file, so the settings of two mixers
    // with different names stay apart.
    QString name;
    // Set by the first failed call: the card is gone and no element of it is touched again.
    bool gone = false;
    ~Mixer()
    {
        if (handle) snd_mixer_close(handle);
    }
};

namespace {

// Top of the volume scale used by callers, maps and files; CMixerVal maps it linearly to the raw
// range of the element.
constexpr int kMaxVolume = 65535;
constexpr qint64 kMaxCalibFileBytes = 1 << 20;

// The maps, the maker device name and the panel table are shared by every object and thread.
std::recursive_mutex& stateLock()
{
    // Recursive because locked methods call each other: LoadSettingsFromIni holds it while
    // StoreInitialSelf and then DoItForIn take it again.
    static std::recursive_mutex m;
    return m;
}
// Hands out a reference to the shared name, so it must be read and written with stateLock held.
QString& halDevName()
{
    static QString name;
    return name;
}
// Keys are the line name followed by the control key. Entries are only ever added, so each keeps
// the first value recorded under its key.
CVolumeControl::CVolumeSettingsMapInfo s_SettingsIn;
CVolumeControl::CVolumeSettingsMapInfo s_SettingsOut;

using Guard = std::lock_guard<std::recursive_mutex>;
using Mixer = CVolumeControl::Mixer;
using Line = CVolumeControl::Line;
using ControlDesc = CVolumeControl::ControlDesc;
using CMixerVal = CVolumeControl::CMixerVal;
using CDoItRestriction = CVolumeControl::CDoItRestriction;

// Null also when the active redirection is not a CMmcBinding; callers then go on with the local
// mixer.
CMmcBinding* redirectedAudio()
{
    if (!MmcRedirect::IsActive(MmcRedirect::FEATURE_AUDIO)) return nullptr;
    return dynamic_cast<CMmcBinding*>(MmcRedirect::Get());
}

// The simple mixer of a local control device; null when there is none or it cannot be loaded.
std::unique_ptr<Mixer> openMixer(int mixerId)
{
    // With redirected audio there is no local mixer, which turns DoItForIn and DoItForOut into
    // calls that do nothing.
    if (mixerId < 0 || redirectedAudio()) return nullptr;
    const QByteArray device = AudioDevices::GetMixerDeviceName(uint32_t(mixerId));
    if (device.isEmpty()) return nullptr;
    auto mixer = std::make_unique<Mixer>();
    if (snd_mixer_open(&mixer->handle, 0) < 0) {
        // Keeps the destructor from closing a handle that was never opened.
        mixer->handle = nullptr;
        return nullptr;
    }
    // ALSA needs this order: attach the card, register the simple element class, then load, which
    // creates the elements. On a failure the unique_ptr destroys the Mixer and so closes the
    // handle.
    if (snd_mixer_attach(mixer->handle, device.constData()) < 0
        || snd_mixer_selem_register(mixer->handle, nullptr, nullptr) < 0 || snd_mixer_load(mixer->handle) < 0)
        return nullptr;
    mixer->name = AudioDevices::GetMixerName(uint32_t(mixerId));
    return mixer;
}

// The answers of a card that has gone away; other failures leave the card in use.
bool removed(int r)
{
    // ALSA reports errors as negative codes, so zero and positive results give false.
    return r == -ENODEV || r == -ENXIO || r == -EBADFD;
}

QString elementName(snd_mixer_elem_t* e)
{
    return QString::fromUtf8(snd_mixer_selem_get_name(e));
}

// A switch without a volume is enough, so an element that can only be muted still counts as a
// line.
bool hasSide(snd_mixer_elem_t* e, bool capture)
{
    return capture ? (snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e))
                   : (snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e));
}

// Names are matched exactly and with case, apart from the "Wave" test: "Mic" is the microphone,
// while "Mic Boost" gives 0 and linesOf drops it.
uint32_t sourceType(const QString& name, bool capture)
{
    if (name == "Mic") return CVolumeControl::kMicrophoneSource;
    if (name == "Line") return CVolumeControl::kLineInSource;
    if (!capture && (name == "PCM" || name.contains("Wave"))) return CVolumeControl::kWaveOutSource;
    return 0;
}

// The destination and the sources of one side of a mixer, by the line table.
bool linesOf(Mixer* mixer, bool capture, Line& destination, std::vector<Line>& sources)
{
    const QString destName = capture ? QStringLiteral("Capture") : QStringLiteral("Master");
    bool found = false;
    void* list = nullptr;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer->handle); e; e = snd_mixer_elem_next(e)) {
        // Tested before hasSide, because a pure input selector has neither volume nor switch and
        // would be skipped there. The first selector wins.
        if (capture && !list && snd_mixer_selem_is_enum_capture(e)) list = e;
        if (!hasSide(e, capture)) continue;
        const QString name = elementName(e);
        if (name == destName) {
            // ALSA allows several elements of one name that differ in index; the first is the
            // destination and the rest are ignored.
            if (found) continue;
            found = true;
            destination.name = name;
            destination.componentType
                = capture ? CVolumeControl::kWaveInDestination : CVolumeControl::kSpeakersDestination;
            destination.capture = capture;
            destination.element = e;
            continue;
        }
        // The null list element keeps sources without a selector, so DoIt offers the Mux control
        // only on the destination.
        if (const uint32_t type = sourceType(name, capture)) sources.push_back({name, type, capture, e, nullptr});
    }
    destination.listElement = list;
    // Without a destination the callers give up the whole walk, even if sources were collected.
    return found;
}

// Looked up anew for each walk, so a change of the preferred device takes effect with the next
// one. A negative id means there is no mixer.
int recordingMixerId()
{
    const int device = AudioDevices::GetPreferredWaveIn();
    return device < 0 ? -1 : AudioDevices::GetMixerIdOfWaveIn(uint32_t(device));
}

int playbackMixerId()
{
    const int device = AudioDevices::GetPreferredWaveOut();
    return device < 0 ? -1 : AudioDevices::GetMixerIdOfWaveOut(uint32_t(device));
}

QString prefix(const char* side, const QString& mixerName)
{
    // For the side "In" and a mixer named "Card" this gives "Mixer::Card::In::"; storeIni appends
    // the line, as in "Mixer::Card::In::Mic". Both places are filled in one call, so a percent
    // sign in the mixer name is not taken for a marker.
    return QStringLiteral("Mixer::%1::%2::").arg(mixerName, QLatin1String(side));
}

// Callbacks of the walks.

bool storeMap(Mixer* m, const Line& line, const ControlDesc&, CMixerVal& val, void* ud)
{
    auto* map = static_cast<CVolumeControl::CVolumeSettingsMapInfo*>(ud);
    if (!map) return false;
    val.ReadFromMixer(m);
    // emplace leaves an existing entry alone. That is what keeps the first-found value when a
    // control is stored again after it has been changed.
    map->emplace(line.name + val.ControlKey(), val.GetValue());
    return true;
}

bool restoreMap(Mixer* m, const Line& line, const ControlDesc&, CMixerVal& val, void* ud)
{
    auto* map = static_cast<CVolumeControl::CVolumeSettingsMapInfo*>(ud);
    if (!map) return false;
    const auto it = map->find(line.name + val.ControlKey());
    if (it == map->end()) return false;
    // Needs no clamping here, since WriteToMixer clamps volumes and refuses list entries out of
    // range.
    val.SetValue(it->second);
    val.WriteToMixer(m);
    return true;
}

// ud points to the path of the file. Returns true in every case, so the walk goes on to the next
// control of the line.
bool storeIni(const char* side, Mixer* m, const Line& line, CMixerVal& val, void* ud)
{
    const auto* path = static_cast<const QString*>(ud);
    if (!path) return true;
    val.ReadFromMixer(m);
    IniFile::shared(*path)->setValue(
        prefix(side, m->name) + line.name, val.ControlKey(), QString::number(val.GetValue()));
    return true;
}

// A control the file does not name keeps its value; a named one is brought into the control's range.
bool restoreIni(const char* side, Mixer* m, const Line& line, CMixerVal& val, void* ud)
{
    const auto* path = static_cast<const QString*>(ud);
    if (!path) return true;
    const auto ini = IniFile::shared(*path);
    const QString section = prefix(side, m->name) + line.name;
    if (!ini->value(section, val.ControlKey())) return true;
    // Clamped in 64 bits before the value is narrowed: a stored volume of 70000 becomes 65535, a
    // stored mute of 7 becomes 1.
    val.SetValue(val.Clamped(ini->integer(section, val.ControlKey(), 0)));
    val.WriteToMixer(m);
    return true;
}

// The callback signature has no room for the side, so these four thin callbacks each fix "In" or
// "Out".
bool storeIniIn(Mixer* m, const Line& l, const ControlDesc&, CMixerVal& v, void* ud)
{
    return storeIni("In", m, l, v, ud);
}
bool storeIniOut(Mixer* m, const Line& l, const ControlDesc&, CMixerVal& v, void* ud)
{
    return storeIni("Out", m, l, v, ud);
}
bool restoreIniIn(Mixer* m, const Line& l, const ControlDesc&, CMixerVal& v, void* ud)
{
    return restoreIni("In", m, l, v, ud);
}
bool restoreIniOut(Mixer* m, const Line& l, const ControlDesc&, CMixerVal& v, void* ud)
{
    return restoreIni("Out", m, l, v, ud);
}

bool isVolume(const ControlDesc& c)
{
    return c.id == CVolumeControl::CONTROL_VOLUME;
}
bool isMute(const ControlDesc& c)
{
    return c.id == CVolumeControl::CONTROL_MUTE;
}

// ud carries the volume itself, not a pointer. True passes over other controls; false ends this
// line once its volume is set, and the walk still visits further lines.
bool setVolumeForLine(Mixer* m, const Line& l, const ControlDesc& c, CMixerVal& v, void* ud)
{
    if (!isVolume(c)) return true;
    // Records the value found before it is overwritten, so RestoreInitialSelf can bring it back
    // even if StoreInitialSelf was not called first. The map is the playback one, as this callback
    // is used with DoItForOut.
    storeMap(m, l, c, v, &s_SettingsOut);
    v.SetValue(int32_t(reinterpret_cast<intptr_t>(ud)));
    v.WriteToMixer(m);
    return false;
}

// If several lines match the restriction, the last one read determines the result. With no match
// the caller's preset value stays.
bool getVolumeOfLine(Mixer* m, const Line&, const ControlDesc& c, CMixerVal& v, void* ud)
{
    auto* out = static_cast<int64_t*>(ud);
    if (!out) return false;
    if (!isVolume(c)) return true;
    v.ReadFromMixer(m);
    *out = v.GetValue();
    return false;
}

// ud is used as a flag: null unmutes, anything else mutes. The state found is recorded first, as
// in setVolumeForLine.
bool setMuteLine(Mixer* m, const Line& l, const ControlDesc& c, CMixerVal& v, void* ud)
{
    if (!isMute(c)) return true;
    storeMap(m, l, c, v, &s_SettingsOut);
    v.SetValue(ud ? 1 : 0);
    v.WriteToMixer(m);
    return false;
}

bool getMuteLine(Mixer* m, const Line&, const ControlDesc& c, CMixerVal& v, void* ud)
{
    auto* out = static_cast<bool*>(ud);
    if (!out) return false;
    if (!isMute(c)) return true;
    v.ReadFromMixer(m);
    *out = v.GetValue() != 0;
    return false;
}

// Works on the playback side only, so kMicrophoneSource here means the microphone heard through
// the output, not its recording level. An empty name puts no condition on the name.
void setMute(uint32_t type, bool mute, const QString& name = {})
{
    CVolumeControl::DoItForOut(
        setMuteLine, reinterpret_cast<void*>(intptr_t(mute ? 1 : 0)), CDoItRestriction(type, 0, 0xFFFFFFFFu, name));
}

// The wave lines except those that carry "PC" as a word; the last argument inverts the name test.
// "PCM" stays in, "PC Wave" is left out.
CDoItRestriction waveVolumeLines()
{
    return CDoItRestriction(CVolumeControl::kWaveOutSource, 0, 0xFFFFFFFFu, QStringLiteral("PC"), true);
}

// Also turns the -1 that the volume getters start from into 0, so a volume that could not be read
// comes out as silence.
unsigned long clampVolume(int64_t v)
{
    return (unsigned long)std::clamp<int64_t>(v, 0, kMaxVolume);
}

} // namespace

bool CVolumeControl::CDoItRestriction::CanDoName(const QString& line) const
{
    // Comes before the inversion, so an empty name admits each line whatever m_inverted says.
    if (m_name.isEmpty()) return true;
    // The name stands at either end as a word of its own: ALSA's "PCM" is the wave line itself, not a
    // "PC" line.
    const auto wordEnd = [&](qsizetype at) { return at < 0 || at >= line.size() || !line.at(at).isLetterOrNumber(); };
    const qsizetype n = m_name.size();
    // For the name "PC", n is 2. "PC Wave" matches because a space stands at index 2, and "PCM"
    // fails because of the letter there. "Wave PC" has size 7 and matches by the space at index 4.
    const bool match = line.size() >= n
        && ((line.startsWith(m_name) && wordEnd(n)) || (line.endsWith(m_name) && wordEnd(line.size() - n - 1)));
    return match != m_inverted;
}

// ---- one control ----

CVolumeControl::CMixerVal::CMixerVal(const Line& line, const ControlDesc& control)
    : m_line(line)
    , m_control(control)
    , m_kind(control.id == CONTROL_VOLUME  ? KIND_UNSIGNED
              : control.id == CONTROL_MUTE ? KIND_BOOLEAN
                                           : KIND_LIST)
{ }

int32_t CVolumeControl::CMixerVal::Clamped(int64_t v) const
{
    switch (m_kind) {
    case KIND_BOOLEAN: return int32_t(std::clamp<int64_t>(v, 0, 1));
    // A list of 3 items allows 0 to 2. An empty list gives 0 without calling clamp, whose upper
    // bound would lie below the lower one.
    case KIND_LIST: return m_control.items ? int32_t(std::clamp<int64_t>(v, 0, m_control.items - 1)) : 0;
    default: return int32_t(std::clamp<int64_t>(v, 0, kMaxVolume));
    }
}

// Leaves m_value as it was when a volume or switch cannot be read or the card is gone; a null
// mixer or a failed list read gives 0.
void CVolumeControl::CMixerVal::ReadFromMixer(Mixer* mixer)
{
    if (!mixer) {
        m_value = 0;
        return;
    }
    if (mixer->gone) return;
    auto* e = static_cast<snd_mixer_elem_t*>(m_kind == KIND_LIST ? m_line.listElement : m_line.element);
    const bool cap = m_line.capture;
    int r = 0;
    if (m_kind == KIND_UNSIGNED) {
        long min = 0, max = 0, raw = 0;
        // The range is asked for first, since the raw value means nothing without it. Only the
        // front left channel is read and stands for the whole line.
        r = cap ? snd_mixer_selem_get_capture_volume_range(e, &min, &max)
                : snd_mixer_selem_get_playback_volume_range(e, &min, &max);
        if (r >= 0)
            r = cap ? snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &raw)
                    : snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &raw);
        // With a raw range of 0 to 87, raw 44 gives 44 * 65535 / 87, rounded to 33144. An element
        // whose range is a single value reads as 0, which avoids a division by zero.
        if (r >= 0) m_value = max > min ? int32_t(std::lround(double(raw - min) * kMaxVolume / double(max - min))) : 0;
    } else if (m_kind == KIND_BOOLEAN) {
        int on = 0;
        r = cap ? snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on)
                : snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        // ALSA's switch is 1 when sound passes, while this value is 1 when the line is muted, so
        // it is inverted here and again in WriteToMixer.
        if (r >= 0) m_value = on ? 0 : 1;
    } else {
        unsigned item = 0;
        if (m_control.items == 0) {
            m_value = 0;
            return;
        }
        r = snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_MONO, &item);
        m_value = r >= 0 ? int32_t(item) : 0;
    }
    // DoIt and the walks test this flag after each callback, so a card pulled out in mid-walk
    // stops it.
    if (removed(r)) mixer->gone = true;
}

// True means that a write was tried, not that ALSA accepted it. False means a missing mixer, a
// card that is gone or a list entry out of range.
bool CVolumeControl::CMixerVal::WriteToMixer(Mixer* mixer)
{
    if (!mixer || mixer->gone) return false;
    auto* e = static_cast<snd_mixer_elem_t*>(m_kind == KIND_LIST ? m_line.listElement : m_line.element);
    const bool cap = m_line.capture;
    int r = 0;
    if (m_kind == KIND_UNSIGNED) {
        long min = 0, max = 0;
        r = cap ? snd_mixer_selem_get_capture_volume_range(e, &min, &max)
                : snd_mixer_selem_get_playback_volume_range(e, &min, &max);
        if (r >= 0) {
            // Reverses the scaling of ReadFromMixer: with a range of 0 to 87, 33144 * 87 / 65535
            // rounds back to raw 44. All channels get the same value, so a difference between left
            // and right is lost.
            const long raw = min + std::lround(double(Clamped(m_value)) * double(max - min) / kMaxVolume);
            r = cap ? snd_mixer_selem_set_capture_volume_all(e, raw) : snd_mixer_selem_set_playback_volume_all(e, raw);
        }
    } else if (m_kind == KIND_BOOLEAN) {
        const int on = m_value ? 0 : 1;
        r = cap ? snd_mixer_selem_set_capture_switch_all(e, on) : snd_mixer_selem_set_playback_switch_all(e, on);
    } else {
        // A list index out of range is refused rather than clamped, because the nearest entry
        // would be a different input.
        if (m_control.items == 0 || m_value < 0 || unsigned(m_value) >= m_control.items) return false;
        r = snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_MONO, unsigned(m_value));
    }
    if (removed(r)) mixer->gone = true;
    return true;
}

// ---- walks ----

void CVolumeControl::DoIt(Mixer* mixer, const Line& line, Callback cb, void* userData)
{
    if (!cb || !mixer || mixer->gone) return;
    auto* e = static_cast<snd_mixer_elem_t*>(line.element);
    // The offered controls follow a fixed order: volume, mute, then the input list. Callbacks that
    // return false early depend on it for what they skip.
    std::vector<ControlDesc> controls;
    const bool cap = line.capture;
    if (cap ? snd_mixer_selem_has_capture_volume(e) : snd_mixer_selem_has_playback_volume(e))
        controls.push_back({CONTROL_VOLUME, QStringLiteral("Volume"), 0});
    if (cap ? snd_mixer_selem_has_capture_switch(e) : snd_mixer_selem_has_playback_switch(e))
        controls.push_back({CONTROL_MUTE, QStringLiteral("Mute"), 0});
    if (line.listElement) {
        const int items = snd_mixer_selem_get_enum_items(static_cast<snd_mixer_elem_t*>(line.listElement));
        // Must be caught before the cast below, where a negative error code would turn into a huge
        // item count.
        if (items < 0) {
            mixer->gone = removed(items);
            return;
        }
        controls.push_back({CONTROL_MUX, QStringLiteral("Mux"), unsigned(items)});
    }
    for (const ControlDesc& c : controls) {
        CMixerVal val(line, c);
        // A false from the callback ends only this line; the caller goes on with the next one
        // unless the card is gone.
        if (!cb(mixer, line, c, val, userData) || mixer->gone) return;
    }
}

void CVolumeControl::DoItForIn(Callback cb, void* userData, uint32_t componentType)
{
    // Held for the whole walk, callbacks included, so two threads cannot mix their changes to the
    // card or the maps.
    Guard g(stateLock());
    const auto mixer = openMixer(recordingMixerId());
    if (!mixer) return;
    Line destination;
    std::vector<Line> sources;
    if (!linesOf(mixer.get(), true, destination, sources)) return;
    // The destination comes before the sources, so a callback for kAnyType sees the "Capture"
    // element first.
    if (componentType == kAnyType || componentType == destination.componentType)
        DoIt(mixer.get(), destination, cb, userData);
    for (const Line& source : sources) {
        if (mixer->gone) return;
        if (componentType == kAnyType || componentType == source.componentType) DoIt(mixer.get(), source, cb, userData);
    }
}

void CVolumeControl::DoItForOut(Callback cb, void* userData, CDoItRestriction restriction)
{
    Guard g(stateLock());
    const auto mixer = openMixer(playbackMixerId());
    if (!mixer) return;
    Line destination;
    std::vector<Line> sources;
    if (!linesOf(mixer.get(), false, destination, sources)) return;
    // The index range and the name apply to sources only; the destination is chosen by type alone.
    if (restriction.CanDoType(destination.componentType)) DoIt(mixer.get(), destination, cb, userData);
    // Keeps size() - 1 in the next line from wrapping round to a huge number.
    if (sources.empty()) return;
    // The default end of 0xFFFFFFFF becomes the last index, 2 for three sources. Being below the
    // vector's size, it also lets the loop with <= end.
    const uint32_t last = std::min<uint32_t>(restriction.m_last, uint32_t(sources.size() - 1));
    for (uint32_t i = restriction.m_first; i <= last; ++i) {
        if (mixer->gone) return;
        const Line& source = sources[i];
        if (restriction.CanDoType(source.componentType) && restriction.CanDoName(source.name))
            DoIt(mixer.get(), source, cb, userData);
    }
}

// ---- calibration file ----

void CVolumeControl::SetHalDevName(const QString& name)
{
    Guard g(stateLock());
    // When the recording mixer has this name, StoreSettingsToIni also enters it in the DEVICE
    // section, from which GetRecDeviceID later finds the device.
    halDevName() = name;
}

QString CVolumeControl::MixerPrefixIn(const QString& mixerName)
{
    return prefix("In", mixerName);
}

QString CVolumeControl::MixerPrefixOut(const QString& mixerName)
{
    return prefix("Out", mixerName);
}

// Empty when there is no preferred recording device or it has no mixer. The mixer itself is not
// opened.
QString CVolumeControl::RecordingMixerName()
{
    const int id = recordingMixerId();
    return id < 0 ? QString() : AudioDevices::GetMixerName(uint32_t(id));
}

namespace {
// Copies a legacy file to a path where none exists; never replaces a file and leaves no half copy.
void copyExclusively(const QString& from, const QString& to)
{
    QFile src(from);
    if (!src.open(QIODevice::ReadOnly)) return;
    QFile dst(to);
    // NewOnly makes the open fail if the file exists, so another process creating it between the
    // check and the copy does not lose its data.
    if (!dst.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
    const QByteArray data = src.read(kMaxCalibFileBytes);
    // A partial file has to go, since GetSystemCalibIniPath takes whatever stands at the path and
    // would not try the copy again.
    if (dst.write(data) != data.size() || !dst.flush()) {
        dst.close();
        dst.remove();
    }
}
} // namespace

// An existing file wins; otherwise a copy is tried from the first older place that has one. The
// path is returned even if nothing was copied, so callers must cope with a file that is not there.
QString CVolumeControl::GetSystemCalibIniPath()
{
    const QString path = Utils::GetSpecialFolderFilePath(26, "Calib.ini", "Halvorn Systems/MicCalib", true);
    if (path.isEmpty() || QFile::exists(path)) return path;
    const QString local = Utils::GetSpecialFolderFilePath(28, "Calib.ini", "MicCalib", false);
    if (!local.isEmpty() && QFile::exists(local)) {
        copyExclusively(local, path);
    } else {
        const QString old = CIniExchange::MakeOldStyleIniFileName(QStringLiteral("Calib.ini"));
        if (!old.isEmpty() && QFile::exists(old)) copyExclusively(old, path);
    }
    return path;
}

// A null pointer and an empty string both mean the system file.
QString CVolumeControl::GetIniFileName(const QString* ini)
{
    return ini && !ini->isEmpty() ? *ini : GetSystemCalibIniPath();
}

bool CVolumeControl::IsCalibrationStored(const QString* ini)
{
    Guard g(stateLock());
    return IsCalibrationStored(RecordingMixerName(), ini);
}

// Looks for the marker in the recording section of the named mixer. A file without that entry
// gives 0 and counts as not calibrated.
bool CVolumeControl::IsCalibrationStored(const QString& mixerName, const QString* ini)
{
    const QString path = GetIniFileName(ini);
    if (path.isEmpty()) return false;
    return IniFile::shared(path)->integer(MixerPrefixIn(mixerName), QStringLiteral("Calibration"), 0)
        == kCalibrationMarker;
}

// Collects the values of the DEVICE section in file order: "DEVICE0=Desk Mic" gives "Desk Mic".
// Reads the text directly, so a line without an equals sign is kept whole.
QStringList CVolumeControl::ParseDeviceSection(const QByteArray& text)
{
    QStringList out;
    bool inDevice = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // In "[DEVICE]" the bracket closes at index 7, so 6 characters from index 1 are
            // compared, with case. Without a closing bracket the rest of the line is the name.
            inDevice = line.mid(1, close < 0 ? -1 : close - 1) == "DEVICE";
            continue;
        }
        if (!inDevice) continue;
        const qsizetype eq = line.indexOf('=');
        // Splits at the first equals sign only, so a device name may contain further ones.
        out << QString::fromUtf8(eq < 0 ? line : line.mid(eq + 1)).trimmed();
    }
    return out;
}

// Appends to out and leaves it untouched when the file is missing, cannot be opened or exceeds the
// size limit.
void CVolumeControl::ReadDeviceSection(const QString& ini, QStringList& out)
{
    if (ini.isEmpty()) return;
    QFile f(ini);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxCalibFileBytes) return;
    out += ParseDeviceSection(f.read(kMaxCalibFileBytes));
}

void CVolumeControl::StoreSettingsToIni(const QString* ini)
{
    Guard g(stateLock());
    QString path = GetIniFileName(ini);
    if (path.isEmpty()) return;
    CMmcBinding* module = redirectedAudio();
    // Done before the transaction begins, because the module's settings go into the same file by
    // another route. The local walks below are then left out.
    if (module) {
        MmcRedirect::StoreSettingsToIni(path, *module);
        MmcRedirect::SendFileIfChanged(path, 0, *module);
    }
    // The controls, the marker and the device list go into the file together or not at all.
    IniFile::Transaction t(IniFile::shared(path));
    if (!t.isActive()) return;
    if (!module) {
        DoItForIn(storeIniIn, &path, kAnyType);
        DoItForOut(storeIniOut, &path, CDoItRestriction());
    }
    const QString recName = RecordingMixerName();
    // The restore methods trust a section only by this marker, so it is written together with the
    // controls it vouches for.
    t->setValue(MixerPrefixIn(recName), QStringLiteral("Calibration"), QString::number(kCalibrationMarker));
    if (recName == halDevName()) {
        QStringList devices;
        ReadDeviceSection(path, devices);
        // Keeps repeated calibrations from listing the same device again.
        if (!devices.contains(halDevName())) {
            const QStringList keys = t->keys(QStringLiteral("DEVICE"));
            // The first free key from the count on: a gap in the numbers must not replace a device.
            qsizetype n = devices.size();
            while (keys.contains(QStringLiteral("DEVICE%1").arg(n), Qt::CaseInsensitive)) ++n;
            // With DEVICE0 and DEVICE2 present, n starts at 2, finds that key taken and the name
            // goes to DEVICE3.
            t->setValue(QStringLiteral("DEVICE"), QStringLiteral("DEVICE%1").arg(n), halDevName());
        }
    }
    t.commit();
}

// The result tells whether a calibration was found, not whether each control could be set.
bool CVolumeControl::RestoreIniIn(const QString* ini)
{
    QString path = GetIniFileName(ini);
    if (!IsCalibrationStored(&path)) return false;
    DoItForIn(restoreIniIn, &path, kAnyType);
    return true;
}

bool CVolumeControl::RestoreIniOut(const QString* ini)
{
    QString path = GetIniFileName(ini);
    // The marker lives on the recording side, so playback settings too are restored only if the
    // current recording mixer has been calibrated.
    if (!IsCalibrationStored(&path)) return false;
    DoItForOut(restoreIniOut, &path, CDoItRestriction());
    return true;
}

void CVolumeControl::LoadSettingsFromIni(bool withRecording, const QString* ini)
{
    Guard g(stateLock());
    // Must come before the restore, or the values from the file would be recorded as the
    // first-found state.
    StoreInitialSelf();
    const QString path = GetIniFileName(ini);
    RestoreIniOut(&path);
    if (withRecording) RestoreIniIn(&path);
}

void CVolumeControl::PreparePlayerSettingsFromIni(bool withCalibration, const QString* ini)
{
    Guard g(stateLock());
    if (CMmcBinding* module = redirectedAudio()) {
        const QString path = GetIniFileName(ini);
        // The module gets the current file before it is told to apply the settings from it.
        MmcRedirect::SendFileIfChanged(path, 0, *module);
        MmcRedirect::PlayerSettingsFromIni(withCalibration ? 1 : 0, path, *module);
        return;
    }
    StoreInitialSelf();
    if (withCalibration) {
        QString path = GetIniFileName(ini);
        if (RestoreIniIn(&path)) {
            // After a calibration the wave and speaker lines return to their first-found values,
            // while the microphone's playback line takes its value from the file.
            DoItForOut(restoreMap, &s_SettingsOut, CDoItRestriction(kWaveOutSource));
            DoItForOut(restoreMap, &s_SettingsOut, CDoItRestriction(kSpeakersDestination));
            DoItForOut(restoreIniOut, &path, CDoItRestriction(kMicrophoneSource));
            DoItForIn(restoreIniIn, &path, kMicrophoneSource);
        }
    }
    setMute(kSpeakersDestination, false);
    setMute(kWaveOutSource, false);
    setMute(kLineInSource, true);
    setMute(kMicrophoneSource, true);
    // Has to come after the unmuting of kWaveOutSource, which covers the "PC" lines as well and
    // would open them again.
    setMute(kWaveOutSource, true, QStringLiteral("PC"));
}

// Returns the first device in the system's order whose name is listed in the DEVICE section of the
// system file, or -1 if there is none.
int CVolumeControl::GetRecDeviceID()
{
    const AudioDevices::DeviceList devices = AudioDevices::GetWaveInList();
    QStringList names;
    ReadDeviceSection(GetSystemCalibIniPath(), names);
    for (const AudioDevices::DeviceEntry& d : devices)
        if (names.contains(d.name)) return int(d.id);
    return -1;
}

// ---- first-found state ----

void CVolumeControl::StoreInitialSelf()
{
    // May be called any number of times: storeMap adds only controls not yet recorded, so later
    // calls do not replace the first state.
    Guard g(stateLock());
    DoItForIn(storeMap, &s_SettingsIn, kAnyType);
    DoItForOut(storeMap, &s_SettingsOut, CDoItRestriction());
}

void CVolumeControl::RestoreInitialSelfIn()
{
    DoItForIn(restoreMap, &s_SettingsIn, kAnyType);
}

void CVolumeControl::RestoreInitialSelfOut()
{
    DoItForOut(restoreMap, &s_SettingsOut, CDoItRestriction());
}

void CVolumeControl::RestoreInitialSelf(bool keepMainVolume)
{
    Guard g(stateLock());
    // Read before the restore, which overwrites it, and set again afterwards. The lock covers all
    // the steps, so no other walk comes between them.
    const unsigned long volume = keepMainVolume ? GetMainVolume() : 0;
    RestoreInitialSelfIn();
    RestoreInitialSelfOut();
    if (keepMainVolume) SetMainVolume(volume);
}

void CVolumeControl::ResetSettings(bool keepMainVolume)
{
    RestoreInitialSelf(keepMainVolume);
}

void CVolumeControl::OnBeginRecord()
{
    Guard g(stateLock());
    if (CMmcBinding* module = redirectedAudio()) {
        MmcRedirect::OnBeginRecord(*module);
        return;
    }
    // The speakers go silent before the microphone line opens, so this order avoids feedback.
    // OnEndRecord reverses it for the same reason.
    setMute(kSpeakersDestination, true);
    setMute(kMicrophoneSource, false);
}

void CVolumeControl::OnEndRecord()
{
    Guard g(stateLock());
    if (CMmcBinding* module = redirectedAudio()) {
        MmcRedirect::OnEndRecord(*module);
        return;
    }
    setMute(kMicrophoneSource, true);
    setMute(kSpeakersDestination, false);
}

// ---- volumes ----

unsigned long CVolumeControl::GetMainVolume()
{
    // GetWaveVolume does not test IsHidActive itself, so this cannot loop.
    if (IsHidActive()) return GetWaveVolume();
    int64_t volume = -1;
    if (CMmcBinding* module = redirectedAudio()) {
        uint32_t v = 0;
        // The module answers 0 for success; with another answer volume stays -1 and the result is
        // 0.
        if (MmcRedirect::GetMainVolume(&v, *module) == 0) volume = v;
    } else {
        DoItForOut(getVolumeOfLine, &volume, CDoItRestriction(kSpeakersDestination));
    }
    return clampVolume(volume);
}

void CVolumeControl::SetMainVolume(unsigned long volume)
{
    // The limit also makes the value fit the 32-bit types it is cast to in both branches.
    volume = std::min<unsigned long>(volume, kMaxVolume);
    if (CMmcBinding* module = redirectedAudio())
        MmcRedirect::SetMainVolume(uint32_t(volume), *module);
    else
        DoItForOut(setVolumeForLine, reinterpret_cast<void*>(intptr_t(volume)), CDoItRestriction(kSpeakersDestination));
}

unsigned long CVolumeControl::GetWaveVolume()
{
    int64_t volume = -1;
    if (CMmcBinding* module = redirectedAudio()) {
        uint32_t v = 0;
        if (MmcRedirect::GetWaveVolume(&v, *module) == 0) volume = v;
    } else {
        DoItForOut(getVolumeOfLine, &volume, waveVolumeLines());
    }
    return clampVolume(volume);
}

void CVolumeControl::SetWaveVolume(unsigned long volume)
{
    // SetMainVolume has no such test and does not come back here.
    if (IsHidActive()) {
        SetMainVolume(volume);
        return;
    }
    volume = std::min<unsigned long>(volume, kMaxVolume);
    if (CMmcBinding* module = redirectedAudio())
        MmcRedirect::SetWaveVolume(uint32_t(volume), *module);
    else
        DoItForOut(setVolumeForLine, reinterpret_cast<void*>(intptr_t(volume)), waveVolumeLines());
}

// Stays false when there is no playback mixer or its destination has no switch.
bool CVolumeControl::GetMainMute()
{
    bool mute = false;
    DoItForOut(getMuteLine, &mute, CDoItRestriction(kSpeakersDestination));
    return mute;
}

void CVolumeControl::SetMainMute(bool mute)
{
    setMute(kSpeakersDestination, mute);
}

// ---- panels ----

namespace {
std::array<QStringList, CVolumeControl::CShellCommand::kPanels>& panelTable()
{
    // Filled once, at the first use. If pavucontrol is not installed then, the commands stay empty
    // and Run refuses to start a panel, until SetPanelCommands supplies others.
    static std::array<QStringList, CVolumeControl::CShellCommand::kPanels> table = [] {
        std::array<QStringList, CVolumeControl::CShellCommand::kPanels> t;
        if (!QStandardPaths::findExecutable(QStringLiteral("pavucontrol")).isEmpty()) {
            // The index is the panel number: 0 belongs to the recording settings, 1 to the
            // playback settings and 2 to the audio devices.
            t[0] = QStringList {QStringLiteral("pavucontrol"), QStringLiteral("--tab=4")};
            t[1] = QStringList {QStringLiteral("pavucontrol"), QStringLiteral("--tab=3")};
            t[2] = QStringList {QStringLiteral("pavucontrol"), QStringLiteral("--tab=5")};
        }
        return t;
    }();
    return table;
}

// Called by system call number, as not every C library has a wrapper for it. Gives -1 on failure.
int pidfdOpen(qint64 pid)
{
    return int(syscall(SYS_pidfd_open, pid_t(pid), 0));
}

bool pidfdExited(int fd)
{
    pollfd p {fd, POLLIN, 0};
    // A process descriptor becomes readable when its process ends. The timeout of 0 only looks and
    // does not wait; an error of poll counts as ended.
    return ::poll(&p, 1, 0) != 0;
}
} // namespace

QStringList CVolumeControl::CShellCommand::PanelCommand(int panel)
{
    Guard g(stateLock());
    if (panel < 0 || panel >= kPanels) return {};
    return panelTable()[size_t(panel)];
}

void CVolumeControl::CShellCommand::SetPanelCommands(const std::array<QStringList, kPanels>& commands)
{
    Guard g(stateLock());
    panelTable() = commands;
}

CVolumeControl::CShellCommand::CShellCommand()
{
    // -1 marks a panel without a process; 0 would be a valid descriptor.
    m_pidfd.fill(-1);
}

CVolumeControl::CShellCommand::~CShellCommand()
{
    for (int i = 0; i < kPanels; ++i) {
        if (m_autoClose[size_t(i)]) Close(i);
        // Closing the descriptor does not end the process, so panels without autoClose stay open.
        // Close has already set the entry to -1 if its panel ended.
        if (m_pidfd[size_t(i)] >= 0) ::close(m_pidfd[size_t(i)]);
    }
}

// Also tidies up: once the process has ended, its descriptor is closed and the entry is free for
// the next Run.
bool CVolumeControl::CShellCommand::IsRunning(int panel)
{
    if (panel < 0 || panel >= kPanels) return false;
    int& fd = m_pidfd[size_t(panel)];
    if (fd < 0) return false;
    if (!pidfdExited(fd)) return true;
    ::close(fd);
    fd = -1;
    return false;
}

// Panels start detached, kept as process descriptors: a panel outlives this object unless it is to close
// with it, and a descriptor never names another process once its panel has ended.
bool CVolumeControl::CShellCommand::Run(int panel, bool wait, QWidget* parent, bool autoClose)
{
    // True comes back only for a panel that was already running; a fresh start returns false, with
    // or without waiting.
    if (panel < 0 || panel >= kPanels) return false;
    // Set before the test for a running panel, so the latest call decides whether an open panel
    // closes with this object.
    m_autoClose[size_t(panel)] = autoClose;
    // A running panel cannot be raised on every desktop; starting a second one would only add a window.
    if (IsRunning(panel)) return true;
    const QStringList command = PanelCommand(panel);
    if (command.isEmpty()) return false;
    qint64 pid = 0;
    if (!QProcess::startDetached(command.first(), command.mid(1), QString(), &pid) || pid <= 0) return false;
    const int fd = pidfdOpen(pid);
    if (fd < 0) return false;
    m_pidfd[size_t(panel)] = fd;
    if (!wait) return false;

    // Guarded pointers, because widgets may be deleted while the event loop below runs.
    std::vector<QPointer<QWidget>> disabled;
    if (parent) {
        // Lists only windows that are enabled now, so those disabled earlier stay disabled when
        // the wait is over.
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isWindow() && child->isEnabled()) disabled.emplace_back(child);
        if (parent->isEnabled()) disabled.emplace_back(parent);
        for (const auto& w : disabled) w->setEnabled(false);
    }
    if (!pidfdExited(fd)) {
        // A nested event loop keeps the program painting while it waits. The notifier ends it when
        // the process descriptor becomes readable.
        QEventLoop loop;
        QSocketNotifier notifier(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }
    for (const auto& w : disabled)
        if (w) w->setEnabled(true);
    if (parent) {
        parent->window()->raise();
        parent->window()->activateWindow();
    }
    // Called for its side effect of releasing the descriptor of the ended panel.
    IsRunning(panel);
    return false;
}

bool CVolumeControl::CShellCommand::Close(int panel, bool* autoClose)
{
    if (!IsRunning(panel)) return false;
    const int fd = m_pidfd[size_t(panel)];
    // Sent through the descriptor rather than the process number, which the system may have given
    // to another process by now.
    syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
    // Wait a little for it to go, so that the panel can be started again at once.
    pollfd p {fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    // If the panel has not ended within the 5 seconds, its descriptor is kept and it still counts
    // as running.
    IsRunning(panel);
    // Lets ShowAudioDevicesDialog start the panel again later with the same setting.
    if (autoClose) *autoClose = m_autoClose[size_t(panel)];
    return true;
}

// ---- the object ----

CVolumeControl::CVolumeControl() = default;

// Destroying m_shell closes the panels that were started with autoClose.
CVolumeControl::~CVolumeControl() = default;

int CVolumeControl::ShowRecordSettingsDialog(bool autoClose)
{
    return m_shell.Run(0, false, nullptr, autoClose);
}

int CVolumeControl::ShowPlaybackSettingsDialog(bool autoClose)
{
    return m_shell.Run(1, false, nullptr, autoClose);
}

int CVolumeControl::UnShowRecordSettingsDialog()
{
    return m_shell.Close(0);
}

int CVolumeControl::UnShowPlaybackSettingsDialog()
{
    return m_shell.Close(1);
}

int CVolumeControl::UnShowAudioDevicesDialog()
{
    return m_shell.Close(2);
}

int CVolumeControl::ShowAudioDevicesDialog(bool wait, QWidget* parent, tagPREP prep, bool autoClose, const QString* ini)
{
    bool recAuto = false, playAuto = false;
    // Both panels are closed while the devices panel is shown; whether each was open, and its
    // autoClose setting, is kept for reopening it below.
    const bool recOpen = m_shell.Close(0, &recAuto);
    const bool playOpen = m_shell.Close(1, &playAuto);
    // Goes back to the first-found state, apart from the main volume, before devices are changed.
    if (prep != PREP_NONE) ResetSettings(true);
    const int result = m_shell.Run(2, wait, parent, autoClose);
    // With wait set this runs after the panel has closed, and its walks ask for the preferred
    // devices again. Without wait it runs as soon as the panel has been started.
    if (prep != PREP_NONE) PreparePlayerSettingsFromIni(prep == PREP_PLAYER_CALIBRATION, ini);
    if (recOpen) m_shell.Run(0, false, nullptr, recAuto);
    if (playOpen) m_shell.Run(1, false, nullptr, playAuto);
    return result;
}
