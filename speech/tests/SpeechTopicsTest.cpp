// The speech settings topics in their three forms, against a user container over a real user file, the
// recognition dispatcher, the stand-in 4deror server and the test engine module: what each offers and
// selects, what a commit stores, and that a commit changes the records in memory only.
#include "controls/tests/OpenedTopic.h"
#include "platform/ServiceRoot.h"
#include "speech/tests/DragonTestSupport.h"
#include "speech/tests/SpeechTestSupport.h"
#include "speech/tests/SpeechTopicForms.h"

#include "dictfile/DictationChoosers.h"
#include "speech/StoredEntry.h"

#include <QComboBox>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace speech_topics_test {

using speechtopics::Made;
using topictest::Opened;

// Opens the speech settings topics as page, dialog and view, works their controls by numeric id
// and compares the records after a commit. A test fills the user and global records and the shared
// set-up first, because a form reads them when it is opened; the commit then writes back to the
// same records. SetUp keeps a copy of the user file and TearDown compares against it, so a test
// that causes a write must renew the copy. FourVoiceTopic adds a server process that answers from
// a file. This class opens Login and Logoff for the test without a user.
class Container : public SpeechContainer
{
public:
    using CGUser::Login;
    using CGUser::Logoff;
    using SpeechContainer::SpeechContainer;
};

// The real dispatcher with two switches replaced: a test can turn 4deror on or off through
// fourVoice, and the availability of the other engines stays with the base class.
struct Dispatcher : CSpeechRecognitionContainer
{
    bool fourVoice = true;
    bool IsFourVoiceEnabled() const override { return fourVoice; }
    bool IsFourVoiceManagerEnabled() const override { return false; }
};

// The form is kept as a function and not as an object, since it must be built after the test has
// set the records and the set-up it reads.
struct Form
{
    const char* name;
    std::function<std::unique_ptr<Opened>()> open;
};
// Page and Dialog are wrapped in Made so that their constructor applies the set-up; the view
// classes do this in their own constructors and are passed as they are. Tests pick forms by
// position, 0 for the page and 2 for the view, so the order must stay.
template<class Page, class Dialog, class View> std::vector<Form> forms()
{
    return {{"page", [] { return topictest::openPage<Made<Page>>(); }},
        {"dialog", [] { return topictest::openDialog<Made<Dialog>>(); }},
        {"view", [] { return topictest::openView<View>(); }}};
}
const auto selectForms = forms<CSpeechSelectPropPage, CSpeechSelectDialog, speechtopics::SelectView>;
const auto viaVoiceForms = forms<CSpeechViaVoicePropPage, CSpeechViaVoiceDialog, speechtopics::ViaVoiceView>;
const auto dragonForms = forms<CSpeechDragonPropPage, CSpeechDragonDialog, speechtopics::DragonView>;
const auto speaKingForms = forms<CSpeechSpeaKingPropPage, CSpeechSpeaKingDialog, speechtopics::SpeaKingView>;
const auto fourVoiceForms = forms<CSpeechFourVoicePropPage, CSpeechFourVoiceDialog, speechtopics::FourVoiceView>;

// A control that does not exist gives an empty list, the same as one without entries.
QStringList entries(const Opened& form, int id)
{
    QStringList out;
    auto* box = form.control<QComboBox>(id);
    for (int i = 0; box && i < box->count(); ++i) out << box->itemText(i);
    return out;
}
QString current(const Opened& form, int id)
{
    auto* box = form.control<QComboBox>(id);
    return box && box->currentIndex() >= 0 ? box->currentText() : QStringLiteral("(none)");
}
// The control must exist. Setting the index from code emits currentIndexChanged when the index
// really changes, so lists that depend on it can follow as they would for a user.
void choose(const Opened& form, int id, int index)
{
    form.control<QComboBox>(id)->setCurrentIndex(index);
}

