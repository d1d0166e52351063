// The writing-program settings topic on its three hosts, on a real user definition file: what it loads,
// the rules between its controls, the template and program choices through the file dialog, what a commit
// stores and how the record is written back; with and without the word processor, and with and without a
// correction manager.
#include "controls/tests/OpenedTopic.h"
#include "documents/CDefWriteProgUIBase.h"
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"
#include "users/UserContainer.h"
#include "users/tests/TestContainer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testsupport::TempDir;

namespace {

// Clears the inherited readOnly flag; CommitAndTheRecordWrittenBack later writes a record to the
// file through this container.
class WriteProgContainer : public TestContainer
{
public:
    WriteProgContainer() { readOnly = false; }
};

// Answers from plain fields and logs what it is told to store. A store does not change option, so
// a topic opened afterwards still reads the old value.
class FakeManager : public documents::IFourVoiceManagerOptions
{
public:
    bool available = true;
    int option = 1;
    std::vector<int> stored;
    bool IsFourVoiceManagerAvailable() const override { return available; }
    int GetFourVoiceManagerOption() const override { return option; }
    void SetFourVoiceManagerOption(int o) override { stored.push_back(o); }
};

enum class Host { Page, Dialog, View };
// Names the host in a SCOPED_TRACE, so that a failure inside a loop over the hosts tells which one
// broke.
const char* hostName(Host h)
{
    return h == Host::Page ? "page" : h == Host::Dialog ? "dialog" : "view";
}

using WP = CDefWriteProgUIBase<CUIDialog>;

// Joins a real user file, a logged-in container and a closed-off environment. The usual order in a
// test is writeUser, then changes to the container or the environment, then open, then commit, and
// last a look at the record through anna().
struct WriteProgTopic : ::testing::Test
{
    // dir holds the user file and the files a test picks; desk holds the folders the environment
    // variables point to. Both stand before usersIni, whose initializer already needs dir.
    TempDir dir, desk;
    testsupport::EnvGuard env;
    QString usersIni = dir.file("Users.ini");
    WriteProgContainer container;
    std::unique_ptr<platform::ResourceModule> module;
    platform::RecordingSink sink;
    std::unique_ptr<platform::SinkGuard> sinkGuard;
    // Keeps the address of container, so it stands after it and goes before it.
    std::unique_ptr<platform::ServiceGuard<CUserContainer>> containerGuard;
    QString chosenFile; // the file dialog's answer; empty: cancelled
    QString dialogTitle;
    // Answers file dialogs without showing them, for as long as the fixture lives. The title is
    // recorded before the answer is looked at, so a cancelled dialog can be checked too.
    platform::ServiceGuard<CFileDialogEx::Runner> chooser
        = platform::ServiceGuard<CFileDialogEx::Runner>::value([this](CFileDialogEx& dialog) {
              dialogTitle = dialog.windowTitle();
              if (chosenFile.isEmpty()) return int(platform::IDCANCEL);
              dialog.selectFile(chosenFile);
              return int(platform::IDOK);
          });

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        sinkGuard = std::make_unique<platform::SinkGuard>(&sink);
        for (const char* sub : {"bin", "data", "config", "sysdata"}) QDir().mkpath(desk.file(sub));
        env.set("XDG_DATA_HOME", QFile::encodeName(desk.file("data")));
        env.set("XDG_CONFIG_HOME", QFile::encodeName(desk.file("config")));
        env.set("XDG_DATA_DIRS", QFile::encodeName(desk.file("sysdata")));
        // The search path holds nothing but this folder, so a word processor installed on the
        // machine is not found through it. The folder stays empty until withWriter() is called.
        env.set("PATH", QFile::encodeName(desk.file("bin")));
        // Names the log in which a start of the fake program would show; the template test checks
        // that this file does not exist.
        env.set("FAKE_SOFFICE_LOG", QFile::encodeName(desk.file("soffice.log")));
        writeUser("WriteProg=1\r\n");
    }
    // Takes the services out in reverse order of their installation. The current module is cleared
    // while the module itself still exists, since the unique_ptr frees it only with the fixture.
    void TearDown() override
    {
        containerGuard.reset();
        sinkGuard.reset();
        platform::ResourceModule::setCurrent(nullptr);
        env.restore();
    }
    // Replaces the whole user file with one section for anna, to which keys is appended as lines
    // ending in CRLF, and logs her in afresh. Loops call it on each pass so that no host sees what
    // the previous one committed. The ASSERTs leave this function alone, not the calling test, and
    // the container then stays uninstalled.
    void writeUser(const QByteArray& keys)
    {
        containerGuard.reset();
        container.Logoff();
        ASSERT_TRUE(testsupport::writeFile(
            usersIni, "[anna]\r\nNAME=Anna Berg\r\nIDENT=AA\r\nDESKTOP=" + dir.file("work").toUtf8() + "\r\n" + keys));
        ASSERT_TRUE(container.CGUser::Init(usersIni, false, QString(), false));
        ASSERT_EQ(container.Login(QStringLiteral("anna"), false), CGUser::LOGIN_OK);
        // Switched on again at each call, so a test that wants another value must set it after
        // writeUser().
        container.GetGlobalData().m_DocWorkflowActive = 1;
        containerGuard = std::make_unique<platform::ServiceGuard<CUserContainer>>(&container);
    }
    // Hands out a reference into the container, not a copy: values set through it are what the
    // next opened topic loads, and after a commit it shows what was stored.
    CGUserData& anna() { return container.GetUserData(QString()); }
    // Puts the fake program under the name soffice into the one folder of the search path. Call it
    // once per test and before open(): linking fails when the name is already there.
    void withWriter()
    {
        ASSERT_TRUE(QFile::link(testsupport::binaryDir() + "/documents_fake_soffice", desk.file("bin/soffice")));
    }

