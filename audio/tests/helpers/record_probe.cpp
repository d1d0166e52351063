// Records from an ALSA device into a new dictation, as a separate process the tests can limit or kill.
// Arguments: device, dictation path, audio type, file-size limit in bytes (0: none), samples to wait for.
// Prints "recording" once that many samples were recorded, "ended <device error> <file error>" when the
// recording stopped by itself, and exits after closing the dictation; without an end it keeps recording.
#include "audio/CWaveRecorder.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/frames/CDssFileWave.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6) return 2;
    const long limit = std::atol(argv[4]);
    if (limit > 0) {
        // A full disk: writes past the limit fail with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r {rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_FSIZE, &r);
    }
    const int64_t wanted = std::atoll(argv[5]);
    CDssFileWave file;
    if (file.SaveAs(QString::fromLocal8Bit(argv[2]), true) != 0) return 3;
    CWaveRecorder recorder;
    bool announced = false;
    const int err = recorder.Record(
        &file, std::atoi(argv[3]), false,
        [&](void*, int, int flag) {
            if (!announced && recorder.GetRecordedBytes() / 2 >= wanted) {
                announced = true;
                std::printf("recording\n");
                std::fflush(stdout);
            }
            if (flag == 1) {
                std::printf("ended %d %d\n", recorder.GetDeviceError(), recorder.GetFileError());
                std::fflush(stdout);
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
            }
        },
        nullptr, QString::fromLocal8Bit(argv[1]));
    if (err != 0) return 4;
    app.exec();
    file.Close(true);
    return 0;
}