// Four users: anna (logged in) and bob with inboxes, carl without one, dora a dummy user with one.
class SpeechTopics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The set-up is a static object shared by the tests of the process, so values from an
        // earlier test would otherwise reach the forms of this one.
        speechtopics::setUp() = {};
        texts = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(texts);
        platform::ResourceModule::setCurrent(texts.get());
        const QByteArray inbox = dir.file(QStringLiteral("in")).toUtf8();
        // The last two users fail as receivers for different reasons: carl has no MAIL_PATH line,
        // dora has one but carries the flags that mark her as a dummy.
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=anna\r\nDESKTOP=" + inbox + "/w\r\nMAIL_PATH=" + inbox
                + "/a\r\n[bob]\r\nNAME=Bob Stein\r\nIDENT=bob\r\n"
                  "MAIL_PATH="
                + inbox
                + "/b\r\n[carl]\r\nNAME=Carl Hahn\r\nIDENT=carl\r\n[dora]\r\nNAME=Dora Lind\r\n"
                  "IDENT=dora\r\nMAIL_PATH="
                + inbox + "/d\r\nCompactFlags=2\r\n"));
        container = std::make_unique<Container>(usersIni, QStringLiteral("anna"));
        ASSERT_TRUE(container->loggedIn());
        speech::RegisterRecognitionContainer(&dispatcher);
        // The copy is taken after the login, so whatever the login itself might write is not
        // mistaken for the work of a commit.
        file = testsupport::readFile(usersIni);
    }
    void TearDown() override
    {
        // The file is compared while the user is still logged in, because a logoff writes the
        // record and would hide where a change came from.
        EXPECT_EQ(testsupport::readFile(usersIni), file) << "a commit changes the records in memory only";
        // The registration points at a member of this fixture, so it has to end before the fixture
        // does.
        speech::RegisterRecognitionContainer(nullptr);
        container.reset();
        platform::ResourceModule::setCurrent(nullptr);
    }
    // The reference leads to the record itself: tests set fields through it before opening a form
    // and read from it what the commit stored.
    CGUserData& user() { return container->GetUserData(QString()); }
    CGGlobalData& global() { return container->GetGlobalData(); }
    std::vector<int> shown() const { return sink.messageIds(); }

    // The folder must be declared before usersIni, whose initializer already uses it.
    testsupport::TempDir dir;
    QString usersIni = dir.file(QStringLiteral("Users.ini"));
    QByteArray file;
    std::unique_ptr<platform::ResourceModule> texts;
    platform::RecordingSink sink;
    // The guard holds the address of sink, so sink is declared first and outlives it.
    platform::SinkGuard answers {&sink};
    std::unique_ptr<Container> container;
    Dispatcher dispatcher;
};

TEST(StoredEntry, AnEqualEntryWinsOverAnEarlierPrefix)
{
    // The search starts behind the index in after and wraps round: "mei" after 1 in Meier, Bob,
    // Meiners finds 2, and in Meier, Bob it comes back to 0. With -1 it starts at the top. An
    // equal entry wins regardless of letter case, so "ann" takes Ann at 2 and not Anna at 1. An
    // empty name gives -1, although it begins every entry.
    const struct
    {
        QStringList list;
        QString name;
        int after, expected;
    } cases[] = {
        {{"Anna", "Ann"}, "Ann", 0, 1},
        {{"Ann", "Anna"}, "Ann", 0, 0},
        {{"x", "Anna", "Ann"}, "ann", 0, 2},
        {{"Anna", "Ann"}, "Ann", -1, 1},
        // A name no longer listed whole: the first entry that begins with it, after the start, wrapping.
        {{"Meier", "Meiners", "Bob"}, "mei", 0, 1},
        {{"Meier", "Bob", "Meiners"}, "mei", 1, 2},
        {{"Meier", "Bob"}, "mei", 1, 0},
        {{"Meier", "Bob"}, "mei", -1, 0},
        {{"Meier", "Bob"}, "Zed", -1, -1},
        {{"Meier", "Bob"}, "", -1, -1},
        {{}, "Bob", 0, -1},
    };
    for (const auto& c : cases) {
        QComboBox box;
        box.addItems(c.list);
        EXPECT_EQ(speech::FindStoredEntry(box, c.name, c.after), c.expected)
            << c.list.join(',').toStdString() << " " << c.name.toStdString() << " " << c.after;
    }
}

