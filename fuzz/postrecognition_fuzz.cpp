// The server's answer beside a dictation, on hostile bytes: the job file is filed by the dispatcher for
// each engine stamp. The dictation still opens afterwards, a filed job is gone, and an id is stored only
// whole.
// Smoke inputs: 2000
#include "dictfile/Dictation.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "dictfile/DictationBlocks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// One short dictation is prepared in three variants, one per engine stamp, and kept in memory.
// Each input restores a variant, writes its bytes as the job file next to it and runs
// PostRecognition. Afterwards the result is compared with what is left on disk and the dictation
// is opened again. The fixture and dispatcher are static, so the costly setup runs once.
void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// Reports both engines as enabled, so these switches do not depend on the machine's settings.
struct Dispatcher : CSpeechRecognitionContainer
{
    bool IsFourVoiceEnabled() const override { return true; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};

struct Fixture
{
    QTemporaryDir dir;
    QString dictation, job;
    // Complete file images, indexed by stamp.
    QByteArray original[3];

    Fixture()
    {
        dictation = dir.filePath(QStringLiteral("A0001.dss"));
        job = dir.filePath(QStringLiteral("A0001.info"));
        {
            CDssFileWave file;
            check(file.SaveAs(dictation, true) == 0);
            std::vector<int16_t> pcm(4000, 1000);
            file.WriteSamples(0, false, pcm.data(), int(pcm.size()), 0);
            file.WriteSamples(0, false, nullptr, 0, 0);
            check(file.Close(true) == 0);
        }
        const char* stamps[3] = {"", "SpeaKING", "4deror"};
        for (int i = 0; i < 3; ++i) {
            // Each pass reopens the same file and replaces the stamp of the pass before; the image
            // is read only after Close has succeeded.
            Dss::Dictation d;
            check(d.Open(dictation, Dss::Dictation::Access::Write) == 0);
            d.Header().Block3().SetExternalSpeechRecognition(QLatin1String(stamps[i]));
            check(d.Close(true) == 0);
            QFile f(dictation);
            check(f.open(QIODevice::ReadOnly));
            original[i] = f.readAll();
        }
    }
};

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(f.write(bytes) == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    static Dispatcher dispatcher;
    // The byte that picks the stamp is also the first byte of the job file: 5 picks index 2,
    // "4deror". Empty input uses index 0.
    const int stamp = size ? data[0] % 3 : 0;
    // PostRecognition may change the dictation, so every input starts from a fresh image.
    put(fixture.dictation, fixture.original[stamp]);
    put(fixture.job, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const bool filed = dispatcher.PostRecognition(fixture.dictation);
    // Holds in both directions: a job that was not filed must still be there.
    check(filed == !QFile::exists(fixture.job));
    Dss::Dictation d;
    check(d.Open(fixture.dictation, Dss::Dictation::Access::Read) == 0);
    check(d.Header().Block3().GetSpeechRecognitionId().size() <= 16);
    QFile::remove(fixture.job);
    return 0;
}
