// Local recognition of dictations and WAV files from start to result file, against the tests' engine.
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "dictfile/DictationConversion.h"
#include "dictfile/container/DssPrivateTemp.h"
#include "platform/MessageCodes.h"
#include "speech/CDragonDlg.h"
#include "documents/CTextDocumentLookup.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/CSpeechRecognitionDragon.h"
#include "speech/tests/DragonTestSupport.h"
#include "dictfile/DictationBlocks.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using dragontest::EngineHome;
using Kind = CDragonEngine::UserDir;

namespace {

// Runs local recognition on synthetic speech and checks what it leaves behind: the text file, the
// status in the dictation's header, the messages and the temporary folder. The fixture writes the
// engine's settings and a speaker, selects that speaker through static setters, and each test then
// makes a recording and hands it to DoDragonOnline, which Dragon makes callable from here.
// Failures are read from the messages the sink collects and from the goOn flag, which tells a
// caller whether to go on with the next recording. The last test takes the longer way through a
// registered container, which also copies the results to a target folder.
struct Dragon : CSpeechRecognitionDragon
{
    using CSpeechRecognitionDragon::DoDragonOnline;
};

// Differs from 250, the status expected after a recognition, so a header that was left alone or
// restored can be told from a finished one.
constexpr int StatusBefore = 100;

// Member order matters: the sink's lambda writes to messages and the guard holds the sink's
// address, so each is declared after what it uses and destroyed before it.
struct OnlineFixture : ::testing::Test
{
    speechtest::LoggedIn session;
    EngineHome engine;
    QString dir1;
    std::vector<QString> messages; // "<id>|<details>"
    // Prompts from CDragonDlg are let through, so the real dialog opens, and are not recorded. Any
    // other prompt is noted and answered with its default button, so no test waits for a click. A
    // prompt with id 10339 and no details becomes "10339|"; a negative id becomes "?".
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        if (p.source == QLatin1String("CDragonDlg")) return int(platform::PromptSink::ShowToUser);
        const int id = p.messageId();
        messages.push_back((id < 0 ? QStringLiteral("?") : QString::number(id)) + u'|' + p.details);
        return p.defaultButton;
    }};
    platform::SinkGuard guard {&sink};
    QStringList tempBefore;

    // A skip here keeps the test body from running, but TearDown still runs. The speaker and the
    // correction setting are static and outlive a fixture, so they are set afresh for each test.
    // The list of temporary files is taken last, as the baseline for the checks after a
    // recognition.
    void SetUp() override
    {
        if (!dragontest::speechTools()) GTEST_SKIP() << "espeak-ng and sox are needed";
        // A temporary folder of the test's own, so other tests' files are not counted as left over.
        QDir().mkpath(engine.dir.file(QStringLiteral("tmp")));
        qputenv("TMPDIR", QFile::encodeName(engine.dir.file(QStringLiteral("tmp"))));
        dir1 = engine.folder(QStringLiteral("d1"));
        engine.speaker(dir1, QStringLiteral("digits"));
        configure({});
        CSpeechRecognitionDragon::SetDragonUser(QStringLiteral("digits"), Kind::UserDirEngine);
        CSpeechRecognitionDragon::SetDragonCorrect(0);
        tempBefore = tempFiles();
    }
    // Writes the whole settings file anew. emplace leaves a key that is already there, so a test's
    // own value wins over the defaults: {"hold", "1"} yields hold, version and dir1, while a
    // "version" in extra would replace "9 0 100".
    void configure(std::map<QString, QString> extra)
    {
        extra.emplace(QStringLiteral("version"), QStringLiteral("9 0 100"));
        extra.emplace(QStringLiteral("dir1"), dir1);
        engine.write(extra);
    }
    void TearDown() override { qunsetenv("TMPDIR"); }
    // Compares by name and sees plain files only; a changed content or a new subfolder does not
    // show.
    static QStringList tempFiles() { return QDir(DssPrivateTemp::Folder()).entryList(QDir::Files); }
    // Makes a recording with a known status and returns its path, or an empty string when the
    // speech tools or the writer fail. Type 6 gives dict6.ds2 and type 1 gives dict1.dss, so a
    // second call with the same type in one test uses the same name.
    QString dictation(int type)
    {
        // The writer takes the samples as they are, so they must already have the rate of the
        // codec.
        const int rate = type >= 6 ? 16000 : 12000;
        const std::vector<int16_t> pcm = dragontest::speech(engine.dir, dragontest::spoken, rate);
        const QString path = engine.dir.file(QStringLiteral("dict%1.%2").arg(type).arg(type >= 6 ? "ds2" : "dss"));
        if (pcm.empty() || !dragontest::writeDictation(path, type, pcm)) return {};
        Dss::Dictation d;
        d.Open(path, Dss::Dictation::Access::Write);
        d.SetStatus(StatusBefore, true);
        d.Close(true);
        return path;
    }
    // Gives -1 for a file that cannot be opened, which equals neither 100 nor 250, so a missing
    // dictation fails the comparison.
    static int status(const QString& path)
    {
        Dss::Dictation d;
        return d.Open(path, Dss::Dictation::Access::Read) == 0 ? d.Status() : -1;
    }
    // Cancels the dialog once the engine has started transcribing.
    static void cancelWhenShown()
    {
        // Must be set up before DoDragonOnline, which blocks the test; the timer fires from the
        // event loop that runs meanwhile. qApp as parent keeps it alive after this function
        // returns.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [timer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<CDragonDlg*>(w); dialog && dialog->isVisible()) {
                    dialog->reject();
                    // The lambda runs inside the timer's own signal, so deletion is put off.
                    // Returning after one dialog leaves later ones alone.
                    timer->deleteLater();
                    return;
                }
            }
        });
        timer->start(10);
    }
};

} // namespace