// The receiver group, shown on the topic that carries nothing else.
TEST_F(SpeechTopics, TheReceiverListOffersUsersWithAnInbox)
{
    const QStringList offered {
        "<Self>", "<Author of the dictation>", "<Typist of the dictation>", "Anna Berg", "Bob Stein"};
    // One receiver has three spellings. Placeholders are shown with a long text and stored in a
    // short form with fixed letter case, so "<AUTHOR>" becomes "<Author>"; users are shown by NAME
    // and stored by IDENT. A stored user who is not offered falls back to "<Self>", and the commit
    // then replaces the old value.
    const struct
    {
        QString stored, selected, committed;
    } cases[] = {
        {"<typist>", "<Typist of the dictation>", "<Typist>"},
        {"<AUTHOR>", "<Author of the dictation>", "<Author>"},
        {"bob", "Bob Stein", "bob"},
        {"carl", "<Self>", "<Self>"}, // no inbox
        {"dora", "<Self>", "<Self>"}, // a dummy user
        {"", "<Self>", "<Self>"},
    };
    for (const Form& f : viaVoiceForms()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.stored.toStdString());
            user().m_SrReceiver = c.stored;
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1314), offered);
            EXPECT_EQ(current(*form, 1314), c.selected);
            form->commit();
            EXPECT_EQ(user().m_SrReceiver, c.committed);
        }
    }
}

TEST_F(SpeechTopics, TheReceiverModes)
{
    for (const Form& f : viaVoiceForms()) {
        SCOPED_TRACE(f.name);
        // Fixed: the placeholders only, disabled, and "<Self>" stored.
        speechtopics::setUp().recv = CSpeechReceiverBase::RECV_FIXED;
        // A real user is stored first, so that the "<Self>" found after the commit must have been
        // written by it.
        user().m_SrReceiver = QStringLiteral("bob");
        user().m_SrNoInfos = 1;
        {
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1314).size(), 3);
            EXPECT_FALSE(form->enabled(1314));
            EXPECT_TRUE(form->checked(1472));
            // The box starts checked from the stored 1, and the click clears it, which the commit
            // turns into 0.
            form->click(1472);
            form->commit();
        }
        EXPECT_EQ(user().m_SrReceiver, QStringLiteral("<Self>"));
        EXPECT_EQ(user().m_SrNoInfos, 0);
        // Hidden: nothing filled, the instructions setting still stored, the receiver left alone.
        speechtopics::setUp().recv = CSpeechReceiverBase::RECV_HIDDEN;
        user().m_SrReceiver = QStringLiteral("bob");
        {
            auto form = f.open();
            EXPECT_FALSE(form->visible(1314));
            EXPECT_FALSE(form->visible(1323));
            EXPECT_FALSE(form->visible(1472));
            EXPECT_TRUE(entries(*form, 1314).isEmpty());
            // The fixed part above left 0, so the invisible box starts unchecked and the click has
            // to lead to 1. That shows the commit still reads it while it is hidden.
            form->click(1472);
            form->commit();
        }
        EXPECT_EQ(user().m_SrReceiver, QStringLiteral("bob"));
        EXPECT_EQ(user().m_SrNoInfos, 1);
    }
}

TEST_F(SpeechTopics, TheFileTextsShowOnlyWhenGiven)
{
    for (const Form& f : viaVoiceForms()) {
        SCOPED_TRACE(f.name);
        // The pass for the previous form left "memo.dss" in the shared set-up, so both texts are
        // cleared again here.
        speechtopics::setUp().fileText1.clear();
        speechtopics::setUp().fileText2.clear();
        {
            auto form = f.open();
            for (int id : {1373, 1374, 1375, 1376, 1377}) EXPECT_FALSE(form->visible(id)) << id;
        }
        speechtopics::setUp().fileText1 = QStringLiteral("memo.dss");
        {
            auto form = f.open();
            EXPECT_EQ(form->control<QLabel>(1374)->text(), QStringLiteral("memo.dss"));
            EXPECT_TRUE(form->visible(1374));
        }
    }
}

