// The folders and clean-up topic over a real user definition file and real boxes of dictations written by
// the project's writer, in the page, dialog and view hosts; the clean-up deletes through the application
// object's file job into the trash of a private data folder and records the history.
#include "settings/CSettingsTopic.h"

#include "dictfile/Dictation.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/frames/CDssFile.h"
#include "dictfile/container/CDssHeader2.h"
#include "dictfile/container/DssHeaderText.h"
#include "documents/DocumentsServices.h"
#include "history/CCollaborationClient.h"
#include "platform/IniFile.h"
#include "settings/tests/TopicFixture.h"

#include <QDateEdit>
#include <QFocusEvent>
#include <QDir>
#include <QSpinBox>

#include <array>
#include <functional>

using settingstest::Opened;

namespace cleanup_topic_test {

// In the names of the status checks the letter tells the box (work, out, archive) and the number
// the dictation status that the check selects.
constexpr int IDC_SAVE = 1104, IDC_AUTO = 1105, IDC_VM8 = 1106, IDC_VM16 = 1107, IDC_DAYS = 1372, IDC_DATE = 1332;
constexpr int IDC_BUTTON = 507, IDC_KEEP = 2565;
constexpr int W200 = 1491, W500 = 1493, O200 = 1495, O300 = 1501, O350 = 1505, O400 = 1507, O500 = 1496, A500 = 1503;
// The controls the availability rule switches (the days field is a read-only field, not disabled).
const int kCleanUpControls[] = {IDC_AUTO, IDC_DATE, 1498, IDC_BUTTON};

// The application object: user container and card container in one, with the three switches.
class Client : public CCollaborationClient
{
public:
    // The overrides below read these at each call, so a test can flip them after the login; it
    // does so before opening the form that is to show the effect.
    bool outBox = true;
    bool archive = true;
    bool collaboration = true;

    Client(const QString& server, const QString& usersIni)
    {
        m_GlobalData.m_Logging = 1;
        m_ServerPath = server + u'/';
        SetBasePath(server);
        SetIdent("ZURUZI");
        // Only shown, not read from disk here: the load test expects the part up to the last '$'
        // replaced by "...".
        m_IniPath = QStringLiteral("/srv/$dict$/config/Config.ini");
        m_UserIniPath = usersIni;
        // Reads the user definitions, so the file must have been written before a Client is made.
        CGUser::Init(usersIni, false, QString(), false);
    }
    bool IsConfigReadOnly() const override { return false; }
    bool IsFullClient() const override { return collaboration; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return outBox; }
    bool HasArchive() const override { return archive; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
    using CGUser::Login;
    using CGUser::Logoff;
};

// Which of the two date fields dictation() fills. Missing leaves the field that counts for the
// status empty.
enum class Date { Received, Transcribed, Missing };

class CleanupTopic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trash lies below XDG_DATA_HOME, so this keeps deleted files inside the temporary
        // folder, where trashed() looks for them. It has to be set before anything is deleted.
        env.set("XDG_DATA_HOME", dir.file("data").toUtf8());
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        dictfile::installDefaults(platform::ServiceRoot::process());
        documents::installDefaults(platform::ServiceRoot::process());
        settings::installDefaults(platform::ServiceRoot::process());
        for (const char* f : {"data", "server", "work", "out", "work/archive", "inbox", "work/bobin", "work/watched"})
            ASSERT_TRUE(QDir().mkpath(dir.file(f)));
        // Anna's archive, her supervised inbox and Bob's inbox all lie below her work box, so a
        // clean-up of the work box has to stop at each of them. DELETE_FOLDERS packs two masks:
        // 134217856 is 0x08000080, the low half 0x0080 for the work box and the high half 0x0800
        // for the out box.
        ASSERT_TRUE(testsupport::writeFile(usersIni,
            "[anna]\r\nNAME=Anna Berg\r\nIDENT=AA\r\nDESKTOP=" + path("work") + "\r\nOUTBOX_PATH=" + path("out")
                + "\r\nARCHIVE_PATH=" + path("work/archive") + "\r\nMAIL_PATH=" + path("inbox")
                + "\r\nAUTO_DELETE=0\r\nDELETE_DELAY=30\r\nKEEP_FOLDER=1\r\nSAVE_LIST_CONFIG=1\r\n"
                  "DELETE_FOLDERS=134217856\r\nDELETE_ARCHIVE=32768\r\nMAINFRM_VIEWMODE=9\r\n"
                  "SupervisedInboxes=1\r\nAdditionalInbox1="
                + path("work/watched") + "\r\nSupervisionInbox1=1\r\n[bob]\r\nNAME=Bob Stein\r\nIDENT=BS\r\nDESKTOP="
                + path("bobwork") + "\r\nMAIL_PATH=" + path("work/bobin") + "\r\n"));
        client = std::make_unique<Client>(dir.file("server"), usersIni);
        ASSERT_EQ(client->Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        // The topic finds its user through this registration, not through an argument, so forms
        // are opened only after it.
        users::RegisterUserContainer(client.get());
    }
    void TearDown() override
    {
        // Unregistered before the client is destroyed, so that the registration does not outlive
        // the object it points to.
        users::RegisterUserContainer(nullptr);
        client.reset();
        platform::ResourceModule::setCurrent(nullptr);
    }