    static std::unique_ptr<topictest::Opened> open(Host h)
    {
        switch (h) {
        case Host::Page: return topictest::openPage<CDefWriteProgPropPage>();
        case Host::Dialog: return topictest::openDialog<CDefWriteProgDialog>();
        case Host::View: return topictest::openView<CDefWriteProgView>();
        }
        // Reached only with a value outside the enumeration; the tests use the result without a
        // null check.
        return nullptr;
    }
    static QComboBox* combo(const topictest::Opened& f, int id) { return f.control<QComboBox>(id); }
    static QStringList entries(const topictest::Opened& f, int id)
    {
        QStringList out;
        for (int i = 0; i < combo(f, id)->count(); ++i) out << combo(f, id)->itemText(i);
        return out;
    }
    // Acts as a user's choice. Qt emits activated only for user interaction, not for
    // setCurrentIndex, so the signal is sent by hand after the index is in place. An unknown text
    // fails the test here and leaves the box unchanged.
    static void choose(const topictest::Opened& f, int id, const QString& text)
    {
        QComboBox* box = combo(f, id);
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    static QString label(const topictest::Opened& f) { return f.control<QLabel>(WP::IDC_LABEL)->text(); }
};

} // namespace

// The record asks for both the clipboard and automatic creation. The clipboard wins on loading:
// automatic creation shows unticked and the dependent controls are disabled.
TEST_F(WriteProgTopic, ClipboardRuleAndItsRelease)
{
    for (const Host h : {Host::Page, Host::Dialog, Host::View}) {
        SCOPED_TRACE(hostName(h));
        writeUser("CopyToClipboard=1\r\nCreateTextFile=1\r\n");
        auto f = open(h);
        EXPECT_TRUE(f->checked(WP::IDC_COPYCLIPBOARD));
        EXPECT_FALSE(f->checked(WP::IDC_AUTOCREATE));
        const int ruled[] = {WP::IDC_CONVERSION, WP::IDC_CONVERSION_1, WP::IDC_CONVERSION_0, WP::IDC_AUTOCREATE,
            WP::IDC_APP, WP::IDC_EXT, WP::IDC_BROWSE};
        for (const int id : ruled) EXPECT_FALSE(f->enabled(id)) << id;
        f->click(WP::IDC_COPYCLIPBOARD);
        for (const int id : ruled) EXPECT_TRUE(f->enabled(id)) << id;
        // Releasing the rule gives the controls back but not the tick the record had, so the
        // commit stores 0 for both settings.
        EXPECT_FALSE(f->checked(WP::IDC_AUTOCREATE));
        f->commit();
        EXPECT_EQ(anna().m_CopyToClipboard, 0);
        EXPECT_EQ(anna().m_CreateTextFile[0], 0);
    }
}