TEST_F(SpeechTopics, TheEngineListOffersTheAvailableEnginesOnly)
{
    // The list as the dispatcher answers on this workstation; the engine without an implementation never.
    auto expected = [this] {
        QStringList list {"<none>"};
        for (int engine = 0; engine < 4; ++engine)
            if (dispatcher.IsRecognitionAvailable(engine)) list << CSpeechRecognitionContainer::s_Names[engine];
        return list;
    };
    for (const Form& f : selectForms()) {
        SCOPED_TRACE(f.name);
        // The previous form's pass ended with the switch off.
        dispatcher.fourVoice = true;
        user().m_SpeechRecognition = 3;
        user().m_SrPrompt = 1;
        {
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1311), expected());
            EXPECT_FALSE(entries(*form, 1311).contains(QStringLiteral("IBM ViaVoice")));
            EXPECT_EQ(current(*form, 1311), QStringLiteral("4deror"));
            EXPECT_TRUE(form->checked(1005));
            form->click(1005);
            choose(*form, 1311, 1); // SpeaKING, always available
            form->commit();
        }
        EXPECT_EQ(user().m_SpeechRecognition, 0);
        EXPECT_EQ(user().m_SrPrompt, 0);
        // A stored engine no longer available is not offered, and the next commit stores none.
        dispatcher.fourVoice = false;
        user().m_SpeechRecognition = 3;
        {
            auto form = f.open();
            EXPECT_FALSE(entries(*form, 1311).contains(QStringLiteral("4deror")));
            EXPECT_EQ(current(*form, 1311), QStringLiteral("<none>"));
            form->commit();
        }
        EXPECT_EQ(user().m_SpeechRecognition, -1);
        // No dispatcher: the no-engine entry alone.
        speech::RegisterRecognitionContainer(nullptr);
        user().m_SpeechRecognition = 0;
        {
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1311), QStringList {"<none>"});
            form->commit();
        }
        EXPECT_EQ(user().m_SpeechRecognition, -1);
        // The next form's pass starts with the dispatcher in place again.
        speech::RegisterRecognitionContainer(&dispatcher);
    }
}

TEST_F(SpeechTopics, ARecognitionWithTheUnavailableEngineIsRefused)
{
    const QString dictation = dir.file(QStringLiteral("memo.dss"));
    ASSERT_TRUE(speechtest::recordDictation(dictation));
    EXPECT_FALSE(dispatcher.IsRecognitionAvailable(CSpeechRecognitionContainer::ViaVoice));
    // The question about availability above shows nothing; this call, with its last argument true,
    // accounts for the single message, whose details name the engine.
    EXPECT_FALSE(dispatcher.IsRecognitionPossible(CSpeechRecognitionContainer::ViaVoice, dictation, true));
    ASSERT_EQ(shown(), std::vector<int> {10337});
    EXPECT_EQ(sink.last().details, QStringLiteral("IBM ViaVoice"));
}

// A SpeaKING server: users and vocabularies are folders below its root.
QString serverRoot(
    const testsupport::TempDir& dir, const QString& name, const QStringList& users, const QStringList& vocabularies)
{
    const QString root = dir.file(name);
    // mkpath also creates the parent folders, so an empty list of users or vocabularies leaves its
    // folder out altogether.
    for (const QString& u : users) QDir().mkpath(root + QStringLiteral("/hs_user/") + u);
    for (const QString& v : vocabularies) QDir().mkpath(root + QStringLiteral("/hs_kbase/") + v);
    return root;
}