// Covers both containers: types 6 and 7 are .ds2 at 16000 Hz, types 0 and 1 are .dss at 12000 Hz.
TEST_F(OnlineFixture, DictationsOfEveryWrittenCodecComeBackAsText)
{
    for (int type : {6, 7, 0, 1}) {
        SCOPED_TRACE(type);
        const QString path = dictation(type);
        ASSERT_FALSE(path.isEmpty());
        bool goOn = true;
        QString result;
        ASSERT_TRUE(Dragon().DoDragonOnline(path, QString(), goOn, result));
        EXPECT_TRUE(goOn);
        EXPECT_EQ(result, Utils::GetNoExt(path) + QStringLiteral(".txt"));
        // The text, a line feed and the (empty) log, stored with CR LF.
        EXPECT_EQ(testsupport::readFile(result), dragontest::spoken.toUtf8() + "\r\n");
        EXPECT_EQ(status(path), 250);
        // The engine was given a copy in the private temporary folder, gone now.
        const QStringList calls = engine.calls().filter(QStringLiteral("edit 101 "));
        // The call log grows with each pass of the loop, so the last matching line belongs to the
        // current type.
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_TRUE(calls.last().startsWith(QStringLiteral("edit 101 ") + DssPrivateTemp::Folder() + u'/'));
        EXPECT_EQ(tempFiles(), tempBefore);
        // espeak.wav is what the speech helper leaves behind; a second WAV beside the dictation
        // would be a converted copy that was not removed.
        EXPECT_EQ(
            QDir(engine.dir.path()).entryList({QStringLiteral("*.wav")}), QStringList {QStringLiteral("espeak.wav")});
    }
}

TEST_F(OnlineFixture, AWavFileIsTranscribedWithoutACopy)
{
    const QString wav = engine.dir.file(QStringLiteral("spoken.wav"));
    ASSERT_TRUE(dragontest::speechWav(engine.dir, dragontest::spoken, wav));
    bool goOn = true;
    QString result;
    ASSERT_TRUE(Dragon().DoDragonOnline(wav, QString(), goOn, result));
    // The logged line must match in full, so the engine was given the original path and not one in
    // the temporary folder.
    EXPECT_TRUE(engine.called(QStringLiteral("edit 101 ") + wav));
    EXPECT_EQ(
        testsupport::readFile(engine.dir.file(QStringLiteral("spoken.txt"))), dragontest::spoken.toUtf8() + "\r\n");
    EXPECT_EQ(tempFiles(), tempBefore);
    EXPECT_TRUE(messages.empty());
}

TEST_F(OnlineFixture, AnExistingResultIsReplacedWhole)
{
    const QString path = dictation(6);
    const QString txt = Utils::GetNoExt(path) + QStringLiteral(".txt");
    // Far longer than the new text, which is 25 bytes: 23 characters and CR LF. Writing over the
    // file without cutting it would leave a tail of x.
    testsupport::writeFile(txt, QByteArray(100000, 'x'));
    bool goOn = true;
    QString result;
    ASSERT_TRUE(Dragon().DoDragonOnline(path, QString(), goOn, result));
    EXPECT_EQ(testsupport::readFile(txt), dragontest::spoken.toUtf8() + "\r\n");
}