TEST_F(WriteProgTopic, WorkflowChoicesNeedWorkflowLogAndAutomaticCreation)
{
    // The first row meets all three conditions; each of the others drops exactly one of them.
    struct Case
    {
        bool workflow;
        int docLog;
        bool autoCreate;
        bool enabled;
    } cases[] = {{true, 1, true, true}, {false, 1, true, false}, {true, 0, true, false}, {true, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workflow << c.docLog << c.autoCreate);
        writeUser(c.autoCreate ? "CreateTextFile=1\r\n" : "CreateTextFile=0\r\n");
        container.workflow = c.workflow;
        container.GetGlobalData().m_DocWorkflowActive = c.docLog;
        auto f = open(Host::Dialog);
        EXPECT_EQ(f->enabled(WP::IDC_AUTOCREATE_WORKFLOW), c.enabled);
        EXPECT_EQ(f->enabled(WP::IDC_CREATEPATH_BROWSE), c.enabled);
        // Ticking automatic creation changes nothing unless the rest allows it.
        f->click(WP::IDC_AUTOCREATE);
        // The click inverts the tick, hence !c.autoCreate. Row one goes from enabled to disabled,
        // row four from disabled to enabled, and the two in between stay disabled because workflow
        // or log is missing.
        EXPECT_EQ(f->enabled(WP::IDC_AUTOCREATE_WORKFLOW), c.workflow && c.docLog && !c.autoCreate);
    }
}

TEST_F(WriteProgTopic, ProgramListWithoutTheWordProcessor)
{
    for (const Host h : {Host::Page, Host::Dialog, Host::View}) {
        SCOPED_TRACE(hostName(h));
        writeUser("WriteProg=4\r\n");
        auto f = open(h);
        // The type's program stands third, after Notepad and WordPad; the user's own program last.
        ASSERT_EQ(combo(*f, WP::IDC_APP)->count(), 4);
        EXPECT_EQ(combo(*f, WP::IDC_APP)->currentIndex(), 2);
        // Position and stored number differ: index 2 carries 4 and index 3 carries 3. Compare
        // programs by the item data, not by the index.
        EXPECT_EQ(combo(*f, WP::IDC_APP)->currentData().toInt(), 4);
        EXPECT_EQ(combo(*f, WP::IDC_APP)->itemData(3).toInt(), 3);
        EXPECT_FALSE(f->visible(WP::IDC_EXT));
        EXPECT_FALSE(f->visible(WP::IDC_LABEL));
    }
    // A stored word processor falls back to Notepad.
    writeUser("WriteProg=2\r\n");
    auto f = open(Host::Dialog);
    EXPECT_EQ(combo(*f, WP::IDC_APP)->currentData().toInt(), 0);
}

TEST_F(WriteProgTopic, WordPadOffersRtfAndText)
{
    writeUser("WriteProg=0\r\n");
    auto f = open(Host::Dialog);
    choose(*f, WP::IDC_APP, combo(*f, WP::IDC_APP)->itemText(1));
    EXPECT_EQ(entries(*f, WP::IDC_EXT), QStringList({"rtf", "txt"}));
    EXPECT_EQ(combo(*f, WP::IDC_EXT)->currentIndex(), 0);
    EXPECT_TRUE(f->visible(WP::IDC_EXT));
    for (const int id : {WP::IDC_LABEL, WP::IDC_BROWSE, WP::IDC_RESET}) EXPECT_FALSE(f->visible(id)) << id;
    choose(*f, WP::IDC_EXT, "txt");
    f->commit();
    EXPECT_EQ(anna().m_WriteProg, 1);
    // The list shows the extension without its dot, but the record stores it with one: "txt"
    // becomes ".txt".
    EXPECT_EQ(anna().m_HigherExt, ".txt");
}