TEST_F(SpeechTopics, SpeaKingWithFixedFolders)
{
    // The names anna and ann test the selection, since one begins with the other. Of the three
    // vocabularies, zz_tmp has the internal prefix, which leaves two to offer.
    const QString root = serverRoot(dir, "srv", {"anna", "ann", "bob"}, {"medical", "legal", "zz_tmp"});
    const QString in = dir.file(QStringLiteral("srv-in"));
    QDir().mkpath(in);
    for (const Form& f : speaKingForms()) {
        SCOPED_TRACE(f.name);
        global().m_SpeaKINGPath = root;
        global().m_SpeaKINGPathIn = in;
        // The stored name differs from the folder in letter case. It must select ann and not anna,
        // and the commit stores the spelling of the server.
        user().m_SrSpeakingUser = QStringLiteral("Ann");
        user().m_SrSpeakingWs = QStringLiteral("legal");
        user().m_SrSpeakingDynChk = 1;
        {
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1312).size(), 3);
            EXPECT_EQ(current(*form, 1312), QStringLiteral("ann"));
            EXPECT_EQ(entries(*form, 1310).size(), 2) << "internal vocabularies are not offered";
            EXPECT_EQ(current(*form, 1310), QStringLiteral("legal"));
            for (int id : {1306, 1307, 1309, 1313}) EXPECT_FALSE(form->enabled(id)) << id;
            // Page and view show the folder controls but disable them, while the dialog leaves
            // them out; the quality check box below is visible in all three.
            const bool dialog = std::string(f.name) == "dialog";
            for (int id : {1306, 1307, 1309, 1313, 1318, 1319}) EXPECT_EQ(form->visible(id), !dialog) << id;
            EXPECT_TRUE(form->visible(1475));
            EXPECT_TRUE(form->checked(1475));
            form->click(1475);
            form->commit();
        }
        EXPECT_EQ(global().m_SpeaKINGPath, root);
        EXPECT_EQ(global().m_SpeaKINGPathIn, in);
        EXPECT_EQ(user().m_SrSpeakingUser, QStringLiteral("ann"));
        EXPECT_EQ(user().m_SrSpeakingDynChk, 0);
        // No vocabulary selected keeps the stored one; no user selected empties the stored name.
        user().m_SrSpeakingUser = QStringLiteral("zed");
        user().m_SrSpeakingWs = QStringLiteral("gone");
        {
            auto form = f.open();
            EXPECT_EQ(current(*form, 1312), QStringLiteral("(none)"));
            EXPECT_EQ(current(*form, 1310), QStringLiteral("(none)"));
            form->commit();
        }
        EXPECT_EQ(user().m_SrSpeakingUser, QString());
        EXPECT_EQ(user().m_SrSpeakingWs, QStringLiteral("gone"));
    }
}

TEST_F(SpeechTopics, SpeaKingWithEditableFoldersAndBrowsing)
{
    const QString root = serverRoot(dir, "srv", {"ann"}, {"legal"});
    const QString other = serverRoot(dir, "srv2", {"carl", "ann"}, {"medical", "legal"});
    const QString in = dir.file(QStringLiteral("srv-in"));
    QDir().mkpath(in);
    QString answer;
    // The chooser reads answer by reference at the time of the click, so setting the variable
    // beforehand picks the folder the user seems to choose.
    auto chooser = platform::ServiceGuard<dictfile::FolderChooser>::value(
        [&](const QString&, const QString&, const QString&, QString& chosen, QString&) {
            chosen = answer;
            return int(platform::IDOK);
        });
    speechtopics::setUp().pathEditable = true;
    // These are the page and the view; the dialog has no visible folder controls to browse with.
    for (const Form& f : {speaKingForms()[0], speaKingForms()[2]}) {
        SCOPED_TRACE(f.name);
        // The check further down expects exactly one message, so those of the previous pass are
        // dropped.
        sink.clear();
        global().m_SpeaKINGPath = root;
        global().m_SpeaKINGPathIn = in;
        user().m_SrSpeakingUser = QStringLiteral("ann");
        // The first server has no such vocabulary, the second one does. Its selection after
        // browsing shows that the stored name is looked up again and not lost because the first
        // list could not show it.
        user().m_SrSpeakingWs = QStringLiteral("medical");
        user().m_SrSpeakingDynChk = 1;
        auto form = f.open();
        for (int id : {1306, 1307, 1309, 1313}) EXPECT_TRUE(form->enabled(id)) << id;
        EXPECT_FALSE(form->visible(1475));
        // A new root: both lists from that server, the stored names selected where they exist.
        answer = other + u'/';
        form->click(1307);
        EXPECT_EQ(form->text(1306), other);
        EXPECT_EQ(entries(*form, 1312).size(), 2);
        EXPECT_EQ(current(*form, 1312), QStringLiteral("ann"));
        EXPECT_EQ(current(*form, 1310), QStringLiteral("medical"));
        // An input folder that cannot be written is refused; the text stays.
        answer = QStringLiteral("/proc/1");
        form->click(1313);
        EXPECT_EQ(form->text(1309), in);
        ASSERT_EQ(shown(), std::vector<int> {10369});
        EXPECT_TRUE(sink.last().details.contains(QStringLiteral("/proc/1")));
        form->commit();
        EXPECT_EQ(global().m_SpeaKINGPath, other);
        EXPECT_EQ(global().m_SpeaKINGPathIn, in);
        EXPECT_EQ(user().m_SrSpeakingWs, QStringLiteral("medical"));
        EXPECT_EQ(user().m_SrSpeakingDynChk, 1) << "the hidden quality check is left alone";
    }
}

