// The device lists under a private ALSA configuration: hinted PCMs on the null and file plug-ins and
// control devices of the tests' own control plug-in. No sound card is needed and nothing opens hw:.
#include "audio/AudioDevices.h"
#include "base/MmcRedirect.h"
#include "cards/HalMmcAbi.h"
#include "cards/tests/ModuleFixture.h"
#include "testsupport/TestSupport.h"

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace AudioDevices;

namespace {

// Drives the device lists against an ALSA setup made up for each test. The constructor writes a
// configuration into a temporary home, points HOME at it and drops ALSA's cached configuration;
// the destructor undoes this. The tests then ask for lists, names, mixers and preferred devices,
// using idOf to turn a known description into an id. Ids follow the order of the hints, so the
// order of the entries in the configuration is part of the expectations. The last test sets the
// card access module as the source of the answers and then goes back to the local devices.
class DeviceLists : public ::testing::Test
{
protected:
    DeviceLists()
    {
        const QString plugin = testsupport::binaryDir() + "/alsa/audio_test_ctl.so";
        // testbroken and testbrokenmixer stand between two working entries on purpose: they fail
        // to open, so the tests can see the gap in the ids. testspeaker exists both as a PCM and
        // as a control, which the mixer lookup by name needs; testrecorder has no control. Both
        // paths go in with one arg call, so a percent sign in the first path is not taken for a
        // placeholder.
        const QString config = QStringLiteral(R"(
ctl_type.zuruzitest { lib "%1" }
pcm.!default { type null  hint { show on description "Default device" } }
pcm.testspeaker { type null  hint { show on description "Test speaker" } }
pcm.testbroken { type file  slave.pcm "nosuchdevice"  file "%2/broken.raw"  hint { show on description "Broken device" } }
pcm.testrecorder { type file  slave.pcm "null"  file "%2/recorder.raw"  format raw  hint { show on description "Test recorder" } }
ctl.testmixer { type zuruzitest  hint { show on description "Test mixer" } }
ctl.testbrokenmixer { type zuruzitest  fail true  hint { show on description "Broken mixer" } }
ctl.testspeaker { type zuruzitest  hint { show on description "Speaker control" } }
)")
                                   .arg(plugin, m_home.path());
        testsupport::writeFile(m_home.file(".asoundrc"), config.toUtf8());
        m_env.set("HOME", QFile::encodeName(m_home.path()));
        // ALSA keeps its configuration once read; this process's next use reads the new one.
        snd_config_update_free_global();
    }
    ~DeviceLists() override
    {
        // HOME goes back first, so that the next use of ALSA after the cache is dropped reads the
        // usual configuration and not the temporary one.
        m_env.restore();
        snd_config_update_free_global();
    }

    // Gives nullopt for an absent name, because 0 is a valid id and could not mark a miss. With
    // duplicate names the first entry wins.
    static std::optional<uint32_t> idOf(const DeviceList& list, const QString& name)
    {
        const auto it = std::find_if(list.begin(), list.end(), [&](const DeviceEntry& e) { return e.name == name; });
        if (it == list.end()) return std::nullopt;
        return it->id;
    }

    testsupport::TempDir m_home;
    testsupport::EnvGuard m_env;
};

TEST_F(DeviceLists, NamesAndIdsFollowTheHintsAndFailingDevicesLeaveGaps)
{
    // Playback and capture must number the hints alike, so the same expectations run for both.
    for (DeviceType kind : {DEVICE_WAVE_OUT, DEVICE_WAVE_IN}) {
        SCOPED_TRACE(kind);
        const DeviceList list = GetDeviceList(kind);
        ASSERT_TRUE(std::is_sorted(
            list.begin(), list.end(), [](const DeviceEntry& a, const DeviceEntry& b) { return a.id < b.id; }));
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const DeviceEntry& e) {
            return e.name.startsWith("Discard all samples");
        })) << "ALSA's own null device";
        const auto speaker = idOf(list, "Test speaker");
        const auto recorder = idOf(list, "Test recorder");
        // Both ids are dereferenced below, so a missing device has to stop the test here.
        ASSERT_TRUE(speaker && recorder);
        // The broken device between them keeps its place.
        EXPECT_EQ(*recorder, *speaker + 2);
        EXPECT_FALSE(idOf(list, "Broken device"));
        EXPECT_EQ(GetDeviceName(*speaker, kind), "Test speaker");
        // The id of the broken device stays reserved but answers with an empty name, as an id past
        // the end does.
        EXPECT_EQ(GetDeviceName(*speaker + 1, kind), QString());
        EXPECT_EQ(GetDeviceName(*recorder, kind), "Test recorder");
        // The recorder is the last hint: its id + 1 is the number of devices.
        EXPECT_EQ(GetDeviceName(*recorder + 1, kind), QString());
        for (const DeviceEntry& e : list) EXPECT_EQ(GetDeviceName(e.id, kind), e.name);
        EXPECT_EQ(GetPreferredDevice(kind), int(*idOf(list, "Default device")));
    }
    EXPECT_EQ(GetWaveInName(GetWaveInList().back().id + 1), QString());
}

