#pragma once
// The audio devices of this machine by kind, from ALSA's device name hints: a device's id is its
// position among the hints of its kind (capture PCMs are wave-in, playback PCMs wave-out, controls are
// mixers, raw MIDI ports MIDI-in and MIDI-out), its name the hint's description. In a remote session whose
// client audio the card-access module serves, the counts, the mixers, the wave names and the preferred
// wave devices come from the module instead.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace AudioDevices {

enum DeviceType : int {
    DEVICE_MIXER = 1,
    DEVICE_WAVE_IN = 2,
    DEVICE_WAVE_OUT = 3,
    DEVICE_MIDI_IN = 4,
    DEVICE_MIDI_OUT = 5,
};

struct DeviceEntry
{
    uint32_t id = 0;
    QString name;
    bool operator==(const DeviceEntry&) const = default;
};
using DeviceList = std::vector<DeviceEntry>;

// Empty when the id is not below the number of devices of the kind or the device cannot be opened.
QString GetMixerName(uint32_t id);
QString GetWaveInName(uint32_t id);
QString GetWaveOutName(uint32_t id);
QString GetMidiInName(uint32_t id);
QString GetMidiOutName(uint32_t id);
QString GetDeviceName(uint32_t id, DeviceType type);

// The mixer (control device) of a device: its card's control, else the control of the same name; -1
// when there is none.
int GetMixerIdOfMixer(uint32_t id);
int GetMixerIdOfWaveIn(uint32_t id);
int GetMixerIdOfWaveOut(uint32_t id);
int GetMixerIdOfMidiIn(uint32_t id);
int GetMixerIdOfMidiOut(uint32_t id);
int GetMixerID(uint32_t id, DeviceType type);
// The ALSA name of a local control device (to open it); empty beyond the list.
QByteArray GetMixerDeviceName(uint32_t id);

// The device named "default" when it is listed, else the first one; -1 when there is none. Mixers and
// MIDI-in have no preferred device.
int GetPreferredWaveIn();
int GetPreferredWaveOut();
int GetPreferredMidiOut();
int GetPreferredDevice(DeviceType type);

// Ascending ids; a device that cannot be opened is left out and the others keep their ids.
DeviceList GetMixerList();
DeviceList GetWaveInList();
DeviceList GetWaveOutList();
DeviceList GetMidiInList();
DeviceList GetMidiOutList();
DeviceList GetDeviceList(DeviceType type);

} // namespace AudioDevices
