#pragma once
// Shared pieces of the speech tests: dictations recorded by the library, a logged-in user, and the
// engines with their protected checks opened.
#include "dictfile/Dictation.h"
#include "dictfile/DictationAudio.h"
#include "dictfile/DictationBlocks.h"
#include "dictfile/frames/CDssFileWave.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "speech/CSpeechRecognitionFourVoice.h"
#include "speech/CSpeechRecognitionSpeaKing.h"
#include "speech/tests/SpeechContainer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <memory>
#include <vector>

namespace speechtest {

// A short recording saved by the library; block 3 gets the engine tag and id given.
inline bool recordDictation(const QString& path, const QString& engine = QString(), const QString& id = QString())
{
    {
        CDssFileWave file;
        if (file.SaveAs(path, true) != 0) return false;
        std::vector<int16_t> pcm(8000);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(6000.0 * std::sin(double(i) * 0.05));
        for (size_t at = 0; at < pcm.size(); at += 1000) file.WriteSamples(0, false, pcm.data() + at, 1000, 0);
        file.WriteSamples(0, false, nullptr, 0, 0);
        if (file.Close(true) != 0) return false;
    }
    Dss::Dictation d;
    if (d.Open(path, Dss::Dictation::Access::Write) != 0) return false;
    d.Header().Block3().SetExternalSpeechRecognition(engine);
    d.Header().Block3().SetSpeechRecognitionId(id);
    return d.Close(true) == 0;
}

// Both engines with their checks open, as the dispatcher derives from them.
struct Engines : CSpeechRecognitionSpeaKing, CSpeechRecognitionFourVoice
{
    bool enabled = true;
    bool IsFourVoiceEnabled() const override { return enabled; }
    using CSpeechRecognitionFourVoice::CheckFourVoiceServer;
    using CSpeechRecognitionSpeaKing::CheckSpeaKingServer;
    using CSpeechRecognitionSpeaKing::IsSpeakingRecognitionPossible;
};

// A folder with a user definition file of one user ("anna"), logged in, the English texts loaded and
// every message recorded.
struct LoggedIn
{
    testsupport::TempDir dir;
    platform::RecordingSink sink;
    platform::SinkGuard answers {&sink};
    std::unique_ptr<platform::ResourceModule> texts;
    std::unique_ptr<SpeechContainer> container;

    LoggedIn()
    {
        texts = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        platform::ResourceModule::setCurrent(texts.get());
        QDir().mkpath(dir.file(QStringLiteral("work")));
        testsupport::writeFile(dir.file(QStringLiteral("Users.ini")),
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + dir.file(QStringLiteral("work")).toUtf8() + "\r\n");
        container = std::make_unique<SpeechContainer>(dir.file(QStringLiteral("Users.ini")), QStringLiteral("anna"));
    }
    ~LoggedIn()
    {
        container.reset();
        platform::ResourceModule::setCurrent(nullptr);
    }
    // The message ids shown so far, in order.
    std::vector<int> shown() const { return sink.messageIds(); }
};

} // namespace speechtest