TEST_F(SpeechTopics, SpeaKingCommitsNothingWithNobodyLoggedIn)
{
    const QString root = serverRoot(dir, "srv", {"ann"}, {"legal"});
    global().m_SpeaKINGPath = root;
    global().m_SpeaKINGPathIn = QString();
    // The reference is taken while anna is logged in and used again after the logoff, so the test
    // relies on the record staying in place.
    CGUserData& record = user();
    record.m_SrSpeakingUser = QStringLiteral("old");
    record.m_SrSpeakingDynChk = 1;
    container->Logoff(); // writes the record
    // The logoff has changed the file, so the copy that TearDown compares against is renewed.
    file = testsupport::readFile(usersIni);
    for (const Form& f : speaKingForms()) {
        SCOPED_TRACE(f.name);
        auto form = f.open();
        // Both a list and a folder field are changed, so the commit has something to store for the
        // user and for the global record and must leave both alone.
        choose(*form, 1312, 0);
        form->setText(1309, dir.file(QStringLiteral("elsewhere")));
        form->commit();
        EXPECT_EQ(global().m_SpeaKINGPathIn, QString());
    }
    EXPECT_EQ(record.m_SrSpeakingUser, QStringLiteral("old"));
    EXPECT_EQ(record.m_SrSpeakingDynChk, 1);
    // TearDown then finds the container logged in, as SetUp left it.
    ASSERT_EQ(container->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
}

// The stand-in 4deror server on a folder of the test's own, answering the speaker list from a file.
class FourVoiceTopic : public SpeechTopics
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates the container and the user file that the
        // topics work on.
        SpeechTopics::SetUp();
        folder = share.file(QStringLiteral("in"));
        answer = share.file(QStringLiteral("users.ini"));
        QDir().mkpath(folder);
        QDir().mkpath(share.file(QStringLiteral("texts")));
        // The folders are made before the start, since the server gets their paths on its command
        // line.
        server.start(testsupport::binaryDir() + QStringLiteral("/fourvoice_server"),
            {"--folder", folder, "--users", answer, "--texts", share.file(QStringLiteral("texts"))});
        ASSERT_TRUE(server.waitForStarted());
        // A started process is not yet a ready one: the first output is the sign to go on, and the
        // wait for it may take up to five minutes.
        ASSERT_TRUE(server.waitForReadyRead(300000));
    }
    void TearDown() override
    {
        // The process is ended and waited for while share still exists, so the server is not at
        // work in a folder that is being removed.
        server.kill();
        server.waitForFinished();
        SpeechTopics::TearDown();
    }
    // The list has to be written before a form is opened, because the form's speakers come from
    // the server's answer.
    void speakers(const QByteArray& list) { ASSERT_TRUE(testsupport::writeFile(answer, list)); }

    testsupport::TempDir share;
    QString folder, answer;
    // The guard in the next member holds the address of timing, which is therefore declared first.
    FourVoiceUtils::WaitTiming timing {2400, 50};
    platform::ServiceGuard<FourVoiceUtils::WaitTiming> wait {&timing};
    QProcess server;
};