    QByteArray path(const char* rel) const { return dir.file(QString::fromLatin1(rel)).toUtf8(); }
    static QDateTime daysAgo(int days) { return QDateTime::currentDateTime().addDays(-days); }

    // A dictation with a status and the date that tells its age at that status.
    QString dictation(const QString& rel, int status, Date which, const QDateTime& when, bool withText = false)
    {
        const QString file = dir.file(rel);
        // Cases name folders that SetUp does not make, such as "work/sub/deeper".
        QDir().mkpath(QFileInfo(file).absolutePath());
        CDssFile dss;
        // The file must exist with a header before status and dates can be set in it; the changes
        // are made before Close ends the work on it.
        EXPECT_EQ(dss.SaveAs(file, true), 0) << rel.toStdString();
        CDssHeader& h = dss.GetHeader();
        h.SetStatus(status, true);
        const QString date = which == Date::Missing ? QString() : DssHeader::DateToText(when);
        const QString time = which == Date::Missing ? QString() : DssHeader::TimeToText(when);
        // Received dictations are dated by their reception, finished ones by their transcription.
        // For Missing the status decides which field is blanked: at 350 or 500 it is the
        // transcription date, below 350 the reception date.
        const bool transcribed = which == Date::Transcribed || (which == Date::Missing && status >= 350);
        h.Block2().SetText(transcribed ? CDssHeader2::OFS_TRANSCRIBED_DATE : CDssHeader2::OFS_RECEIVED_DATE, 6, date);
        h.Block2().SetText(transcribed ? CDssHeader2::OFS_TRANSCRIBED_TIME : CDssHeader2::OFS_RECEIVED_TIME, 6, time);
        EXPECT_EQ(dss.Close(true), 0);
        // The text document belongs to the dictation by its base name: "w200old.rtf" beside
        // "w200old.dss". A clean-up is expected to take both.
        if (withText) testsupport::writeFile(Utils::GetNoExt(file) + QStringLiteral(".rtf"), "{\\rtf1 text}");
        return file;
    }
    bool exists(const QString& rel) const { return QFileInfo::exists(dir.file(rel)); }
    // The trash is looked up by bare file name without the folder, so dictations in one test need
    // different names where this check is to tell them apart.
    bool trashed(const QString& name) const { return QFileInfo::exists(dir.file("data/Trash/files/" + name)); }
    // Changes the record in memory only. A form reads the masks when it loads, so this goes before
    // open(). The bits used here are 0x0080 for status 200, 0x0800 for 350 and 0x8000 for 500.
    void setMasks(unsigned work, unsigned out, unsigned archive)
    {
        client->GetUserData(QString()).m_DeleteFolders = {work, out, archive};
    }