TEST_F(OnlineFixture, CancelRestoresTheStatusAndStopsTheBatch)
{
    configure({{"hold", "1"}});
    const QString path = dictation(6);
    cancelWhenShown();
    bool goOn = true;
    // Filled beforehand, so the empty string below proves that a cancelled run clears the result.
    QString result = QStringLiteral("stale");
    EXPECT_FALSE(Dragon().DoDragonOnline(path, QString(), goOn, result));
    // Cancelling is what sets goOn to false; the failures in the tests below leave it true, so a
    // batch goes on with the next recording after them.
    EXPECT_FALSE(goOn);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(status(path), StatusBefore);
    EXPECT_FALSE(QFile::exists(Utils::GetNoExt(path) + QStringLiteral(".txt")));
    EXPECT_EQ(tempFiles(), tempBefore);
}

TEST_F(OnlineFixture, AResultFileThatCannotBeWrittenIsReported)
{
    const QString path = dictation(6);
    const QString txt = Utils::GetNoExt(path) + QStringLiteral(".txt");
    // A folder under the result's name stops the writing even for root, whom file permissions
    // would not hold back.
    ASSERT_TRUE(QDir().mkpath(txt));
    bool goOn = true;
    QString result;
    EXPECT_FALSE(Dragon().DoDragonOnline(path, QString(), goOn, result));
    EXPECT_TRUE(goOn);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(messages, std::vector<QString> {QStringLiteral("10336|") + txt});
    EXPECT_EQ(status(path), StatusBefore);
    EXPECT_EQ(tempFiles(), tempBefore);
}

