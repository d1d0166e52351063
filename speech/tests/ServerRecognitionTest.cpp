// Spoken dictations handed to the stand-in server, recognised by the tests' engine and filed on their
// return: the recognised digits in the text document, the dictate id in the header, and the correction
// client's text fetched by the id.
#include "platform/RegistryStore.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/tests/DragonTestSupport.h"
#include "dictfile/DictationBlocks.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

using Manager = CSpeechRecognitionFourVoiceManager;

namespace {

// Both the recognition engine and its correction client are always enabled here, so the tests do
// not depend on how the program is set up.
struct ServerDispatcher : CSpeechRecognitionContainer
{
    ServerDispatcher() { speech::RegisterRecognitionContainer(this); }
    ~ServerDispatcher() override { speech::RegisterRecognitionContainer(nullptr); }
    ServerDispatcher(const ServerDispatcher&) = delete;
    ServerDispatcher& operator=(const ServerDispatcher&) = delete;
    bool IsFourVoiceEnabled() const override { return true; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};

// Runs a real server process on two input folders, one for each engine, and lets the dispatcher
// hand dictations to it and file what comes back. Members are destroyed in reverse order, so the
// guards go before the objects whose addresses they were given.
struct ServerRecognition : ::testing::Test
{
    speechtest::LoggedIn env;
    dragontest::EngineHome engine;
    ServerDispatcher dispatcher;
    QString fourVoiceIn, speakingIn, out, texts, client;
    // Collects the first argument of each close request, in order, for the test to compare.
    std::vector<int> closeCalls;
    speech::CloseDictHandler handler {[this](int wParam, CDSaveDlg::CData&) { closeCalls.push_back(wParam); }};
    platform::ServiceGuard<speech::CloseDictHandler> close {&handler};
    FourVoiceUtils::WaitTiming timing {2400, 50};
    platform::ServiceGuard<FourVoiceUtils::WaitTiming> wait {&timing};
    QProcess server;

    void SetUp() override
    {
        // Skipping leaves SetUp at once, but TearDown still runs, which is why it checks whether
        // the server was started at all.
        if (!dragontest::speechTools()) GTEST_SKIP() << "espeak-ng and sox are needed";
        qputenv("XDG_DATA_HOME", QFile::encodeName(env.dir.file(QStringLiteral("data"))));
        fourVoiceIn = env.dir.file(QStringLiteral("in4"));
        speakingIn = env.dir.file(QStringLiteral("inS"));
        out = env.dir.file(QStringLiteral("out"));
        texts = env.dir.file(QStringLiteral("texts"));
        client = env.dir.file(QStringLiteral("client"));
        const QString speakers = engine.folder(QStringLiteral("speakers"));
        for (const QString& d : {fourVoiceIn, speakingIn, out, texts, client, env.dir.file(QStringLiteral("data"))})
            QDir().mkpath(d);
        // One speaker for each engine. The names differ only in case and must match the users set
        // just below, "Anna" for the first and "anna" for the second.
        engine.speaker(speakers, QStringLiteral("Anna"));
        engine.speaker(speakers, QStringLiteral("anna"));
        CSpeechRecognitionFourVoice::SetFourVoicePath(fourVoiceIn);
        CSpeechRecognitionFourVoice::SetFourVoiceUser(QStringLiteral("Anna"));
        CSpeechRecognitionFourVoice::SetFourVoiceWS(QStringLiteral("Medicine"));
        CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(speakingIn);
        CSpeechRecognitionSpeaKing::SetSpeaKingUser(QStringLiteral("anna"));
        CSpeechRecognitionSpeaKing::SetSpeaKingWS(QStringLiteral("general"));
        AfxGetUserData().m_SrSpeakingDynChk = 0;

        // The stand-in correction client: its arguments one a line, exit code 0.
        const QString program = client + QStringLiteral("/ManagerLite.exe");
        // The script finds its own folder through $0 and writes its arguments to args.txt there,
        // one on each line, so that the test can read them back afterwards.
        testsupport::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
        // The file was written as plain text and can be started only once the owner may execute
        // it.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The correction client is found through these two machine entries, its version and its
        // folder, so they must be in place before a test starts it.
        machine()->setValue(QLatin1String(speech::ManagerVersionKey), QStringLiteral("Version"),
            platform::RegistryValue::fromString(QStringLiteral("2.0")));
        machine()->setValue(QLatin1String(speech::ManagerFolderKey), QStringLiteral("ManagerLite"),
            platform::RegistryValue::fromString(client));

        server.start(testsupport::binaryDir() + QStringLiteral("/fourvoice_server"),
            {QStringLiteral("--folder"), fourVoiceIn, QStringLiteral("--speaking"), speakingIn,
                QStringLiteral("--texts"), texts, QStringLiteral("--engine"), engine.module,
                QStringLiteral("--speakers"), speakers});
        ASSERT_TRUE(server.waitForStarted());
        // The first output of the server is the sign that it is ready. A dictation sent earlier
        // would use up part of the time a test waits for its answer.
        ASSERT_TRUE(server.waitForReadyRead(300000)) << server.readAllStandardError().constData();
    }
    void TearDown() override
    {
        // The store is reached through a shared instance, so entries left in it could lead a later
        // test to a client folder that no longer exists.
        machine()->deleteKey(QStringLiteral("SOFTWARE\\4deror"));
        if (server.state() != QProcess::NotRunning) {
            // The server is stopped and waited for before the members go, because it still works
            // in folders that belong to env.
            server.kill();
            server.waitForFinished();
        }
        // Otherwise the variable would go on naming a folder of this finished test.
        qunsetenv("XDG_DATA_HOME");
    }
    static std::shared_ptr<platform::RegistryStore> machine()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    }
    // The spoken digits as a dictation of the project's writer, at status 100.
    QString spokenDictation(const QString& name)
    {
        const std::vector<int16_t> pcm = dragontest::speech(engine.dir, dragontest::spoken, 12000);
        const QString path = out + u'/' + name;
        // Failure is reported as an empty path, which the tests assert on before they send
        // anything.
        if (pcm.empty() || !dragontest::writeDictation(path, 0, pcm)) return {};
        DssHeader::SetStatusOfFile(path, 100, true);
        return path;
    }
    // Waits for the server's answer beside the dictation.
    bool answered(const QString& dictation)
    {
        // Looks every 20 milliseconds for up to two minutes. It uses the dispatcher's own check,
        // so true means that PostRecognition has something to file and not merely that some file
        // appeared.
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            if (dispatcher.IsPostRecognitionPossible(dictation)) return true;
            QThread::msleep(20);
        }
        return false;
    }
    static QString idOf(const QString& path) { return DssHeader::LoadFromFile(path).Block3().GetSpeechRecognitionId(); }
    static QString engineOf(const QString& path)
    {
        return DssHeader::LoadFromFile(path).Block3().GetExternalSpeechRecognition();
    }
};

