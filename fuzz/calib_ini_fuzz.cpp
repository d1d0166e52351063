// Smoke inputs: 150
// Arbitrary bytes as a calibration file: the device list, the marker test and a restore into the test
// control device's mixer (when the tests' plug-in is built next to this program). Some inputs are put
// together from the sections and keys the mixer knows, so that the restore meets hostile values.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/CVolumeControl.h"

namespace {

// Builds the private home folder on the first call and returns the same one afterwards. The folder
// lasts until the process ends, when QTemporaryDir removes it.
QTemporaryDir& home()
{
    static QTemporaryDir dir;
    // A static initialised by a lambda, so the configuration is written and the environment set
    // once, not for every input.
    static const bool ready = [] {
        // The plug-in is found beside the executable, whatever the working folder is.
        const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        const QString config = QStringLiteral(R"(ctl_type.zuruzitest { lib "%1/alsa/audio_test_ctl.so" }
pcm.!default { type null  hint { show on description "Default device" } }
ctl.!default { type zuruzitest  layout "mixer"  hint { show on description "Test mixer" } }
)")
                                   .arg(exeDir);
        QFile f(dir.filePath(".asoundrc"));
        if (f.open(QIODevice::WriteOnly)) f.write(config.toUtf8());
        // ALSA looks for .asoundrc under HOME, so this has to be set before the first mixer call;
        // otherwise the user's own configuration would apply.
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        return true;
    }();
    (void)ready;
    return dir;
}

// "Test mixer" matches the description given in .asoundrc above. The last entry lacks its closing
// bracket on purpose of a malformed header.
const char* const kSections[] = {"[Mixer::Test mixer::In::]", "[Mixer::Test mixer::In::Capture]",
    "[Mixer::Test mixer::In::Mic]", "[Mixer::Test mixer::Out::Master]", "[Mixer::Test mixer::Out::PCM]",
    "[Mixer::Test mixer::Out::pc Wave]", "[DEVICE]", "[device]", "[Mixer::Test mixer::In::Line"};
const char* const kKeys[] = {"Calibration", "Volume.1", "Mute.2", "Mux.3", "DEVICE0", "DEVICE2", "volume.1", ""};

// Each three bytes make one line: kind and separators, index, signed value. Bytes 3, 1, 0xFF give
// "Volume.1=-1000"; one or two bytes left over are dropped.
QByteArray assembled(const uint8_t* data, size_t size)
{
    QByteArray text = "[Mixer::Test mixer::In::]\nCalibration=3\n";
    for (size_t i = 0; i + 2 < size; i += 3) {
        if (data[i] % 4 == 0) {
            text += kSections[data[i + 1] % std::size(kSections)];
        } else {
            text += kKeys[data[i + 1] % std::size(kKeys)];
            text += data[i] % 5 == 1 ? " " : "=";
            // The value runs from -128 to 127, or from -128000 to 127000 when scaled.
            text += QByteArray::number(int(int8_t(data[i + 2])) * (data[i] % 3 == 0 ? 1000 : 1));
        }
        text += data[i] % 7 == 0 ? "\r\n" : "\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = home().filePath(QStringLiteral("Calib.ini"));
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    // An odd first byte selects the assembled text and is not part of it; an even one stays in the
    // raw text. Testing size first keeps data[0] from being read on empty input.
    const QByteArray text = size && data[0] % 2 ? assembled(data + 1, size - 1) : raw;
    {
        // The inner block closes the file, which flushes it before the calls below read it by
        // path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(text);
    }
    QStringList devices;
    CVolumeControl::ReadDeviceSection(path, devices);
    CVolumeControl::ParseDeviceSection(text);
    if (CVolumeControl::IsCalibrationStored(&path)) CVolumeControl::LoadSettingsFromIni(true, &path);
    CVolumeControl::PreparePlayerSettingsFromIni(true, &path);
    return 0;
}
