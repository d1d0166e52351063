// The 4deror exchanges against the stand-in server, a process of its own on real folders: the speaker
// list, the text of a dictation, and the readers of what the server writes.
#include "platform/ServiceRoot.h"
#include "speech/FourVoiceUtils.h"
#include "speech/SpeechMessages.h"
#include "speech/tests/SpeechTestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace speechtest;
namespace msg = speech::msg;
using FourVoiceUtils::CFourVoiceAuthor;

namespace {

// Exercises the exchange of request and answer files between this program and a server that runs
// as its own process. A test writes the speaker file or the texts the server draws on, starts it,
// and asks through FourVoiceUtils, either in this process or in separate client processes when
// several must ask at once or one must be killed. Requests go into the folder in, and answers
// arrive in the folder answers; what remains in the two is checked as closely as the returned
// data. The server's log tells which request names were used. The last test needs no server and
// reads prepared files.
QString program(const char* name)
{
    return testsupport::binaryDir() + u'/' + QLatin1String(name);
}

// A logged-in workstation whose answer folder lies beside its user definition file, a server share with
// the server's folder and its texts, and the stand-in server when started.
struct FourVoice : ::testing::Test
{
    LoggedIn env;
    testsupport::TempDir share;
    // Long enough for any answer; the tests that want no answer shorten it.
    FourVoiceUtils::WaitTiming timing {2400, 50};
    // Holds the address of timing, so a test changes the waits by assigning to timing. Declared
    // after it, so the guard goes first.
    platform::ServiceGuard<FourVoiceUtils::WaitTiming> wait {&timing};
    QProcess server;
    QString in, texts, users, log, answers;

    // Does not start the server, write the speaker file or create the answer folder. Tests do this
    // themselves, as some depend on one of them being absent.
    void SetUp() override
    {
        in = share.file(QStringLiteral("in"));
        texts = share.file(QStringLiteral("texts"));
        users = share.file(QStringLiteral("users.ini"));
        log = share.file(QStringLiteral("served.log"));
        answers = env.dir.file(QStringLiteral("_Tmp4Deror"));
        QDir().mkpath(in);
        QDir().mkpath(texts);
        CSpeechRecognitionFourVoice::SetFourVoicePath(in + u'/');
    }
    // Ends the server before the folders it works in are removed with the fixture.
    void TearDown() override { stop(); }
    void start(const QStringList& extra = {})
    {
        server.start(program("fourvoice_server"),
            QStringList {"--folder", in, "--users", users, "--texts", texts, "--log", log} + extra);
        ASSERT_TRUE(server.waitForStarted());
        // A started process may not be watching its folder yet; its first output is taken as the
        // sign that it is ready.
        ASSERT_TRUE(server.waitForReadyRead(300000));
    }
    // Does nothing when no server runs, so a test may stop it itself before TearDown does. Waiting
    // for the end lets the same QProcess be started again with other options.
    void stop()
    {
        if (server.state() == QProcess::NotRunning) return;
        server.kill();
        server.waitForFinished();
    }
    // The request names the server answered, in order.
    QStringList served() const
    {
        QStringList names;
        for (const QString& line : QString::fromUtf8(testsupport::readFile(log)).split(u'\n', Qt::SkipEmptyParts))
            names << line.section(u' ', 0, 0);
        // Each log line counts with its first word, the request's name; a name used twice appears
        // twice.
        return names;
    }
    // Hidden files count too, so a temporary file with a leading dot would show. A folder that
    // does not exist gives an empty list as well.
    QStringList left(const QString& folder) const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }
    // Each speaker as "name:topic,topic".
    static QStringList flat(const std::vector<CFourVoiceAuthor>& speakers)
    {
        // A speaker without topics keeps the colon, as in "Bob:".
        QStringList out;
        for (const CFourVoiceAuthor& s : speakers) {
            QStringList topics;
            for (int i = 0; i < s.GetWSCount(); ++i) topics << s.GetWSAt(i);
            out << s.GetAuthor() + u':' + topics.join(u',');
        }
        return out;
    }
};

