// A 200 KB plain text to a Word document, one run each on the same warm profile:
// - ours: CDocConversion's conversion (profile lock, private output folder, copy beside the target under a
//   temporary name, flush, rename without replacing, source removed);
// - plain: "soffice --headless --convert-to docx" of the same file run directly.
// Counters: both times and their ratio. Without soffice on PATH the benchmark is skipped.
#include "bench/BenchTools.h"
#include "documents/CDocConversion.h"
#include "documents/WriterConversion.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Conversion : CDocConversion
{
    using CDocConversion::DoConvertTextFile;
};

QByteArray text200k()
{
    QByteArray text;
    for (int line = 0; text.size() < 200 * 1024; ++line)
        text += "Line " + QByteArray::number(line) + ": the typist writes what the author dictated, word by word.\n";
    return text;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

void BM_TextToDocx(benchmark::State& state)
{
    const QString soffice = WriterConversion::program();
    if (soffice.isEmpty()) {
        state.SkipWithError("soffice is not installed");
        for (auto _ : state) { }
        return;
    }
    QTemporaryDir dir;
    const QByteArray text = text200k();
    Conversion conversion;
    conversion.InitApps();
    conversion.SetExt(QStringLiteral("docx"));
    // Warm the profile once.
    write(dir.filePath(QStringLiteral("warm.txt")), "warm");
    conversion.DoConvertTextFile(dir.filePath(QStringLiteral("warm.txt")), dir.filePath(QStringLiteral("warm.docx")));

    for (auto _ : state) {
        write(dir.filePath(QStringLiteral("ours.txt")), text);
        double start = bench::now();
        const int ok = conversion.DoConvertTextFile(
            dir.filePath(QStringLiteral("ours.txt")), dir.filePath(QStringLiteral("ours.docx")));
        const double ours = bench::now() - start;

        write(dir.filePath(QStringLiteral("plain.txt")), text);
        const QStringList args = WriterConversion::arguments(QStringLiteral("docx:MS Word 2007 XML"),
            dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("plain.txt")));
        std::vector<std::string> argv {soffice.toStdString()};
        for (const QString& a : args) argv.push_back(a.toStdString());
        start = bench::now();
        bench::run(argv);
        const double plain = bench::now() - start;

        if (!ok || !QFile::exists(dir.filePath(QStringLiteral("out/plain.docx")))) state.SkipWithError("no output");
        state.counters["ours_ms"] = ours * 1000.0;
        state.counters["plain_ms"] = plain * 1000.0;
        state.counters["ratio"] = ours / plain;
    }
}
BENCHMARK(BM_TextToDocx)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
