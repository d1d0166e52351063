// The mixer operations against the tests' control plug-in as the whole mixer of a sound card, under a
// private ALSA configuration: no sound card is needed and nothing opens hw:.
#include "audio/AudioDevices.h"
#include "audio/CVolumeControl.h"
#include "base/MmcRedirect.h"
#include "cards/HalMmcAbi.h"
#include "cards/tests/ModuleFixture.h"
#include "platform/IniFile.h"
#include "platform/SharedMemorySegment.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

using platform::IniFile;

namespace {

using Snapshot = std::map<QString, long>;

// What a walk met: one "line/control" text per control.
bool collect(CVolumeControl::Mixer*, const CVolumeControl::Line& line, const CVolumeControl::ControlDesc&,
    CVolumeControl::CMixerVal& val, void* ud)
{
    // The user pointer is the QStringList that each walk in these tests passes beside the
    // callback. Entries land in walk order, so the lists compared later check the order as well as
    // the set. Returning true lets the walk go on to the next control.
    static_cast<QStringList*>(ud)->append(line.name + u'/' + val.ControlKey());
    return true;
}

// Gives each test a temporary home whose .asoundrc makes the plug-in the default control device.
// CVolumeControl and the helpers here open that device separately, and meet through the plug-in's
// state file in the home directory. A test can therefore change the mixer behind the class's back
// with setElement() and check the class's work with elements().
class VolumeControl : public ::testing::Test
{
protected:
    // A test that needs another mixer calls configure() again, which rewrites .asoundrc and drops
    // what ALSA has already loaded.
    VolumeControl() { configure(QStringLiteral("layout \"mixer\"")); }
    ~VolumeControl() override
    {
        // The device name is set through a static call and would otherwise reach the next test.
        CVolumeControl::SetHalDevName(QString());
        m_env.restore();
        // ALSA keeps its parsed configuration for the whole process. It is dropped after the
        // environment is back, so that the next open does not read through this test's home
        // directory.
        snd_config_update_free_global();
    }

    // The default PCM and, unless options is null, the default control device with these options.
    void configure(const QString& options, bool withControl = true)
    {
        const QString plugin = testsupport::binaryDir() + "/alsa/audio_test_ctl.so";
        QString config = QStringLiteral(R"(
ctl_type.zuruzitest { lib "%1" }
pcm.!default { type null  hint { show on description "Default device" } }
)")
                             .arg(plugin);
        // The withControl flag alone decides whether a default control device is written; an empty
        // options text with the flag set still gives one. Both arguments go into a single arg()
        // call, so a percent mark inside the options is not taken for a placeholder.
        if (withControl)
            config += QStringLiteral(
                R"(ctl.!default { type zuruzitest  %1  state "%2/state"  hint { show on description "Test mixer" } })")
                          .arg(options, m_home.path());
        testsupport::writeFile(m_home.file(".asoundrc"), config.toUtf8());
        // ALSA looks for .asoundrc under HOME. The two XDG directories are where the calibration
        // file of the system and its legacy copy are looked for, so these have to point into the
        // temporary home too.
        m_env.set("HOME", QFile::encodeName(m_home.path()));
        m_env.set("XDG_CONFIG_HOME", QFile::encodeName(m_home.file("config")));
        m_env.set("XDG_DATA_HOME", QFile::encodeName(m_home.file("data")));
        // Without this a second configure() in the same test would have no effect, since ALSA
        // would go on using the configuration it has cached.
        snd_config_update_free_global();
    }

