// The SpeaKING server as the suite sees it: users and vocabularies on real folders, the checks before a
// hand-off, the engine tag of dictations, and the recording-quality check with the test modules.
#include "dictfile/DictationConversion.h"
#include "platform/MessageCodes.h"
#include "speech/FourVoiceUtils.h"
#include "speech/SpeaKingUtils.h"
#include "speech/SpeechMessages.h"
#include "speech/tests/SpeechTestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace speechtest;
namespace msg = speech::msg;

namespace {

// Runs the folder searches, the hand-off checks of both server engines, the engine tag queries and
// the recording-quality check on real files in temporary folders, and compares results, outputs
// and the ids of messages shown. Tables of cases drive the larger tests, with a trace that names
// the failing row. Settings are stored with the logged-in user, so a LoggedIn must be alive before
// a setter has any effect. The quality fixture hands its plug-in folder, rating file and temporary
// folder to DoDynCheck through environment variables, which are therefore set before the call.
std::set<QString> asSet(const CFiles& names)
{
    return {names.begin(), names.end()};
}

TEST(SpeaKingFolders, UsersAndVocabulariesAreTheReadableSubfolders)
{
    testsupport::TempDir root;
    // The names come in near pairs: zz lacks the underscore of ZZ_Test and Zz_old and stays a
    // vocabulary, and ac_kb2 stays because it is longer than AC_KB. The letter case of the
    // left-out names makes no difference.
    for (const char* name : {"hs_kbase/ZZ_Test", "hs_kbase/AC_KB", "hs_kbase/zz", "hs_kbase/ac_kb2", "hs_kbase/Zz_old",
             "hs_kbase/Legal", "hs_user/Anna", "hs_user/Bob"})
        QDir().mkpath(root.file(QLatin1String(name)));
    QDir().mkpath(root.file(QStringLiteral("hs_kbase/Line\nBreak")));
    QDir().mkpath(root.file(QStringLiteral("hs_user/Tab\tName")));
    testsupport::writeFile(root.file(QStringLiteral("hs_kbase/notes.txt")), "not a vocabulary");

    // The list starts filled, so the exact comparisons below also show that a search replaces the
    // content instead of appending to it.
    CFiles names {QStringLiteral("left over")};
    EXPECT_EQ(SpeaKingUtils::FindWSs(root.path(), names), 3u);
    // A set ignores the order in which the file system lists folders, but would also hide
    // duplicates; the count returned by the search covers those.
    EXPECT_EQ(asSet(names), (std::set<QString> {"zz", "ac_kb2", "Legal"}));
    EXPECT_EQ(SpeaKingUtils::FindUsers(root.path(), names), 2u);
    EXPECT_EQ(asSet(names), (std::set<QString> {"Anna", "Bob"}));
    // FindSubDirs alone keeps the names FindWSs leaves out, but never one with a control character.
    EXPECT_EQ(SpeaKingUtils::FindSubDirs(root.path(), QStringLiteral("hs_kbase"), names), 6u);

    // No root, no such folder, a root with only other vocabularies: empty, the list cleared each time.
    testsupport::TempDir bare;
    // This root has no hs_user at all, while its hs_kbase holds one name that FindWSs drops, so
    // two different ways to an empty result are covered.
    QDir().mkpath(bare.file(QStringLiteral("hs_kbase/zz_only")));
    const struct
    {
        QString root;
        unsigned (*find)(const QString&, CFiles&);
    } empty[] = {{QString(), SpeaKingUtils::FindUsers}, {bare.path(), SpeaKingUtils::FindUsers},
        {bare.path(), SpeaKingUtils::FindWSs}, {bare.file("missing"), SpeaKingUtils::FindWSs}};
    for (const auto& c : empty) {
        names = {QStringLiteral("left over")};
        EXPECT_EQ(c.find(c.root, names), 0u) << qPrintable(c.root);
        EXPECT_TRUE(names.empty()) << qPrintable(c.root);
    }
}

// The checks of both server engines before a hand-off, on the logged-in user's settings.
TEST(ServerEngineChecks, SettingsDecideMessageGoOnAndTheServerLines)
{
    // One group of settings and the outcome expected from both engines: ok is the return value of
    // the check, goOn its separate flag, which enters as true.
    struct Case
    {
        const char* what;
        QString user, vocabulary, folder;
        bool ok;
        // Of these rows only the missing folder clears the flag; a missing user or a refused name
        // fails the check and leaves it true.
        bool goOn;
        int message; // -1: none
    };
    // The letter ë and the euro sign both exist in Windows-1252, and the euro sign is not in
    // Latin-1, so that row tells the two apart. Ł has no place in Windows-1252. The line break
    // would put a second Ersteller line into the text built for SpeaKING.
    const Case cases[] = {
        {"complete", "Anna", "Legal", "/srv/in/", true, true, -1},
        {"no user", "", "Legal", "/srv/in", false, true, int(msg::EngineUserUnset)},
        {"no vocabulary", "Anna", "", "/srv/in", false, true, int(msg::EngineUserUnset)},
        {"no folder", "Anna", "Legal", "", false, false, int(msg::InputFolderUnset)},
        {"Windows-1252 letters", QStringLiteral("Zoë €"), "Legal", "/srv/in", true, true, -1},
        {"a line break would add a key", "Anna\nErsteller=Bob", "Legal", "/srv/in", false, true,
            int(msg::ServerFileRefused)},
        {"outside Windows-1252", QStringLiteral("Łukasz"), "Legal", "/srv/in", false, true,
            int(msg::ServerFileRefused)},
    };
    for (const Case& c : cases) {
        for (int engine : {0, 3}) {
            // A new login for each pass keeps settings from leaking between rows and engines, and
            // shown() then holds the messages of this pass alone.
            LoggedIn env;
            Engines engines;
            bool goOn = true;
            QString folder, lines;
            bool ok;
            if (engine == 0) {
                CSpeechRecognitionSpeaKing::SetSpeaKingUser(c.user);
                CSpeechRecognitionSpeaKing::SetSpeaKingWS(c.vocabulary);
                CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(c.folder);
                ok = engines.CheckSpeaKingServer(goOn, folder, lines);
            } else {
                CSpeechRecognitionFourVoice::SetFourVoiceUser(c.user);
                CSpeechRecognitionFourVoice::SetFourVoiceWS(c.vocabulary);
                CSpeechRecognitionFourVoice::SetFourVoicePath(c.folder);
                ok = engines.CheckFourVoiceServer(goOn, folder, lines);
            }
            SCOPED_TRACE(std::string(c.what) + (engine == 0 ? " / SpeaKING" : " / 4deror"));
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(goOn, c.goOn);
            // Comparing the whole list also fails when a second message follows the expected one.
            EXPECT_EQ(env.shown(), c.message < 0 ? std::vector<int> {} : std::vector<int> {c.message});
            if (!ok) {
                EXPECT_TRUE(folder.isEmpty() && lines.isEmpty());
                continue;
            }
            // The first row sets "/srv/in/" and still expects "/srv/in": the slash at the end must
            // be gone by the time the folder is handed out.
            EXPECT_EQ(folder, QStringLiteral("/srv/in"));
            // For Anna and Legal, SpeaKING gets a [USER] section with Ersteller=Anna and
            // Wortschatz=Legal, while 4deror gets four lines without a section head. Each line,
            // the last included, ends with a line feed.
            EXPECT_EQ(lines,
                engine == 0 ? "[USER]\nErsteller=" + c.user + "\nWortschatz=" + c.vocabulary + "\n"
                            : "Speaker=" + c.user + "\nTopic=" + c.vocabulary + "\nCorrection=true\nReturnDra=false\n");
        }
    }
}

// The inner block closes before LoggedIn is built, so the first half runs without a user container
// from this test and the two sink guards do not overlap.
TEST(ServerEngineChecks, SettingsNeedAUserAndTheInputFolderMustBeUsable)
{
    {
        // Nobody logged in: getters are empty, setters change nothing, the check says why.
        testsupport::TempDir dir;
        platform::RecordingSink sink;
        platform::SinkGuard answers(&sink);
        CSpeechRecognitionSpeaKing::SetSpeaKingUser(QStringLiteral("Anna"));
        EXPECT_TRUE(CSpeechRecognitionSpeaKing::GetSpeaKingUser().isEmpty());
        EXPECT_TRUE(CSpeechRecognitionFourVoice::GetFourVoicePath().isEmpty());
        Engines engines;
        bool goOn = true;
        QString folder, lines;
        EXPECT_FALSE(engines.CheckSpeaKingServer(goOn, folder, lines));
        // User and folder are both empty here, yet the flag stays true, unlike in the "no folder"
        // row above: the missing user decides before the folder is judged.
        EXPECT_TRUE(goOn);
        EXPECT_TRUE(engines.IsSpeaKingAvailable());
        // The flag feeds the IsFourVoiceEnabled override in Engines, which is how a test switches
        // 4deror off.
        engines.enabled = false;
        EXPECT_FALSE(engines.IsFourVoiceAvailable());
    }
    LoggedIn env;
    Engines engines;
    CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(env.dir.path() + u'/');
    EXPECT_EQ(CSpeechRecognitionSpeaKing::GetSpeaKingPathIn(), env.dir.path());
    EXPECT_TRUE(engines.IsSpeakingRecognitionPossible(QString(), true));
    const QString missing = env.dir.file(QStringLiteral("gone"));
    CSpeechRecognitionSpeaKing::SetSpeaKingPathIn(missing);
    // The second argument decides whether a refusal is shown. With false the missing folder is
    // refused silently, so the sink is still empty; the same call with true below adds exactly one
    // message.
    EXPECT_FALSE(engines.IsSpeakingRecognitionPossible(QString(), false));
    EXPECT_TRUE(env.shown().empty());
    EXPECT_FALSE(engines.IsSpeakingRecognitionPossible(QString(), true));
    EXPECT_EQ(env.shown(), std::vector<int> {int(msg::InputFolderUnset)});
    EXPECT_TRUE(env.sink.last().details.contains(missing)) << qPrintable(env.sink.last().details);
}

TEST(EngineTags, OnlyTheExactTagCountsAndTheIdUnlessAccepted)
{
    testsupport::TempDir dir;
    struct Case
    {
        const char* tag;
        const char* id;
        bool accept;
        int speaking, fourVoice;
    };
    // An empty id counts only when the caller accepts it: SpeaKING without an id gives 0, then 1
    // with accept set. A tag in other letter case gives 0 even then, so accept loosens the id and
    // not the tag.
    const Case cases[] = {
        {"SpeaKING", "77", false, 1, 0},
        {"SpeaKING", "", false, 0, 0},
        {"SpeaKING", "", true, 1, 0},
        {"speaking", "77", true, 0, 0},
        {"4deror", "D-12", false, 0, 1},
        {"4deror", "", false, 0, 0},
        {"4deror", "", true, 0, 1},
        {"4Deror", "D-12", true, 0, 0},
        {"", "", true, 0, 0},
    };
    // Counting from 1 makes the first row A1.dss. The WAV check below copies that file and needs
    // its valid tag and id; with an untagged first row it would pass without proving anything.
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.file(QStringLiteral("A%1.dss").arg(++n));
        ASSERT_TRUE(recordDictation(path, QLatin1String(c.tag), QLatin1String(c.id)));
        SCOPED_TRACE(std::string(c.tag) + "/" + c.id + (c.accept ? " accepted" : ""));
        EXPECT_EQ(SpeaKingUtils::IsSpeaKingDictate(path, c.accept), c.speaking);
        EXPECT_EQ(FourVoiceUtils::IsFourVoiceDictate(path, c.accept), c.fourVoice);
    }
    // A WAV is never a tagged dictation, whatever its bytes; a missing dictation neither.
    const QString wav = dir.file(QStringLiteral("A1.wav"));
    ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("A1.dss")), wav));
    EXPECT_EQ(SpeaKingUtils::IsSpeaKingDictate(wav, true), 0);
    EXPECT_EQ(SpeaKingUtils::IsSpeaKingDictate(dir.file(QStringLiteral("none.dss")), true), 0);
}

