// The recognition dispatcher on real folders: what a server hand-off leaves in the input folder and the
// dictation, every way it can fail, the text document on the way, and the filing of the server's answer.
#include "base/CFileFnc.h"
#include "base/UtilsFileTypes.h"
#include "platform/IniFile.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/SpeechMessages.h"
#include "speech/tests/SpeechTestSupport.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>

using namespace speechtest;
namespace msg = speech::msg;

namespace {

// Registers itself as the recognition container on construction, so that static calls such as
// GetRecog answer through the overrides below. The destructor registers null rather than an
// earlier container, so two of these must not live at the same time.
struct Dispatcher : CSpeechRecognitionContainer
{
    // Cleared to take engine 3 away while a test runs: GetRecog then answers -1 even though
    // SetRecog(3) was the last choice made.
    bool fourVoice = true;
    Dispatcher() { speech::RegisterRecognitionContainer(this); }
    ~Dispatcher() override { speech::RegisterRecognitionContainer(nullptr); }
    // A copy would register nothing, yet its destructor would unregister the original while that
    // is still in use.
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    bool IsFourVoiceEnabled() const override { return fourVoice; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};

// Gives each test a logged-in user, an output folder with one dictation at status 100, an empty
// input folder and the settings of engines 0 and 3. Both engines write to the same input folder,
// so a test can switch engines by the number alone. The dispatcher is declared after env and is
// therefore destroyed before it.
struct Handoff : ::testing::Test
{
    LoggedIn env;
    Dispatcher dispatcher;
    QString out, in, dictation;
    QByteArray oldData;

    void SetUp() override
    {
        // The trash lies below this folder on the desktop's standard layout, so documents moved
        // there stay inside the test's own directory, where the text document test looks for them
        // under data/Trash/files.
        qputenv("XDG_DATA_HOME", env.dir.file(QStringLiteral("data")).toLocal8Bit());
        QDir().mkpath(env.dir.file(QStringLiteral("data")));
        out = env.dir.file(QStringLiteral("out"));
        in = env.dir.file(QStringLiteral("in"));
        QDir().mkpath(out);
        QDir().mkpath(in);
        dictation = out + QStringLiteral("/A0001.dss");
        ASSERT_TRUE(recordDictation(dictation));
        // The call returns the status it has set. The failure tests later compare against this
        // 100, so a dictation that never reached it must stop the test here.
        ASSERT_EQ(DssHeader::SetStatusOfFile(dictation, 100, true), 100);
        CSpeechRecognitionFourVoice::SetFourVoicePath(in);
        CSpeechRecognitionFourVoice::SetFourVoiceUser(QStringLiteral("Anna"));
        CSpeechRecognitionFourVoice::SetFourVoiceWS(QStringLiteral("Medicine"));
        CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(in);
        CSpeechRecognitionSpeaKing::SetSpeaKingUser(QStringLiteral("anna"));
        CSpeechRecognitionSpeaKing::SetSpeaKingWS(QStringLiteral("general"));
        AfxGetUserData().m_SrSpeakingDynChk = 0;
    }
    // The hook is static state and outlives the fixture. Left in place, it would make copies fail
    // in the next test or run a lambda that refers to members of a destroyed one.
    void TearDown() override { FileFncTesting::SetCopyFaultHook(nullptr); }