// A dictation in the office's shared folder (the office's group, 2770), beside which Alice put a link named as
// its text, aimed at a file only the user who recognises it may write: the text never goes through it.
TEST_F(OnlineFixture, ALinkAnotherUserPutBesideASharedDictationIsNotWrittenThrough)
{
    if (!testsupport::canRunAsOthers()) GTEST_SKIP() << "only root gives the link to another user of the office";
    const QString share = engine.dir.file(QStringLiteral("share"));
    ASSERT_TRUE(QDir().mkdir(share));
    ASSERT_EQ(::chown(QFile::encodeName(share).constData(), 0, testsupport::kOfficeGroup), 0);
    // Owner and group have full access, others none, and the set-group-ID bit passes the office's
    // group on to new entries.
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 02770), 0);
    const QString path = share + QStringLiteral("/dict6.ds2");
    ASSERT_TRUE(QFile::rename(dictation(6), path));
    const QString own = engine.dir.file(QStringLiteral("own.txt"));
    ASSERT_TRUE(testsupport::writeFile(own, "mine\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0600), 0);
    // The two targets fail in different ways if the link is followed: own.txt would lose its
    // content, and new.txt, which does not exist, would be created.
    for (const QString& target : {own, engine.dir.file(QStringLiteral("new.txt"))}) {
        SCOPED_TRACE(target.toStdString());
        messages.clear();
        const QString txt = Utils::GetNoExt(path) + QStringLiteral(".txt");
        // Removes the link of the previous pass and not its target; a new link cannot be made
        // while the name is taken.
        QFile::remove(txt);
        ASSERT_TRUE(QFile::link(target, txt));
        ASSERT_TRUE(testsupport::giveTo(txt, testsupport::kAlice));
        bool goOn = true;
        QString result;
        EXPECT_FALSE(Dragon().DoDragonOnline(path, QString(), goOn, result));
        // The message names the link beside the dictation, not the file it points to.
        EXPECT_EQ(messages, std::vector<QString> {QStringLiteral("10336|") + txt});
        EXPECT_EQ(status(path), StatusBefore);
    }
    EXPECT_EQ(testsupport::readFile(own), "mine\n");
    EXPECT_FALSE(QFile::exists(engine.dir.file(QStringLiteral("new.txt"))));
}

TEST_F(OnlineFixture, ARecordingThatCannotBeConvertedStopsBeforeTheDialog)
{
    const QString path = engine.dir.file(QStringLiteral("broken.dss"));
    testsupport::writeFile(path, QByteArray(3000, '\x5a'));
    bool goOn = true;
    QString result;
    EXPECT_FALSE(Dragon().DoDragonOnline(path, QString(), goOn, result));
    EXPECT_TRUE(goOn);
    ASSERT_EQ(messages.size(), 1u);
    // The path reported lies in the temporary folder, not beside the recording. Only the folder is
    // compared, as the test does not know the name of the copy.
    EXPECT_TRUE(messages[0].startsWith(QLatin1String("10336|") + DssPrivateTemp::Folder())) << qPrintable(messages[0]);
    EXPECT_FALSE(engine.called(QStringLiteral("create edit")));
    EXPECT_EQ(testsupport::readFile(path), QByteArray(3000, '\x5a'));
    EXPECT_EQ(tempFiles(), tempBefore);
}

TEST_F(OnlineFixture, NoUserNoRecognition)
{
    // Takes back the speaker SetUp chose. The run ends with message 10339, which carries no
    // details, and the status stays 100.
    CSpeechRecognitionDragon::SetDragonUser(QString(), Kind::UserDirEngine);
    const QString path = dictation(6);
    bool goOn = true;
    QString result;
    EXPECT_FALSE(Dragon().DoDragonOnline(path, QString(), goOn, result));
    EXPECT_TRUE(goOn);
    EXPECT_EQ(messages, std::vector<QString> {QStringLiteral("10339|")});
    EXPECT_EQ(status(path), StatusBefore);
}

namespace {

// Registered for as long as it lives. Copying is deleted because the destructor of a copy would
// clear the registration while the first object still exists.
struct LocalDispatcher : CSpeechRecognitionContainer
{
    LocalDispatcher() { speech::RegisterRecognitionContainer(this); }
    ~LocalDispatcher() override { speech::RegisterRecognitionContainer(nullptr); }
    LocalDispatcher(const LocalDispatcher&) = delete;
    LocalDispatcher& operator=(const LocalDispatcher&) = delete;
    bool IsFourVoiceEnabled() const override { return true; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};

} // namespace

// The recognised dictation goes to the target folder with its text and description, and a marker whose
// name leaves a server's job file of the same base name alone.
TEST_F(OnlineFixture, LocalHandoffCopiesTheDictationWithTextAndMarker)
{
    LocalDispatcher dispatcher;
    CTextDocumentLookup lookup; // what the program installs, so the text travels with its dictation
    // Declared after lookup, so the service is withdrawn before the object it points to is
    // destroyed.
    platform::ServiceGuard<ITextDocumentLookup> textLookup(&lookup);
    const QString path = dictation(6);
    ASSERT_FALSE(path.isEmpty());
    testsupport::writeFile(Utils::GetNoExt(path) + QStringLiteral(".xml"), "<description/>");
    const QString out = engine.dir.file(QStringLiteral("out"));
    QDir().mkpath(out);
    const QByteArray job = "[Request]\r\nCommand=TRANSCRIBE\r\n";
    // Takes the name dict6.info in the target folder. All four new files then move to dict6#0
    // together, although only the .info name was in use, so they keep one base name.
    testsupport::writeFile(out + QStringLiteral("/dict6.info"), job);

    // Starts as false, so the check below shows that DoRecognition sets it.
    bool goOn = false;
    ASSERT_TRUE(dispatcher.DoRecognition(path, QString(), 1, QString(), out, goOn));
    EXPECT_TRUE(goOn);
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
        (QStringList {"dict6#0.ds2", "dict6#0.info", "dict6#0.txt", "dict6#0.xml", "dict6.info"}));
    EXPECT_EQ(testsupport::readFile(out + QStringLiteral("/dict6.info")), job);
    EXPECT_EQ(testsupport::readFile(out + QStringLiteral("/dict6#0.info")), QByteArray());
    EXPECT_EQ(testsupport::readFile(out + QStringLiteral("/dict6#0.txt")), dragontest::spoken.toUtf8() + "\r\n");
    EXPECT_EQ(status(out + QStringLiteral("/dict6#0.ds2")), 250);

    // Filing the marker leaves the header as it was.
    EXPECT_TRUE(dispatcher.PostRecognition(out + QStringLiteral("/dict6#0.ds2")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/dict6#0.info")));
    EXPECT_TRUE(
        DssHeader::LoadFromFile(out + QStringLiteral("/dict6#0.ds2")).Block3().GetSpeechRecognitionId().isEmpty());

    // A dictation already in the target folder is neither copied nor marked.
    const QStringList before = QDir(engine.dir.path()).entryList(QDir::Files, QDir::Name);
    QFile::remove(Utils::GetNoExt(path) + QStringLiteral(".txt"));
    ASSERT_TRUE(dispatcher.DoRecognition(path, QString(), 1, QString(), engine.dir.path(), goOn));
    EXPECT_EQ(QDir(engine.dir.path()).entryList(QDir::Files, QDir::Name), before);
}
