#pragma once
// The tests' speech engine: the PocketSphinx module copied into a plug-in folder of the test's own, its
// settings file, speakers with a digit grammar, and the calls it logged.
#include "speech/tests/SpeechTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>

namespace dragontest {

inline const char* digitGrammar = "#JSGF V1.0;\ngrammar digits;\npublic <digits> = ( zero | one | two | three | four | "
                                  "five | six | seven | eight | nine )+ ;\n";
inline const QString spoken = QStringLiteral("one two three four five");

struct EngineHome
{
    testsupport::TempDir dir;
    QString lib, home, module;

    explicit EngineHome(std::map<QString, QString> config = {{"version", "9 0 100"}})
    {
        lib = dir.file(QStringLiteral("lib"));
        home = dir.file(QStringLiteral("home"));
        QDir().mkpath(lib + QStringLiteral("/speech"));
        QDir().mkpath(home);
        QFile::setPermissions(lib + QStringLiteral("/speech"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        module = lib + QStringLiteral("/speech/dgnengine.so");
        QFile::copy(testsupport::binaryDir() + QStringLiteral("/../testplugins/speech/engine/dgnengine.so"), module);
        QFile::setPermissions(module, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("ZURUZI_LIB_DIR", QFile::encodeName(lib));
        qputenv("DGNTEST_HOME", QFile::encodeName(home));
        write(config);
    }
    ~EngineHome()
    {
        qunsetenv("ZURUZI_LIB_DIR");
        qunsetenv("DGNTEST_HOME");
    }
    void write(const std::map<QString, QString>& config) const
    {
        QByteArray text;
        for (const auto& [k, v] : config) text += (k + u'=' + v + u'\n').toUtf8();
        testsupport::writeFile(home + QStringLiteral("/engine.ini"), text);
    }
    // A folder of user directories; a speaker holds a grammar, a plain folder does not.
    QString folder(const QString& name) const
    {
        const QString path = dir.file(name);
        QDir().mkpath(path);
        return path;
    }
    void speaker(const QString& directory, const QString& name) const
    {
        QDir().mkpath(directory + u'/' + name);
        testsupport::writeFile(directory + u'/' + name + QStringLiteral("/digits.gram"), digitGrammar);
    }
    QStringList calls() const
    {
        return QString::fromUtf8(testsupport::readFile(home + QStringLiteral("/calls.log")))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    bool called(const QString& line) const { return calls().contains(line); }
    void clearCalls() const { QFile::remove(home + QStringLiteral("/calls.log")); }
    // Raises an event of every live object of the kind from a thread of the engine.
    void raise(const char* objectName, int eventId) const
    {
        void* handle = dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto fn = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(handle, "dgntest_raise"));
        ASSERT_NE(fn, nullptr);
        fn(objectName, eventId);
        dlclose(handle);
    }
};

inline bool speechTools()
{
    return !QStandardPaths::findExecutable("espeak-ng").isEmpty() && !QStandardPaths::findExecutable("sox").isEmpty();
}

// espeak-ng's speech as 16-bit mono samples at the rate; empty when a tool fails.
inline std::vector<int16_t> speech(const testsupport::TempDir& dir, const QString& text, int rate)
{
    const QString wav = dir.file(QStringLiteral("espeak.wav"));
    const QString raw = dir.file(QStringLiteral("espeak.raw"));
    if (testsupport::runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}) != 0) return {};
    if (testsupport::runProgram(QStringLiteral("sox"),
            {QStringLiteral("-D"), wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-L"), raw, QStringLiteral("rate"), QString::number(rate)})
        != 0)
        return {};
    const QByteArray bytes = testsupport::readFile(raw);
    std::vector<int16_t> pcm(size_t(bytes.size() / 2));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(uint8_t(bytes[qsizetype(2 * i)]) | (uint8_t(bytes[qsizetype(2 * i + 1)]) << 8));
    return pcm;
}

// A 16 kHz WAV of the text made by espeak-ng and sox.
inline bool speechWav(const testsupport::TempDir& dir, const QString& text, const QString& wav)
{
    const QString raw = dir.file(QStringLiteral("espeak22.wav"));
    if (testsupport::runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, text}) != 0) return false;
    return testsupport::runProgram(QStringLiteral("sox"),
               {QStringLiteral("-D"), raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                   QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav})
        == 0;
}

// A dictation of the project's writer in the codec type holding the samples (at the codec's rate).
inline bool writeDictation(const QString& path, int type, const std::vector<int16_t>& pcm)
{
    CDssFileWave file;
    if (file.SaveAs(path, true) != 0) return false;
    for (size_t at = 0; at < pcm.size(); at += 1000) {
        const int n = int(std::min<size_t>(1000, pcm.size() - at));
        file.WriteSamples(type, false, pcm.data() + at, n, 0);
    }
    file.WriteSamples(type, false, nullptr, 0, 0);
    return file.Close(true) == 0;
}

} // namespace dragontest