    // Hidden files are listed too, so a partial file under a dot name counts as a leftover.
    // Sorting by name lets a test compare the result with a fixed list.
    QStringList left(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    static QString engineOf(const QString& path)
    {
        return DssHeader::LoadFromFile(path).Block3().GetExternalSpeechRecognition();
    }
    static QString idOf(const QString& path) { return DssHeader::LoadFromFile(path).Block3().GetSpeechRecognitionId(); }
    // A missing key reads as an empty string, so a comparison with the expected value fails
    // instead of the read itself.
    static QString value(const QString& ini, const char* section, const char* key)
    {
        platform::IniFile file(ini);
        return file.string(QLatin1String(section), QLatin1String(key), QString());
    }
    // Sends whatever the member dictation names at that moment, so a test picks another file by
    // assigning it. The result goOn is written by the dispatcher; tests preset it to the opposite
    // of what they expect to notice when it is left untouched.
    bool send(int engine, const QString& target, bool& goOn)
    {
        return dispatcher.DoRecognition(dictation, QString(), engine, QString(), target, goOn);
    }
};

// Each row sets up the input folder, sends one dictation and then checks four things: which audio
// the job names, the status and engine of the copy, the status of the source, and that files
// already waiting were not touched.
TEST_F(Handoff, ServerJobNamesItsOwnAudioAndLeavesTheDictationMarked)
{
    struct Case
    {
        int engine;
        // These are written with foreign content, which is compared again after the hand-off to
        // show that nothing was replaced.
        QStringList present; // already in the input folder
        QString dictationName;
        // Its stem is also the stem of the audio copy, whatever name the job gives inside.
        QString job; // the job file written
        const char* section;
        const char* key;
        QString audioNamed; // what the job names
        // Both the source and the copy must end at the larger of this and 250: a dictation at 100
        // rises to 250, one at 500 stays at 500.
        int status = 100; // the dictation's before the hand-off
        bool description = false; // a ".xml" beside the dictation
    };
    // A stem is taken as soon as a .dss, .ds2, .info or .xml with it is waiting, not just the file
    // about to be written. With A0001.ds2 and A0001#0.info present, both the plain stem and #0 are
    // gone and the job becomes A0001#1. A name that already ends in a number counts on from it, so
    // B#7 becomes B#8 and not B#7#0. Engine 3 names the renamed copy, while engine 0 keeps the
    // dictation's own name in the job: A0001#0.info still says A0001.dss.
    const std::vector<Case> cases = {
        {3, {}, "A0001.dss", "A0001.info", "Arguments", "Filename", "A0001.dss"},
        {3, {"A0001.dss"}, "A0001.dss", "A0001#0.info", "Arguments", "Filename", "A0001#0.dss"},
        {3, {"A0001.info"}, "A0001.dss", "A0001#0.info", "Arguments", "Filename", "A0001#0.dss"},
        {3, {"A0001.ds2", "A0001#0.info"}, "A0001.dss", "A0001#1.info", "Arguments", "Filename", "A0001#1.dss"},
        {3, {"B#7.dss"}, "B#7.dss", "B#8.info", "Arguments", "Filename", "B#8.dss"},
        {0, {"A0001.dss"}, "A0001.dss", "A0001#0.info", "ISINFO_FILE", "Dateiname", "A0001.dss"},
        // A finished dictation is handed off and stays finished, its copy too.
        {3, {}, "A0001.dss", "A0001.info", "Arguments", "Filename", "A0001.dss", 500},
        {3, {"A0001.xml"}, "A0001.dss", "A0001#0.info", "Arguments", "Filename", "A0001#0.dss", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job.toStdString() + " engine " + std::to_string(c.engine));
        // The names chosen depend on what is waiting, so each row starts from an empty folder. It
        // is made again under the same path, which keeps the engine settings valid.
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        for (const QString& name : c.present) testsupport::writeFile(in + u'/' + name, "someone else's");
        dictation = out + u'/' + c.dictationName;
        // Recorded for each row because the name can change and the previous hand-off raised the
        // status of the file.
        ASSERT_TRUE(recordDictation(dictation));
        DssHeader::SetStatusOfFile(dictation, c.status, true);
        const QString description = Utils::ChangeExt(dictation, QStringLiteral(".xml"));
        // Removed first, since a description beside the dictation travels with it and would add a
        // third file to a row that expects two.
        QFile::remove(description);
        if (c.description) testsupport::writeFile(description, "<job/>");
        // Starts as false, so the true expected below has to come from the call.
        bool goOn = false;
        ASSERT_TRUE(send(c.engine, out, goOn)) << env.sink.last().text.toStdString();
        EXPECT_TRUE(goOn);
        const QString job = in + u'/' + c.job;
        EXPECT_EQ(value(job, c.section, c.key), c.audioNamed);
        // Dropping the five characters of ".info" leaves the stem: A0001#0.info leads to
        // A0001#0.dss. This holds for engine 0 as well, where the job itself names A0001.dss.
        const QString copy = job.chopped(5) + QStringLiteral(".dss");
        EXPECT_EQ(DssHeader::GetStatusOfFile(copy), std::max(c.status, 250));
        EXPECT_EQ(engineOf(copy), CSpeechRecognitionContainer::s_Names[c.engine]);
        EXPECT_EQ(DssHeader::GetStatusOfFile(dictation), std::max(c.status, 250));
        if (c.description) {
            EXPECT_EQ(testsupport::readFile(job.chopped(5) + QStringLiteral(".xml")), "<job/>");
        }
        for (const QString& name : c.present) EXPECT_EQ(testsupport::readFile(in + u'/' + name), "someone else's");
        // A hand-off adds the job and the audio, plus the description if there is one. In the last
        // row that is one foreign file and three new ones, four in all; a partial file left behind
        // would break the count.
        EXPECT_EQ(left(in).size(), c.present.size() + (c.description ? 3 : 2)) << left(in).join(u' ').toStdString();
    }
}

// The whole file is compared byte by byte, so the order of sections and keys, the line ends and
// the missing blanks around the equals sign are all part of the expectation. Engine 3 gets the
// target folder twice, as ReturnPath and as TargetPath.
TEST_F(Handoff, JobFilesAreCrLfWithoutBlanks)
{
    bool goOn = false;
    ASSERT_TRUE(send(3, out, goOn));
    EXPECT_EQ(testsupport::readFile(in + QStringLiteral("/A0001.info")),
        "[Request]\r\nCommand=TRANSCRIBE\r\n[Arguments]\r\nReturnPath=" + out.toUtf8()
            + "\r\nTargetPath=" + out.toUtf8()
            + "\r\nFilename=A0001.dss\r\nSpeaker=Anna\r\nTopic=Medicine\r\nCorrection=true\r\nReturnDra=false\r\n");
    // With the first job still waiting, the second one would be named A0001#0.info and the read
    // below would find the old text.
    QDir(in).removeRecursively();
    QDir().mkpath(in);
    ASSERT_TRUE(send(0, out, goOn));
    EXPECT_EQ(testsupport::readFile(in + QStringLiteral("/A0001.info")),
        "[ISINFO_FILE]\r\nDateiname=A0001.dss\r\n[SEKRETARIAT]\r\nZielverzeichnis=" + out.toUtf8()
            + "\r\n[USER]\r\nErsteller=anna\r\nWortschatz=general\r\n");
}

// Every row must return false, show exactly one message, keep the dictation at status 100 and
// leave no file of its own in the input folder. The rows run from checks made before anything is
// copied to failures in the middle of the hand-off.
TEST_F(Handoff, RefusalsAndFailuresLeaveTheDictationAsItWas)
{
    // The folder exists and so passes the target check, but its name holds a control character
    // that a job file cannot carry. The refusal therefore comes only when the job is written. The
    // escape ends after 01 because x is not a hexadecimal digit.
    const QString weird = env.dir.file(QStringLiteral("out\x01x"));
    QDir().mkpath(weird);
    const QString text = out + QStringLiteral("/notes.txt");
    testsupport::writeFile(text, "x");
    struct Case
    {
        const char* what;
        int engine;
        std::function<void()> prepare;
        QString target;
        int message; // -1: none
        // True where the dictation, the engine choice or the target folder is refused, false where
        // the server's input folder is unset or writing into it fails.
        bool goOn;
    };
    const std::vector<Case> cases = {
        {"no engine", -1, [] {}, out, int(msg::QualityCheckFailed), true},
        {"engine unavailable", 2, [] {}, out, int(msg::EngineUnavailable), true},
        {"not a dictation", 3, [&] { dictation = text; }, out, int(msg::NotADictation), true},
        {"target folder empty", 3, [] {}, QString(), int(msg::TargetFolderUnusable), true},
        {"target folder missing", 3, [] {}, out + QStringLiteral("/gone"), int(msg::TargetFolderUnusable), true},
        {"server folder unset", 3, [] { CSpeechRecognitionFourVoice::SetFourVoicePath(QString()); }, out,
            int(msg::InputFolderUnset), false},
        {"audio copy fails", 3,
            [] { FileFncTesting::SetCopyFaultHook([](const QString&, const QString&) { return EIO; }); }, out,
            int(msg::QualityCheckFailed), false},
        {"job file refused", 3, [] {}, weird, int(msg::ServerFileRefused), false},
        {"job name taken meanwhile", 3,
            [&] {
                // A writer that does not claim the audio name first takes the job name under our copy.
                FileFncTesting::SetCopyFaultHook([&](const QString&, const QString&) {
                    // The hook is called for the audio copy, when the job name has been chosen but
                    // not yet written. Taking that name now makes the later job write fail;
                    // returning 0 lets the copy itself go ahead, so there is a copy to be cleaned
                    // up.
                    testsupport::writeFile(in + QStringLiteral("/A0001.info"), "late");
                    return 0;
                });
            },
            out, int(msg::ServerFileRefused), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This and the next lines undo what an earlier row's prepare changed: the dictation
        // pointed at notes.txt, the copy hook and the unset server folder. They have to come
        // before prepare is called.
        dictation = out + QStringLiteral("/A0001.dss");
        FileFncTesting::SetCopyFaultHook(nullptr);
        CSpeechRecognitionFourVoice::SetFourVoicePath(in);
        QDir(in).removeRecursively();
        QDir().mkpath(in);
        c.prepare();
        // The sink keeps the prompts of earlier rows, so the count before the call is needed to
        // prove that just one was added.
        const int before = int(env.sink.prompts().size());
        bool goOn = !c.goOn;
        EXPECT_FALSE(send(c.engine, c.target, goOn));
        EXPECT_EQ(goOn, c.goOn);
        const std::vector<int> shown = env.shown();
        ASSERT_EQ(int(shown.size()), before + 1);
        EXPECT_EQ(shown.back(), c.message);
        // Reads the fixed path and not the member, which the "not a dictation" row has pointed at
        // a text file.
        EXPECT_EQ(DssHeader::GetStatusOfFile(out + QStringLiteral("/A0001.dss")), 100);
        // Only the job written by the hook may stay, since it belongs to someone else; the audio
        // copied under the same stem has to be gone.
        const QStringList stays = QString(c.what) == QLatin1String("job name taken meanwhile")
            ? QStringList {QStringLiteral("A0001.info")}
            : QStringList {};
        EXPECT_EQ(left(in), stays);
    }
}

// A text document with the dictation's stem needs the user's consent before the hand-off. The test
// fails the hand-off at several points in turn, each time expecting the document back with its
// content, and succeeds only in the last round.
TEST_F(Handoff, TextDocumentWaitsInTheTrashAndReturnsWhenTheHandoffFails)
{
    const QString document = out + QStringLiteral("/A0001.txt");
    // The reply to the question about the text document. It is captured by reference, so changing
    // it alters the next round without a new sink.
    int answer = QMessageBox::Cancel;
    QString said;
    // Prompts from other sources get 1. The last text is kept in said, so that a failed final
    // hand-off can report what was shown. The captured variables and the sink are declared before
    // the guard and outlive it.
    platform::FunctionSink sink([&](const platform::Prompt& p) {
        said = p.source + u':' + p.text;
        return p.source == QLatin1String("CDeleteTextfileDialog") ? answer : 1;
    });
    platform::SinkGuard guard(&sink);
    bool goOn = true;

    testsupport::writeFile(document, "typed text");
    EXPECT_FALSE(send(3, out, goOn));
    EXPECT_FALSE(goOn);
    EXPECT_EQ(testsupport::readFile(document), "typed text");
    EXPECT_TRUE(left(in).isEmpty());

    answer = QMessageBox::Ok;
    // The user has agreed by now, so this failure comes from the denied access and not from the
    // answer.
    env.container->denyAccess = true;
    EXPECT_FALSE(send(3, out, goOn));
    EXPECT_FALSE(goOn);
    EXPECT_EQ(testsupport::readFile(document), "typed text");
    env.container->denyAccess = false;

    CSpeechRecognitionFourVoice::SetFourVoiceUser(QString()); // the engine's check refuses
    EXPECT_FALSE(send(3, out, goOn));
    EXPECT_EQ(testsupport::readFile(document), "typed text");
    // Holds whether the refusal comes before the document is moved or after it has been put back;
    // either way no second copy may stay in the trash.
    EXPECT_TRUE(QDir(env.dir.file(QStringLiteral("data/Trash/files"))).isEmpty());

    CSpeechRecognitionFourVoice::SetFourVoiceUser(QStringLiteral("Anna"));
    // Here the engine's check passes and the hand-off fails later, at the audio copy.
    FileFncTesting::SetCopyFaultHook([](const QString&, const QString&) { return EIO; });
    EXPECT_FALSE(send(3, out, goOn));
    EXPECT_EQ(testsupport::readFile(document), "typed text");
    FileFncTesting::SetCopyFaultHook(nullptr);

    // With consent given, the user set again and the hook gone, nothing stands in the way. The
    // document is then found in the trash under its plain name, with no leftover from the failed
    // rounds holding that name.
    ASSERT_TRUE(send(3, out, goOn)) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(document));
    EXPECT_EQ(testsupport::readFile(env.dir.file(QStringLiteral("data/Trash/files/A0001.txt"))), "typed text")
        << QDir(env.dir.file(QStringLiteral("data/Trash/files"))).entryList().join(u' ').toStdString();
}

// The setting changes neither the copy's status of 250 nor the name in the job, and the count of
// two shows that nothing beyond the audio and its job stays in the input folder.
TEST_F(Handoff, WithoutInstructionsTheCopyIsSentAndRemoved)
{
    CSpeechRecognitionContainer::SetNoInfos(1);
    bool goOn = false;
    ASSERT_TRUE(send(3, out, goOn));
    EXPECT_EQ(DssHeader::GetStatusOfFile(in + QStringLiteral("/A0001.dss")), 250);
    EXPECT_EQ(value(in + QStringLiteral("/A0001.info"), "Arguments", "Filename"), QStringLiteral("A0001.dss"));
    EXPECT_EQ(left(in).size(), 2);
}

// Names are matched with their case: "4deror" gives 3, "4Deror" gives -1 like an unknown name. The
// stored choice is also checked against the registered container, so GetRecog gives -1 when the
// engine is switched off or when no container is registered.
TEST_F(Handoff, EngineChoiceAndNames)
{
    EXPECT_EQ(CSpeechRecognitionContainer::Name2Recog(QStringLiteral("4deror")), 3);
    EXPECT_EQ(CSpeechRecognitionContainer::Name2Recog(QStringLiteral("4Deror")), -1);
    EXPECT_EQ(CSpeechRecognitionContainer::Name2Recog(QStringLiteral("ViaVoice")), -1);
    CSpeechRecognitionContainer::SetRecog(3);
    EXPECT_EQ(CSpeechRecognitionContainer::GetRecog(), 3);
    dispatcher.fourVoice = false;
    EXPECT_EQ(CSpeechRecognitionContainer::GetRecog(), -1);
    // An unavailable choice ends in the same message as sending with engine -1.
    EXPECT_FALSE(dispatcher.IsRecognitionPossible(dictation, true));
    EXPECT_EQ(env.shown().back(), int(msg::QualityCheckFailed));
    speech::RegisterRecognitionContainer(nullptr);
    CSpeechRecognitionContainer::SetRecog(0);
    EXPECT_EQ(CSpeechRecognitionContainer::GetRecog(), -1);
}

// Adds the job file that a server returns beside the dictation, in the output folder and not in
// the input folder. It carries the dictation's stem, which is how the two are matched.
struct Post : Handoff
{
    QString job;
    // The base has to run first, because the job path is built from the folder it sets.
    void SetUp() override
    {
        Handoff::SetUp();
        job = out + QStringLiteral("/A0001.info");
    }
    // Writes the engine name straight into the header, so an answer can be filed without a
    // hand-off before it. A failed assertion here leaves only this helper; the calling test goes
    // on.
    void stamp(const QString& engine)
    {
        Dss::Dictation d;
        ASSERT_EQ(d.Open(dictation, Dss::Dictation::Access::Write), 0);
        d.Header().Block3().SetExternalSpeechRecognition(engine);
        ASSERT_EQ(d.Close(true), 0);
    }
};

// What is filed depends on the engine name in the header and on the content of the job file
// together. Each row also shows that an answer is used up: the job is removed and a second attempt
// is refused.
TEST_F(Post, FilesTheAnswerByEngine)
{
    const QByteArray request = "[Request]\r\nCommand=TRANSCRIBE\r\n[Arguments]\r\nFilename=A0001.dss\r\n";
    struct Case
    {
        const char* what;
        // The engine name in the header before the answer arrives; empty stands for a dictation
        // without one.
        QString stamped;
        QByteArray jobFile;
        QString engineAfter;
        QString idAfter;
    };
    // An id is taken only if ErrorNumber is empty: 4711 is filed in one row and dropped in the
    // next, where the number is 17. The id of 17 characters is left out whole, not cut to fit. A
    // dictation without a stamp gets "4deror" from the form of the job file, while an empty job
    // file is a mere marker that changes neither name nor id.
    const std::vector<Case> cases = {
        // The id is a single blank, which the blank-padded field reads back as empty.
        {"SpeaKING", "SpeaKING", "[ISINFO_FILE]\r\n", "SpeaKING", ""},
        {"4deror answered", "4deror",
            request + "[Results]\r\nErrorNumber=\r\nErrorMessage=\r\nDictateID=4711\r\nTimestamp=1\r\n", "4deror",
            "4711"},
        {"4deror error", "4deror",
            request + "[Results]\r\nErrorNumber=17\r\nErrorMessage=x\r\nDictateID=4711\r\nTimestamp=1\r\n", "4deror",
            ""},
        {"4deror id too long", "4deror",
            request + "[Results]\r\nErrorNumber=\r\nErrorMessage=\r\nDictateID=12345678901234567\r\nTimestamp=1\r\n",
            "4deror", ""},
        {"unstamped 4deror job", "",
            request + "[Results]\r\nErrorNumber=\r\nErrorMessage=\r\nDictateID=99\r\nTimestamp=1\r\n", "4deror", "99"},
        {"local marker", "", "", "", ""},
        {"other stamp, marker", "Other", "", "Other", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recording, so that an id filed by the row before, such as 4711, cannot pass for
        // this row's result.
        ASSERT_TRUE(recordDictation(dictation));
        stamp(c.stamped);
        testsupport::writeFile(job, c.jobFile);
        EXPECT_TRUE(dispatcher.IsPostRecognitionPossible(dictation));
        EXPECT_TRUE(dispatcher.PostRecognition(dictation));
        EXPECT_EQ(engineOf(dictation), c.engineAfter);
        EXPECT_EQ(idOf(dictation), c.idAfter);
        EXPECT_FALSE(QFileInfo::exists(job));
        EXPECT_FALSE(dispatcher.IsPostRecognitionPossible(dictation));
        EXPECT_FALSE(dispatcher.PostRecognition(dictation));
    }
}

// Without a job file there is nothing to file, whether the dispatcher is asked about the dictation
// or handed the text document's own path.
TEST_F(Post, OnlyATextDocumentIsNoAnswer)
{
    testsupport::writeFile(out + QStringLiteral("/A0001.txt"), "text");
    EXPECT_FALSE(dispatcher.IsPostRecognitionPossible(dictation));
    EXPECT_FALSE(dispatcher.PostRecognition(out + QStringLiteral("/A0001.txt")));
}

} // namespace

namespace {

// Two workstations send 200 dictations of the same names into one input folder at once.
TEST_F(Handoff, TwoWorkstationsNeverShareOrReplaceAJob)
{
    constexpr int perStation = 200;
    std::vector<QStringList> sources(2);
    for (int station = 0; station < 2; ++station) {
        const QString folder = env.dir.file(QStringLiteral("ws%1").arg(station));
        QDir().mkpath(folder);
        for (int i = 0; i < perStation; ++i) {
            const QString path = folder + QStringLiteral("/A%1.dss").arg(i, 4, 10, QLatin1Char('0'));
            // All files are copies of one recording, so author and document name are what tells
            // them apart afterwards: from WS0 with 0 up to WS1 with 199. The file names run from
            // A0000 to A0199 in both folders, so every name is wanted twice.
            ASSERT_TRUE(QFile::copy(dictation, path));
            Dss::Dictation d;
            ASSERT_EQ(d.Open(path, Dss::Dictation::Access::Write), 0);
            d.SetAuthor(QStringLiteral("WS%1").arg(station));
            d.SetDocumentName(QString::number(i));
            ASSERT_EQ(d.Close(true), 0);
            sources[station] << path;
        }
    }
    // Separate processes share no memory, so the input folder is the only place where they can
    // settle who gets a name. Both are started before either is waited for.
    std::vector<std::unique_ptr<QProcess>> stations;
    for (int station = 0; station < 2; ++station) {
        stations.push_back(std::make_unique<QProcess>());
        stations.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        stations.back()->start(testsupport::binaryDir() + QStringLiteral("/handoff_client"),
            QStringList {env.dir.file(QStringLiteral("Users.ini")), QStringLiteral("anna"), in, out}
                + sources[station]);
    }
    for (auto& p : stations) {
        ASSERT_TRUE(p->waitForFinished(300000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    const QStringList jobs = QDir(in).entryList({QStringLiteral("*.info")}, QDir::Files);
    // 400 jobs and as many audio files: had one station replaced the other's file, a count would
    // fall short.
    EXPECT_EQ(jobs.size(), 2 * perStation);
    EXPECT_EQ(QDir(in).entryList({QStringLiteral("*.dss")}, QDir::Files).size(), 2 * perStation);
    QSet<QString> seen;
    for (const QString& job : jobs) {
        const QString audio = value(in + u'/' + job, "Arguments", "Filename");
        // A job must name the audio that carries its own stem; a mismatch would mean that one
        // station's job points at the other's recording.
        ASSERT_EQ(audio, job.chopped(5) + QStringLiteral(".dss"));
        Dss::Dictation d;
        ASSERT_EQ(d.Open(in + u'/' + audio, Dss::Dictation::Access::Read), 0);
        seen.insert(d.Author() + u'/' + d.DocumentName());
    }
    // The set drops repeats, so 400 distinct pairs of author and number prove that no dictation
    // was lost or stored twice in place of another.
    EXPECT_EQ(seen.size(), 2 * perStation);
    EXPECT_EQ(QDir(in).entryList(QDir::Hidden | QDir::Files).size(), 4 * perStation); // no partial file left
}

} // namespace
