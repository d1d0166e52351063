// The correction client of transcribed dictations: the user's options, the start dialog, a stand-in client
// program that records its arguments, the corrected text from the stand-in server and the close message.
#include "base/UtilsStrings.h"
#include "platform/MessageCodes.h"
#include "platform/RegistryStore.h"
#include "speech/CSpeechRecognitionContainer.h"
#include "speech/CStart4DerorManagerDialog.h"
#include "speech/FourVoiceUtils.h"
#include "speech/SpeechMessages.h"
#include "speech/tests/SpeechTestSupport.h"
#include "dictfile/DictationBlocks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace speechtest;
namespace msg = speech::msg;
using Manager = CSpeechRecognitionFourVoiceManager;

namespace {

// Registers itself as the recognition container for as long as it lives and answers yes to both
// enabling questions. Copying is deleted because the destructor of a copy would clear the
// registration while the first object is still in use.
struct CorrectionDispatcher : CSpeechRecognitionContainer
{
    CorrectionDispatcher() { speech::RegisterRecognitionContainer(this); }
    ~CorrectionDispatcher() override { speech::RegisterRecognitionContainer(nullptr); }
    CorrectionDispatcher(const CorrectionDispatcher&) = delete;
    CorrectionDispatcher& operator=(const CorrectionDispatcher&) = delete;
    bool IsFourVoiceEnabled() const override { return true; }
    bool IsFourVoiceManagerEnabled() const override { return true; }
};

// Runs the manager against a shell script in place of the client. The member order matters:
// members are destroyed last to first, so each guard goes before the object whose address it was
// given (wait before timing, guard before sink, close before handler), and env, which the sink's
// lambda uses, goes last.
struct Correction : ::testing::Test
{
    LoggedIn env;
    CorrectionDispatcher dispatcher;
    QString client, dictation, document, in, texts;
    std::vector<int> closeCalls;
    int cancelAt = -1; // the close message answered with action code 0
    // Notes the action codes in the order they arrive. A result of 0 refuses the close; the
    // default -1 in cancelAt matches neither of the codes 2 and 3 that the tests expect.
    speech::CloseDictHandler handler {[this](int wParam, CDSaveDlg::CData& record) {
        closeCalls.push_back(wParam);
        if (wParam == cancelAt) record.m_nResult = 0;
    }};
    platform::ServiceGuard<speech::CloseDictHandler> close {&handler};
    int dialogAnswer = platform::IDCANCEL;
    int dialogs = 0;
    std::function<int()> messageAnswer; // the answer to a message, when not the default
    // The start dialog is counted and answered here and not passed on, so env.shown() lists
    // messages without it. Other prompts go through env.sink even when messageAnswer supplies the
    // reply, because the tests check afterwards which messages were shown.
    platform::FunctionSink sink {[this](const platform::Prompt& p) {
        if (p.source == QLatin1String("CStart4DerorManagerDialog")) {
            ++dialogs;
            return dialogAnswer;
        }
        const int answer = env.sink.answer(p);
        return messageAnswer ? messageAnswer() : answer;
    }};
    platform::SinkGuard guard {&sink};
    FourVoiceUtils::WaitTiming timing {2400, 50};
    platform::ServiceGuard<FourVoiceUtils::WaitTiming> wait {&timing};
    QProcess server;