// Follows one dictation through the whole round: hand-off, the server's answer, filing, and then a
// correction that depends on the id filed before.
TEST_F(ServerRecognition, FourVoiceTranscribesAndTheCorrectionClientFetchesTheText)
{
    const QString dictation = spokenDictation(QStringLiteral("A0001.dss"));
    ASSERT_FALSE(dictation.isEmpty());
    bool goOn = false;
    ASSERT_TRUE(dispatcher.DoRecognition(dictation, QString(), 3, QString(), out, goOn));
    ASSERT_TRUE(answered(dictation)) << server.readAllStandardError().constData();
    // The server has taken both the job and the audio out of the input folder by the time its
    // answer is there.
    EXPECT_TRUE(QDir(fourVoiceIn).entryList(QDir::Files).isEmpty());
    ASSERT_TRUE(dispatcher.PostRecognition(dictation));
    const QString id = idOf(dictation);
    // The id must hold more than blanks, since the correction below passes it to the client and
    // fetches the text by it.
    EXPECT_FALSE(id.trimmed().isEmpty());
    EXPECT_EQ(engineOf(dictation), QStringLiteral("4deror"));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/A0001.info")));
    const QString document = out + QStringLiteral("/A0001.rtf");
    EXPECT_TRUE(testsupport::readFile(document).contains(dragontest::spoken.toLatin1()));

    // Typed over, then corrected: the client runs on the id and the server's text comes back.
    testsupport::writeFile(document, "{\\rtf1 typed over}");
    Manager::SetFourVoiceManagerOption(2);
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), Manager::Corrected);
    EXPECT_TRUE(testsupport::readFile(document).contains(dragontest::spoken.toLatin1()));
    // The script puts each argument on its own line, so the file has to end with the command and,
    // on the next line, the id from the header.
    EXPECT_TRUE(
        testsupport::readFile(client + QStringLiteral("/args.txt")).endsWith("/correct\n" + id.toUtf8() + '\n'));
    // Exactly two close requests, 2 before 3.
    EXPECT_EQ(closeCalls, (std::vector<int> {2, 3}));
    // The correction leaves the id in the header unchanged, so the same text can still be asked
    // for.
    EXPECT_EQ(idOf(dictation), id);
}

// The other engine's round: the answer belongs to the dictation's own name even though the job had
// to wait under a different one, and no usable id comes back.
TEST_F(ServerRecognition, SpeaKingReturnsTheDictationWithItsTextAndABlankId)
{
    const QString dictation = spokenDictation(QStringLiteral("B0002.dss"));
    ASSERT_FALSE(dictation.isEmpty());
    // A name already waiting in the input folder: the job goes under the next one and still names the
    // dictation's own file.
    testsupport::writeFile(speakingIn + QStringLiteral("/B0002.dss"), "someone else's");
    bool goOn = false;
    ASSERT_TRUE(dispatcher.DoRecognition(dictation, QString(), 0, QString(), out, goOn));
    ASSERT_TRUE(answered(dictation)) << server.readAllStandardError().constData();
    // Only the foreign file is left, which shows that the server took its own job and audio and
    // did not touch the file that held the name.
    EXPECT_EQ(QDir(speakingIn).entryList(QDir::Files), QStringList {QStringLiteral("B0002.dss")});
    ASSERT_TRUE(dispatcher.PostRecognition(dictation));
    // The id is a single blank, which the blank-padded field reads back as empty.
    EXPECT_EQ(idOf(dictation), QString());
    EXPECT_EQ(engineOf(dictation), QStringLiteral("SpeaKING"));
    // Text and answer return as B0002 without a number, because the job named the dictation's own
    // file and not the renamed copy.
    EXPECT_TRUE(testsupport::readFile(out + QStringLiteral("/B0002.rtf")).contains(dragontest::spoken.toLatin1()));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/B0002.info")));
}

} // namespace
