// The engine handle, the availability test, the user list and list names against the tests' engine module.
#include "base/CGErrBox.h"
#include "base/UtilsStrings.h"
#include "speech/CDragonEngine.h"
#include "speech/CSpeechRecognitionDragon.h"
#include "speech/DragonUtils.h"
#include "speech/tests/DragonTestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using dragontest::EngineHome;
using Kind = CDragonEngine::UserDir;

namespace {

// An engine of version 9 with the four user directories.
struct Directories
{
    EngineHome engine;
    QString dir0, dir1, dir2, dir3;
    // dir0 to dir3 are the default, engine, local and shared directory. With option0 at 1
    // FindUsers also lists local or shared users; with option5 at 1 it leaves out the plain ones
    // of dir1. The defaults list both groups.
    Directories(const QString& option0 = QStringLiteral("1"), const QString& option5 = QStringLiteral("0"))
    {
        dir0 = engine.folder(QStringLiteral("d0"));
        dir1 = engine.folder(QStringLiteral("d1"));
        dir2 = engine.folder(QStringLiteral("d2"));
        dir3 = engine.folder(QStringLiteral("d3"));
        engine.write({{"version", "9 0 100"}, {"dir0", dir0}, {"dir1", dir1}, {"dir2", dir2}, {"dir3", dir3},
            {"option0", option0}, {"option5", option5}});
    }
};

// Gathers the speakers into a plain list that can be compared. Items are counted from 1, so the
// loop runs up to and including n; an invalid collection gives an empty list without being asked
// for its count.
QStringList names(CDgnSpeakers speakers)
{
    QStringList out;
    const int n = speakers.IsValid() ? speakers.GetCount() : 0;
    for (int i = 1; i <= n; ++i) out << speakers.Item(i);
    return out;
}

} // namespace

TEST(DragonEngine, AnEngineBelowSevenFailsTheTestForTheWholeProcess)
{
    EngineHome engine(std::map<QString, QString> {{"version", "6 3 0"}});
    // The caller passes the bits it wants tested and gets back those that passed. Version 6 loses
    // bit 0x1 and keeps 0x100.
    EXPECT_EQ(TestDragonComponents(0x101), 0x100u);
    engine.write({{"version", "7 0 0"}});
    // The engine is now new enough, yet the first answer is kept. The next test expects 0x101, so
    // it depends on starting with nothing remembered from here.
    EXPECT_EQ(TestDragonComponents(0x101), 0x100u);
    EXPECT_EQ(TestDragonComponents(0x1), 0u);
    // The update is there, but nobody looks again.
    EXPECT_EQ(CDragonEngine(nullptr, -1).GetMajorVersion(), 7);
}

TEST(DragonEngine, TheTestRunsOnceUnderConcurrentCallers)
{
    EngineHome engine;
    // Sized before the threads start, so the vector does not move and each thread writes an
    // element of its own without a lock.
    std::vector<unsigned> answers(6);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on counting while the thread runs.
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = TestDragonComponents(0x101); });
    // Joining comes before reading: until then an answer may still be unwritten.
    for (auto& t : threads) t.join();
    for (unsigned a : answers) EXPECT_EQ(a, 0x101u);
    const QStringList calls = engine.calls();
    // Six callers, but one engine and one edit control created: the others waited for the first
    // caller's result or found it ready.
    EXPECT_EQ(calls.count(QStringLiteral("create engine")), 1);
    EXPECT_EQ(calls.count(QStringLiteral("create edit")), 1);
    EXPECT_TRUE(speechtest::Engines {}.IsFourVoiceEnabled()); // the suite's engines coexist
}

TEST(DragonEngine, AnUntrustedOrMissingModuleCountsAsAbsent)
{
    {
        EngineHome engine;
        // Sets the complete permissions, with writing allowed to others. A module file in that
        // state is not loaded, which the empty call record at the end of the block confirms.
        QFile::setPermissions(engine.module,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ReadOther);
        CDragonEngine handle(nullptr, -1);
        EXPECT_FALSE(handle.HasControl());
        // -1 stands for no engine, so a comparison such as "below 7" covers this case too.
        EXPECT_EQ(handle.GetMajorVersion(), -1);
        CFiles list;
        EXPECT_EQ(DragonUtils::FindUsers(list), 0u);
        EXPECT_TRUE(engine.calls().isEmpty());
    }
    EngineHome missing;
    // The second way to be absent: the file is gone, and the recognition must say so without a
    // failure.
    QFile::remove(missing.module);
    EXPECT_FALSE(CSpeechRecognitionDragon().IsDragonAvailable());
}