// One speaker with numbered topics. The topics stand in a section named after the key Name1, not
// after the speaker: a count of 2 gives Topic1=T1 and Topic2=T2 under [Name1].
QByteArray manyTopics(int count)
{
    QByteArray text = "[Author]\r\nName1=Anna\r\n[Name1]\r\n";
    for (int i = 1; i <= count; ++i) text += "Topic" + QByteArray::number(i) + "=T" + QByteArray::number(i) + "\r\n";
    return text;
}

TEST_F(FourVoice, TheSpeakerListIsReadAsTheServerWroteIt)
{
    const QByteArray longName(120, 'n'), longTopic(160, 't');
    // Holds T1 to T999. Of 1,200 topics in the file the first 999 are expected and the rest are
    // dropped without a message.
    QStringList thousand;
    for (int i = 1; i <= 999; ++i) thousand << QStringLiteral("T%1").arg(i);
    // Names are cut to 99 characters and topics to 149. A missing number ends the list, so Name3
    // is not reached without Name2. An entry with a control character is skipped but does not end
    // it: Bob follows the rejected Name1, and Tax the rejected Topic1. The bytes EB and 80 are ë
    // and € in Windows-1252.
    const struct
    {
        const char* what;
        QByteArray answer;
        QStringList expected;
    } cases[] = {
        {"two speakers", "[Author]\r\nName1=Anna\r\nName2=Bob\r\n[Name1]\r\nTopic1=Legal\r\nTopic2=Medical\r\n",
            {"Anna:Legal,Medical", "Bob:"}},
        {"a gap ends the list", "[Author]\r\nName1=Anna\r\nName3=Carl\r\n", {"Anna:"}},
        {"1,200 topics", manyTopics(1200), {"Anna:" + thousand.join(u',')}},
        {"cut to the server's lengths", "[Author]\r\nName1=" + longName + "\r\n[Name1]\r\nTopic1=" + longTopic + "\r\n",
            {QString(99, u'n') + u':' + QString(149, u't')}},
        {"control characters are not listed",
            "[Author]\r\nName1=Ann\ta\r\nName2=Bob\r\n[Name2]\r\nTopic1=Le\x01gal\r\nTopic2=Tax\r\n", {"Bob:Tax"}},
        {"Windows-1252", "[Author]\r\nName1=Zo\xeb\r\n[Name1]\r\nTopic1=\x80uro\r\n", {QStringLiteral("Zoë:€uro")}},
        {"no speakers", "[Author]\r\n", {}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server keeps running while its speaker file is replaced for each case.
        testsupport::writeFile(users, c.answer);
        // Starts with one entry, which must not survive into the result; the case without speakers
        // expects an empty list and a count of 0, with no message.
        std::vector<CFourVoiceAuthor> speakers(1);
        EXPECT_EQ(FourVoiceUtils::FindUsersData(in + u'/', speakers), unsigned(c.expected.size()));
        EXPECT_EQ(flat(speakers), c.expected);
        EXPECT_TRUE(env.shown().empty());
        // Nothing is left behind: the answered request and the answer file are gone.
        EXPECT_EQ(left(answers), QStringList());
        EXPECT_EQ(left(in), QStringList());
    }
    // The trailing separator of the setting is dropped; every request had the plain name.
    EXPECT_EQ(served(), QStringList(std::size(cases), QStringLiteral("QUERYUSERS.info")));
}

TEST_F(FourVoice, ANameIsClaimedOnlyWhileFreeInBothFolders)
{
    testsupport::writeFile(users, "[Author]\r\nName1=Anna\r\n");
    // Answers to requests that timed out, arriving late: they are never read, never removed, and their
    // names are not used again.
    QDir().mkpath(answers);
    // Has a Results section, so it looks like a finished answer. Were it taken for the reply to a
    // new request, the speaker Stale would be listed instead of Anna.
    const QByteArray stale = "[Request]\r\nCommand=QUERYUSERS\r\n[Arguments]\r\nReturnPath=x\r\n[Results]\r\n";
    const struct
    {
        QStringList present;
        QString claimed;
    } cases[] = {
        {{"QUERYUSERS.info", "QUERYUSERS.ini"}, "QUERYUSERS#0.info"},
        {{"QUERYUSERS#0.ini"}, "QUERYUSERS#1.info"},
        {{"QUERYUSERS#1.info"}, "QUERYUSERS#2.info"},
    };
    // The files of earlier cases stay, so the numbers climb: the plain name is taken first, then
    // #0 by an .ini alone, then #1 by an .info alone. Either file is enough to block a name.
    start();
    for (const auto& c : cases) {
        for (const QString& name : c.present)
            testsupport::writeFile(answers + u'/' + name,
                name.endsWith(QLatin1String(".ini")) ? QByteArray("[Author]\r\nName1=Stale\r\n") : stale);
        std::vector<CFourVoiceAuthor> speakers;
        EXPECT_EQ(FourVoiceUtils::FindUsersData(in, speakers), 1u);
        EXPECT_EQ(flat(speakers), QStringList {"Anna:"});
        ASSERT_FALSE(served().isEmpty());
        EXPECT_EQ(served().last(), c.claimed);
    }
    // Just the four files put there by hand remain; those of the three exchanges are gone.
    EXPECT_EQ(
        left(answers), (QStringList {"QUERYUSERS#0.ini", "QUERYUSERS#1.info", "QUERYUSERS.info", "QUERYUSERS.ini"}));
    EXPECT_TRUE(env.shown().empty());
}

TEST_F(FourVoice, FailedExchangesSayWhyAndLeaveTheListEmpty)
{
    // The same list is passed to all the failing calls. The first uses "/", which leaves no folder
    // name once its trailing separator is dropped.
    std::vector<CFourVoiceAuthor> speakers;
    // No server folder.
    EXPECT_EQ(FourVoiceUtils::FindUsersData(QStringLiteral("/"), speakers), 0u);
    EXPECT_EQ(env.shown(), std::vector<int> {int(msg::ServerFolderUnset)});

    // Nobody answers: the request stays for the server, and its answer's name stays claimed.
    env.sink.clear();
    // No server runs in this step, so the wait is bound to run out and is kept short.
    timing = {3, 10};
    EXPECT_EQ(FourVoiceUtils::FindUsersData(in, speakers), 0u);
    EXPECT_EQ(env.shown(), std::vector<int> {int(msg::NoAnswer)});
    EXPECT_EQ(left(in), QStringList {"QUERYUSERS.info"});
    EXPECT_EQ(left(answers), QStringList {"QUERYUSERS.info"});
    // Both files must go before the next step: the server started there would find the old
    // request, and the answer folder is expected to be empty afterwards.
    QFile::remove(in + QStringLiteral("/QUERYUSERS.info"));
    QFile::remove(answers + QStringLiteral("/QUERYUSERS.info"));

    // Answered without an answer file.
    env.sink.clear();
    timing = {2400, 50};
    // The speaker file has not been written yet in this test, so the server has nothing to answer
    // with.
    start();
    EXPECT_EQ(FourVoiceUtils::FindUsersData(in, speakers), 0u);
    EXPECT_EQ(env.shown(), std::vector<int> {int(msg::NoAnswerFile)});
    EXPECT_EQ(left(answers), QStringList());
    stop();

    // Answered with an error message alone: a failure, without a message of ours.
    env.sink.clear();
    testsupport::writeFile(users, "[Author]\r\nName1=Anna\r\n");
    start({"--error-only"});
    // Two entries are put in, so the empty list below proves that a failed call clears it.
    speakers.resize(2);
    EXPECT_EQ(FourVoiceUtils::FindUsersData(in, speakers), 0u);
    EXPECT_TRUE(speakers.empty());
    EXPECT_TRUE(env.shown().empty());
    EXPECT_EQ(left(answers), QStringList());
}

TEST_F(FourVoice, AnAnswerIsTakenOnlyWhenItsResultsAreWritten)
{
    // The server writes the answered request first, then the answer file, then "Results".
    testsupport::writeFile(users, "[Author]\r\nName1=Anna\r\nName2=Bob\r\n");
    start({"--results-last", "150"});
    std::vector<CFourVoiceAuthor> speakers;
    // Two speakers show that the client waited for the results. Had it accepted the request file
    // as first written, the answer file would not have been there yet.
    EXPECT_EQ(FourVoiceUtils::FindUsersData(in, speakers), 2u);
    EXPECT_TRUE(env.shown().empty());
}

TEST_F(FourVoice, ClientsAskingAtOnceEachGetTheirOwnList)
{
    testsupport::writeFile(users, "[Author]\r\nName1=Anna\r\nName2=Bob\r\n[Name2]\r\nTopic1=Legal\r\n");
    // Separate processes, because a call in this process would block until its answer came and the
    // requests could not overlap.
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        // Each client gets the path of the same user definition file, so all of them share one
        // answer folder and compete for the same names.
        clients.back()->start(program("fourvoice_client"),
            {"users", env.dir.file(QStringLiteral("Users.ini")), in, QStringLiteral("2400"), QStringLiteral("50")});
    }
    // The server starts once every request is in: all four wanted one name at once.
    while (left(in).size() < 4 && clients.front()->state() != QProcess::NotRunning)
        clients.front()->waitForFinished(20);
    // The loop above also ends when the first client exits early; this check catches that before
    // the server is started.
    ASSERT_EQ(left(in).size(), 4);
    start();
    for (auto& client : clients) {
        ASSERT_TRUE(client->waitForFinished(300000));
        EXPECT_EQ(client->exitCode(), 0) << client->readAllStandardError().constData();
        EXPECT_EQ(client->readAllStandardOutput(), "Anna:\nBob:Legal\n");
    }
    // Four names remain after duplicates are removed, so no two clients shared a request.
    QStringList names = served();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 4);
    EXPECT_EQ(left(answers), QStringList());
}