TEST_F(WriteProgTopic, WordTemplateChosenThroughTheFileDialog)
{
    // Must come before open(), or the stored 2 would fall back to Notepad.
    withWriter();
    writeUser("WriteProg=2\r\n");
    auto f = open(Host::Dialog);
    EXPECT_EQ(combo(*f, WP::IDC_APP)->currentData().toInt(), 2);
    EXPECT_EQ(label(*f), Utils::LoadStringA(WP::IDS_TEMPLATE) + ": Normal.dot");
    EXPECT_TRUE(f->visible(WP::IDC_BROWSE));
    // Reset has nothing to undo while the default template stands; it becomes available once
    // another one is chosen.
    EXPECT_FALSE(f->enabled(WP::IDC_RESET));
    EXPECT_EQ(entries(*f, WP::IDC_EXT).value(0), "doc");
    // Looking for the word processor started nothing.
    EXPECT_FALSE(QFileInfo::exists(desk.file("soffice.log")));

    // Cancelled: nothing changes.
    f->click(WP::IDC_BROWSE);
    EXPECT_EQ(dialogTitle, Utils::LoadStringA(10603));
    EXPECT_FALSE(f->enabled(WP::IDC_RESET));

    chosenFile = dir.file("Letter.dotx");
    ASSERT_TRUE(testsupport::writeFile(chosenFile, "template"));
    f->click(WP::IDC_BROWSE);
    // The first extension follows the kind of template: "doc" with Normal.dot, "docx" with
    // Letter.dotx.
    EXPECT_EQ(entries(*f, WP::IDC_EXT).value(0), "docx");
    EXPECT_EQ(combo(*f, WP::IDC_EXT)->currentIndex(), 0);
    EXPECT_EQ(label(*f), Utils::LoadStringA(WP::IDS_TEMPLATE) + ": Letter.dotx");
    EXPECT_TRUE(f->enabled(WP::IDC_RESET));
    f->commit();
    // The label shows the bare file name, while the record keeps the full path.
    EXPECT_EQ(anna().m_TextTemplate, chosenFile);
    EXPECT_EQ(anna().m_HigherExt, ".docx");

    // Reset: back to Normal.dot and doc.
    auto g = open(Host::Dialog);
    g->click(WP::IDC_RESET);
    EXPECT_FALSE(g->enabled(WP::IDC_RESET));
    EXPECT_EQ(entries(*g, WP::IDC_EXT).value(0), "doc");
    g->commit();
    EXPECT_EQ(anna().m_TextTemplate, "Normal.dot");
}

TEST_F(WriteProgTopic, CustomProgramIsStoredByItsPath)
{
    for (const Host h : {Host::Page, Host::Dialog, Host::View}) {
        SCOPED_TRACE(hostName(h));
        writeUser("WriteProg=0\r\n");
        auto f = open(h);
        choose(*f, WP::IDC_APP, Utils::LoadStringA(10600));
        EXPECT_TRUE(f->visible(WP::IDC_LABEL));
        EXPECT_FALSE(f->enabled(WP::IDC_RESET));
        chosenFile = dir.file("my-editor");
        ASSERT_TRUE(testsupport::writeFile(chosenFile, "#!/bin/sh\n"));
        f->click(WP::IDC_BROWSE);
        EXPECT_EQ(label(*f), "my-editor");
        EXPECT_TRUE(f->enabled(WP::IDC_RESET));
        f->commit();
        EXPECT_EQ(anna().m_WriteProg, 3);
        EXPECT_EQ(anna().m_DefaultWriteProg, chosenFile);
        // Back to a dialog that cancels, so that no later step starts with a program already
        // answered.
        chosenFile.clear();
    }
    // The program not chosen is stored as none, never under its label.
    writeUser("WriteProg=0\r\n");
    auto f = open(Host::Dialog);
    choose(*f, WP::IDC_APP, Utils::LoadStringA(10600));
    f->commit();
    // The choice of an own program is kept even though no path goes with it.
    EXPECT_EQ(anna().m_WriteProg, 3);
    EXPECT_TRUE(anna().m_DefaultWriteProg.isEmpty());
}

// An untouched topic commits what it loaded, with the template named, and the user list writes the keys in
// their order.
TEST_F(WriteProgTopic, CommitAndTheRecordWrittenBack)
{
    writeUser("");
    {
        // Set directly in memory rather than through the file, so the topic's loading is tested
        // apart from the parsing of the keys.
        CGUserData& u = anna();
        u.m_WriteProg = 1;
        u.m_HigherExt = ".txt";
        u.m_CreateTextFile = {0, 1, 1};
        u.m_CreatePath = dir.file("docs");
        u.m_TextConversion = 1;
    }
    auto f = open(Host::Page);
    EXPECT_TRUE(f->checked(WP::IDC_CONVERSION_1));
    EXPECT_EQ(f->text(WP::IDC_CREATEPATH), dir.file("docs"));
    f->commit();
    CGUserData& u = anna();
    EXPECT_EQ(u.m_TextTemplate, "Normal.dot");
    EXPECT_EQ(u.m_WriteProg, 1);
    EXPECT_EQ(u.m_HigherExt, ".txt");
    EXPECT_EQ(u.m_TextConversion, 1);
    EXPECT_EQ(u.m_CreateTextFile[1], 1);
    EXPECT_EQ(u.m_CreateTextFile[2], 1) << "the window bit is not the topic's";
    EXPECT_EQ(u.m_CreatePath, dir.file("docs"));

    ASSERT_TRUE(container.UpdateUser(&u));
    QStringList keys;
    // Keeps the eight keys of this topic in the order of the file, so the comparison below checks
    // their order as well as their values. Trimming drops the carriage return.
    for (const QByteArray& line : testsupport::readFile(usersIni).split('\n')) {
        const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
        if (QStringList({"WriteProg", "DefaultWriteProg", "HigherExt", "TextTemplate", "CreateTextFile", "CreatePath",
                            "CopyToClipboard", "TextConversion"})
                .contains(key))
            keys << key + '=' + QString::fromUtf8(line.mid(line.indexOf('=') + 1)).trimmed();
    }
    // The three creation flags are written as one number, the first as bit 0: {0, 1, 1} gives 0 +
    // 2 + 4 = 6.
    EXPECT_EQ(keys.join(u' ').toStdString(),
        QStringList({"WriteProg=1", "DefaultWriteProg=", "HigherExt=.txt", "TextTemplate=Normal.dot",
                        "CreateTextFile=6", "CreatePath=" + dir.file("docs"), "CopyToClipboard=0", "TextConversion=1"})
            .join(u' ')
            .toStdString());
}