    void SetUp() override
    {
        client = env.dir.file(QStringLiteral("client"));
        in = env.dir.file(QStringLiteral("in"));
        texts = env.dir.file(QStringLiteral("texts"));
        for (const QString& d : {client, in, texts}) QDir().mkpath(d);
        // The stand-in client: its arguments one a line, and the exit code the test asks for; with
        // "stop.txt" it stops itself (its pid in "pid.txt") and notes when it is continued.
        const QString program = client + QStringLiteral("/ManagerLite.exe");
        // The arguments are written before the stop, so args.txt and pid.txt are complete while
        // the client hangs. Without exit.txt the cat fails and the script ends with 0. An empty
        // argument still gets a line of its own.
        testsupport::writeFile(program,
            "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.txt\"\n"
            "if [ -f \"$d/stop.txt\" ]; then echo $$ > \"$d/pid.txt\"; kill -STOP $$; echo > \"$d/resumed.txt\"; fi\n"
            "exit $(cat \"$d/exit.txt\" 2>/dev/null || echo 0)\n");
        // The file is written as plain data; without the owner's execute bit the script could not
        // be started.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // These two values make the client count as installed, whether or not the program exists.
        // Deleting Version turns the option off, while removing just the program leads to the
        // message that it is missing.
        machine()->setValue(QLatin1String(speech::ManagerVersionKey), QStringLiteral("Version"),
            platform::RegistryValue::fromString(QStringLiteral("2.0")));
        machine()->setValue(QLatin1String(speech::ManagerFolderKey), QStringLiteral("ManagerLite"),
            platform::RegistryValue::fromString(client));
        // The document has the dictation's folder and base name, and that is where the corrected
        // text is expected later.
        dictation = env.dir.file(QStringLiteral("work/A0001.dss"));
        document = env.dir.file(QStringLiteral("work/A0001.rtf"));
        ASSERT_TRUE(recordDictation(dictation, QStringLiteral("4deror"), QStringLiteral("4711")));
        testsupport::writeFile(document, "{\\rtf1 typed}");
        CSpeechRecognitionFourVoice::SetFourVoicePath(in);
    }
    void TearDown() override
    {
        machine()->deleteKey(QStringLiteral("SOFTWARE\\4deror"));
        // Only a test that called startServer has a process here. Waiting after the kill makes
        // sure it has ended before the QProcess and the folders it works in are destroyed.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }
    static std::shared_ptr<platform::RegistryStore> machine()
    {
        return platform::RegistryStore::instance(platform::RegistryStore::Root::LocalMachine);
    }
    // The first output of the server is taken as the sign that it is ready, with up to 300000 ms
    // (five minutes) allowed for it. A failed ASSERT leaves just this helper, not the calling
    // test, and it needs the void return type.
    void startServer()
    {
        server.start(testsupport::binaryDir() + QStringLiteral("/fourvoice_server"),
            {QStringLiteral("--folder"), in, QStringLiteral("--texts"), texts});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(server.waitForReadyRead(300000));
    }
    // The last newline is cut because split would turn it into an extra empty argument. Empty
    // parts inside are kept: "/password", an empty line and "/correct" come back as three entries,
    // so an empty password stays visible.
    QStringList arguments() const
    {
        QString text = QString::fromUtf8(testsupport::readFile(client + QStringLiteral("/args.txt")));
        if (text.endsWith(u'\n')) text.chop(1);
        return text.split(u'\n');
    }
    // Loads the header from disk on each call, so the checks see what was really stored and not a
    // copy in memory.
    static QString idOf(const QString& path) { return DssHeader::LoadFromFile(path).Block3().GetSpeechRecognitionId(); }
    // Open and Close report success with 0. The dictation is closed again before the manager
    // starts, so the manager finds the new id in the file.
    void setId(const QString& id)
    {
        Dss::Dictation d;
        ASSERT_EQ(d.Open(dictation, Dss::Dictation::Access::Write), 0);
        d.Header().Block3().SetSpeechRecognitionId(id);
        ASSERT_EQ(d.Close(true), 0);
    }
};

TEST_F(Correction, OptionsDecideWhetherTheDialogAsks)
{
    Manager::SetFourVoiceManagerOption(0);
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), Manager::NoCorrection);
    EXPECT_TRUE(idOf(dictation).isEmpty());
    // The first start has removed the id. A second one must give the same result for a dictation
    // without an id, still without a dialog.
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), Manager::NoCorrection);
    EXPECT_EQ(dialogs, 0);

    struct Case
    {
        int option;
        int answer;
        int result;
        bool idKept;
    };
    // Cancel keeps the id, so the correction can be started again later; No gives it up and
    // removes it. The answer 99 is neither, and ends as NotCorrected with the id kept.
    for (const Case& c :
        {Case {1, platform::IDCANCEL, Manager::Cancelled, true}, Case {5, platform::IDCANCEL, Manager::Cancelled, true},
            Case {1, platform::IDNO, Manager::NoCorrection, false}, Case {1, 99, Manager::NotCorrected, true}}) {
        // Puts both numbers into one: option 1 with answer 99 shows as 199.
        SCOPED_TRACE(c.option * 100 + c.answer);
        // Set anew for each case, because the No case removes it and the case after it needs one.
        setId(QStringLiteral("4711"));
        Manager::SetFourVoiceManagerOption(c.option);
        dialogAnswer = c.answer;
        const int before = dialogs;
        EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), c.result);
        EXPECT_EQ(dialogs, before + 1);
        EXPECT_EQ(idOf(dictation).isEmpty(), !c.idKept);
    }
    // Option names are matched by the text loaded for the user, not by a fixed word; a name that
    // matches none gives -1.
    EXPECT_EQ(Manager::Name2FourVoiceManagerOption(Utils::LoadStringA(msg::ManagerAlways)), 2);
    EXPECT_EQ(Manager::Name2FourVoiceManagerOption(QStringLiteral("always")), -1);
}