TEST_F(FourVoice, TextsOfDocumentsOfOneNameFillTheRightDocuments)
{
    testsupport::writeFile(texts + QStringLiteral("/D1.rtf"), "{\\rtf1 first}");
    testsupport::writeFile(texts + QStringLiteral("/D2.rtf"), "{\\rtf1 second}");
    // Both documents have the same file name and differ only in their folder, so a text matched by
    // file name alone could land in the wrong one.
    const QString first = env.dir.file(QStringLiteral("anna/A0001.rtf"));
    const QString second = env.dir.file(QStringLiteral("bob/A0001.rtf"));
    for (const QString& doc : {first, second}) {
        QDir().mkpath(QFileInfo(doc).absolutePath());
        testsupport::writeFile(doc, "old");
    }
    // The second client asks while the server has taken the first request and not yet answered it:
    // the name is then free in both folders, but its answer is still to come.
    start({"--answer-delay", "1000"});
    // Client a asks for D1 and must have its request taken before b asks for D2.
    QProcess a, b;
    const QString usersIni = env.dir.file(QStringLiteral("Users.ini"));
    a.start(program("fourvoice_client"), {"text", usersIni, in, "D1", first, "2400", "50"});
    QDeadlineTimer taken(60000);
    while (served().isEmpty() && !taken.hasExpired()) QThread::msleep(5);
    // The log names the request before its answer exists, which is the moment the second client
    // has to start in.
    ASSERT_EQ(served(), QStringList {"GETTEXT.info"});
    b.start(program("fourvoice_client"), {"text", usersIni, in, "D2", second, "2400", "50"});
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(300000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    EXPECT_EQ(testsupport::readFile(first), "{\\rtf1 first}");
    EXPECT_EQ(testsupport::readFile(second), "{\\rtf1 second}");
    EXPECT_EQ(left(answers), QStringList());

    // In this process: an unknown dictation and missing arguments replace nothing.
    EXPECT_EQ(FourVoiceUtils::UpdateFourVoiceRTFFile(QStringLiteral("D9"), first), 0);
    EXPECT_EQ(FourVoiceUtils::UpdateFourVoiceRTFFile(QString(), first), 0);
    EXPECT_EQ(FourVoiceUtils::UpdateFourVoiceRTFFile(QStringLiteral("D1"), QString()), 0);
    EXPECT_EQ(testsupport::readFile(first), "{\\rtf1 first}");
    EXPECT_TRUE(env.shown().empty());
    EXPECT_EQ(left(answers), QStringList());
    // The same call with a known id returns 1 and replaces the document, so the zeros above do not
    // come from an exchange that had stopped working.
    EXPECT_EQ(FourVoiceUtils::UpdateFourVoiceRTFFile(QStringLiteral("D2"), first), 1);
    EXPECT_EQ(testsupport::readFile(first), "{\\rtf1 second}");
}

TEST_F(FourVoice, AValueTheServerCannotReadIsRefusedNotAltered)
{
    // The server does have a text for D1, so a request sent in spite of the bad value could
    // replace the document.
    testsupport::writeFile(texts + QStringLiteral("/D1.rtf"), "text");
    start();
    const QString doc = env.dir.file(QStringLiteral("Łódź.rtf"));
    testsupport::writeFile(doc, "old");
    // Ł and ź have no place in Windows-1252, so the name could only be sent altered. The line
    // break in the id would put a second Command line into the request.
    const struct
    {
        const char* what;
        QString id, document;
    } cases[] = {
        {"a document name outside Windows-1252", "D1", doc},
        {"a line break in the dictate id", "D1\r\nCommand=QUERYUSERS", env.dir.file(QStringLiteral("A0001.rtf"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env.sink.clear();
        EXPECT_EQ(FourVoiceUtils::UpdateFourVoiceRTFFile(c.id, c.document), 0);
        EXPECT_EQ(env.shown(), std::vector<int> {int(msg::ServerFileRefused)});
    }
    EXPECT_EQ(testsupport::readFile(doc), "old");
    // The refusal comes before anything is sent: the server saw no request, and neither folder
    // holds a file.
    EXPECT_TRUE(served().isEmpty());
    EXPECT_EQ(left(in), QStringList());
    EXPECT_EQ(left(answers), QStringList());
}

TEST_F(FourVoice, AKilledClientLeavesOneWholeDocument)
{
    // 16 << 20 is 16,777,216 bytes, large enough that writing the document takes noticeable time
    // and a kill can fall into it.
    const qint64 size = 16 << 20;
    start({"--big-text", QString::number(size)});
    const QString doc = env.dir.file(QStringLiteral("A0001.rtf"));
    // Killed at points spread over the exchange and the replacement; the document is always one version.
    for (int delayMs : {0, 30, 60, 120, 250, 500}) {
        testsupport::writeFile(doc, "old");
        QProcess client;
        client.start(program("fourvoice_client"),
            {"text", env.dir.file(QStringLiteral("Users.ini")), in, "D1", doc, "2400", "50"});
        ASSERT_TRUE(client.waitForStarted());
        // Serves as the delay, and returns early if the client is already done.
        client.waitForFinished(delayMs);
        const qint64 pid = client.processId();
        // SIGKILL gives the client no chance to clean up. The check on pid matters because kill
        // with 0 would signal the test's whole process group.
        if (client.state() != QProcess::NotRunning && pid > 0) ::kill(pid_t(pid), SIGKILL);
        client.waitForFinished();
        const QByteArray now = testsupport::readFile(doc);
        // Only the full old or the full new content passes. A mixture or a cut file fails, and its
        // size is printed instead of its content.
        EXPECT_TRUE(now == "old" || now == QByteArray(size, 'x'))
            << "delay " << delayMs << ": " << now.size() << " bytes";
    }
}

TEST(FourVoiceAnswers, RequestsResultsAndIdsAreReadFromTheFile)
{
    testsupport::TempDir dir;
    const QByteArray request = "[Request]\r\nCommand=TRANSCRIBE\r\n[Arguments]\r\nReturnPath=/r\r\n";
    // The three readers are run on the same file. A file counts as a request only with entries
    // under both Request and Arguments. Success means that no error number or message is present,
    // so a request still without results also counts as successful. An id is given only together
    // with a time stamp, and even when the request failed. Long values are cut: 150 digits to 99,
    // an id of 80 characters to 49.
    const struct
    {
        const char* what;
        QByteArray bytes; // null: no file
        int info, success;
        QString number, message;
        int hasId;
        QString id;
    } cases[] = {
        {"missing", QByteArray(), 0, 0, {}, "does not exist", 0, {}},
        {"no arguments", "[Request]\r\nCommand=GETTEXT\r\n", 0, 0, {}, "is not a 4deror Info file", 0, {}},
        {"empty request section", "[Request]\r\n[Arguments]\r\nReturnPath=/r\r\n", 0, 0, {},
            "is not a 4deror Info file", 0, {}},
        {"no results yet", request, 1, 1, {}, {}, 0, {}},
        {"success with id", request + "[Results]\r\nDictateID=D-12\r\nTimestamp=20261213\r\n", 1, 1, {}, {}, 1, "D-12"},
        {"id without time stamp", request + "[Results]\r\nDictateID=D-12\r\n", 1, 1, {}, {}, 0, {}},
        {"message alone fails", request + "[Results]\r\nErrorNumber=\r\nErrorMessage=Busy\r\n", 1, 0, {}, "Busy", 0,
            {}},
        {"number alone fails", request + "[Results]\r\nErrorNumber=7\r\n", 1, 0, "7", {}, 0, {}},
        {"cut to the buffers",
            request + "[Results]\r\nErrorNumber=" + QByteArray(150, '9') + "\r\nDictateID=" + QByteArray(80, 'd')
                + "\r\nTimestamp=t\r\n",
            1, 0, QString(99, u'9'), {}, 1, QString(49, u'd')},
    };
    // Gives each case its own file; R1.info belongs to the first case and is never written.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.file(QStringLiteral("R%1.info").arg(++n));
        // A null array means no file at all, which differs from an empty file.
        if (!c.bytes.isNull()) testsupport::writeFile(path, c.bytes);
        // Filled with x, so the checks show that each reader sets its outputs even when it finds
        // nothing.
        QString number = "x", message = "x", id = "x", stamp = "x";
        EXPECT_EQ(FourVoiceUtils::IsFourVoiceInfoFile(path), c.info);
        EXPECT_EQ(FourVoiceUtils::WasRequestSuccessfull(path, number, message), c.success);
        EXPECT_EQ(number, c.number);
        // When the file is no request, the message starts with the quoted path, as in "R1.info"
        // does not exist, with the full path in place of the name. Otherwise it is the server's
        // own text or empty.
        if (c.info)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_EQ(message, u'"' + path + "\" " + c.message);
        EXPECT_EQ(FourVoiceUtils::GetDictateID(path, id, stamp), c.hasId);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(stamp.isEmpty(), !c.hasId);
    }
    // The missing file of the first case again: there is no request to take an id from, and the
    // result is 0.
    EXPECT_EQ(FourVoiceUtils::DeleteDictate(dir.file("R1.info")), 0);
}

} // namespace
