// The wave player and recorder against real ALSA PCMs under a private configuration: the file plug-in
// (playback into a raw file), and the tests' own PCM plug-in, whose capture runs dry after a file of
// speech and which can vanish after some periods. Recordings are also made in a child process under a
// file-size limit and killed mid-way.
#include "audio/AudioLevel.h"
#include "audio/CWavePlayer.h"
#include "audio/CWaveRecorder.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "dictfile/tests/HalvornSpeech.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// An odd last byte is dropped. The bytes are copied instead of cast, because the array need not be
// aligned for 16-bit samples.
std::vector<int16_t> toSamples(const QByteArray& b)
{
    std::vector<int16_t> s(size_t(b.size() / 2));
    std::memcpy(s.data(), b.constData(), s.size() * 2);
    return s;
}
QByteArray toBytes(const std::vector<int16_t>& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * 2));
}

// Spins the event loop until the condition holds; a generous bound only keeps a broken build from hanging.
using testsupport::spinUntil;

// Every sample of a dictation or WAV file as stored.
std::vector<int16_t> decodeAll(const QString& path)
{
    // An unreadable file and an empty one both give an empty vector, so callers compare against a
    // known length or content.
    CDssFileWave file;
    if (file.OpenAudio(path, false) != 0) return {};
    QByteArray all;
    QByteArray piece(8192, '\0');
    int64_t pos = 0;
    for (;;) {
        // The loop does not move the position itself, so the call has to advance it. Zero and
        // negative answers both end the reading, and what was decoded until then is kept.
        const int n = file.ReadRawSamples(pos, reinterpret_cast<uint8_t*>(piece.data()), int(piece.size()), false);
        if (n <= 0) break;
        all.append(piece.constData(), n);
    }
    return toSamples(all);
}

int64_t framesOf(const QString& path)
{
    CDssFileWave file;
    // The -1 keeps a file that does not open apart from one without frames.
    if (file.OpenAudio(path, false) != 0) return -1;
    return file.GetTotalFrames();
}

// Sets up named PCMs in a private .asoundrc, all working on raw files in the temporary home. The
// default device writes what is played into played.raw; "dry", "vanish" and "vanishout" are the
// tests' plug-in, the last two with a limited number of periods. A test writes input.raw before
// recording, and reads played.raw after the player has closed.
class WaveDevices : public ::testing::Test
{
protected:
    WaveDevices()
    {
        const QString plugin = testsupport::binaryDir() + "/alsa/audio_test_pcm.so";
        const QString config = QStringLiteral(R"(
pcm_type.zuruzitestpcm { lib "%1" }
pcm.!default { type file  slave.pcm "null"  file "%2/played.raw"  infile "%2/input.raw"  format raw }
pcm.dry { type zuruzitestpcm  infile "%2/input.raw" }
pcm.vanish { type zuruzitestpcm  infile "%2/input.raw"  periods 12 }
pcm.vanishout { type zuruzitestpcm  outfile "%2/vanished.raw"  periods 6 }
)")
                                   .arg(plugin, m_home.path());
        testsupport::writeFile(m_home.file(".asoundrc"), config.toUtf8());
        m_env.set("HOME", QFile::encodeName(m_home.path()));
        // Makes ALSA read the new file instead of a configuration it may have cached from an
        // earlier test.
        snd_config_update_free_global();
    }
    ~WaveDevices() override
    {
        // The environment goes back first and the cache is dropped second, so the next open starts
        // from the restored home.
        m_env.restore();
        snd_config_update_free_global();
    }
    QString file(const QString& name) const { return m_home.file(name); }
    void setInput(const std::vector<int16_t>& pcm) { testsupport::writeFile(file("input.raw"), toBytes(pcm)); }
    std::vector<int16_t> played() const { return toSamples(testsupport::readFile(file("played.raw"))); }