    testsupport::EnvGuard env;
    testsupport::TempDir dir;
    // Built from dir, which therefore has to be declared above it.
    QString usersIni = dir.file(QStringLiteral("Users.ini"));
    std::unique_ptr<platform::ResourceModule> module;
    std::unique_ptr<Client> client;
    platform::RecordingSink sink;
    // Declared after the sink, so it is destroyed first and the sink is no longer installed when
    // it goes.
    platform::SinkGuard sinkGuard {&sink};
};

// The number is also the index into kForms. The dialog, form 1, closes on an accepted commit,
// while the page and the view can be committed again.
std::unique_ptr<Opened> open(int form)
{
    switch (form) {
    case 0: return settingstest::openPage<CSettingsPropPage>();
    case 1: return settingstest::openDialog<CSettingsDialog>();
    default: return settingstest::openView<CSettingsView>();
    }
}
const char* const kForms[] = {"page", "dialog", "view"};

TEST_F(CleanupTopic, LoadShowsTheRecordAndThePathsInEveryForm)
{
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(kForms[form]);
        auto opened = open(form);
        EXPECT_TRUE(opened->checked(IDC_SAVE));
        EXPECT_FALSE(opened->checked(IDC_AUTO));
        EXPECT_TRUE(opened->checked(IDC_KEEP));
        EXPECT_EQ(opened->text(IDC_DAYS), QStringLiteral("30"));
        // DELETE_FOLDERS 0x08000080: work box 200, out box 350; DELETE_ARCHIVE 0x8000.
        for (int id : {W200, O350, A500}) EXPECT_TRUE(opened->checked(id)) << id;
        for (int id : {W500, O200, O300, O400, O500}) EXPECT_FALSE(opened->checked(id)) << id;
        // MAINFRM_VIEWMODE 9: flag 8 set, flag 16 clear.
        EXPECT_TRUE(opened->checked(IDC_VM8));
        EXPECT_FALSE(opened->checked(IDC_VM16));
        // The cut-off date is derived from DELETE_DELAY: 30 days back from today.
        EXPECT_EQ(opened->control<QDateEdit>(IDC_DATE)->date(), daysAgo(30).date());
        EXPECT_EQ(opened->text(2857), QStringLiteral(".../config/Config.ini")) << "up to the last '$' hidden";
        EXPECT_EQ(opened->text(2858), usersIni);
        for (int id : kCleanUpControls) EXPECT_TRUE(opened->enabled(id)) << id;
        EXPECT_TRUE(opened->control<QLineEdit>(IDC_DAYS)->isReadOnly()) << "automatic deletion is off";
        EXPECT_FALSE(opened->enabled(1331));
    }
}

// The clean-up controls are on when at least one status is selected in a box that takes part. With
// the out mask 0x0800 and no out box the selection does not count; the same mask with an out box
// switches them on.
TEST_F(CleanupTopic, TheAvailabilityRuleFollowsTheBoxesThatTakePart)
{
    const struct
    {
        const char* name;
        bool outBox, archive, collaboration;
        unsigned work, out, arch;
        bool available;
    } cases[] = {
        {"nothing selected", true, true, true, 0, 0, 0, false},
        {"a work-box status", true, true, true, 0x80, 0, 0, true},
        {"out box without out box", false, true, true, 0, 0x0800, 0, false},
        {"out box with out box", true, true, true, 0, 0x0800, 0, true},
        {"archive without archive", true, false, true, 0, 0, 0x8000, false},
        {"archive with archive", true, true, true, 0, 0, 0x8000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->outBox = c.outBox;
        client->archive = c.archive;
        client->collaboration = c.collaboration;
        setMasks(c.work, c.out, c.arch);
        // The masks and the switches are set before the form is opened, as the rule is first
        // applied while it loads.
        auto opened = open(1);
        for (int id : kCleanUpControls) EXPECT_EQ(opened->enabled(id), c.available) << id;
        for (int id : {1494, O200, O500}) EXPECT_EQ(opened->enabled(id), c.outBox) << id;
        // These three out-box checks stay usable without an out box, unlike the 200 and 500 checks
        // in the line above.
        for (int id : {O300, O350, O400}) EXPECT_TRUE(opened->enabled(id)) << id;
    }
    // One click on a work-box check switches the controls on, and off again.
    setMasks(0, 0, 0);
    auto opened = open(0);
    opened->click(W500);
    for (int id : kCleanUpControls) EXPECT_TRUE(opened->enabled(id)) << id;
    opened->click(W500);
    for (int id : kCleanUpControls) EXPECT_FALSE(opened->enabled(id)) << id;

    // The table leaves this switch on throughout; here it is off, and the archive check and the
    // view-mode flag 16 go with it.
    client->collaboration = false;
    auto plain = open(2);
    for (int id : {1499, 1500, A500, IDC_VM16}) EXPECT_FALSE(plain->enabled(id)) << id;
}

TEST_F(CleanupTopic, WithoutAContainerTheTopicLoadsAndTheCleanUpStaysOff)
{
    users::RegisterUserContainer(nullptr);
    auto opened = open(1);
    for (int id : kCleanUpControls) EXPECT_FALSE(opened->enabled(id)) << id;
    // With a container this click would switch the clean-up on, as in the test before. Without one
    // a selected status is not enough.
    opened->click(W200);
    for (int id : kCleanUpControls) EXPECT_FALSE(opened->enabled(id)) << id;
    EXPECT_EQ(opened->control<QDateEdit>(IDC_DATE)->date(), daysAgo(365).date()) << "the record's default";
    // Without a container the result is -1, which keeps it apart from 0, the result when nothing
    // matched.
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations({0x80, 0, 0}, daysAgo(1), false), -1);
    opened->commit();
    EXPECT_FALSE(opened->shown());
}