TEST(DragonEngine, VersionSevenUsesPlainNamesWithoutDirectories)
{
    EngineHome engine;
    const QString legacy = engine.folder(QStringLiteral("legacy"));
    engine.speaker(legacy, QStringLiteral("anna"));
    // dir1 is set although version 7 does not use it, so the empty answers below come from the
    // version and not from a setting that is missing.
    engine.write({{"version", "7 2 1"}, {"speakers", legacy}, {"dir1", engine.folder(QStringLiteral("d1"))}});
    CDragonEngine handle(nullptr, -1);
    ASSERT_EQ(handle.GetMajorVersion(), 7);
    for (Kind k :
        {Kind::UserDirDefault, Kind::UserDirEngine, Kind::UserDirLocal, Kind::UserDirShared, Kind::UserDirNone})
        EXPECT_TRUE(handle.GetUserDirectory(k).isEmpty()) << k;
    // The kind has no effect here: the speakers come from the engine's own list even when the
    // shared directory is asked for.
    EXPECT_EQ(names(handle.GetSpeakers(Kind::UserDirShared)), QStringList {QStringLiteral("anna")});
    // Starts as true so that the false below shows that the call wrote it.
    bool second = true;
    EXPECT_FALSE(handle.GetUserOptions(&second));
    EXPECT_FALSE(second);
    // The path is cut down to its last part, so the engine is asked for plain "anna".
    EXPECT_TRUE(handle.OpenSpeaker(QStringLiteral("/any/where/anna"), Kind::UserDirShared));
    EXPECT_TRUE(engine.called(QStringLiteral("engine 4 anna")));
    EXPECT_FALSE(engine.called(QStringLiteral("engine 212")));
    EXPECT_EQ(handle.GetOpenSpeaker(), QStringLiteral("anna"));
}

TEST(DragonEngine, OnlyALocalUserFallsBackToTheSharedDirectory)
{
    struct Case
    {
        Kind kind;
        bool opens;
    };
    // The speaker exists in the shared directory alone. Shared finds him directly and Local by
    // falling back; the other three kinds must fail and not pick up a speaker of the same name
    // from elsewhere.
    for (const Case c : {Case {Kind::UserDirLocal, true}, Case {Kind::UserDirShared, true},
             Case {Kind::UserDirEngine, false}, Case {Kind::UserDirDefault, false}, Case {Kind::UserDirNone, false}}) {
        SCOPED_TRACE(int(c.kind));
        // Fresh directories for each case, so no speaker opened earlier can influence the next.
        Directories d;
        d.engine.speaker(d.dir3, QStringLiteral("bert"));
        CDragonEngine handle(nullptr, -1);
        EXPECT_EQ(handle.OpenSpeaker(QStringLiteral("bert"), c.kind), c.opens);
        EXPECT_EQ(handle.IsSpeakerOpen(), c.opens);
        if (c.opens) {
            // The full path proves which directory the speaker came from, also when the local one
            // was asked for.
            EXPECT_EQ(handle.GetOpenSpeaker(), d.dir3 + QStringLiteral("/bert"));
        }
    }
}