TEST_F(DeviceLists, MixersAndTheMixerOfAWaveDevice)
{
    const DeviceList mixers = GetMixerList();
    const auto mixer = idOf(mixers, "Test mixer");
    const auto speakerControl = idOf(mixers, "Speaker control");
    ASSERT_TRUE(mixer && speakerControl);
    // The failing mixer between the two takes an id as well: with the test mixer at n, the speaker
    // control is at n + 2.
    EXPECT_EQ(*speakerControl, *mixer + 2);
    EXPECT_FALSE(idOf(mixers, "Broken mixer"));
    EXPECT_EQ(GetMixerName(*mixer + 1), QString());
    EXPECT_EQ(GetMixerName(*speakerControl + 1), QString());
    EXPECT_EQ(GetMixerIdOfMixer(*mixer), int(*mixer));
    EXPECT_EQ(GetMixerIdOfMixer(*speakerControl + 1), -1);

    // A wave device without a card takes the control of its own name; none gives -1.
    const DeviceList out = GetWaveOutList();
    EXPECT_EQ(GetMixerIdOfWaveOut(*idOf(out, "Test speaker")), int(*speakerControl));
    // The id comes from the playback list but is asked for as a capture device; this works because
    // both directions share the numbering.
    EXPECT_EQ(GetMixerID(*idOf(out, "Test speaker"), DEVICE_WAVE_IN), int(*speakerControl));
    EXPECT_EQ(GetMixerIdOfWaveOut(*idOf(out, "Test recorder")), -1);
    EXPECT_EQ(GetMixerIdOfWaveOut(*idOf(out, "Test recorder") + 1), -1);
}

TEST_F(DeviceLists, KindsOutsideTheRangeAndKindsWithoutPreferredDevice)
{
    for (int kind : {0, 6, -1}) {
        EXPECT_EQ(GetDeviceName(0, DeviceType(kind)), QString()) << kind;
        EXPECT_TRUE(GetDeviceList(DeviceType(kind)).empty()) << kind;
        EXPECT_EQ(GetMixerID(0, DeviceType(kind)), -1) << kind;
        EXPECT_EQ(GetPreferredDevice(DeviceType(kind)), -1) << kind;
    }
    // These are valid kinds, unlike those in the loop, but they have no preferred device and give
    // -1 too.
    EXPECT_EQ(GetPreferredDevice(DEVICE_MIXER), -1);
    EXPECT_EQ(GetPreferredDevice(DEVICE_MIDI_IN), -1);
}

TEST_F(DeviceLists, RemoteSessionAsksTheCardAccessModule)
{
    ModuleFixture module;
    qputenv("ZURUZI_TEST_MMC_FEATURES", "2");
    MmcRedirect::Set(module.binding.get());
    // Without an active audio feature the calls below would answer from the local devices, so the
    // test stops here.
    ASSERT_TRUE(MmcRedirect::IsActive(MmcRedirect::FEATURE_AUDIO));

    const DeviceList mixers {{0, "Client mixer"}, {1, "Client mixer"}};
    EXPECT_EQ(GetMixerList(), mixers);
    EXPECT_EQ(GetWaveOutList(), (DeviceList {{0, "Client speaker"}, {1, "Client speaker"}}));
    EXPECT_EQ(GetWaveInName(1), "Client microphone");
    EXPECT_EQ(GetWaveInName(2), QString()) << "the module's mixer count bounds every kind";
    EXPECT_EQ(GetMixerName(2), QString());
    // Id 5 lies beyond the module's two devices and is still passed on: this lookup is not bounded
    // by the count as the names are.
    EXPECT_EQ(GetMixerIdOfWaveIn(5), 105);
    EXPECT_EQ(GetPreferredWaveIn(), HL_CMD_PREFERRED_WAVE_IN);
    EXPECT_EQ(GetPreferredWaveOut(), HL_CMD_PREFERRED_WAVE_OUT);
    EXPECT_EQ(GetPreferredDevice(DEVICE_MIXER), -1);

    // Without the module's route the local devices answer again.
    MmcRedirect::Set(nullptr);
    qunsetenv("ZURUZI_TEST_MMC_FEATURES");
    EXPECT_TRUE(idOf(GetWaveOutList(), "Test speaker"));
}

} // namespace