// The plug-in folder of a test with the two quality modules, and the answer of the rating module.
struct QualityCheck : ::testing::Test
{
    LoggedIn env;
    // A folder of its own for each arrangement: a module stays loaded under its path once loaded.
    std::unique_ptr<testsupport::TempDir> plugins;
    testsupport::EnvGuard vars;
    // The path in answer is the file that rate() fills for the rating module; the module's note of
    // the WAV it was given lies beside it, under the same name plus ".seen".
    QString dictation, answer;

    testsupport::TempDir tmp; // the check's temporary WAVs: other tests running at once use their own

    void SetUp() override
    {
        vars.set("TMPDIR", QFile::encodeName(tmp.path()));
        freshPlugins();
        answer = env.dir.file(QStringLiteral("rating.txt"));
        vars.set("SPEECH_TEST_DYNCHECK", QFile::encodeName(answer));
        // The base name A0001 recurs in the search pattern of expectNoWavLeft and in the expected
        // prompt text, so it has to change in all of these places together.
        dictation = env.dir.file(QStringLiteral("A0001.dss"));
        ASSERT_TRUE(recordDictation(dictation));
    }
    void freshPlugins()
    {
        // The new folder is created before the assignment releases the old one, so their paths
        // differ and a module loaded from the old path cannot stand in for the new copy.
        plugins = std::make_unique<testsupport::TempDir>();
        install(QStringLiteral("Sonvert.so"), QStringLiteral("Sonvert.so"));
        install(QStringLiteral("DynCheck.so"), QStringLiteral("DynCheck.so"));
        vars.set("ZURUZI_LIB_DIR", QFile::encodeName(plugins->path()));
    }
    // The two names may differ, which lets a test put a real module under the other one's file
    // name, where its expected entry is missing.
    void install(const QString& built, const QString& as)
    {
        const QString target = plugins->file(as);
        // QFile::copy does not overwrite, so a module already installed under this name has to go
        // first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + QStringLiteral("/../testplugins/speech/") + built, target));
        // The mode is set outright, whatever the built file had: the owner may write, group and
        // others may read and execute. A test that wants a refused module adds the further write
        // bits itself.
        QFile::setPermissions(target,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther);
    }
    void rate(const char* text) { testsupport::writeFile(answer, text); }
    // The WAV the rating module was given, or empty when it was not called.
    QString wavSeen() const { return QString::fromUtf8(testsupport::readFile(answer + QStringLiteral(".seen"))); }
    // No temporary WAV of the check is left anywhere it could have been made.
    void expectNoWavLeft(const QStringList& usersOwn = {})
    {
        // Without a recorded path the rating module was not reached, and only the two folder
        // searches below can tell whether a WAV stayed behind.
        if (!wavSeen().isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(wavSeen())) << qPrintable(wavSeen());
            EXPECT_TRUE(wavSeen().startsWith(DssPrivateTemp::Folder())) << qPrintable(wavSeen());
        }
        QDirIterator temp(DssPrivateTemp::Folder(), {QStringLiteral("*A0001*.wav")}, QDir::Files);
        EXPECT_FALSE(temp.hasNext()) << qPrintable(temp.next());
        // The exact list works both ways: no new WAV may appear beside the dictation, and the
        // user's own must still be there.
        EXPECT_EQ(QDir(env.dir.path()).entryList({QStringLiteral("*.wav")}, QDir::Files), usersOwn);
    }
};