TEST_F(Correction, DialogTextsAndFocusFollowTheClientsPresence)
{
    for (bool available : {true, false}) {
        SCOPED_TRACE(available);
        CStart4DerorManagerDialog dialog(dictation, available);
        dialog.OnInitDialog(true);
        auto* yes = dialog.findChild<QAbstractButton*>(QStringLiteral("6"));
        auto* no = dialog.findChild<QAbstractButton*>(QStringLiteral("7"));
        auto* cancel = dialog.findChild<QAbstractButton*>(QStringLiteral("IDCANCEL"));
        // Stops here if a button is missing, since the lines below use the pointers unchecked.
        ASSERT_TRUE(yes && no && cancel);
        EXPECT_EQ(
            dialog.windowTitle(), Utils::LoadStringA(available ? msg::ManagerCaption : msg::ManagerCaptionMissing));
        EXPECT_EQ(no->text(), Utils::LoadStringA(available ? msg::ManagerNo : msg::ManagerNoMissing));
        EXPECT_EQ(yes->text(), Utils::LoadStringA(msg::ManagerYes));
        EXPECT_EQ(yes->isEnabled(), available);
        // Without the client Yes is disabled and cannot hold the focus, so it goes to Cancel, the
        // answer that changes nothing.
        EXPECT_EQ(dialog.focusWidget(), available ? static_cast<QWidget*>(yes) : static_cast<QWidget*>(cancel));
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("1502"))->text().contains(dictation));
    }
    // Without the client's version the dialog is asked even with option 2.
    machine()->deleteValue(QLatin1String(speech::ManagerVersionKey), QStringLiteral("Version"));
    Manager::SetFourVoiceManagerOption(2);
    // The 2 just set is not reported while the client counts as absent; -1 then leads to the
    // dialog, which the sink answers with its default, Cancel.
    EXPECT_EQ(Manager::GetFourVoiceManagerOption(), -1);
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), Manager::Cancelled);
    // The two dialogs in the loop were built directly and did not pass through the sink, so the
    // count is 1 and not 3.
    EXPECT_EQ(dialogs, 1);
}

TEST_F(Correction, TheClientGetsTheIdAsOneArgument)
{
    Manager::SetFourVoiceManagerOption(2);
    // With exit code 1 the client reports no correction, so the document must stay as typed and no
    // close message may be sent.
    testsupport::writeFile(client + QStringLiteral("/exit.txt"), "1");
    struct Case
    {
        QString id;
        bool started;
    };
    for (const Case& c : {Case {"4711", true}, Case {"4711 /user x", true}, Case {"", false}}) {
        SCOPED_TRACE(c.id.toStdString());
        // A file left by the case before would make the client look started when it was not.
        QFile::remove(client + QStringLiteral("/args.txt"));
        setId(c.id);
        // Without an id the dictation is no transcribed one.
        EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr),
            c.started ? Manager::NotCorrected : Manager::NoCorrection);
        EXPECT_EQ(QFileInfo::exists(client + QStringLiteral("/args.txt")), c.started);
        if (c.started) {
            // Split at its blanks, the second id would arrive as three arguments and bring a
            // second /user with it. It has to stay one entry, blanks included.
            EXPECT_EQ(arguments(), (QStringList {"/user", "KORVOSOFT", "/password", "", "/correct", c.id}));
        }
        EXPECT_EQ(testsupport::readFile(document), "{\\rtf1 typed}");
    }
    EXPECT_TRUE(closeCalls.empty());
    // The text form of the call differs from the argument list: it quotes the user and the
    // password and has two blanks before /correct.
    EXPECT_EQ(Manager::CommandLine(QStringLiteral("C:\\4deror\\ManagerLite.exe"), QStringLiteral("4711")),
        QStringLiteral("C:\\4deror\\ManagerLite.exe /user \"KORVOSOFT\" /password \"\"  /correct 4711"));
}