    // A dictation recorded by the library from the samples.
    QString makeDictation(const QString& name, int type, const std::vector<int16_t>& pcm)
    {
        const QString path = file(name);
        CDssFileWave f;
        if (f.SaveAs(path, true) != 0) return {};
        // Hands the samples over in pieces of 1000, the last one shorter: 2500 samples go as 1000,
        // 1000 and 500.
        for (size_t at = 0; at < pcm.size(); at += 1000)
            f.WriteSamples(type, false, pcm.data() + at, int(std::min<size_t>(1000, pcm.size() - at)), 0);
        f.WriteSamples(type, false, nullptr, 0, 0);
        return f.Close(true) == 0 ? path : QString();
    }
    // A 16-bit WAV file of the interleaved samples.
    QString makeWave(const QString& name, int rate, int channels, const std::vector<int16_t>& pcm)
    {
        const QString raw = file(name + ".raw");
        testsupport::writeFile(raw, toBytes(pcm));
        const QString path = file(name);
        // A raw file has no header, so rate, channels, encoding, width and byte order are all
        // spelled out. Using sox keeps the WAV files independent of the library being tested. The
        // result is empty if the conversion fails.
        const int rc = testsupport::runProgram("sox",
            {"-t", "raw", "-r", QString::number(rate), "-c", QString::number(channels), "-e", "signed-integer", "-b",
                "16", "-L", raw, path});
        return rc == 0 ? path : QString();
    }
    std::vector<int16_t> speech(int rate)
    {
        // An empty result means that the speech tools are not installed, and the callers then skip
        // their test.
        if (!halvorntest::speechToolsPresent()) return {};
        return halvorntest::makeSpeech(m_home, halvorntest::speechText(), rate);
    }

    // Plays the whole file from its start and waits for the player to stop by itself.
    void playThrough(CWavePlayer& player, CDssFileWave& f, int64_t end = -2)
    {
        int stops = 0;
        ASSERT_EQ(player.Open(&f, true, nullptr, nullptr), 0);
        // The callback refers to a local variable, which is why the player is closed before this
        // function returns.
        player.SetCallback([&](void*, int flag) { stops += flag; }, nullptr);
        ASSERT_EQ(player.Play(end), 0);
        ASSERT_TRUE(spinUntil([&] { return player.GetState() == CWavePlayer::Stopped; }));
        player.Close();
    }

    testsupport::TempDir m_home;
    testsupport::EnvGuard m_env;
};

} // namespace

TEST(AudioLevelTest, LevelIsThePeakAsAShareOfFullScale)
{
    // Full scale is 32767, so 16384 gives 50.0015 percent and not 50. The single sample of -32767
    // set below raises the level to 100, because the peak is taken without its sign.
    std::vector<int16_t> half(3000, 16384);
    EXPECT_NEAR(AudioLevel(half.data(), 3000), 50.0015, 1e-4);
    half[17] = -32767;
    EXPECT_DOUBLE_EQ(AudioLevel(half.data(), 3000), 100.0);
    EXPECT_EQ(AudioLevel(nullptr, 0), 0.0);
}