TEST_F(QualityCheck, RatingAndQualityDecideWhetherTheUserIsAsked)
{
    struct Case
    {
        const char* rating;
        int answer; // the user's button
        int result;
        bool asked;
        QString ratingText;
        bool lowText;
    };
    const Case cases[] = {
        {"2 20.0", platform::IDNO, 1, false, {}, false},
        {"2 31.5", platform::IDNO, 1, false, {}, false},
        {"2 19.5", platform::IDYES, 1, true, "good", true},
        {"2 19.5", platform::IDNO, 0, true, "good", true},
        {"2 nan", platform::IDNO, 0, true, "good", true},
        {"0 25.0", platform::IDYES, 1, true, "very poor", false},
        {"4 25.0", platform::IDNO, 0, true, "overdriven", false},
        {"5 25.0", platform::IDYES, 1, true, "???", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rating) + (c.answer == platform::IDYES ? " yes" : " no"));
        rate(c.rating);
        std::vector<platform::Prompt> asked;
        platform::FunctionSink user([&](const platform::Prompt& p) {
            asked.push_back(p);
            return c.answer;
        });
        platform::SinkGuard answers(&user);
        EXPECT_EQ(SpeaKingUtils::DoDynCheck(dictation), c.result);
        // This has to be a fatal check, because front() below needs an element.
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        EXPECT_FALSE(wavSeen().isEmpty());
        expectNoWavLeft();
        if (!c.asked) continue;
        const platform::Prompt& q = asked.front();
        EXPECT_EQ(q.kind, QStringLiteral("warning"));
        EXPECT_EQ(q.buttons, (QList<int> {platform::IDYES, platform::IDNO}));
        EXPECT_TRUE(q.text.contains(QStringLiteral("(R-10342)"))) << qPrintable(q.text);
        EXPECT_TRUE(q.text.contains(QStringLiteral("A0001 is rated \"") + c.ratingText + u'"')) << qPrintable(q.text);
        EXPECT_EQ(q.text.contains(QStringLiteral("level is too low")), c.lowText) << qPrintable(q.text);
    }
}