TEST_F(CleanupTopic, DaysFieldAndCutOffStayWithinTheirRanges)
{
    // The days field takes input only while automatic deletion is on, so the record is changed
    // before the dialog opens.
    client->GetUserData(QString()).m_AutoDelete = 1;
    auto opened = open(1);
    auto* days = opened->control<CNumberEdit>(IDC_DAYS);
    for (const auto& [typed, shown] : {std::pair {"0", "1"}, {"9999", "3650"}, {"120", "120"}}) {
        days->setText(QString::fromLatin1(typed));
        // Typing alone corrects nothing; the range is applied when the field loses the focus. The
        // event is sent directly and handled before sendEvent returns, so the text can be checked
        // at once: "0" has become "1", "9999" has become "3650".
        QFocusEvent left(QEvent::FocusOut);
        QApplication::sendEvent(days, &left);
        EXPECT_EQ(days->text(), QString::fromLatin1(shown)) << typed;
    }
    // With automatic deletion off the field is read-only and left alone.
    opened->click(IDC_AUTO);
    days->setText(QStringLiteral("0"));
    QFocusEvent left(QEvent::FocusOut);
    QApplication::sendEvent(days, &left);
    EXPECT_EQ(days->text(), QStringLiteral("0"));

    auto* date = opened->control<QDateEdit>(IDC_DATE);
    const struct
    {
        int picked; // days back
        int shown;
    } picks[] = {{0, 1}, {-10, 1}, {4000, 3650}, {3650, 3650}, {200, 200}};
    // A picked day is moved at once into the range from 1 to 3650 days back. Today and a day ten
    // days ahead (-10) both become yesterday, and 4000 days back becomes 3650.
    for (const auto& p : picks) {
        date->setDate(daysAgo(p.picked).date());
        EXPECT_EQ(date->date(), daysAgo(p.shown).date()) << p.picked;
    }
}

TEST_F(CleanupTopic, SwitchingAutomaticDeletionOnIsConfirmedOnce)
{
    int asked = 0;
    int answer = platform::IDNO;
    // Counts only the question that names the 30 days of the record. The answer is read by
    // reference, so the test can change it between two commits.
    platform::FunctionSink answers([&](const platform::Prompt& p) {
        if (p.text.contains(QStringLiteral("30 days"))) ++asked;
        return answer;
    });
    platform::SinkGuard guard(&answers);
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(kForms[form]);
        asked = 0;
        answer = platform::IDNO;
        // The round before ended with automatic deletion accepted, so the record is set back for
        // the next form.
        client->GetUserData(QString()).m_AutoDelete = 0;
        auto opened = open(form);
        opened->click(IDC_AUTO);
        EXPECT_FALSE(opened->control<QLineEdit>(IDC_DAYS)->isReadOnly());
        opened->commit();
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(opened->checked(IDC_AUTO)) << "declined: switched off again";
        EXPECT_EQ(client->GetUserData(QString()).m_AutoDelete, 0) << "nothing committed";
        if (form == 1) {
            EXPECT_TRUE(opened->shown()) << "the dialog stays";
        }
        // The refusal has switched the check off, so it must be clicked on again before the second
        // try.
        opened->click(IDC_AUTO);
        answer = platform::IDYES;
        opened->commit();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(client->GetUserData(QString()).m_AutoDelete, 1);
        // The dialog is left out because its accepted commit has closed it.
        if (form != 1) {
            opened->commit();
            EXPECT_EQ(asked, 2) << "accepted once, not asked again";
        }
    }
    // A record that already deletes automatically is not asked.
    asked = 0;
    // The last round left m_AutoDelete at 1, so this dialog loads with the check already on and
    // its commit changes nothing that needs a question.
    auto opened = open(1);
    opened->commit();
    EXPECT_EQ(asked, 0);
}

