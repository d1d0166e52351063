#pragma once
// The mixer operations of a dictation program: main and wave volume, the mutes of a recording, a stored
// microphone calibration ("Calib.ini") and the sound panels.
//
// The mixer is ALSA's simple mixer on the control device of the preferred wave device. Its elements
// stand for the lines of a sound card's mixer by this table:
//
//   mixer      line (element)                         component type        controls (name.id)
//   playback   "Master" (playback side)               speakers dest. 4      Volume.1, Mute.2
//   playback   "PCM", names holding "Wave"            wave-out src 0x1008   Volume.1, Mute.2
//   playback   "Mic" (playback side)                  microphone src 0x1003 Volume.1, Mute.2
//   playback   "Line" (playback side)                 line-in src 0x1002    Volume.1, Mute.2
//   recording  "Capture" (capture side)               wave-in dest. 7       Volume.1, Mute.2, Mux.3
//   recording  "Mic", "Line" (capture side)           0x1003, 0x1002        Volume.1, Mute.2
//
// Volume is 0-65535 scaled to the element's range, Mute the element's switch inverted, Mux the item
// index of the first enumerated capture element (the source selection). Other elements are no line.
// A "Calib.ini" key is the control name + "." + id, in the section "Mixer::<mixer>::In::<line>" or
// "Mixer::<mixer>::Out::<line>".
#include "audio/CHidAudio.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

class QWidget;

class CVolumeControl : public CHidAudioMem
{
public:
    static constexpr uint32_t kAnyType = 0xFFFFFFFFu;
    static constexpr uint32_t kWaveInDestination = 7;
    static constexpr uint32_t kSpeakersDestination = 4;
    static constexpr uint32_t kLineInSource = 0x1002;
    static constexpr uint32_t kMicrophoneSource = 0x1003;
    static constexpr uint32_t kWaveOutSource = 0x1008;
    static constexpr int kCalibrationMarker = 3;

    enum tagPREP { PREP_NONE = 0, PREP_PLAYER = 1, PREP_PLAYER_CALIBRATION = 2 };

    // First-found values by control key (line name + control key).
    using CVolumeSettingsMapInfo = std::map<QString, int32_t>;

    class CDoItRestriction
    {
    public:
        explicit CDoItRestriction(uint32_t type = kAnyType, uint32_t first = 0, uint32_t last = 0xFFFFFFFFu,
            QString name = {}, bool inverted = false)
            : m_type(type)
            , m_first(first)
            , m_last(last)
            , m_name(std::move(name))
            , m_inverted(inverted)
        { }
        bool CanDoType(uint32_t type) const { return m_type == kAnyType || m_type == type; }
        bool CanDoName(const QString& line) const;

        uint32_t m_type;
        uint32_t m_first;
        uint32_t m_last;
        QString m_name;
        bool m_inverted;
    };

    struct Mixer; // an open simple mixer; defined where it is used
    struct Line
    {
        QString name;
        uint32_t componentType = 0;
        bool capture = false;
        void* element = nullptr; // the line's element
        void* listElement = nullptr; // the source selection of the wave-in destination
    };
    enum Control { CONTROL_VOLUME = 1, CONTROL_MUTE = 2, CONTROL_MUX = 3 };
    struct ControlDesc
    {
        uint32_t id = 0;
        QString name;
        unsigned items = 0; // list controls
    };

    class CMixerVal
    {
    public:
        enum Kind { KIND_BOOLEAN, KIND_LIST, KIND_SIGNED, KIND_UNSIGNED };
        CMixerVal(const Line& line, const ControlDesc& control);
        virtual ~CMixerVal() = default;

        int32_t GetValue() const { return m_value; }
        void SetValue(int32_t v) { m_value = v; }
        Kind GetKind() const { return m_kind; }
        // The value brought into the control's range.
        int32_t Clamped(int64_t v) const;
        void ReadFromMixer(Mixer* mixer);
        bool WriteToMixer(Mixer* mixer);
        QString ControlKey() const { return m_control.name + u'.' + QString::number(m_control.id); }

    private:
        Line m_line;
        ControlDesc m_control;
        Kind m_kind;
        int32_t m_value = 0;
    };

    using Callback = bool (*)(Mixer*, const Line&, const ControlDesc&, CMixerVal&, void*);

    // The sound panels, each started from an argument list.
    class CShellCommand
    {
    public:
        static constexpr int kPanels = 3;
        CShellCommand();
        ~CShellCommand();
        CShellCommand(const CShellCommand&) = delete;
        CShellCommand& operator=(const CShellCommand&) = delete;

        // True when the panel already ran; false otherwise (also after a wait that ended).
        bool Run(int panel, bool wait, QWidget* parent, bool autoClose);
        bool Close(int panel, bool* autoClose = nullptr);
        bool IsRunning(int panel);
        bool AutoClose(int panel) const { return m_autoClose.at(size_t(panel)); }

        // The panels' programs: recording, playback, audio devices. Empty where none is installed.
        static QStringList PanelCommand(int panel);
        // Replaces the table, for desktops whose sound settings program differs.
        static void SetPanelCommands(const std::array<QStringList, kPanels>& commands);

    private:
        std::array<int, kPanels> m_pidfd {}; // process descriptors of started panels, -1 for none
        std::array<bool, kPanels> m_autoClose {};
    };

    CVolumeControl();
    ~CVolumeControl() override;

    static void SetHalDevName(const QString& name);
    static QString GetSystemCalibIniPath();
    static QString GetIniFileName(const QString* ini);
    static bool IsCalibrationStored(const QString* ini);
    static bool IsCalibrationStored(const QString& mixerName, const QString* ini);
    static void StoreSettingsToIni(const QString* ini);
    static void LoadSettingsFromIni(bool withRecording, const QString* ini);
    static void PreparePlayerSettingsFromIni(bool withCalibration, const QString* ini);
    static void ReadDeviceSection(const QString& ini, QStringList& out);
    static int GetRecDeviceID();
    static void StoreInitialSelf();
    void ResetSettings(bool keepMainVolume);
    static void OnBeginRecord();
    static void OnEndRecord();

    unsigned long GetMainVolume();
    void SetMainVolume(unsigned long volume);
    unsigned long GetWaveVolume();
    void SetWaveVolume(unsigned long volume);
    bool GetMainMute();
    void SetMainMute(bool mute);

    int ShowRecordSettingsDialog(bool autoClose);
    int ShowPlaybackSettingsDialog(bool autoClose);
    int UnShowRecordSettingsDialog();
    int UnShowPlaybackSettingsDialog();
    int UnShowAudioDevicesDialog();
    int ShowAudioDevicesDialog(bool wait, QWidget* parent, tagPREP prep, bool autoClose, const QString* ini);

    CShellCommand& Panels() { return m_shell; }

    // The walks, public for the tests of the line table.
    static void DoItForIn(Callback cb, void* userData, uint32_t componentType);
    static void DoItForOut(Callback cb, void* userData, CDoItRestriction restriction);
    // The "DEVICE" section of a calibration file's text.
    static QStringList ParseDeviceSection(const QByteArray& text);

private:
    static void DoIt(Mixer* mixer, const Line& line, Callback cb, void* userData);
    static QString MixerPrefixIn(const QString& mixerName);
    static QString MixerPrefixOut(const QString& mixerName);
    static QString RecordingMixerName();
    static bool RestoreIniIn(const QString* ini);
    static bool RestoreIniOut(const QString* ini);
    void RestoreInitialSelf(bool keepMainVolume);
    static void RestoreInitialSelfIn();
    static void RestoreInitialSelfOut();

    CShellCommand m_shell;
};