TEST(DragonEngine, SpeakersAndTheSharedDirectorysFolderNames)
{
    Directories d;
    d.engine.speaker(d.dir2, QStringLiteral("carla"));
    // Folders without a grammar are no speakers to the engine.
    for (const char* name : {"sub1", "sub2"}) {
        // Both directories get the same folders, so a difference in the answers below comes from
        // which directory it is and not from its contents.
        QDir().mkpath(d.dir3 + u'/' + QLatin1String(name));
        QDir().mkpath(d.dir1 + u'/' + QLatin1String(name));
    }
    CDragonEngine handle(nullptr, -1);
    EXPECT_EQ(handle.GetUserDirectory(Kind::UserDirLocal), d.dir2);
    EXPECT_EQ(handle.GetUserDirectory(Kind::UserDirShared), d.dir3);
    EXPECT_EQ(handle.GetUserDirectory(Kind::UserDirEngine), d.dir1);
    EXPECT_EQ(handle.GetUserDirectory(Kind::UserDirDefault), d.dir0);
    EXPECT_TRUE(handle.GetUserDirectory(Kind::UserDirNone).isEmpty());
    EXPECT_EQ(names(handle.GetSpeakers(Kind::UserDirLocal)), QStringList {QStringLiteral("carla")});
    // For the shared directory the folder names themselves are listed. The slash at the end must
    // not keep it from being recognised as the shared one.
    QStringList shared = names(handle.GetSpeakersOfDirectory(d.dir3 + u'/'));
    // The order in which the folders are read is not part of the contract, so it is made fixed for
    // the comparison.
    shared.sort();
    EXPECT_EQ(shared, (QStringList {QStringLiteral("sub1"), QStringLiteral("sub2")}));
    // The same folders in the engine directory are not listed, since there the engine decides what
    // is a speaker.
    EXPECT_TRUE(names(handle.GetSpeakersOfDirectory(d.dir1)).isEmpty());
    // Names are compared exactly, unlike the stored names that FindStoredEntry looks up.
    EXPECT_FALSE(handle.HasSpeaker(QStringLiteral("Carla"), d.dir2));
    EXPECT_TRUE(handle.HasSpeaker(QStringLiteral("carla"), d.dir2));
}

TEST(DragonEngine, VersionText)
{
    EngineHome engine;
    CDragonEngine handle(nullptr, -1);
    // The numbered places take the three parts of the version, and the text around them is kept.
    // Without a format the bare numbers come back.
    EXPECT_EQ(handle.GetVersionText(QStringLiteral(": %1!d!.%2!d!.%3!d!")), QStringLiteral(": 9.0.100"));
    EXPECT_EQ(handle.GetVersionText(), QStringLiteral("9.0.100"));
    // A negative major version means that there is no usable version. The text is then empty and
    // not "-1.0.0".
    engine.write({{"version", "-1 0 0"}});
    EXPECT_TRUE(CDragonEngine(nullptr, -1).GetVersionText().isEmpty());
}

TEST(DragonEngine, SavingAsksOnlyWhenTheSpeakerChanged)
{
    speechtest::LoggedIn session;
    // The answer is what the user would say if asked. In the third case it is No and the speaker
    // is saved all the same, because nobody asks; in the last one nothing has changed, so there is
    // neither question nor save.
    struct Case
    {
        const char* changes;
        bool ask;
        int answer;
        bool saved;
        bool asked;
    };
    for (const Case c : {Case {"1", true, CGErrBox::IDYES, true, true}, Case {"1", true, CGErrBox::IDNO, false, true},
             Case {"1", false, CGErrBox::IDNO, true, false}, Case {"0", true, CGErrBox::IDYES, false, false}}) {
        SCOPED_TRACE(std::string(c.changes) + (c.ask ? " ask" : "") + std::to_string(c.answer));
        Directories d;
        d.engine.speaker(d.dir1, QStringLiteral("dora"));
        std::map<QString, QString> config {{"version", "9 0 100"}, {"dir1", d.dir1}, {"changes", c.changes}};
        d.engine.write(config);
        int asked = 0;
        platform::FunctionSink sink([&](const platform::Prompt& p) {
            // Counts just the save question, recognised by its number in the text, so that another
            // prompt does not disturb the count.
            if (p.text.contains(QLatin1String("(R-10340)"))) ++asked;
            return c.answer;
        });
        platform::SinkGuard guard(&sink);
        CDragonEngine handle(nullptr, -1);
        // Without an open speaker there is nothing to save. The count below would also show a
        // question asked here.
        EXPECT_FALSE(handle.SaveSpeaker(false)); // nothing open
        ASSERT_TRUE(handle.OpenSpeaker(QStringLiteral("dora"), Kind::UserDirEngine));
        EXPECT_EQ(handle.SaveSpeaker(c.ask), c.saved);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(d.engine.called(QStringLiteral("engine 7")), c.saved);
    }
}