TEST_F(CleanupTopic, CommitWritesTheRecordInMemoryOnly)
{
    const QByteArray fileBefore = testsupport::readFile(usersIni);
    // This switch is static and outlives the test. It is put into a known state here and set back
    // at the end, so that later tests find it on.
    CIniExchange::SetEnableStoreForAllControls(true);
    const std::array<int, 5> viewModes = client->GetUserData(QString()).m_MainFrameViewMode;
    {
        // The page stays open after a commit, which the second commit further down relies on.
        auto opened = open(0);
        opened->click(W200); // off
        opened->click(O500); // on, beside 350
        opened->click(A500); // off
        opened->click(IDC_VM16);
        opened->click(IDC_KEEP);
        opened->setText(IDC_DAYS, QStringLiteral("90"));
        opened->commit();
        // A reference into the container, so the checks after the second commit see the new values
        // without fetching the record again.
        const CGUserData& user = client->GetUserData(QString());
        EXPECT_EQ(user.m_DeleteFolders[0], 0u);
        // The loaded 0x0800 for status 350 stays and 0x8000 for status 500 is added.
        EXPECT_EQ(user.m_DeleteFolders[1], 0x8800u);
        EXPECT_EQ(user.m_DeleteFolders[2], 0u);
        EXPECT_EQ(user.m_DeleteDelay, 90);
        EXPECT_EQ(user.m_KeepFolder, 0);
        // Each entry holds one bit of MAINFRM_VIEWMODE: index 3 is flag 8, loaded as set, and
        // index 4 is flag 16, just clicked on.
        EXPECT_EQ(user.m_MainFrameViewMode[3], 1);
        EXPECT_EQ(user.m_MainFrameViewMode[4], 1);
        for (size_t i : {0u, 1u, 2u}) EXPECT_EQ(user.m_MainFrameViewMode[i], viewModes[i]) << "other flags unchanged";
        EXPECT_TRUE(CIniExchange::IsEnableStoreForAllControls()) << "unchanged check leaves the switch";
        opened->click(IDC_SAVE);
        opened->commit();
        // Only now has the save check changed, and with it the static switch goes off too.
        EXPECT_EQ(user.m_SaveListConfig, 0);
        EXPECT_FALSE(CIniExchange::IsEnableStoreForAllControls());
    }
    EXPECT_EQ(testsupport::readFile(usersIni), fileBefore) << "the container writes at the end, not the topic";
    CIniExchange::SetEnableStoreForAllControls(true);
}