TEST_F(WriteProgTopic, FolderForNewDocuments)
{
    QString offered;
    // The trailing slash is deliberate: the topic must show and store the folder without it.
    QString answer = dir.file("new docs") + '/';
    platform::ServiceGuard<dictfile::FolderChooser> folders = platform::ServiceGuard<dictfile::FolderChooser>::value(
        [&](const QString& title, const QString& start, const QString&, QString& chosen, QString&) {
            offered = start;
            EXPECT_EQ(title, Utils::LoadStringA(WP::IDS_CHOOSE_FOLDER));
            if (answer.isEmpty()) return int(platform::IDCANCEL);
            chosen = answer;
            return int(platform::IDOK);
        });
    writeUser("CreateTextFile=1\r\nCreatePath=/srv/old\r\n");
    auto f = open(Host::Dialog);
    f->click(WP::IDC_CREATEPATH_BROWSE);
    EXPECT_EQ(offered, "/srv/old");
    EXPECT_EQ(f->text(WP::IDC_CREATEPATH), dir.file("new docs"));
    // An empty answer makes the chooser cancel, and the folder chosen before must survive that.
    answer.clear();
    f->click(WP::IDC_CREATEPATH_BROWSE);
    EXPECT_EQ(f->text(WP::IDC_CREATEPATH), dir.file("new docs"));
    f->commit();
    EXPECT_EQ(anna().m_CreatePath, dir.file("new docs"));
}

TEST_F(WriteProgTopic, CorrectionManagerOption)
{
    // No manager: the box stays as the template has it and the commit stores none.
    {
        writeUser("FOURVOICEMANAGER=2\r\n");
        auto f = open(Host::Dialog);
        EXPECT_EQ(combo(*f, WP::IDC_FOURVOICE)->count(), 0);
        f->commit();
        EXPECT_EQ(anna().m_FourVoiceManager, -1);
    }
    FakeManager manager;
    // Holds the manager's address, so the change to available further down reaches the topic
    // opened after it.
    platform::ServiceGuard<documents::IFourVoiceManagerOptions> installed(&manager);
    {
        auto f = open(Host::Dialog);
        EXPECT_TRUE(f->enabled(WP::IDC_FOURVOICE));
        EXPECT_EQ(entries(*f, WP::IDC_FOURVOICE),
            QStringList({Utils::LoadStringA(10103), Utils::LoadStringA(10104), Utils::LoadStringA(10105)}));
        // The selection comes from the manager's option, 1, and not from the user record, which
        // holds -1 after the commit above.
        EXPECT_EQ(combo(*f, WP::IDC_FOURVOICE)->currentIndex(), 1);
        choose(*f, WP::IDC_FOURVOICE, Utils::LoadStringA(10105));
        f->commit();
        // With nothing selected a commit passes on -1. The same topic is committed twice, so the
        // log holds 2 for the third entry and then -1.
        combo(*f, WP::IDC_FOURVOICE)->setCurrentIndex(-1);
        f->commit();
        EXPECT_EQ(manager.stored, std::vector<int>({2, -1}));
    }
    manager.available = false;
    auto f = open(Host::Dialog);
    EXPECT_FALSE(f->enabled(WP::IDC_FOURVOICE));
}