TEST(DragonEngine, ClosingUnloadsAndClosesOnce)
{
    Directories d;
    d.engine.speaker(d.dir1, QStringLiteral("emil"));
    {
        // The inner block ends the handle's life, because it is the destructor that closes the
        // speaker.
        CDragonEngine handle(nullptr, -1);
        ASSERT_TRUE(handle.OpenSpeaker(QStringLiteral("emil"), Kind::UserDirEngine));
        // Refused while the first is open. The refusal must leave the open speaker alone, which
        // the counts of 1 below confirm.
        EXPECT_FALSE(handle.OpenSpeaker(QStringLiteral("emil"), Kind::UserDirEngine)); // one at a time
    }
    // Read after the block, so that the calls made by the destructor are included.
    const QStringList calls = d.engine.calls();
    EXPECT_EQ(calls.count(QStringLiteral("engine 2")), 1);
    EXPECT_EQ(calls.count(QStringLiteral("engine 212")), 1);
}

TEST(DragonUsers, ListNamesRoundTrip)
{
    speechtest::LoggedIn session;
    const QString local = Utils::LoadStringA(10417);
    // With an empty prefix the check of a prefix inside a name would test nothing.
    ASSERT_FALSE(local.isEmpty());
    // UserDirDefault is left out because it does not survive the round trip: it is written as the
    // plain name, just like the engine kind, and a plain name is read back as UserDirEngine.
    for (Kind k : {Kind::UserDirEngine, Kind::UserDirLocal, Kind::UserDirShared, Kind::UserDirNone}) {
        SCOPED_TRACE(int(k));
        const QString list = DragonUtils::MakeListName(QStringLiteral("Dr. Meier"), k);
        // Starts with a kind that is not in the loop, so a parse that leaves it unset is noticed.
        Kind back = Kind::UserDirDefault;
        EXPECT_EQ(DragonUtils::ParseListName(list, &back), QStringLiteral("Dr. Meier"));
        EXPECT_EQ(back, k);
    }
    EXPECT_EQ(DragonUtils::MakeListName(QStringLiteral("x"), Kind::UserDirDefault), QStringLiteral("x"));
    Kind back = Kind::UserDirDefault;
    // The engine prefix is read back, though never written.
    EXPECT_EQ(DragonUtils::ParseListName(Utils::LoadStringA(10416) + QStringLiteral(" y"), &back), QStringLiteral("y"));
    EXPECT_EQ(back, Kind::UserDirEngine);
    // A prefix inside the name is no prefix.
    const QString inside = QStringLiteral("A") + local + QStringLiteral(" z");
    EXPECT_EQ(DragonUtils::ParseListName(inside, &back), inside);
    EXPECT_EQ(back, Kind::UserDirEngine);
}

TEST(DragonUsers, FindUsersFollowsTheEngineOptions)
{
    speechtest::LoggedIn session;
    const QString local = Utils::LoadStringA(10417), shared = Utils::LoadStringA(10418);
    {
        // Both groups are on. The local user carries the prefix and comes first; the engine's own
        // user follows as a plain name.
        Directories d(QStringLiteral("1"), QStringLiteral("0"));
        d.engine.speaker(d.dir2, QStringLiteral("lena"));
        d.engine.speaker(d.dir1, QStringLiteral("paul"));
        CFiles list;
        EXPECT_EQ(DragonUtils::FindUsers(list), 2u);
        EXPECT_EQ(list, (CFiles {local + QStringLiteral(" lena"), QStringLiteral("paul")}));
    }
    {
        // No local directory: the shared one is listed instead; the second option hides the plain users.
        Directories d(QStringLiteral("1"), QStringLiteral("1"));
        // Writes the settings again without dir2, which is what takes the local directory away.
        // The prefix of the result then names the shared one.
        d.engine.write({{"version", "9 0 0"}, {"dir1", d.dir1}, {"dir3", d.dir3}, {"option0", "1"}, {"option5", "1"}});
        d.engine.speaker(d.dir3, QStringLiteral("sara"));
        d.engine.speaker(d.dir1, QStringLiteral("paul"));
        CFiles list;
        EXPECT_EQ(DragonUtils::FindUsers(list), 1u);
        EXPECT_EQ(list, (CFiles {shared + QStringLiteral(" sara")}));
    }
    {
        // With option0 at 0 the local user is not listed although the directory exists. The entry
        // "old" must go, since the list is replaced and not added to.
        Directories d(QStringLiteral("0"));
        d.engine.speaker(d.dir1, QStringLiteral("paul"));
        d.engine.speaker(d.dir2, QStringLiteral("lena"));
        CFiles list {QStringLiteral("old")};
        EXPECT_EQ(DragonUtils::FindUsers(list), 1u);
        EXPECT_EQ(list, (CFiles {QStringLiteral("paul")}));
    }
    {
        // Below version 7 there are no users to offer, but the list is still emptied, so the
        // caller does not go on showing old names.
        EngineHome old(std::map<QString, QString> {{"version", "6 0 0"}});
        CFiles list {QStringLiteral("old")};
        EXPECT_EQ(DragonUtils::FindUsers(list), 0u);
        EXPECT_TRUE(list.empty());
    }
}