TEST_F(CleanupTopic, CleanUpTakesOnlyWhatTheBoxesSelect)
{
    // The cut-off lies between the two ages: 100 days is old enough to go, 5 days is not.
    const QDateTime old = daysAgo(100), recent = daysAgo(5);
    const QDateTime cutOff = daysAgo(30);
    struct Case
    {
        const char* file;
        int status;
        Date date;
        QDateTime when;
        bool deleted;
    };
    // Each row that stays differs from a deleted one in a single reason: age, status, missing
    // date, depth or the box it lies in. The work box is searched with its direct subfolders, so
    // "work/sub" is cleaned and "work/sub/deeper" is not. The archive is skipped as part of the
    // work box and cleaned under its own mask, which selects 500 but not 200.
    const Case cases[] = {
        {"work/w200old.dss", 200, Date::Received, old, true},
        {"work/w200new.dss", 200, Date::Received, recent, false},
        {"work/w350old.dss", 350, Date::Transcribed, old, false}, // no work-box check selects 350
        {"work/w500nodate.ds2", 500, Date::Missing, old, false},
        {"work/sub/s200old.ds2", 200, Date::Received, old, true},
        {"work/sub/deeper/d200old.dss", 200, Date::Received, old, false}, // two levels down
        {"work/archive/a200old.dss", 200, Date::Received, old, false}, // the archive, below the work box
        {"work/archive/a500old.dss", 500, Date::Transcribed, old, true}, // ... collected as the archive
        {"work/bobin/b200old.dss", 200, Date::Received, old, false}, // another user's inbox
        {"work/watched/v200old.dss", 200, Date::Received, old, false}, // a supervised inbox
        {"out/o350old.dss", 350, Date::Transcribed, old, true},
        {"out/o350nodate.dss", 350, Date::Missing, old, false}, // finished, without its date
        {"out/o400old.dss", 400, Date::Transcribed, old, false},
        {"out/o500old.dss", 500, Date::Transcribed, old, true},
        {"outside/x200old.dss", 200, Date::Received, old, false},
    };
    for (const Case& c : cases) dictation(QString::fromLatin1(c.file), c.status, c.date, c.when, true);
    // Both links lead to a dictation that is old and has status 200. It would match if links were
    // followed, so its survival shows that they are not.
    ASSERT_TRUE(QFile::link(dir.file("outside"), dir.file("work/linkdir")));
    ASSERT_TRUE(QFile::link(dir.file("outside/x200old.dss"), dir.file("work/linked.dss")));
    // work box: 200 and 500; out box: 350 and 500; archive: 500.
    const std::vector<int> masks {0x8080, 0x8800, 0x8000};

    // The last argument asks for the question before anything is deleted; its details must list
    // the files found and no others from the table.
    const int deleted = CSettingsDialog::DeleteOldDictations(masks, cutOff, true);
    ASSERT_EQ(sink.prompts().size(), 1);
    const platform::Prompt question = sink.last();
    EXPECT_TRUE(question.text.contains(QLocale().toString(cutOff.date(), QLocale::ShortFormat)));
    int expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(question.details.contains(dir.file(QString::fromLatin1(c.file))), c.deleted) << c.file;
        EXPECT_EQ(exists(QString::fromLatin1(c.file)), !c.deleted) << c.file;
        const QString name = QFileInfo(QString::fromLatin1(c.file)).fileName();
        EXPECT_EQ(trashed(name), c.deleted) << c.file;
        EXPECT_EQ(trashed(Utils::GetNoExt(name) + QStringLiteral(".rtf")), c.deleted) << c.file << ": text document";
        // Text documents go to the trash with their dictation but are not counted: five rows are
        // marked as deleted, so five is the expected result.
        expected += c.deleted ? 1 : 0;
    }
    EXPECT_EQ(deleted, expected);
    EXPECT_TRUE(QFileInfo(dir.file("work/linked.dss")).isSymLink()) << "a link is not followed nor deleted";
    EXPECT_TRUE(QFileInfo(dir.file("work/linkdir")).isSymLink());

    // Each deleted dictation has its deletion in its history.
    const QString uuid = DssHeader::GetUuidOfFile(dir.file("data/Trash/files/o500old.dss"));
    ASSERT_FALSE(uuid.isEmpty());
    const QString log = client->LogFileNameOfUUID(uuid);
    EXPECT_EQ(platform::IniFile(log).value(QStringLiteral("RECORD00000000"), QStringLiteral("OPERATION")),
        std::optional<QString>(QStringLiteral("8")));
}