TEST_F(FourVoiceTopic, AStoredSpeakerStaysItself)
{
    // Both orders describe the same two speakers. A topic section belongs to the number of the
    // name and not to the name, so [Name1] and [Name2] change content when the names change
    // places.
    const struct
    {
        const char* what;
        QByteArray list;
    } orders[] = {
        {"Anna first",
            "[Author]\r\nName1=Anna\r\nName2=Ann\r\n[Name1]\r\nTopic1=Legal\r\n[Name2]\r\nTopic1=Tax\r\nTopic2=Tax "
            "law\r\n"},
        {"Ann first",
            "[Author]\r\nName1=Ann\r\nName2=Anna\r\n[Name1]\r\nTopic1=Tax\r\nTopic2=Tax "
            "law\r\n[Name2]\r\nTopic1=Legal\r\n"},
    };
    for (const auto& o : orders) {
        speakers(o.list);
        for (const Form& f : fourVoiceForms()) {
            SCOPED_TRACE(std::string(o.what) + " " + f.name);
            global().m_FourVoicePath = folder;
            user().m_SrFourVoiceUser = QStringLiteral("ann");
            // Tax begins the longer topic, so a match on the beginning alone would select the
            // wrong one here too.
            user().m_SrFourVoiceWs = QStringLiteral("tax law");
            auto form = f.open();
            EXPECT_EQ(current(*form, 1312), QStringLiteral("Ann"));
            // These topics belong to Ann; a form that had picked Anna would offer Legal, so the
            // list confirms the speaker behind the shown name.
            EXPECT_EQ(entries(*form, 1310), (QStringList {"Tax", "Tax law"}));
            EXPECT_EQ(current(*form, 1310), QStringLiteral("Tax law"));
            form->commit();
            EXPECT_EQ(user().m_SrFourVoiceUser, QStringLiteral("Ann"));
            EXPECT_EQ(user().m_SrFourVoiceWs, QStringLiteral("Tax law"));
            EXPECT_EQ(global().m_FourVoicePath, folder);
        }
    }
}

TEST_F(FourVoiceTopic, CommitsWithoutSpeakerOrTopic)
{
    speakers("[Author]\r\nName1=Bob\r\nName2=Carl\r\n[Name1]\r\nTopic1=Legal\r\n[Name2]\r\nTopic1=Tax\r\n");
    for (const Form& f : fourVoiceForms()) {
        SCOPED_TRACE(f.name);
        global().m_FourVoicePath = folder;
        // A speaker the server no longer lists: none selected, and an empty speaker stored.
        user().m_SrFourVoiceUser = QStringLiteral("Zed");
        user().m_SrFourVoiceWs = QStringLiteral("Medical");
        {
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1312), (QStringList {"Bob", "Carl"}));
            EXPECT_EQ(current(*form, 1312), QStringLiteral("(none)"));
            EXPECT_TRUE(entries(*form, 1310).isEmpty());
            form->commit();
        }
        EXPECT_EQ(user().m_SrFourVoiceUser, QString());
        EXPECT_EQ(user().m_SrFourVoiceWs, QStringLiteral("Medical")) << "no topic selected keeps the stored one";
        // Choosing a speaker shows its topics.
        {
            // This form opens on what the first commit left, an empty speaker and the topic
            // Medical, so both values checked below come from the choices made here.
            auto form = f.open();
            // The second speaker is chosen because his topic differs from Bob's: Tax proves that
            // the list follows the selection, where Legal would belong to entry 0.
            choose(*form, 1312, 1);
            EXPECT_EQ(entries(*form, 1310), QStringList {"Tax"});
            choose(*form, 1310, 0);
            form->commit();
        }
        EXPECT_EQ(user().m_SrFourVoiceUser, QStringLiteral("Carl"));
        EXPECT_EQ(user().m_SrFourVoiceWs, QStringLiteral("Tax"));
    }
}