TEST_F(Correction, CorrectedTextReplacesTheDocumentAndTheDictationIsClosed)
{
    startServer();
    // The server's text is named after the dictation's id, 4711, not after the dictation's file
    // name.
    testsupport::writeFile(texts + QStringLiteral("/4711.rtf"), "{\\rtf1 corrected}");
    Manager::SetFourVoiceManagerOption(2);
    QWidget parked;
    parked.show();
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, &parked), Manager::Corrected);
    EXPECT_EQ(testsupport::readFile(document), "{\\rtf1 corrected}");
    // Two close messages are due after a correction, code 2 before code 3.
    EXPECT_EQ(closeCalls, (std::vector<int> {2, 3}));
    EXPECT_TRUE(parked.isEnabled());

    // A main window that cancels the close gets no second message; the correction still counts.
    closeCalls.clear();
    cancelAt = 2;
    // The id was not set again, so this result also shows that a successful correction leaves it
    // in the dictation.
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), Manager::Corrected);
    EXPECT_EQ(closeCalls, (std::vector<int> {2}));
}

TEST_F(Correction, AClientThatStopsAnsweringIsOfferedForEnding)
{
    Manager::SetFourVoiceManagerOption(2);
    testsupport::writeFile(client + QStringLiteral("/stop.txt"), "");
    testsupport::writeFile(client + QStringLiteral("/exit.txt"), "1");
    struct Case
    {
        int answer;
        bool resumed; // the client went on to its own end
    };
    // Yes ends the stopped client before it can write resumed.txt; No lets it run on, write the
    // file and exit with 1. Both come out as NotCorrected.
    for (const Case& c : {Case {platform::IDYES, false}, Case {platform::IDNO, true}}) {
        SCOPED_TRACE(c.answer);
        // Each case expects exactly one message, so those of the case before must go.
        env.sink.clear();
        QFile::remove(client + QStringLiteral("/resumed.txt"));
        // Runs while StartFourVoiceManager is still waiting for the client. That is the one moment
        // at which the test can wake the process, since the call does not return before.
        messageAnswer = [&] {
            // Declined: the client is continued and ends by itself.
            if (c.answer == platform::IDNO)
                ::kill(testsupport::readFile(client + QStringLiteral("/pid.txt")).trimmed().toInt(), SIGCONT);
            return c.answer;
        };
        QWidget parked;
        parked.show();
        EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, &parked), Manager::NotCorrected);
        EXPECT_EQ(env.shown(), std::vector<int> {int(msg::ManagerNotAnswering)});
        EXPECT_EQ(QFileInfo::exists(client + QStringLiteral("/resumed.txt")), c.resumed);
        EXPECT_TRUE(parked.isEnabled());
        EXPECT_EQ(testsupport::readFile(document), "{\\rtf1 typed}");
        EXPECT_TRUE(closeCalls.empty());
    }
}

TEST_F(Correction, AMissingClientIsReported)
{
    // The registry still names the client, so option 2 stays in force and no dialog asks first;
    // the failure shows up when the program is to be started.
    QFile::remove(client + QStringLiteral("/ManagerLite.exe"));
    Manager::SetFourVoiceManagerOption(2);
    EXPECT_EQ(dispatcher.StartFourVoiceManager(dictation, nullptr), Manager::NotCorrected);
    EXPECT_EQ(env.shown().back(), int(msg::ManagerMissing));
}

} // namespace
