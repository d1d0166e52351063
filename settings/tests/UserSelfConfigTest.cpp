// The logged-in user's own settings over a real user definition file. A new ident or author flag ends the
// process, so those cases run in a child process of this test program.
#include "settings/tests/TopicFixture.h"

#include "base/UtilsStrings.h"
#include "dictfile/DictationChoosers.h"
#include "settings/CUserSelfConfigUIBase.h"
#include "settings/InboxFolder.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

using settingstest::TopicFixture;

namespace user_self_config_test {

enum : int { IDC_IDENT = 1160, IDC_NAME = 1175, IDC_EMAIL = 1178, IDC_INBOX = 1189, IDC_AUTHOR = 1184 };
enum : int { IDC_AUTHOR_TEXT = 1186, IDC_BROWSE = 1326, IDC_CLEAR = 504 };

// Whether the prompt shows the message of the string id.
bool shows(const platform::Prompt& prompt, unsigned id)
{
    // The inserted value is not known, so the parts before and after the first "%1" are looked for
    // separately. A message without "%1" has an empty second part, which matches.
    const QString text = Utils::LoadStringA(id);
    return prompt.text.contains(text.section(QStringLiteral("%1"), 0, 0))
        && prompt.text.contains(text.section(QStringLiteral("%1"), 1));
}

// Adds two scripted answers to the topic fixture: a folder chooser that returns chosenFolder, and
// a prompt sink that each test builds with answering() and installs itself. Both work on the
// members below, so a test steers them by setting members and reads back what was asked.
class SelfSettings : public TopicFixture
{
protected:
    void SetUp() override
    {
        TopicFixture::SetUp();
        // The callback reads chosenFolder when it is called, so a test may set it after SetUp. An
        // empty folder plays the user who cancels.
        chooser.emplace(std::make_unique<dictfile::FolderChooser>(
            [this](const QString& title, const QString&, const QString&, QString& chosen, QString&) {
                titles.append(title);
                if (chosenFolder.isEmpty()) return int(platform::IDCANCEL);
                chosen = chosenFolder;
                return int(platform::IDOK);
            }));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the chooser goes before the state of the base.
        chooser.reset();
        TopicFixture::TearDown();
    }
    // Answers questions with yes, the ident confirmation with confirm, and records every prompt.
    std::unique_ptr<platform::FunctionSink> answering(int confirm = platform::IDOK)
    {
        // The lambda keeps this, so the sink must not outlive the test; confirm is copied and
        // fixed for the life of the sink.
        return std::make_unique<platform::FunctionSink>([this, confirm](const platform::Prompt& p) {
            asked.append(p);
            // Tested before the buttons, so confirm decides this prompt whichever buttons it
            // offers.
            if (p.source == QLatin1String("CDssPassword")) return confirm;
            // createAnswer is read at the time of the question, unlike confirm.
            if (p.buttons.contains(platform::IDYES)) return int(createAnswer);
            return p.defaultButton;
        });
    }
    int countShown(unsigned id) const
    {
        return int(std::count_if(asked.begin(), asked.end(), [id](const auto& p) { return shows(p, id); }));
    }