TEST_F(FourVoiceTopic, TheServerFolderControls)
{
    speakers("[Author]\r\nName1=Bob\r\n");
    for (bool editable : {false, true}) {
        speechtopics::setUp().pathEditable = editable;
        for (const Form& f : fourVoiceForms()) {
            SCOPED_TRACE(std::string(f.name) + (editable ? " editable" : ""));
            global().m_FourVoicePath = folder;
            auto form = f.open();
            if (std::string(f.name) == "dialog") {
                // Never shown, stored unchanged.
                for (int id : {1309, 1313, 1319}) EXPECT_FALSE(form->visible(id)) << id;
                // The dialog read the folder when it was opened. Changing the record afterwards
                // shows that the commit writes that earlier value back, which the comparison below
                // expects.
                global().m_FourVoicePath = QStringLiteral("changed meanwhile");
            } else {
                EXPECT_EQ(form->enabled(1309), editable);
                EXPECT_EQ(form->enabled(1313), editable);
            }
            form->commit();
            EXPECT_EQ(global().m_FourVoicePath, folder);
        }
    }
    // A folder that is not there is refused.
    QString answer = dir.file(QStringLiteral("missing"));
    auto chooser = platform::ServiceGuard<dictfile::FolderChooser>::value(
        [&](const QString&, const QString&, const QString&, QString& chosen, QString&) {
            chosen = answer;
            return int(platform::IDOK);
        });
    // The loop above ended with pathEditable true, and the form made here needs that for its
    // browse button to respond.
    auto form = fourVoiceForms()[0].open();
    sink.clear();
    form->click(1313);
    EXPECT_EQ(shown(), std::vector<int> {10369});
    EXPECT_EQ(form->text(1309), folder);
    // After the refusal the speakers of the old folder are still offered, so list and folder text
    // stay in step.
    EXPECT_EQ(entries(*form, 1312), QStringList {"Bob"});
}

TEST_F(SpeechTopics, TheLocalEngineUsers)
{
    const QString shared = Utils::LoadStringA(10418);
    // No engine: an empty list, and an empty user of kind 0 stored.
    for (const Form& f : dragonForms()) {
        SCOPED_TRACE(f.name);
        // A user and a kind are stored beforehand, so the empty name and the 0 after the commit
        // are shown to be its work.
        user().m_SrDragonUser = QStringLiteral("paul");
        user().m_SrDragonUserDir = 2;
        auto form = f.open();
        EXPECT_TRUE(entries(*form, 1312).isEmpty());
        form->commit();
        EXPECT_EQ(user().m_SrDragonUser, QString());
        EXPECT_EQ(user().m_SrDragonUserDir, 0);
    }
    // From here on an engine is set up. It is created after the first loop because that loop needs
    // a workstation without one.
    dragontest::EngineHome engine;
    const QString dir1 = engine.folder(QStringLiteral("d1")), dir3 = engine.folder(QStringLiteral("d3"));
    // Two user directories are registered, but both speakers are placed in dir3, which goes with
    // the stored kind 3, so the list has two entries.
    engine.write({{"version", "9 0 0"}, {"dir1", dir1}, {"dir3", dir3}, {"option0", "1"}, {"option5", "1"}});
    engine.speaker(dir3, QStringLiteral("sarah"));
    // The name sara begins sarah, so the selection has to prefer the equal entry over the longer
    // one.
    engine.speaker(dir3, QStringLiteral("sara"));
    for (const Form& f : dragonForms()) {
        SCOPED_TRACE(f.name);
        // A user of the shared directory, under its prefixed name.
        user().m_SrDragonUser = QStringLiteral("sara");
        user().m_SrDragonUserDir = 3;
        user().m_SrCorrection = 1;
        {
            auto form = f.open();
            EXPECT_EQ(entries(*form, 1312).size(), 2);
            // The prefix belongs to the shown text alone: the record keeps the bare name and the
            // kind in separate fields, and both must come back unchanged from the commit.
            EXPECT_EQ(current(*form, 1312), shared + QStringLiteral(" sara"));
            EXPECT_TRUE(form->checked(1324));
            form->click(1324);
            form->commit();
        }
        EXPECT_EQ(user().m_SrDragonUser, QStringLiteral("sara"));
        EXPECT_EQ(user().m_SrDragonUserDir, 3);
        EXPECT_EQ(user().m_SrCorrection, 0);
        // A user no longer offered: nothing selected, and emptied by the commit.
        user().m_SrDragonUser = QStringLiteral("gone");
        {
            auto form = f.open();
            EXPECT_EQ(current(*form, 1312), QStringLiteral("(none)"));
            form->commit();
        }
        EXPECT_EQ(user().m_SrDragonUser, QString());
    }
}

} // namespace speech_topics_test