TEST_F(WaveDevices, RecordingsKeepEveryBufferAndThePartialLastOne)
{
    for (int type : {0, 6}) {
        SCOPED_TRACE(type);
        const DssAudioTypeRow& row = DssAudio::DssAudioTypeTable[type];
        std::vector<int16_t> input = speech(row.sampleRate);
        if (input.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
        // A length that leaves a partial buffer at the end.
        if (input.size() % 3000 == 0) input.push_back(0);
        setInput(input);
        const QString path = file(QStringLiteral("rec%1.dss").arg(type));
        CDssFileWave f;
        ASSERT_EQ(f.SaveAs(path, true), 0);
        CWaveRecorder recorder;
        int ends = 0;
        double loudest = 0.0;
        ASSERT_EQ(recorder.Record(
                      &f, type, false,
                      [&](void*, int, int flag) {
                          // The flag is 0 for a buffer and 1 for the end, so the sum counts the
                          // ends. The largest of the levels seen has to equal the peak of the
                          // whole input, partial buffer included.
                          ends += flag;
                          loudest = std::max(loudest, recorder.GetLevel());
                          // An owner that runs the event loop here lets the next buffers arrive while
                          // this one is still being handled; they must wait, not be lost.
                          if (flag == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                      },
                      nullptr, "dry"),
            0);
        // A recorder that is already running answers 8 and goes on with its recording.
        EXPECT_EQ(recorder.Record(&f, type, false, nullptr, nullptr, "dry"), 8);
        // Every whole buffer arrives; the partial one waits in the device until the stop.
        const int64_t whole = int64_t(input.size() / 3000 * 3000);
        // The encoder takes its input in blocks, so up to one block may not be counted yet
        // although its buffer has arrived.
        ASSERT_TRUE(spinUntil([&] { return recorder.GetRecordedBytes() / 2 >= whole - row.encoderInput; }));
        EXPECT_EQ(recorder.Stop(), 0);
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(recorder.IsRecording());
        EXPECT_NEAR(loudest, AudioLevel(input.data(), int(input.size())), 1e-9);
        ASSERT_EQ(f.Close(true), 0);

        const std::vector<int16_t> decoded = decodeAll(path);
        // The file holds whole frames, so its length may differ from the input by up to one
        // frame's samples.
        EXPECT_LE(std::llabs(int64_t(decoded.size()) - int64_t(input.size())), row.samplesPerFrame);
        const halvorn::Config& cfg = halvorn::configFor(type);
        const double snr = halvorntest::segmentalSnr(input, decoded, (cfg.W - cfg.N) / 2, cfg.N);
        EXPECT_GT(snr, row.sampleRate == 12000 ? 9.0 : 13.0);
    }
}

TEST_F(WaveDevices, RecorderRefusesTypesWithoutAnEncoderAndMissingDevices)
{
    CDssFileWave f;
    ASSERT_EQ(f.SaveAs(file("x.dss"), true), 0);
    CWaveRecorder recorder;
    // The refusal has to cover -1 as well, which is no valid index into the type table. The code 5
    // is also what the player answers for a file of unknown type.
    for (int type : {4, 9, -1}) EXPECT_EQ(recorder.Record(&f, type, false, nullptr, nullptr, "dry"), 5) << type;
    EXPECT_EQ(recorder.Record(&f, 0, false, nullptr, nullptr, "nosuchdevice"), 19);
    // Stopping a recorder that has not started is no error.
    EXPECT_EQ(recorder.Stop(), 0);
}

TEST_F(WaveDevices, AVanishingCaptureDeviceEndsTheRecordingWithWhatCame)
{
    // Twenty seconds are 240000 samples, more than the device delivers in its 12 periods, so the
    // recording is cut short by the device and not by the end of the input.
    std::vector<int16_t> input(12000 * 20);
    for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(8000 * std::sin(0.2 * double(i)));
    setInput(input);
    const QString path = file("vanish.dss");
    CDssFileWave f;
    ASSERT_EQ(f.SaveAs(path, true), 0);
    CWaveRecorder recorder;
    int ends = 0;
    ASSERT_EQ(recorder.Record(
                  &f, 0, false, [&](void*, int, int flag) { ends += flag; }, nullptr, "vanish"),
        0);
    // The end arrives through the callback although nobody has called Stop(), which afterwards
    // still answers 0.
    ASSERT_TRUE(spinUntil([&] { return ends > 0; }));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(recorder.GetDeviceError(), -ENODEV);
    EXPECT_FALSE(recorder.IsRecording());
    const int64_t recorded = recorder.GetRecordedBytes() / 2;
    EXPECT_GT(recorded, 0);
    EXPECT_LT(recorded, int64_t(input.size()));
    ASSERT_EQ(f.Close(true), 0);
    // The audio up to the loss is in the file, the partial buffer included.
    const int64_t frames = framesOf(path);
    // A frame of this type holds 288 samples. The last one may be filled only in part, so the
    // frames can stand for more samples than were recorded but not for fewer.
    EXPECT_GE(frames * 288, recorded);
    EXPECT_EQ(recorder.Stop(), 0);
}

namespace {
// Collects a child's standard output across calls, so a word that was split between two reads or
// came early is still found.
struct Child
{
    QProcess process;
    QByteArray output;
    bool waitFor(const QByteArray& text)
    {
        QDeadlineTimer deadline(60000);
        while (!output.contains(text) && !deadline.hasExpired()) {
            // The wait also fails when 200 ms pass without output, so only a child that has ended
            // breaks the loop. The read after the loop picks up what was printed last.
            if (!process.waitForReadyRead(200) && process.state() == QProcess::NotRunning) break;
            output += process.readAllStandardOutput();
        }
        output += process.readAllStandardOutput();
        return output.contains(text);
    }
};
} // namespace

TEST_F(WaveDevices, AFullDiskStopsTheRecordingAndKeepsTheAudioUpToTheLimit)
{
    // Ninety seconds make 3750 frames of 288 samples. At 41 bytes each that is about 153750 bytes,
    // far over the limit of 40000, so the recording has to run into it.
    std::vector<int16_t> input(12000 * 90);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = int16_t(6000 * std::sin(0.07 * double(i)) + 2000 * std::sin(0.31 * double(i)));
    setInput(input);
    const QString path = file("full.dss");
    const long limit = 40000;
    Child child;
    child.process.start(testsupport::binaryDir() + "/audio_record_probe",
        {"dry", path, "0", QString::number(limit), QString::number(input.size())});
    ASSERT_TRUE(child.waitFor("ended")) << child.output.constData();
    ASSERT_TRUE(child.process.waitForFinished(300000));
    EXPECT_EQ(child.process.exitCode(), 0);
    // ended <device error> <file error>: the device was fine, the file said no.
    const QList<QByteArray> words = child.output.trimmed().split('\n').last().split(' ');
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[1], "0");
    EXPECT_NE(words[2], "0");
    EXPECT_LE(QFileInfo(path).size(), limit);
    const std::vector<int16_t> decoded = decodeAll(path);
    // What fitted is there: most of the limit's worth of 41-byte frames, and no more than was recorded.
    EXPECT_GT(int64_t(decoded.size()), int64_t(limit / 2 / 41 * 288));
    EXPECT_LT(decoded.size(), input.size());
}

TEST_F(WaveDevices, ARecordingCutOffByAKillStillOpensWithItsAudio)
{
    std::vector<int16_t> input(12000 * 30);
    for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(7000 * std::sin(0.05 * double(i)));
    setInput(input);
    const QString path = file("killed.dss");
    Child child;
    child.process.start(testsupport::binaryDir() + "/audio_record_probe",
        {"dry", path, "0", "0", QString::number(input.size() - 3000 - 324)});
    ASSERT_TRUE(child.waitFor("recording")) << child.output.constData();
    // The kill leaves the child no chance to close its file, so the test sees just what had been
    // written by then.
    child.process.kill();
    ASSERT_TRUE(child.process.waitForFinished(300000));
    // The header was brought up to date every few seconds of audio.
    const std::vector<int16_t> decoded = decodeAll(path);
    // The header may lag by one interval between updates; one more second is allowed on top.
    EXPECT_GE(int64_t(decoded.size()), int64_t(input.size()) - int64_t(CWaveRecorder::kSyncSeconds + 1) * 12000);
}

TEST_F(WaveDevices, PlaybackAtNormalSpeedGivesExactlyTheDecodedSamples)
{
    const std::vector<int16_t> input = speech(12000);
    if (input.empty()) GTEST_SKIP() << "espeak-ng and sox are needed";
    const QString path = makeDictation("play.dss", 0, input);
    ASSERT_FALSE(path.isEmpty());
    // The reference is what the library decodes, not the speech that went in, since the encoding
    // changes the samples. The player must then add no change of its own.
    const std::vector<int16_t> reference = decodeAll(path);
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    CWavePlayer player;
    playThrough(player, f);
    EXPECT_TRUE(played() == reference) << played().size() << " vs " << reference.size();

    // Backward from the end: the same samples, last first. The decoder restarts for every buffer read
    // backward, so the exact comparison uses the decoded samples as a WAV file.
    const QString wave = makeWave("decoded.wav", 12000, 1, reference);
    ASSERT_FALSE(wave.isEmpty());
    for (const QString& source : {path, wave}) {
        SCOPED_TRACE(source.toStdString());
        CDssFileWave g;
        ASSERT_EQ(g.OpenAudio(source, false), 0);
        // Removes the output of the previous run, so the comparison cannot pass on old samples.
        QFile::remove(file("played.raw"));
        ASSERT_EQ(player.Open(&g, true, nullptr, nullptr), 0);
        // Starts at the end of the file; playing to -1 then runs backward until the position is 0.
        player.SetPosition(-2, false);
        ASSERT_EQ(player.Play(-1), 0);
        EXPECT_TRUE(player.IsBackward());
        ASSERT_TRUE(spinUntil([&] { return player.GetState() == CWavePlayer::Stopped; }));
        EXPECT_EQ(player.GetPosition(), 0);
        player.Close();
        const std::vector<int16_t> reversed(reference.rbegin(), reference.rend());
        if (source == wave)
            EXPECT_TRUE(played() == reversed);
        else
            EXPECT_EQ(played().size(), reversed.size());
    }
}

TEST_F(WaveDevices, FasterPlaybackKeepsThePitchAndShortensTheLength)
{
    const int rate = 16000;
    std::vector<int16_t> tone(size_t(rate * 3));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(10000 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
    const QString path = makeWave("tone.wav", rate, 1, tone);
    ASSERT_FALSE(path.isEmpty());
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    CWavePlayer player;
    // The speed is given in thousandths. At 1500 the 48000 samples become 32000, and the tone must
    // still cross zero 440 times a second. Simply skipping samples would raise that to 660.
    player.SetSpeed(1500);
    playThrough(player, f);
    const std::vector<int16_t> out = played();
    EXPECT_NEAR(double(out.size()), tone.size() / 1.5, 2.0);
    // Rising zero crossings over the middle second.
    int crossings = 0;
    for (int i = rate / 2; i < rate / 2 + rate; ++i)
        if (out[size_t(i)] < 0 && out[size_t(i + 1)] >= 0) ++crossings;
    EXPECT_NEAR(crossings, 440, 4);
}

TEST_F(WaveDevices, ToneFilterAndChannelSelectionShapeTheOutput)
{
    const int rate = 16000;
    std::vector<int16_t> stereo(size_t(rate) * 2);
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        stereo[2 * i] = int16_t(9000 * std::sin(0.03 * double(i)) + 3000 * std::sin(1.9 * double(i)));
        stereo[2 * i + 1] = int16_t(5000 * std::sin(0.11 * double(i)));
    }
    const QString path = makeWave("stereo.wav", rate, 2, stereo);
    ASSERT_FALSE(path.isEmpty());
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    CWavePlayer player;

    struct Case
    {
        int mode, selection;
        double tone;
    };
    for (const Case c : {Case {2, 1, 0.0}, Case {2, 2, 0.0}, Case {1, 1, 0.0}, Case {1, 2, 0.0}, Case {0, 0, 1.5}}) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.selection << " tone " << c.tone);
        QFile::remove(file("played.raw"));
        // The player is used for all cases and keeps its settings, so both channel mode and tone
        // are set anew each time, with a tone of 0 leaving the samples unchanged.
        player.SetChannelMode(c.mode, c.selection);
        player.SetTone(c.tone);
        playThrough(player, f);
        const std::vector<int16_t> out = played();
        ASSERT_EQ(out.size(), stereo.size());
        std::vector<int16_t> expected = stereo;
        for (size_t i = 0; i < expected.size(); i += 2) {
            // In mode 2 the channel that was not selected falls silent: selection 1 clears the
            // second, selection 2 the first.
            if (c.mode == 2) expected[i + (c.selection == 1 ? 1 : 0)] = 0;
            // Mode 1: the file gives one channel on both (selection 1 the first, 2 the second).
            if (c.mode == 1 && c.selection == 1) expected[i + 1] = expected[i];
            if (c.mode == 1 && c.selection == 2) expected[i] = expected[i + 1];
        }
        if (c.tone != 0.0) {
            // A tone of 1.5 gives b = 0.9375 and cc = -0.4125, and g comes to about 1.989. The
            // factor g makes the gain 1 at the frequency whose cosine is 0.95, about 809 Hz at
            // this rate.
            const double b = 0.175 * c.tone + 0.675, cc = b - 1.35;
            const double g = std::sqrt(((cc + 1.9) * cc + 1) / (1 - 1.9 * b + b * b));
            for (int ch = 0; ch < 2; ++ch) {
                // Each channel has its own history, which starts from its first sample instead of
                // from zero. The player has to do the same for the samples to agree exactly.
                double x1 = stereo[size_t(ch)], y1 = stereo[size_t(ch)];
                for (size_t i = size_t(ch); i < expected.size(); i += 2) {
                    const double x = stereo[i];
                    const double y = g * x - b * g * x1 - cc * y1;
                    x1 = x;
                    y1 = y;
                    expected[i] = int16_t(std::clamp(std::round(y), -32767.0, 32767.0));
                }
            }
        }
        EXPECT_TRUE(out == expected);
    }
}