    QString chosenFolder;
    QStringList titles;
    // Grows across sinks and dialogs; tests that count messages per case clear it at the start of
    // each case.
    QList<platform::Prompt> asked;
    int createAnswer = platform::IDYES;
    // Optional, so that the chooser is installed in SetUp and removed in TearDown and not with the
    // construction of the fixture.
    std::optional<platform::ServiceGuard<dictfile::FolderChooser>> chooser;
};

TEST_F(SelfSettings, LoadsTheLoggedInUserAndSwitchesTheAuthorText)
{
    // An empty name gives the record of the logged-in user, as a reference. The address has to be
    // set before the view opens, because the view fills its fields from the record.
    container.GetUserData(QString()).m_Email = QStringLiteral("anna@example.org");
    auto view = settingstest::openView<CUserSelfConfigView>();
    EXPECT_EQ(view->text(IDC_IDENT), QStringLiteral("AA"));
    EXPECT_EQ(view->text(IDC_NAME), QStringLiteral("Anna Berg"));
    EXPECT_EQ(view->text(IDC_EMAIL), QStringLiteral("anna@example.org"));
    EXPECT_FALSE(view->enabled(IDC_CLEAR)) << "no inbox folder";
    // The text is compared with its earlier state and not with a fixed wording, so the test does
    // not depend on the string resources.
    const QString before = view->control<QLabel>(IDC_AUTHOR_TEXT)->text();
    view->click(IDC_AUTHOR);
    EXPECT_NE(view->control<QLabel>(IDC_AUTHOR_TEXT)->text(), before);
    EXPECT_FALSE(view->control<QLabel>(IDC_AUTHOR_TEXT)->text().isEmpty());
}

// Name, address and inbox stay in memory; the file is written only with the record's next write.
TEST_F(SelfSettings, NameAddressAndInboxChangeOnlyTheRecordInMemory)
{
    const QByteArray file = testsupport::readFile(usersIni);
    const QString inbox = dir.file(QStringLiteral("in"));
    QDir().mkpath(inbox);
    auto sinkOwn = answering();
    // Declared after the sink and therefore destroyed before it, so the installed pointer never
    // outlives what it points to.
    platform::SinkGuard guard(sinkOwn.get());
    auto dialog = settingstest::openDialog<CUserSelfConfigDialog>();
    // Trimmed, this is the ident the user already has, so it does not count as a new one and the
    // process goes on.
    dialog->setText(IDC_IDENT, QStringLiteral("  AA "));
    dialog->setText(IDC_NAME, QString());
    dialog->setText(IDC_EMAIL, QStringLiteral("a@b.c"));
    // The spaces are trimmed first and then the slash goes: " <dir>/in/ " is stored as "<dir>/in".
    dialog->setText(IDC_INBOX, QStringLiteral(" ") + inbox + QStringLiteral("/ "));
    dialog->commit();
    EXPECT_FALSE(dialog->shown());
    const CGUserData& user = container.GetUserData(QString());
    EXPECT_EQ(user.m_Name, QStringLiteral("AA")) << "an empty name is the ident";
    EXPECT_EQ(user.m_Email, QStringLiteral("a@b.c"));
    EXPECT_EQ(user.m_MailPath, inbox);
    EXPECT_EQ(testsupport::readFile(usersIni), file);
}

// Each refused ident leaves the form open and the file and record as they were.
TEST_F(SelfSettings, RefusedIdentsWriteNothing)
{
    const QByteArray file = testsupport::readFile(usersIni);
    // Empty, blank only, the reserved ident, the other user's ident in another case, and the other
    // user's section name in another case.
    for (const QString& ident :
        {QString(), QStringLiteral("   "), QStringLiteral("DICT"), QStringLiteral("bs"), QStringLiteral("BOB")}) {
        asked.clear();
        auto sinkOwn = answering();
        platform::SinkGuard guard(sinkOwn.get());
        auto dialog = settingstest::openDialog<CUserSelfConfigDialog>();
        dialog->setText(IDC_IDENT, ident);
        dialog->commit();
        EXPECT_TRUE(dialog->shown()) << ident.toStdString();
        EXPECT_EQ(countShown(settings::IDS_IDENT_REFUSED), 1) << ident.toStdString();
        EXPECT_EQ(container.GetUserData(QString()).m_Ident, QStringLiteral("AA"));
        EXPECT_EQ(testsupport::readFile(usersIni), file);
    }
}

TEST_F(SelfSettings, CancelledConfirmationWritesNothingAndEnds)
{
    const QByteArray file = testsupport::readFile(usersIni);
    // The cancel answers only the ident confirmation. Unlike a refused ident, which keeps the form
    // open, it ends the dialog.
    auto sinkOwn = answering(platform::IDCANCEL);
    platform::SinkGuard guard(sinkOwn.get());
    auto dialog = settingstest::openDialog<CUserSelfConfigDialog>();
    dialog->setText(IDC_IDENT, QStringLiteral("NEW"));
    dialog->commit();
    EXPECT_FALSE(dialog->shown());
    EXPECT_EQ(container.GetUserData(QString()).m_Ident, QStringLiteral("AA"));
    EXPECT_EQ(testsupport::readFile(usersIni), file);
}

// The browse button and typed text go through one check: trimmed, no trailing separator, absolute, and an
// existing folder or one the user agrees to create.
TEST_F(SelfSettings, InboxFolderChoices)
{
    // Two levels are missing, so creating the folder must also create its parent.
    const QString missing = dir.file(QStringLiteral("new/inbox"));
    struct Case
    {
        const char* what;
        QString chosen;
        int createAnswer;
        QString shown; // the inbox field afterwards
        bool created;
    } cases[] = {
        {"existing, trailing slash", dir.path() + QStringLiteral("/"), platform::IDYES, dir.path(), false},
        {"missing, created", missing, platform::IDYES, missing, true},
        {"missing, declined", dir.file(QStringLiteral("no")), platform::IDNO, QString(), false},
        {"cancelled", QString(), platform::IDYES, QString(), false},
    };
    for (const Case& c : cases) {
        asked.clear();
        // Both answers must be in place before the click, since the chooser and the sink read them
        // while the button is handled.
        chosenFolder = c.chosen;
        createAnswer = c.createAnswer;
        auto sinkOwn = answering();
        platform::SinkGuard guard(sinkOwn.get());
        auto dialog = settingstest::openDialog<CUserSelfConfigDialog>();
        dialog->click(IDC_BROWSE);
        EXPECT_EQ(dialog->text(IDC_INBOX), c.shown) << c.what;
        // The clear button is enabled exactly when the field holds a folder.
        EXPECT_EQ(dialog->enabled(IDC_CLEAR), !c.shown.isEmpty()) << c.what;
        // Looks at the disk: after the click the folder exists if the user agreed to create it or
        // if it was there before. The declined one must not exist, and the empty path of the
        // cancelled case is no folder.
        EXPECT_EQ(QFileInfo(c.chosen).isDir(), c.created || c.chosen == dir.path() + "/") << c.what;
        if (!c.shown.isEmpty()) {
            // The dialog is never committed, so no inbox reaches the record and the next case
            // starts with an empty field again.
            dialog->click(IDC_CLEAR);
            EXPECT_TRUE(dialog->text(IDC_INBOX).isEmpty());
            EXPECT_FALSE(dialog->enabled(IDC_CLEAR));
        }
    }
    EXPECT_EQ(titles.value(0), Utils::LoadStringA(settings::IDS_BROWSE_INBOX));
}

TEST_F(SelfSettings, TypedInboxIsCheckedBeforeItIsStored)
{
    // Two ways for creating a folder to fail: a parent that may not be written to, and a parent
    // that is a regular file.
    const QString locked = dir.file(QStringLiteral("locked"));
    const QString plainFile = dir.file(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(testsupport::writeFile(plainFile, "x"));
    // The owner may still list and enter the folder but not create anything in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permissions do not hold for the superuser.
    const bool lockedHolds = !QFile(locked + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    struct Case
    {
        const char* what;
        QString typed;
        unsigned message;
        // False leaves the case out where its obstacle does not hold, as for the read-only parent
        // under the superuser.
        bool run;
    } cases[] = {
        {"under a read-only parent", locked + QStringLiteral("/inbox"), settings::IDS_CREATE_FAILED, lockedHolds},
        {"under a file", plainFile + QStringLiteral("/inbox"), settings::IDS_CREATE_FAILED, true},
        {"relative", QStringLiteral("inbox"), settings::IDS_INBOX_NOT_ABSOLUTE, true},
    };
    for (const Case& c : cases) {
        if (!c.run) continue;
        asked.clear();
        auto sinkOwn = answering();
        platform::SinkGuard guard(sinkOwn.get());
        auto dialog = settingstest::openDialog<CUserSelfConfigDialog>();
        dialog->setText(IDC_INBOX, c.typed);
        // createAnswer is still yes, so the user agrees to creating the folder and the refusal
        // comes from the failed creation, not from a declined question.
        dialog->commit();
        EXPECT_TRUE(dialog->shown()) << c.what;
        EXPECT_EQ(countShown(c.message), 1) << c.what;
        EXPECT_TRUE(container.GetUserData(QString()).m_MailPath.isEmpty()) << c.what;
    }
    // Gives the write permission back, without which entries of the folder could not be removed.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The child: opens the dialog on the file named in the environment, types what it says and commits. It is
// a test of the program only in the child the tests below start (SELF_CHILD_IDENT set): a run or a listing
// of the tests does not see it.
class ChildCommits : public SelfSettings
{
public:
    void TestBody() override;
};

// Evaluated during static initialisation, before the tests are run. With the variable unset the &&
// stops early and RegisterTest is not called. The factory returns SelfSettings* because Google
// Test takes the fixture class from that type, and all tests of one suite must share it.
[[maybe_unused]] const bool kChildRegistered = !qEnvironmentVariableIsEmpty("SELF_CHILD_IDENT")
    && ::testing::RegisterTest("SelfSettings", "ChildCommits", nullptr, nullptr, __FILE__, __LINE__,
        []() -> SelfSettings* { return new ChildCommits; });

void ChildCommits::TestBody()
{
    const QByteArray ident = qgetenv("SELF_CHILD_IDENT");
    // The registration is emptied before a second container is built, and the new one is
    // registered only after it has read its file and logged in.
    users::RegisterUserContainer(nullptr);
    settingstest::Container child;
    const QString file = QString::fromUtf8(qgetenv("SELF_CHILD_FILE"));
    ASSERT_TRUE(child.CGUser::Init(file, false, QString(), false));
    ASSERT_EQ(child.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    users::RegisterUserContainer(&child);
    // Another workstation takes the new ident after this one read the file.
    if (qgetenv("SELF_CHILD_TAKEN") == "1") {
        // Written after Init, so the container in memory does not know NEW and the ident passes
        // the form's check; the clash appears only when the file is written.
        ASSERT_TRUE(testsupport::writeFile(file, testsupport::readFile(file) + "[NEW]\r\nIDENT=NEW\r\n"));
    }
    auto sinkOwn = answering();
    platform::SinkGuard guard(sinkOwn.get());
    auto dialog = settingstest::openDialog<CUserSelfConfigDialog>();
    dialog->setText(IDC_IDENT, QString::fromUtf8(ident));
    // The file starts with AUTHOR=1, so one click clears the flag.
    if (qgetenv("SELF_CHILD_AUTHOR") == "0") dialog->click(IDC_AUTHOR);
    // When the write succeeds the process ends inside this call, and the parent sees the exit code
    // instead of the checks below.
    dialog->commit();
    // Only reached when the process did not end.
    users::RegisterUserContainer(nullptr);
    EXPECT_EQ(countShown(settings::IDS_USER_FILE_NOT_WRITTEN), 1);
    EXPECT_TRUE(dialog->shown());
}

// Starts this same test program as a child that runs only ChildCommits, then judges it by its exit
// code and by the file it leaves. The input travels in environment variables, and the users file
// belongs to this fixture, so it outlives the child.
class SelfSettingsChild : public ::testing::Test
{
protected:
    struct Result
    {
        int exitCode;
        std::unique_ptr<platform::IniFile> file;
    };
    Result run(const QByteArray& ident, bool clearAuthor, bool taken = false)
    {
        // Lives until run returns, so the variables are set for the whole life of the child.
        testsupport::EnvGuard env;
        env.set("SELF_CHILD_IDENT", ident);
        env.set("SELF_CHILD_FILE", usersIni.toUtf8());
        env.set("SELF_CHILD_AUTHOR", clearAuthor ? "0" : "1");
        env.set("SELF_CHILD_TAKEN", taken ? "1" : "0");
        env.set("QT_QPA_PLATFORM", "offscreen");
        // The filter names the one test that exists only because SELF_CHILD_IDENT is set in the
        // child's environment.
        const int code = testsupport::runProgram(
            QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SelfSettings.ChildCommits")});
        // Opened after the child has ended, so it reads the final state of the file.
        return {code, std::make_unique<platform::IniFile>(usersIni)};
    }
    void SetUp() override
    {
        // Writes the whole file, so a repeated call restores the starting state. EMAIL and
        // INBOX_BEEP are there to show that keys the test does not change survive a move.
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=u1\r\nAUTHOR=1\r\nEMAIL=a@b.c\r\nDESKTOP=" + dir.file("work").toUtf8()
                + "\r\nINBOX_BEEP=1\r\n[bob]\r\nNAME=Bob Stein\r\nIDENT=BS\r\nDESKTOP=" + dir.file("bob").toUtf8()
                + "\r\n"));
    }
    testsupport::TempDir dir;
    // Initialised from dir, which therefore has to be declared before it.
    QString usersIni = dir.file(QStringLiteral("Users.ini"));
};

// A new ident also renames the section: anna becomes NEW. "U1" differs from the stored "u1" only
// in case and still counts as new. Clearing the author flag alone keeps the section anna and
// writes AUTHOR=0.
TEST_F(SelfSettingsChild, NewIdentOrAuthorFlagIsWrittenAndEndsWithCodeTwo)
{
    struct Case
    {
        QByteArray ident;
        bool clearAuthor;
        QString section;
        QString author;
    } cases[] = {
        {"NEW", false, QStringLiteral("NEW"), QStringLiteral("1")},
        {"U1", false, QStringLiteral("U1"), QStringLiteral("1")},
        {"u1", true, QStringLiteral("anna"), QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        // Each child changes the file, so it is written afresh for every case; in the first pass
        // this only repeats what the framework has done.
        SetUp();
        Result r = run(c.ident, c.clearAuthor);
        // Code 2 tells the intended end from the 0 and 1 that a Google Test run returns.
        EXPECT_EQ(r.exitCode, 2) << c.ident.constData();
        const QStringList sections = r.file->sectionNames();
        // Still two sections: the old one has been moved, not copied.
        EXPECT_EQ(sections.size(), 2) << sections.join(',').toStdString();
        EXPECT_TRUE(sections.contains(c.section)) << sections.join(',').toStdString();
        EXPECT_EQ(r.file->string(c.section, QStringLiteral("IDENT"), QString()), QString::fromUtf8(c.ident));
        EXPECT_EQ(r.file->string(c.section, QStringLiteral("AUTHOR"), QString()), c.author);
        // Every key goes along.
        EXPECT_EQ(r.file->string(c.section, QStringLiteral("EMAIL"), QString()), QStringLiteral("a@b.c"));
        EXPECT_EQ(r.file->string(c.section, QStringLiteral("INBOX_BEEP"), QString()), QStringLiteral("1"));
        EXPECT_EQ(r.file->string(QStringLiteral("bob"), QStringLiteral("IDENT"), QString()), QStringLiteral("BS"));
    }
}

// The file refuses the move: the process goes on and both users stay as the file had them.
TEST_F(SelfSettingsChild, FailedWriteKeepsTheProcessAndTheFile)
{
    Result r = run("NEW", false, true);
    // Zero means the child ran to its end and its own checks held: the message was shown once and
    // the dialog stayed open.
    EXPECT_EQ(r.exitCode, 0);
    // NEW stands last because the child appended it as the other workstation's entry; anna has not
    // been renamed.
    EXPECT_EQ(r.file->sectionNames(), (QStringList {"anna", "bob", "NEW"}));
    EXPECT_EQ(r.file->string(QStringLiteral("anna"), QStringLiteral("IDENT"), QString()), QStringLiteral("u1"));
    EXPECT_EQ(r.file->string(QStringLiteral("anna"), QStringLiteral("EMAIL"), QString()), QStringLiteral("a@b.c"));
}

} // namespace user_self_config_test