TEST(DragonUsers, StoredUserAndKind)
{
    // Nobody logged in: the default record's values; the setters do nothing.
    CSpeechRecognitionDragon::SetDragonUser(QStringLiteral("x"), Kind::UserDirShared);
    Kind kind = Kind::UserDirDefault;
    EXPECT_TRUE(CSpeechRecognitionDragon::GetDragonUser(&kind).isEmpty());
    EXPECT_EQ(kind, Kind(CGUserData().m_SrDragonUserDir));

    // Logged in only from here on, because the checks above need a session without a user.
    speechtest::LoggedIn session;
    CSpeechRecognitionDragon::SetDragonUser(QStringLiteral("Dr. Meier"), Kind::UserDirNone);
    EXPECT_EQ(CSpeechRecognitionDragon::GetDragonUser(&kind), QStringLiteral("Dr. Meier"));
    EXPECT_EQ(kind, Kind::UserDirNone);
    // 7 is no known kind. It is read back as the default kind, so callers do not have to deal with
    // unknown values.
    CSpeechRecognitionDragon::SetDragonUser(QStringLiteral("Dr. Meier"), Kind(7));
    CSpeechRecognitionDragon::GetDragonUser(&kind);
    EXPECT_EQ(kind, Kind::UserDirDefault);
    CSpeechRecognitionDragon::SetDragonCorrect(0);
    EXPECT_EQ(CSpeechRecognitionDragon::GetDragonCorrect(), 0);
}

TEST(DragonControls, EventsFromTheEnginesThreadReachTheGuiThreadAndNeverAGoneControl)
{
    EngineHome engine;
    QThread* seen = nullptr;
    int count = 0;
    // A second control keeps the module loaded once the first has gone, so the last raise reaches the engine.
    CDgnEngine keeper;
    ASSERT_TRUE(keeper.Create(nullptr, 1372));
    // Held by pointer so that the test can destroy it between a raise and the delivery of its
    // event.
    auto control = std::make_unique<CDgnEngine>();
    ASSERT_TRUE(control->Create(nullptr, 1371));
    // Adds up the event numbers, so the sum tells which events came through: 2 is the first one
    // alone, while a stray 10 would make it 12.
    control->SetEventHandler([&](int id) {
        seen = QThread::currentThread();
        count += id;
    });
    // The keeper is there too but has no handler, so the count comes from this control alone.
    engine.raise("engine", 2);
    QTRY_COMPARE_WITH_TIMEOUT(count, 2, 120000);
    // The event was raised on the engine's thread; the handler must run on the application's,
    // where it may touch widgets.
    EXPECT_EQ(seen, QCoreApplication::instance()->thread());
    // Raised and queued, but the control goes before the queue is served.
    engine.raise("engine", 10);
    control.reset();
    QCoreApplication::processEvents();
    // This raise comes when the control is already gone, whereas the one above was still queued
    // when it went. Neither may reach the handler.
    engine.raise("engine", 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(count, 2);
}