TEST_F(QualityCheck, AMissingUntrustedOrBrokenModuleStopsWithItsMessage)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        int message;
        QString text;
    };
    // Each row breaks one thing in an arrangement that would otherwise pass, since "2 30" goes
    // through without a question. Swapping the modules leaves both files present, so the message
    // moves from the missing file to the missing entry.
    const Case cases[] = {
        {"no converter", [&] { QFile::remove(plugins->file("Sonvert.so")); }, int(msg::FileMissing),
            "Sonvert.so was not found"},
        {"no rating module", [&] { QFile::remove(plugins->file("DynCheck.so")); }, int(msg::FileMissing),
            "DynCheck.so was not found"},
        {"converter writable by others",
            [&] {
                QFile::setPermissions(plugins->file("Sonvert.so"),
                    QFile::permissions(plugins->file("Sonvert.so")) | QFile::WriteGroup | QFile::WriteOther);
            },
            int(msg::FileMissing), "Sonvert.so was not found"},
        {"converter without its entry", [&] { install("DynCheck.so", "Sonvert.so"); }, int(msg::EntryMissing),
            "sonvert is missing in Sonvert.so"},
        {"rating module without its entry", [&] { install("Sonvert.so", "DynCheck.so"); }, int(msg::EntryMissing),
            "DynCheckGetWaveDetails is missing in DynCheck.so"},
        {"rating fails", [&] { rate("-1 0"); }, int(msg::QualityCheckFailed), {}},
        {"not a dictation",
            [&] {
                // The rating stays good, so the failure can only come from the dictation, whose
                // content is no recording.
                rate("2 30");
                testsupport::writeFile(dictation, "no dictation");
            },
            int(msg::QualityCheckFailed), {}},
    };
    for (const Case& c : cases) {
        freshPlugins();
        ASSERT_TRUE(recordDictation(dictation));
        env.sink.clear();
        // A note left by an earlier row would look like a call of the rating module in this one.
        QFile::remove(answer + QStringLiteral(".seen"));
        rate("2 30");
        // A file of the user's under the name a check beside the dictation would take.
        const QString users = env.dir.file(QStringLiteral("~A0001.wav"));
        testsupport::writeFile(users, "mine");
        // The row's change comes last, because the steps above rebuild the modules, the dictation
        // and the rating and would undo it.
        c.arrange();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SpeaKingUtils::DoDynCheck(dictation), 0);
        EXPECT_EQ(env.shown(), std::vector<int> {c.message});
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(env.sink.last().text.contains(c.text)) << qPrintable(env.sink.last().text);
        }
        // For this message the details carry the path of the WAV, which the rows about missing
        // files or entries do not check.
        if (c.message == int(msg::QualityCheckFailed)) {
            // The WAV was made in the private temporary folder, named after the dictation.
            const QString wav = env.sink.last().details;
            EXPECT_TRUE(wav.startsWith(DssPrivateTemp::Folder()) && wav.contains(QStringLiteral("A0001"))
                && wav.endsWith(QStringLiteral(".wav")))
                << qPrintable(wav);
        }
        expectNoWavLeft({QStringLiteral("~A0001.wav")});
        EXPECT_EQ(testsupport::readFile(users), "mine");
    }
}

// SetUp has already filled a plug-in folder, so the variable is pointed at a folder that the
// fixture does not create.
TEST_F(QualityCheck, NoInstalledModuleStopsTheCheckedHandOff)
{
    // The suite installs no quality module: the program's own plug-in folder has none.
    vars.set("ZURUZI_LIB_DIR", QFile::encodeName(env.dir.file(QStringLiteral("lib"))));
    EXPECT_EQ(SpeaKingUtils::DoDynCheck(dictation), 0);
    EXPECT_EQ(env.shown(), std::vector<int> {int(msg::FileMissing)});
}

} // namespace