TEST_F(CleanupTopic, SwitchedOffBoxesAreNotCleaned)
{
    const QDateTime old = daysAgo(100);
    dictation("out/o500old.dss", 500, Date::Transcribed, old);
    dictation("work/archive/a500old.dss", 500, Date::Transcribed, old);
    client->outBox = false;
    client->archive = false;
    // Both masks select status 500 and both files are old enough, so only the switched-off boxes
    // keep them. The result is 0 because nothing was found, not -1.
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations({0, 0x8000, 0x8000}, daysAgo(30), true), 0);
    EXPECT_TRUE(sink.prompts().isEmpty()) << "nothing matched: nothing asked";
    EXPECT_TRUE(exists("out/o500old.dss") && exists("work/archive/a500old.dss"));

    // The button tells the user that nothing matched.
    client->outBox = true;
    // Status 200 is now selected in the work box, so the button is enabled, but no dictation there
    // has that status.
    setMasks(0x80, 0, 0);
    auto opened = open(1);
    opened->click(IDC_BUTTON);
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_TRUE(sink.last().text.contains(QStringLiteral("No dictation")));
    EXPECT_TRUE(opened->enabled(IDC_BUTTON)) << "enabled again afterwards";
}

TEST_F(CleanupTopic, WhatChangesWhileTheQuestionIsOpenStays)
{
    const QDateTime old = daysAgo(100);
    const QString reopened = dictation("out/reopened.dss", 500, Date::Transcribed, old);
    const QString locked = dictation("out/locked.dss", 500, Date::Transcribed, old);
    const QString replaced = dictation("out/replaced.dss", 500, Date::Transcribed, old);
    const QString moved = dictation("out/sub/moved.dss", 500, Date::Transcribed, old);
    dictation("out/plain.dss", 500, Date::Transcribed, old);
    dictation("elsewhere/moved.dss", 500, Date::Transcribed, daysAgo(1));
    // Lives outside the callback so that the file stays held while the clean-up goes on after the
    // answer.
    Dss::Dictation writer;
    int declined = 0;
    // The first question is answered with no. The second one changes the files first and then says
    // yes, so the changes fall between the collecting of the list and the deletion; each file has
    // to be checked again just before it is deleted.
    platform::FunctionSink answers([&](const platform::Prompt&) {
        if (declined++ == 0) return int(platform::IDNO);
        // Reopened meanwhile, held by a writer, replaced by a recent one, its folder swapped for a link.
        EXPECT_EQ(DssHeader::SetStatusOfFile(reopened, 300, true), 300);
        EXPECT_EQ(writer.Open(locked, Dss::Dictation::Access::Write), 0);
        EXPECT_TRUE(QFile::remove(replaced));
        // The copy is one day old, younger than the cut-off of 30 days, under the same path as the
        // old one.
        EXPECT_TRUE(QFile::copy(dir.file("elsewhere/moved.dss"), replaced));
        EXPECT_TRUE(QDir(dir.file("out/sub")).removeRecursively());
        // The listed path "out/sub/moved.dss" now leads through the link to a file outside the out
        // box, which must not be touched.
        EXPECT_TRUE(QFile::link(dir.file("elsewhere"), dir.file("out/sub")));
        return int(platform::IDYES);
    });
    platform::SinkGuard guard(&answers);
    const std::vector<int> masks {0, 0x8000, 0};
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations(masks, daysAgo(30), true), -1) << "declined";
    EXPECT_TRUE(exists("out/plain.dss"));

    // Five files were collected and confirmed; the four changed ones drop out, and the result
    // counts what was really deleted.
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations(masks, daysAgo(30), true), 1) << "only the plain one went";
    EXPECT_FALSE(exists("out/plain.dss"));
    EXPECT_TRUE(trashed("plain.dss"));
    for (const QString& f : {reopened, locked, replaced}) EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    EXPECT_TRUE(exists("elsewhere/moved.dss"));
    // Releases the file so that the next step can hold it again with a writer of its own.
    writer.Close(false);

    // A job that deletes nothing of what it was given reports a failure.
    Dss::Dictation holder;
    ASSERT_EQ(holder.Open(locked, Dss::Dictation::Access::Write), 0);
    dictation("out/again.dss", 500, Date::Transcribed, old);
    // Without a question this time. The held file and the new one both match; one deletion is
    // enough for a count instead of a failure.
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations({0, 0x8000, 0}, daysAgo(30), false), 1) << "the new old one";
    // The held file is still found, so there was something to do and none of it succeeded: -1,
    // where an empty search would give 0.
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations({0, 0x8000, 0}, daysAgo(30), false), -1) << "only the held one";
    EXPECT_TRUE(QFileInfo::exists(locked));
}

