// Smoke inputs: 2000
// The transfer settings on hostile bytes: the input is split into "Vessik.ini" and "DssCopyPaths.ini";
// loading, validating without messages and saving to a scratch file must neither crash nor hang.
#include "cards/CMMCContainer.h"
#include "transfer/CVessikonData.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Scratch
{
    std::unique_ptr<QTemporaryDir> dir;
    QString settings, copies, saved;
    Scratch()
    {
        // Saves sync their folder: a memory file system keeps the run fast.
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vessikon-fuzz-XXXXXX"));
        qputenv("XDG_CONFIG_HOME", (dir->path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir->path() + QStringLiteral("/data")).toLocal8Bit());
        QDir().mkpath(dir->path() + QStringLiteral("/config/Halvorn Systems/Vessikon"));
        settings = dir->path() + QStringLiteral("/Vessik.ini");
        copies = dir->path() + QStringLiteral("/config/Halvorn Systems/Vessikon/DssCopyPaths.ini");
        saved = dir->path() + QStringLiteral("/Saved.ini");
        CMMCContainer::SetPathMMC(dir->path() + QStringLiteral("/card"));
    }
};

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = size ? qsizetype(data[0]) * input.size() / 256 : 0;
    writeAll(scratch.settings, input.mid(1, split));
    writeAll(scratch.copies, input.mid(1 + split));
    QFile::remove(scratch.saved);

    CVessikonData d;
    d.Load(&scratch.settings);
    d.Validate(false);
    d.Save(&scratch.saved);
    CVessikonData copy(d);
    copy.Load(&scratch.saved);
    return 0;
}