    // The raw values of every element of the control device.
    static Snapshot elements()
    {
        // Keyed by element name alone, with the first channel's value for each. A device that
        // cannot be opened gives an empty map, so comparing two snapshots says something only if
        // the device was there.
        Snapshot out;
        snd_hctl_t* h = nullptr;
        if (snd_hctl_open(&h, "default", 0) < 0) return out;
        // A freshly opened handle holds no elements; the load fills the list that the loop below
        // walks.
        snd_hctl_load(h);
        for (snd_hctl_elem_t* e = snd_hctl_first_elem(h); e; e = snd_hctl_elem_next(e)) {
            snd_ctl_elem_value_t* v;
            // Memory from alloca is released when the function returns, not at the end of a round,
            // so each element adds a little to the stack.
            snd_ctl_elem_value_alloca(&v);
            snd_ctl_elem_info_t* info;
            snd_ctl_elem_info_alloca(&info);
            snd_hctl_elem_info(e, info);
            snd_hctl_elem_read(e, v);
            const auto type = snd_ctl_elem_info_get_type(info);
            // An enumerated value lies in another member of ALSA's value union than an integer
            // one, so the type decides the accessor. Switches are booleans, which ALSA stores like
            // integers, and the integer accessor reads them as 0 or 1.
            out[QString::fromUtf8(snd_hctl_elem_get_name(e))] = type == SND_CTL_ELEM_TYPE_ENUMERATED
                ? long(snd_ctl_elem_value_get_enumerated(v, 0))
                : snd_ctl_elem_value_get_integer(v, 0);
        }
        snd_hctl_close(h);
        return out;
    }
    // A name that is not in the snapshot gives 0, because operator[] inserts a zero. Where a
    // missing element has to fail the test, take a Snapshot and use at(), which throws.
    static long element(const char* name) { return elements()[QString::fromLatin1(name)]; }
    // Writes through a handle of its own, as another program would, so CVolumeControl has to find
    // the change by reading the mixer.
    static void setElement(const QString& name, long value)
    {
        snd_ctl_t* ctl = nullptr;
        // A fatal assertion needs a function returning void, and it leaves only this function: the
        // calling test goes on.
        ASSERT_EQ(snd_ctl_open(&ctl, "default", 0), 0);
        snd_ctl_elem_value_t* v;
        snd_ctl_elem_value_alloca(&v);
        snd_ctl_elem_value_set_interface(v, SND_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_value_set_name(v, name.toUtf8().constData());
        // The source selector is the one enumerated element the tests write, and it is recognised
        // by its name rather than by asking the device for the type.
        if (name == "Input Source")
            snd_ctl_elem_value_set_enumerated(v, 0, unsigned(value));
        else
            snd_ctl_elem_value_set_integer(v, 0, value);
        // ALSA answers a write with 0 when nothing changed and with a positive number when the
        // value did, so both count as success.
        EXPECT_GE(snd_ctl_elem_write(ctl, v), 0) << qPrintable(name);
        snd_ctl_close(ctl);
    }

    QString calib() const { return m_home.file("Calib.ini"); }

    // Declared before the environment guard and so destroyed after it: the directory goes last.
    testsupport::TempDir m_home;
    testsupport::EnvGuard m_env;
};

TEST_F(VolumeControl, LineTableAndRestrictions)
{
    using R = CVolumeControl::CDoItRestriction;
    // The simple mixer's order.
    const QStringList all {"Master", "PCM", "Wave", "Wave PC", "Line", "Mic", "PC Wave", "pc Wave"};
    struct Case
    {
        const char* what;
        R restriction;
        QStringList lines;
    } cases[] = {
        {"default", R(), all},
        {"wave volume lines: PC at either end left out, case counts",
            R(CVolumeControl::kWaveOutSource, 0, ~0u, "PC", true), {"PCM", "Wave", "pc Wave"}},
        {"PC lines", R(CVolumeControl::kWaveOutSource, 0, ~0u, "PC", false), {"Wave PC", "PC Wave"}},
        {"empty name passes all even inverted", R(CVolumeControl::kAnyType, 0, ~0u, "", true), all},
        {"first source past the last walks only the destination", R(CVolumeControl::kAnyType, 100), {"Master"}},
        {"last clamped", R(CVolumeControl::kAnyType, 5, 1000), {"Master", "PC Wave", "pc Wave"}},
        {"speakers", R(CVolumeControl::kSpeakersDestination), {"Master"}},
        {"microphone", R(CVolumeControl::kMicrophoneSource), {"Mic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList met;
        // The walk reports controls, not lines. The loop below cuts each entry at the slash and
        // keeps the first occurrence of each line, which preserves the walk order for the
        // comparison.
        CVolumeControl::DoItForOut(collect, &met, c.restriction);
        QStringList lines;
        for (const QString& m : met) {
            const QString line = m.section(u'/', 0, 0);
            if (!lines.contains(line)) lines << line;
            EXPECT_TRUE(m.endsWith("/Volume.1") || m.endsWith("/Mute.2")) << qPrintable(m);
        }
        EXPECT_EQ(lines, c.lines);
    }
    QStringList in;
    // The recording side starts with its destination, Capture, which alone has a source selector
    // (Mux.3), and goes on to the sources Line and Mic.
    CVolumeControl::DoItForIn(collect, &in, CVolumeControl::kAnyType);
    EXPECT_EQ(in,
        (QStringList {"Capture/Volume.1", "Capture/Mute.2", "Capture/Mux.3", "Line/Volume.1", "Line/Mute.2",
            "Mic/Volume.1", "Mic/Mute.2"}));
    // The callback only appends, so the list is emptied before it is used for a second walk.
    in.clear();
    CVolumeControl::DoItForIn(collect, &in, CVolumeControl::kMicrophoneSource);
    EXPECT_EQ(in, (QStringList {"Mic/Volume.1", "Mic/Mute.2"}));
}

TEST_F(VolumeControl, VolumesScaleClampAndSkipThePcLines)
{
    CVolumeControl vc;
    // The class works from 0 to 65535 and the mixer elements from 0 to 31. A value of 70000 is cut
    // to 65535, which becomes 31 and reads back as 65535.
    vc.SetMainVolume(70000);
    EXPECT_EQ(element("Master Playback Volume"), 31);
    EXPECT_EQ(vc.GetMainVolume(), 65535u);
    vc.SetMainVolume(0);
    EXPECT_EQ(vc.GetMainVolume(), 0u);

    vc.SetWaveVolume(65535);
    const Snapshot e = elements();
    for (const char* wave : {"PCM Playback Volume", "Wave Playback Volume", "pc Wave Playback Volume"})
        EXPECT_EQ(e.at(wave), 31) << wave;
    // These two lines carry PC as a word and are left out of the wave volume. They still hold 22
    // and 23, which nothing in this test wrote.
    EXPECT_EQ(e.at("PC Wave Playback Volume"), 22);
    EXPECT_EQ(e.at("Wave PC Playback Volume"), 23);
    EXPECT_EQ(vc.GetWaveVolume(), 65535u);
    // PCM and Wave stay at 31, so a getter that took the loudest line or a mean would not answer 0
    // here.
    setElement("pc Wave Playback Volume", 0);
    EXPECT_EQ(vc.GetWaveVolume(), 0u) << "the last line walked gives the wave volume";

    EXPECT_FALSE(vc.GetMainMute());
    // Mute is the reverse of the mixer's switch: muted means a switch of 0.
    vc.SetMainMute(true);
    EXPECT_TRUE(vc.GetMainMute());
    EXPECT_EQ(element("Master Playback Switch"), 0);
}

TEST_F(VolumeControl, ResetPutsBackTheFirstFoundState)
{
    CVolumeControl vc;
    const long before = element("Master Playback Volume");
    vc.SetMainVolume(65535);
    // No StoreInitialSelf() comes before this reset, so it goes back to a state that was taken
    // without the test asking for one.
    vc.ResetSettings(false);
    EXPECT_EQ(element("Master Playback Volume"), before);

    // Takes the present state as the one to go back to. Afterwards the main volume and, through
    // OnBeginRecord(), the Master and Mic switches are moved away from it. ResetSettings(true) has
    // to undo the switches and yet leave the volume at 31, whereas the reset with false above
    // undid the volume too.
    CVolumeControl::StoreInitialSelf();
    vc.SetMainVolume(65535);
    CVolumeControl::OnBeginRecord();
    vc.ResetSettings(true);
    EXPECT_EQ(element("Master Playback Volume"), 31) << "the current main volume is kept";
    EXPECT_EQ(element("Master Playback Switch"), 1);
    EXPECT_EQ(element("Mic Playback Switch"), 0);
}

TEST_F(VolumeControl, RecordingMutesSpeakersAndOpensTheMicrophone)
{
    // Begin and end are a pair of static calls and work here without a CVolumeControl object. A
    // switch of 1 is open and 0 is muted, so the speakers and the microphone line change places
    // for the time of the recording.
    CVolumeControl::OnBeginRecord();
    EXPECT_EQ(element("Master Playback Switch"), 0);
    EXPECT_EQ(element("Mic Playback Switch"), 1);
    CVolumeControl::OnEndRecord();
    EXPECT_EQ(element("Master Playback Switch"), 1);
    EXPECT_EQ(element("Mic Playback Switch"), 0);
}

TEST_F(VolumeControl, CalibrationStoredAndRestored)
{
    const QString path = calib();
    // The source starts at 0 and the microphone below the top. Moving both lets the file show
    // values that differ from the defaults: source 1, and 31 stored as 65535.
    setElement("Input Source", 1);
    setElement("Mic Capture Volume", 31);
    // Taken before the store, so it also serves as the state that the restore at the end has to
    // reach.
    const Snapshot stored = elements();
    CVolumeControl::StoreSettingsToIni(&path);
    EXPECT_TRUE(CVolumeControl::IsCalibrationStored(&path));

    const auto ini = IniFile::fromBytes(testsupport::readFile(path));
    // The marker sits in the section with an empty line name, and a restore depends on it:
    // RestoreFromOutsideFiles shows that a file without the marker 3 is ignored.
    EXPECT_EQ(ini->string("Mixer::Test mixer::In::", "Calibration", ""), "3");
    EXPECT_EQ(ini->keys("Mixer::Test mixer::In::Capture"), (QStringList {"Volume.1", "Mute.2", "Mux.3"}));
    EXPECT_EQ(ini->string("Mixer::Test mixer::In::Capture", "Mux.3", ""), "1");
    EXPECT_EQ(ini->string("Mixer::Test mixer::In::Mic", "Volume.1", ""), "65535");
    EXPECT_EQ(ini->string("Mixer::Test mixer::In::Line", "Mute.2", ""), "1");
    // The file holds volumes on the scale up to 65535. Master stands at 20 of 31, and 20 * 65535 /
    // 31 is 42280.6, stored as 42281.
    EXPECT_EQ(
        ini->string("Mixer::Test mixer::Out::Master", "Volume.1", ""), QString::number(qRound(20 * 65535.0 / 31)));
    EXPECT_EQ(ini->keys("Mixer::Test mixer::Out::Wave PC"), (QStringList {"Volume.1", "Mute.2"}));
    EXPECT_TRUE(ini->keys("DEVICE").isEmpty()) << "the maker's device is not this mixer";

    // Change every control, then restore.
    for (const auto& [name, value] : stored) {
        // Each branch picks a value that differs from the stored one: the source was set to 1 and
        // becomes 0, a switch flips, and a volume becomes 3, or 4 if it was 3 already.
        if (name == "Input Source")
            setElement(name, 0);
        else if (name.endsWith("Switch"))
            setElement(name, 1 - value);
        else
            setElement(name, value == 3 ? 4 : 3);
    }
    // Without a difference here the comparison after the restore would prove nothing.
    ASSERT_NE(elements(), stored);
    CVolumeControl::LoadSettingsFromIni(true, &path);
    const Snapshot restored = elements();
    // INI sections are found without regard to case: "PC Wave" and "pc Wave" share one, the last stored.
    for (const auto& [name, value] : stored)
        EXPECT_EQ(restored.at(name), name == "PC Wave Playback Volume" ? stored.at("pc Wave Playback Volume") : value)
            << qPrintable(name);
}

TEST_F(VolumeControl, RestoreFromOutsideFiles)
{
    const QString path = calib();
    // Volumes outside the range are clamped rather than ignored: 70000 ends at 31 and -5 at 0.
    // Text that is no number reads as 0. Any mute other than zero mutes, so 7 turns the switch
    // off. A source of 9 ends at 1, and since the element starts at 0, the value was clamped to
    // the list and not skipped.
    struct Case
    {
        const char* what;
        const char* file;
        const char* element;
        long expected; // the element's default value is 12 (volume) or 1 (switch), 0 (source)
    } cases[] = {
        {"no marker: nothing restored", "[Mixer::Test mixer::In::Mic]\nVolume.1=0\n", "Mic Capture Volume", 12},
        {"a control the file does not name keeps its value", "[Mixer::Test mixer::In::]\nCalibration=3\n",
            "Mic Capture Volume", 12},
        {"above the range", "[Mixer::Test mixer::In::]\nCalibration=3\n[Mixer::Test mixer::In::Mic]\nVolume.1=70000\n",
            "Mic Capture Volume", 31},
        {"below the range", "[Mixer::Test mixer::In::]\nCalibration=3\n[Mixer::Test mixer::In::Mic]\nVolume.1=-5\n",
            "Mic Capture Volume", 0},
        {"not a number", "[Mixer::Test mixer::In::]\nCalibration=3\n[Mixer::Test mixer::In::Mic]\nVolume.1=loud\n",
            "Mic Capture Volume", 0},
        {"a mute of 7", "[Mixer::Test mixer::In::]\nCalibration=3\n[Mixer::Test mixer::In::Mic]\nMute.2=7\n",
            "Mic Capture Switch", 0},
        {"a source past the list",
            "[Mixer::Test mixer::In::]\nCalibration=3\n[Mixer::Test mixer::In::Capture]\nMux.3=9\n", "Input Source", 1},
        {"a marker other than 3",
            "[Mixer::Test mixer::In::]\nCalibration=2\n[Mixer::Test mixer::In::Mic]\nVolume.1=0\n",
            "Mic Capture Volume", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The plug-in keeps its values in this file. Removing it puts the elements back to their
        // defaults, so that the 31 left by one case does not decide the next.
        QFile::remove(m_home.file("state"));
        testsupport::writeFile(path, c.file);
        CVolumeControl::LoadSettingsFromIni(true, &path);
        EXPECT_EQ(element(c.element), c.expected);
    }
}

TEST_F(VolumeControl, DeviceSectionOfTheMakersDevices)
{
    const QString path = calib();
    // The section is a numbered list of device names, to which a store adds the mixer if it is the
    // maker's device and not yet listed. With DEVICE0 and DEVICE2 present the new key is DEVICE3.
    // Numbering by count would give DEVICE2 and overwrite B.
    struct Case
    {
        const char* what;
        const char* before;
        QString halName;
        QStringList keys;
        QStringList values;
    } cases[] = {
        {"first device", "", "Test mixer", {"DEVICE0"}, {"Test mixer"}},
        {"listed once", "[DEVICE]\nDEVICE0=Test mixer\n", "Test mixer", {"DEVICE0"}, {"Test mixer"}},
        {"third gets DEVICE2", "[DEVICE]\nDEVICE0=A\nDEVICE1=B\n", "Test mixer", {"DEVICE0", "DEVICE1", "DEVICE2"},
            {"A", "B", "Test mixer"}},
        {"a gap loses no device", "[DEVICE]\nDEVICE0=A\nDEVICE2=B\n", "Test mixer", {"DEVICE0", "DEVICE2", "DEVICE3"},
            {"A", "B", "Test mixer"}},
        {"another device than the mixer is not listed", "", "Other", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(path, c.before);
        CVolumeControl::SetHalDevName(c.halName);
        CVolumeControl::StoreSettingsToIni(&path);
        // The second store shows that a device which is already listed is not added again.
        CVolumeControl::StoreSettingsToIni(&path);
        EXPECT_EQ(IniFile::fromBytes(testsupport::readFile(path))->keys("DEVICE"), c.keys);
        QStringList values;
        CVolumeControl::ReadDeviceSection(path, values);
        EXPECT_EQ(values, c.values);
    }
}

TEST(VolumeControlFile, DeviceSectionParsing)
{
    // A line gives the text after its first equals sign, trimmed, or the whole line if it has
    // none, so "DEVICE0=A=B" gives "A=B" and "x=" an empty name. The key itself does not matter. A
    // repeated section goes on adding, and a missing closing bracket or text behind it is
    // accepted. The section name is matched with regard to case, unlike the INI lookups in
    // CalibrationStoredAndRestored.
    struct Case
    {
        const char* text;
        QStringList values;
    } cases[] = {
        {"[DEVICE]\nDEVICE0 = Name\n", {"Name"}},
        {"[DEVICE]\nName\n", {"Name"}},
        {"[device]\nDEVICE0=Name\n", {}},
        {"[DEVICE]\r\n; comment\r\n\r\n  DEVICE0=A=B  \r\n[Other]\nDEVICE1=C\n[DEVICE]\nx=\n", {"A=B", ""}},
        {"[DEVICE\nDEVICE0=A\n", {"A"}},
        {"[DEVICE] trailing\nDEVICE0=A\n", {"A"}},
        {"DEVICE0=A\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CVolumeControl::ParseDeviceSection(c.text), c.values) << c.text;
    QStringList none;
    // An empty path and a file that does not exist both leave the caller's list as it was.
    CVolumeControl::ReadDeviceSection(QString(), none);
    CVolumeControl::ReadDeviceSection("/nonexistent/Calib.ini", none);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(VolumeControl, NoControlDeviceGivesStartValues)
{
    // Replaces the mixer that the constructor set up with a configuration that has no control
    // device of its own.
    configure({}, false);
    CVolumeControl vc;
    vc.SetMainVolume(1000);
    vc.SetWaveVolume(1000);
    CVolumeControl::OnBeginRecord();
    CVolumeControl::OnEndRecord();
    EXPECT_EQ(vc.GetMainVolume(), 0u);
    EXPECT_EQ(vc.GetWaveVolume(), 0u);
    EXPECT_FALSE(vc.GetMainMute());
    const QString path = calib();
    // No recording mixer and no maker device: both names are empty and equal.
    CVolumeControl::StoreSettingsToIni(&path);
    const auto ini = IniFile::fromBytes(testsupport::readFile(path));
    // The mixer name goes between the two pairs of colons. With an empty name the pairs meet,
    // which gives "Mixer::::In::".
    EXPECT_EQ(ini->string("Mixer::::In::", "Calibration", ""), "3");
    EXPECT_EQ(ini->keys("DEVICE"), QStringList {"DEVICE0"});
    // The default "x" tells a key with an empty value from a key that is missing.
    EXPECT_EQ(ini->string("DEVICE", "DEVICE0", "x"), "");
    // Nothing is compared after these two calls; they only have to return without a mixer to work
    // on.
    CVolumeControl::LoadSettingsFromIni(true, &path);
    CVolumeControl::PreparePlayerSettingsFromIni(true, &path);
}

TEST_F(VolumeControl, CardVanishingDuringAWalk)
{
    configure(QStringLiteral("layout \"mixer\"  vanish 0"));
    const QString path = calib();
    // Puts the marker in place, so that a load has a marked section to act on before any store has
    // run.
    testsupport::writeFile(path, "[Mixer::Test mixer::In::]\nCalibration=3\n");
    CVolumeControl vc;
    // Every budget of calls, from a card gone at once to one that lasts past the longest walk.
    for (int calls = 0; calls < 400; calls += 9) {
        SCOPED_TRACE(calls);
        m_env.set("ZURUZI_TEST_CTL_VANISH", QByteArray::number(calls));
        // Only with a budget of 0 are the answers known beforehand. In later rounds the place
        // where the card goes depends on how many calls an operation makes, so just the range of
        // the volume is checked.
        if (calls == 0) {
            EXPECT_EQ(vc.GetMainVolume(), 0u);
            EXPECT_FALSE(vc.GetMainMute());
        }
        vc.SetMainVolume(40000);
        vc.SetWaveVolume(40000);
        EXPECT_LE(vc.GetMainVolume(), 65535u);
        CVolumeControl::OnBeginRecord();
        CVolumeControl::OnEndRecord();
        CVolumeControl::StoreSettingsToIni(&path);
        CVolumeControl::LoadSettingsFromIni(true, &path);
        CVolumeControl::PreparePlayerSettingsFromIni(true, &path);
        vc.ResetSettings(true);
    }
}

TEST_F(VolumeControl, PlayerPreparationMutesInputsAndPcLines)
{
    const QString path = calib();
    CVolumeControl::StoreSettingsToIni(&path);
    // Each of the three elements is moved away from the value expected below, so a pass shows that
    // the preparation itself has set it.
    setElement("Mic Capture Volume", 0);
    setElement("Master Playback Switch", 0);
    setElement("Line Playback Switch", 1);
    CVolumeControl::PreparePlayerSettingsFromIni(true, &path);
    const Snapshot e = elements();
    EXPECT_EQ(e.at("Mic Capture Volume"), 12) << "the microphone comes from the calibration";
    EXPECT_EQ(e.at("Master Playback Switch"), 1);
    EXPECT_EQ(e.at("Line Playback Switch"), 0);
    EXPECT_EQ(e.at("Mic Playback Switch"), 0);
    EXPECT_EQ(e.at("PC Wave Playback Switch"), 0);
    EXPECT_EQ(e.at("Wave PC Playback Switch"), 0);
    for (const char* wave : {"PCM Playback Switch", "Wave Playback Switch", "pc Wave Playback Switch"})
        EXPECT_EQ(e.at(wave), 1) << wave;
}

struct Recorded
{
    int code;
    QByteArray block;
};

TEST_F(VolumeControl, RemoteSessionHandsTheOperationsToTheModule)
{
    ModuleFixture module;
    // Set directly and not through the fixture's guard, so the test takes the variable out itself
    // at the end.
    qputenv("ZURUZI_TEST_MMC_FEATURES", "2");
    MmcRedirect::Set(module.binding.get());
    // The stand-in module's mixer ids lie past its mixer count: the recording mixer has no name.
    const QString path = calib();
    testsupport::writeFile(path, "[x]\ny=1\n");
    {
        // The block ends the object's life before the module's log is read, so commands sent by
        // its end would be in the log too.
        CVolumeControl vc;
        const Snapshot before = elements();
        // The value is cut to 65535 before it is handed over, as the block examined below shows.
        // The 0x1234 read next is the module's own answer.
        vc.SetWaveVolume(70000);
        EXPECT_EQ(vc.GetWaveVolume(), 0x1234u);
        vc.SetMainVolume(5);
        EXPECT_EQ(vc.GetMainVolume(), 0u) << "a failing answer is not taken";
        CVolumeControl::PreparePlayerSettingsFromIni(true, &path);
        CVolumeControl::StoreSettingsToIni(&path);
        CVolumeControl::OnBeginRecord();
        CVolumeControl::OnEndRecord();
        EXPECT_EQ(elements(), before) << "the local mixer is left alone";
    }
    auto count = module.testFunction<int (*)()>("HlTestCommandCount");
    auto get = module.testFunction<int (*)(int, int*, unsigned char*, int)>("HlTestCommand");
    ASSERT_TRUE(count && get);
    QList<int> codes;
    QByteArray setWave;
    for (int i = 0; i < count(); ++i) {
        QByteArray b(4096, '\0');
        int code = 0;
        const int n = get(i, &code, reinterpret_cast<unsigned char*>(b.data()), int(b.size()));
        // A file is sent in more than one block.
        if (code >= HL_CMD_SET_WAVE_VOLUME && code <= HL_CMD_END_RECORD && !(codes.size() && codes.back() == code))
            codes << code;
        if (code == HL_CMD_SET_WAVE_VOLUME) setWave = b.left(n);
    }
    // For the player settings the file goes to the module ahead of the command that uses it; for
    // storing, the command comes first and the file follows.
    EXPECT_EQ(codes,
        (QList<int> {HL_CMD_SET_WAVE_VOLUME, HL_CMD_GET_WAVE_VOLUME, HL_CMD_SET_MAIN_VOLUME, HL_CMD_GET_MAIN_VOLUME,
            HL_CMD_SEND_FILE, HL_CMD_PLAYER_SETTINGS_FROM_INI, HL_CMD_STORE_SETTINGS_TO_INI, HL_CMD_SEND_FILE,
            HL_CMD_BEGIN_RECORD, HL_CMD_END_RECORD}));
    // The block begins with four bytes of result and four of value, so at least eight have to be
    // there before the copy.
    ASSERT_GE(setWave.size(), 8);
    uint32_t v = 0;
    std::memcpy(&v, setWave.constData() + 4, 4); // result, then the value
    EXPECT_EQ(v, 65535u);
    EXPECT_EQ(IniFile::fromBytes(testsupport::readFile(path))->string("Mixer::::In::", "Calibration", ""), "3");
    // The redirect was given a raw pointer to the fixture's binding and has to let go of it before
    // the fixture is destroyed at the end of the test.
    MmcRedirect::Set(nullptr);
    qunsetenv("ZURUZI_TEST_MMC_FEATURES");
}

} // namespace

namespace {

// A missing, empty or unreadable number gives -1, so a caller can ask again until the script has
// written its pid. The descriptor stays bound to that one process even if the number is reused
// later, and the caller closes it.
int pidfdOf(const QString& pidFile)
{
    const qint64 pid = testsupport::readFile(pidFile).trimmed().toLongLong();
    return pid > 0 ? int(syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1;
}

bool endsWithin(int pidfd, int ms)
{
    // A pidfd becomes readable when its process ends, which works for processes that are not
    // children of the caller as well. With 0 milliseconds the call is a plain look at the present
    // state.
    pollfd p {pidfd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

} // namespace

TEST(VolumeControlPanels, StartedOnceWaitedForAndClosedWithTheirOwner)
{
    testsupport::TempDir dir;
    const QString lasting = dir.file("lasting.sh");
    const QString brief = dir.file("brief.sh");
    // The script replaces its shell with sleep by exec, so the pid it wrote remains the pid of the
    // running panel.
    testsupport::writeFile(
        lasting, "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$1\" >> log\necho $$ > \"$1.pid\"\nexec sleep 60\n");
    // The brief panel lasts until the test has seen the waiting form (a file "go"), at most two minutes.
    testsupport::writeFile(brief,
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"\necho \"$1\" >> log\n"
        "i=0; while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n");
    QFile::setPermissions(lasting, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(brief, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The positions are the panel numbers asked for later: 0 for recording, 1 for playback, 2 for
    // the devices.
    CVolumeControl::CShellCommand::SetPanelCommands({{{lasting, "rec"}, {lasting, "play"}, {brief, "dev"}}});
    const auto logLines
        = [&] { return QString::fromUtf8(testsupport::readFile(dir.file("log"))).split('\n', Qt::SkipEmptyParts); };
    const auto waitForLog = [&](int lines) { testsupport::spinUntil([&] { return logLines().size() >= lines; }); };

    // Declared outside the block because both processes are looked at after their owner is gone.
    int recFd = -1, playFd = -1;
    {
        CVolumeControl vc;
        EXPECT_EQ(vc.ShowRecordSettingsDialog(true), 0);
        EXPECT_TRUE(vc.Panels().IsRunning(0));
        EXPECT_EQ(vc.ShowRecordSettingsDialog(true), 1) << "a running panel is not started again";
        EXPECT_EQ(vc.ShowPlaybackSettingsDialog(false), 0);
        // Both panels have to be in the log before the devices panel closes them. One closed
        // earlier would leave no line, and the count of five below would not be reached.
        waitForLog(2);

        QWidget parent;
        auto* child = new QWidget(&parent, Qt::Window);
        // Looked at while the devices panel runs, which is only inside the wait.
        bool disabledWhileWaiting = false;
        QTimer look;
        // The timer can fire only while an event loop runs, which the waiting call provides. Once
        // the devices panel has logged itself, the callback notes whether both widgets are
        // disabled and then writes the file that lets the panel end. That file also keeps the
        // check from running a second time.
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!logLines().contains("dev") || QFileInfo::exists(dir.file("go"))) return;
            disabledWhileWaiting = !parent.isEnabled() && !child->isEnabled();
            testsupport::writeFile(dir.file("go"), "");
        });
        look.start(10);
        EXPECT_EQ(vc.ShowAudioDevicesDialog(true, &parent, CVolumeControl::PREP_NONE, false, nullptr), 0);
        EXPECT_FALSE(vc.Panels().IsRunning(2)) << "the waiting form returns when the panel has ended";
        EXPECT_TRUE(disabledWhileWaiting);
        EXPECT_TRUE(parent.isEnabled());
        EXPECT_TRUE(child->isEnabled());

        // The recording and playback panels were closed for the devices panel and opened again.
        // The two panels start side by side, so each pair may log in either order.
        waitForLog(5);
        QStringList lines = logLines();
        ASSERT_EQ(lines.size(), 5);
        std::sort(lines.begin(), lines.begin() + 2);
        std::sort(lines.begin() + 3, lines.end());
        EXPECT_EQ(lines, (QStringList {"play", "rec", "dev", "play", "rec"}));
        EXPECT_TRUE(vc.Panels().IsRunning(0));
        // The flags given at the first start, true for recording and false for playback, are still
        // in force after the panels were closed and opened again.
        EXPECT_TRUE(vc.Panels().AutoClose(0));
        EXPECT_FALSE(vc.Panels().AutoClose(1));
        // A script writes its log line before its pid file, so the pid may not be there yet when
        // the fifth line is seen.
        testsupport::spinUntil([&] {
            if (recFd < 0) recFd = pidfdOf(dir.file("rec.pid"));
            if (playFd < 0) playFd = pidfdOf(dir.file("play.pid"));
            return recFd >= 0 && playFd >= 0;
        });
    }
    ASSERT_GE(recFd, 0);
    ASSERT_GE(playFd, 0);
    EXPECT_TRUE(endsWithin(recFd, 120000)) << "an auto-close panel ends with its owner";
    EXPECT_FALSE(endsWithin(playFd, 0)) << "another panel stays";
    // The panel has outlived its owner by design, so the test ends it, through the descriptor
    // rather than a pid that might have passed to another process.
    syscall(SYS_pidfd_send_signal, playFd, SIGTERM, nullptr, 0);
    ::close(recFd);
    ::close(playFd);

    // Without a sound settings program nothing runs.
    CVolumeControl::CShellCommand::SetPanelCommands({});
    CVolumeControl vc;
    // The answer is 0 although nothing was started, so the return value alone does not tell that a
    // panel is running.
    EXPECT_EQ(vc.ShowRecordSettingsDialog(false), 0);
    EXPECT_FALSE(vc.Panels().IsRunning(0));
    EXPECT_EQ(vc.UnShowRecordSettingsDialog(), 0);
}

TEST_F(VolumeControl, ActiveHidMicrophoneJoinsMainAndWaveVolume)
{
    testsupport::TempDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    m_env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QProcess service;
    service.start(testsupport::binaryDir() + "/audio_hid_service", {"active"});
    // The service prints a line once it is up; the object must be created after that to find the
    // microphone active.
    ASSERT_TRUE(service.waitForStarted() && service.waitForReadyRead(300000));
    ASSERT_EQ(service.readLine().trimmed(), "ready");
    {
        CVolumeControl vc;
        ASSERT_NE(vc.IsHidActive(), 0);
        vc.SetWaveVolume(65535);
        EXPECT_EQ(element("Master Playback Volume"), 31) << "the wave volume goes to the main volume";
        // PCM keeps the 21 it started with, which shows that the wave volume was sent to Master
        // instead of the wave lines and not in addition to them.
        EXPECT_EQ(element("PCM Playback Volume"), 21);
        // This is the last wave line, the one GetWaveVolume() answers with. Master still stands at
        // 31, so a main volume of 0 can only come from the wave lines.
        setElement("pc Wave Playback Volume", 0);
        EXPECT_EQ(vc.GetMainVolume(), 0u) << "the main volume reads the wave volume";
        vc.SetMainVolume(0);
        EXPECT_EQ(element("Master Playback Volume"), 0);
        EXPECT_EQ(vc.GetWaveVolume(), 0u);
    }
    ::kill(pid_t(service.processId()), SIGKILL);
    service.waitForFinished(300000);
    // A process killed by SIGKILL runs no cleanup, so its shared memory segments are removed here.
    platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kSendName));
    platform::SharedMemorySegment::unlink(QString::fromLatin1(CHidAudioMem::kReceiveName));
}

TEST_F(VolumeControl, ThreadsStoringAtOnceLeaveOneWholeCalibration)
{
    const QString path = calib();
    // With the maker's name equal to the mixer's, each store also deals with the DEVICE section.
    // Twenty stores from two threads still have to leave one entry.
    CVolumeControl::SetHalDevName("Test mixer");
    const auto work = [&](unsigned long volume) {
        CVolumeControl vc;
        for (int i = 0; i < 10; ++i) {
            // Each thread writes only its own extreme. The file may end with either one, but a
            // value in between or a torn section would show that two stores had mixed.
            vc.SetMainVolume(volume);
            CVolumeControl::StoreSettingsToIni(&path);
            CVolumeControl::StoreInitialSelf();
        }
    };
    std::thread a(work, 0), b(work, 65535);
    a.join();
    b.join();
    const auto ini = IniFile::fromBytes(testsupport::readFile(path));
    EXPECT_EQ(ini->keys("DEVICE"), QStringList {"DEVICE0"});
    EXPECT_EQ(ini->string("Mixer::Test mixer::In::", "Calibration", ""), "3");
    EXPECT_EQ(ini->keys("Mixer::Test mixer::In::Capture"), (QStringList {"Volume.1", "Mute.2", "Mux.3"}));
    const QString master = ini->string("Mixer::Test mixer::Out::Master", "Volume.1", "");
    EXPECT_TRUE(master == "0" || master == "65535") << qPrintable(master);
}

TEST_F(VolumeControl, SystemFileTakesTheLegacyCopyAndNamesTheRecordingDevice)
{
    const QString legacy = m_home.file("data/MicCalib/Calib.ini");
    QDir().mkpath(QFileInfo(legacy).path());
    // The second name is the hint description given to the default PCM in configure(); the first
    // belongs to no device. The lookup therefore has to pass over an unknown name and go on.
    testsupport::writeFile(legacy, "[DEVICE]\nDEVICE0=Nothing here\nDEVICE1=Default device\n");
    const QString path = CVolumeControl::GetSystemCalibIniPath();
    EXPECT_EQ(path, m_home.file("config/Halvorn Systems/MicCalib/Calib.ini"));
    EXPECT_EQ(testsupport::readFile(path), testsupport::readFile(legacy));
    // A null pointer and an empty name both mean the system's file.
    EXPECT_EQ(CVolumeControl::GetIniFileName(nullptr), path);
    const QString empty;
    EXPECT_EQ(CVolumeControl::GetIniFileName(&empty), path);

    EXPECT_EQ(CVolumeControl::GetRecDeviceID(), AudioDevices::GetPreferredWaveIn());
    // An existing file is never replaced by the legacy one.
    testsupport::writeFile(path, "[DEVICE]\nDEVICE0=Nothing here\n");
    // Gives the copy another chance to run. The answer of -1 then shows that the file with only
    // the unknown name is still in place.
    CVolumeControl::GetSystemCalibIniPath();
    EXPECT_EQ(CVolumeControl::GetRecDeviceID(), -1);
}