// A box kept below another user's box is not entered by that user's clean-up, also where the configuration
// spells the local root folder, below which both boxes lie, in another letter case than the disk.
TEST_F(CleanupTopic, ABoxKeptBelowAnotherIsLeftAloneWhateverTheRootsSpelling)
{
    // Opens up the container's Init, which takes a configuration file. The Client constructor
    // calls only CGUser::Init, so it would know no local root folder.
    class Configured : public Client
    {
    public:
        using Client::Client;
        using CUserContainer::Init;
    };
    const QString config = dir.file("Config.ini"), users = dir.file("RootUsers.ini"), select = dir.file("Select.ini");
    ASSERT_TRUE(testsupport::writeFile(select, "[WORK_TYPE]\r\nLetter\r\n"));
    // The roots are written in capitals while the dictations below are created under "local", so
    // on a disk that tells case apart the configured spelling names no existing folder.
    ASSERT_TRUE(testsupport::writeFile(config,
        "[Settings]\r\nGlobalUserDir=" + path("SERVER") + "\r\nLocalUserDir=" + path("LOCAL")
            + "\r\nUserIniFile=" + users.toUtf8() + "\r\nSelectIniFile=" + select.toUtf8() + "\r\n"));
    // Relative boxes are taken below the local root. Bob's work box is a direct subfolder of
    // Anna's, a depth that a clean-up does enter, so only its belonging to Bob can protect it.
    ASSERT_TRUE(testsupport::writeFile(users,
        "[anna]\r\nNAME=Anna Berg\r\nIDENT=AA\r\nDESKTOP=Work/Anna\r\nMAIL_PATH=in/anna\r\n"
        "[bob]\r\nNAME=Bob Stein\r\nIDENT=BS\r\nDESKTOP=Work/Anna/Bob\r\nMAIL_PATH=in/bob\r\n"));
    dictation("local/Work/Anna/a200old.dss", 200, Date::Received, daysAgo(100));
    dictation("local/Work/Anna/Bob/b200old.dss", 200, Date::Received, daysAgo(100));
    Configured configured(dir.file("server"), users);
    ASSERT_EQ(configured.Init(config, true, QString(), false, false, false), 1);
    ASSERT_EQ(configured.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
    users::RegisterUserContainer(&configured);
    EXPECT_EQ(CSettingsDialog::DeleteOldDictations({0x80, 0, 0}, daysAgo(30), false), 1);
    // The fixture's client is registered again before the local container goes out of scope, so
    // that the registration does not point to a destroyed object.
    users::RegisterUserContainer(client.get());
    EXPECT_FALSE(exists("local/Work/Anna/a200old.dss"));
    EXPECT_TRUE(exists("local/Work/Anna/Bob/b200old.dss")) << "in another user's box";
}

TEST_F(CleanupTopic, CollectingOneStatusAddsEachPathOnce)
{
    const QDateTime old = daysAgo(100);
    dictation("work/a.dss", 200, Date::Received, old);
    dictation("work/sub/b.DS2", 200, Date::Received, old);
    dictation("work/archive/c.dss", 200, Date::Received, old);
    dictation("work/d.dss", 300, Date::Received, old);
    // The list already holds one of the files that match, to show that collecting adds to a list
    // and does not repeat a path.
    CFiles list {dir.file("work/a.dss")};
    CSettingsDialog::CollectOldDictations(list, dir.file("work"), daysAgo(30), 200);
    // The extension matches in capitals too, the file in the archive is left out, and "d.dss" is
    // missing because its status is 300.
    EXPECT_EQ(list, (CFiles {dir.file("work/a.dss"), dir.file("work/sub/b.DS2")}));
    CSettingsDialog::CollectOldDictations(list, dir.file("work"), daysAgo(30), 300);
    // The second call adds only "d.dss" to the two entries; its age at status 300 is told by the
    // reception date.
    EXPECT_EQ(list.size(), 3u);
}

} // namespace cleanup_topic_test