TEST_F(WaveDevices, PlayerOpenEdgesAndStoppingAStoppedPlayer)
{
    std::vector<int16_t> pcm(12000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(4000 * std::sin(0.1 * double(i)));
    const QString path = makeDictation("edge.dss", 0, pcm);
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    CWavePlayer player;
    int calls = 0;
    ASSERT_EQ(player.Open(
                  &f, true, [&](void*, int) { ++calls; }, nullptr),
        0);
    // Opening reports to the callback at once. Stopping a player that is open but not playing
    // succeeds without another report.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(player.Open(&f, true, nullptr, nullptr), 8);
    EXPECT_EQ(player.Stop(true), 0);
    EXPECT_EQ(calls, 1);
    player.Close();
    // A closed player answers 1, both to Stop() and to Play().
    EXPECT_EQ(player.Stop(true), 1);
    EXPECT_EQ(player.Play(), 1);

    // A file whose type is unknown is not played.
    CDssFileWave empty;
    // No samples were written, so the file has no type to play.
    ASSERT_EQ(empty.SaveAs(file("empty.dss"), true), 0);
    EXPECT_EQ(player.Open(&empty, true, nullptr, nullptr), 5);
    EXPECT_FALSE(player.IsOpen());

    // No device to open.
    player.SetDevice("nosuchdevice");
    // A failed open leaves the player closed. The code 19 for a missing device is the same as the
    // recorder's.
    EXPECT_EQ(player.Open(&f, true, nullptr, nullptr), 19);
    EXPECT_FALSE(player.IsOpen());
}

TEST_F(WaveDevices, ALostPlaybackDeviceClosesThePlayer)
{
    // Ten seconds of audio, more than the device takes in its 6 periods, so it vanishes while the
    // player is still busy.
    std::vector<int16_t> pcm(12000 * 10);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(4000 * std::sin(0.1 * double(i)));
    const QString path = makeDictation("lost.dss", 0, pcm);
    CDssFileWave f;
    ASSERT_EQ(f.OpenAudio(path, false), 0);
    CWavePlayer player;
    player.SetDevice("vanishout");
    int changes = 0;
    ASSERT_EQ(player.Open(
                  &f, true, [&](void*, int flag) { changes += flag; }, nullptr),
        0);
    ASSERT_EQ(player.Play(), 0);
    // The player closes itself when the device is lost, without a call from its owner, and Play()
    // then answers 1 as it does for a player that was closed by hand.
    ASSERT_TRUE(spinUntil([&] { return !player.IsOpen(); }));
    EXPECT_GE(changes, 3); // opened, started, closed
    EXPECT_EQ(player.Play(), 1);
}
