// Writing a full device profile (every writable [DEVICE] and [SILENT] key) into a recorder's
// configuration file, against writing the same bytes once with QSaveFile.
#include "cards/CKorvoProperties.h"
#include "cards/CMMCContainer.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds the profile from the property table's default values, writes it once and reads the file
// back, so that both benchmarks write the same content.
struct Fixture
{
    QTemporaryDir dir;
    // Initialised from dir, which therefore has to stay declared before it.
    QString path = dir.filePath("HVConf.ini");
    CMMCContainer::CAuthorData profile;
    QByteArray bytes;

    Fixture()
    {
        profile.m_strSection = QString::fromLatin1(CMMCContainer::DEFAULT_USER);
        for (int i = 0; i < CKorvoProperties::s_NumProperties; ++i) {
            const CKorvoProperty& row = CKorvoProperties::s_Properties[i];
            if (!row.Write() || row.IsSpecial()) continue;
            const QString key = QString::fromLatin1(row.IniKey());
            // The section decides which map a key goes into; rows of any other section are left
            // out.
            if (qstrcmp(row.IniSection(), "DEVICE") == 0)
                profile.m_mapProperties.insert(key, CMMCContainer::GetDefaultValue(row));
            else if (qstrcmp(row.IniSection(), "SILENT") == 0)
                profile.m_mapSilent.insert(key, CMMCContainer::GetDefaultValue(row));
        }
        // With no earlier file in place, the bytes read back come from this profile alone.
        QFile::remove(path);
        CMMCContainer::DataToIni(path, profile);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
    }
};

void BM_DataToIni(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        // Removed in every iteration so that each write creates the file instead of meeting the
        // previous result. The other benchmark does the same, so both sides carry this cost.
        QFile::remove(f.path);
        benchmark::DoNotOptimize(CMMCContainer::DataToIni(f.path, f.profile));
    }
    state.counters["keys"] = double(f.profile.m_mapProperties.size() + f.profile.m_mapSilent.size());
    state.counters["bytes"] = double(f.bytes.size());
}

void BM_QSaveFileSameBytes(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        QFile::remove(f.path);
        // QSaveFile writes to a temporary file, and only commit() renames it to the target path,
        // so the commit belongs in the timed part.
        QSaveFile file(f.path);
        file.open(QIODevice::WriteOnly);
        file.write(f.bytes);
        benchmark::DoNotOptimize(file.commit());
    }
}

} // namespace

BENCHMARK(BM_DataToIni);
BENCHMARK(BM_QSaveFileSameBytes);
