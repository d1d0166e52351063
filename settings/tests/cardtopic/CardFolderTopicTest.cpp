// The card folder topic in its three forms, in a program whose application object is also the card
// container (a plain collaboration client), as in the suite's programs: what the field shows, what the
// browse button does, and that a commit changes the card folder only to a real recorder's card.
#include "cards/tests/CardFixture.h"
#include "cards/tests/ModuleFixture.h"
#include "history/tests/PlainClient.h"
#include "settings/CMMCDirDlgUIBase.h"
#include "settings/tests/TopicFixture.h"

#include "base/MmcRedirect.h"
#include "base/UtilsStrings.h"
#include "dictfile/DictationChoosers.h"

#include <QApplication>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace {

class CardClientApp : public QApplication, public PlainCollaborationClient
{
public:
    CardClientApp(int& argc, char** argv)
        : QApplication(argc, argv)
    { }
};

enum : int { IDC_PATH = 1134, IDC_BROWSE = 506 };

struct Form
{
    const char* name;
    std::function<std::unique_ptr<settingstest::Opened>()> open;
};
const Form kForms[] = {
    {"page", [] { return settingstest::openPage<CMMCDirDlgPropPage>(); }},
    {"dialog", [] { return settingstest::openDialog<CMMCDirDlgDialog>(); }},
    {"view", [] { return settingstest::openView<CMMCDirDlgView>(); }},
};

class CardFolderTopic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AfxGetMMCContainerAppPtr());
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        chooserGuard.emplace(std::make_unique<dictfile::FolderChooser>(
            [this](const QString& title, const QString& start, const QString&, QString& chosen, QString&) {
                chooserCalls.append({title, start});
                if (chooserAnswer.isEmpty()) return int(platform::IDCANCEL);
                chosen = chooserAnswer;
                return int(platform::IDOK);
            }));
        card = cards.volume("card", true);
        other = cards.volume("other", true);
    }
    void TearDown() override
    {
        chooserGuard.reset();
        CMMCContainer::SetPathMMC(QString());
        platform::ResourceModule::setCurrent(nullptr);
    }
    // The message ids of the warnings shown, in order ("7589 19504").
    std::string warnings() const
    {
        QStringList ids;
        for (const platform::Prompt& p : sink.prompts()) {
            const int id = p.messageId();
            ids << (p.kind == "warning" && id >= 0 ? QString::number(id) : p.kind + ": " + p.text);
        }
        return ids.join(' ').toStdString();
    }
    static std::string message(unsigned id) { return Utils::LoadStringA(id).toStdString(); }

    CardFixture cards;
    QString card, other;
    std::unique_ptr<platform::ResourceModule> module;
    platform::RecordingSink sink;
    platform::SinkGuard sinkGuard {&sink};
    std::optional<platform::ServiceGuard<dictfile::FolderChooser>> chooserGuard;
    QList<std::pair<QString, QString>> chooserCalls;
    QString chooserAnswer;
};

// No card folder: the field stays empty (never "/"), and committing it asks for a card folder.
TEST_F(CardFolderTopic, WithoutCardFolderTheFieldStaysEmpty)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        sink.clear();
        CMMCContainer::SetPathMMC(QString());
        auto opened = form.open();
        EXPECT_EQ(opened->text(IDC_PATH), "");
        EXPECT_TRUE(opened->enabled(IDC_BROWSE));
        opened->commit();
        EXPECT_EQ(warnings(), "7589");
        EXPECT_EQ(CMMCContainer::GetPathMMC(), "");
    }
}

// The card root is shown without a trailing '/', and committing it unchanged keeps the same card.
TEST_F(CardFolderTopic, CardRootCommittedUnchangedStaysTheCard)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        sink.clear();
        CMMCContainer::SetPathMMC(card + "/");
        auto opened = form.open();
        EXPECT_EQ(opened->text(IDC_PATH), card);
        opened->commit();
        EXPECT_EQ(warnings(), "");
        EXPECT_EQ(CMMCContainer::GetPathMMC(), card);
        EXPECT_EQ(AfxGetMMCContainerApp().CardStatus(), 1);
    }
}

// Folders the container refuses: the warning is shown, the previous card stays, and the topic still
// closes as committed.
TEST_F(CardFolderTopic, RefusedFoldersKeepThePreviousCard)
{
    const QString noConfig = cards.volume("noconfig", false);
    const QString noDss = cards.volume("nodss", true, false);
    const struct
    {
        QString typed;
        const char* warning;
    } cases[] = {{noConfig, "19504"}, {noDss, "19504"}, {"", "7589"}, {cards.dir.file("missing"), "19504"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        sink.clear();
        CMMCContainer::SetPathMMC(card);
        settingstest::OpenedDialog<CMMCDirDlgDialog> opened;
        opened.setText(IDC_PATH, c.typed);
        opened.commit();
        EXPECT_EQ(warnings(), c.warning);
        EXPECT_EQ(CMMCContainer::GetPathMMC(), card);
        EXPECT_FALSE(opened.shown());
        EXPECT_EQ(opened.dialog.result(), int(platform::IDOK));
    }
}

// The browse button asks the folder chooser with the card prompt, starting at the field; a confirmed
// folder replaces the field, a cancelled choice leaves what was typed; the commit takes the chosen card.
TEST_F(CardFolderTopic, BrowseAnswersThroughTheChooser)
{
    CMMCContainer::SetPathMMC(card);
    auto opened = settingstest::openPage<CMMCDirDlgPropPage>();
    opened->setText(IDC_PATH, card + "/typed");
    opened->click(IDC_BROWSE);
    ASSERT_EQ(chooserCalls.size(), 1);
    EXPECT_EQ(chooserCalls[0].first.toStdString(), message(10370));
    EXPECT_EQ(chooserCalls[0].second, card + "/typed");
    EXPECT_EQ(opened->text(IDC_PATH), card + "/typed");

    chooserAnswer = other;
    opened->click(IDC_BROWSE);
    EXPECT_EQ(opened->text(IDC_PATH), other);
    opened->commit();
    EXPECT_EQ(warnings(), "");
    EXPECT_EQ(CMMCContainer::GetPathMMC(), other);
}

// Where the card-access module serves file access, the card is on the user's own computer: the field
// shows the client drive and the browse button is off, so the folder can only be typed.
TEST_F(CardFolderTopic, RemoteCardAccessDisablesBrowsing)
{
    ModuleFixture remote;
    qputenv("ZURUZI_TEST_MMC_FEATURES", "1");
    MmcRedirect::Set(remote.binding.get());
    CMMCContainer::SetPathMMC("E:/");
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        auto opened = form.open();
        EXPECT_EQ(opened->text(IDC_PATH), "E:/");
        EXPECT_FALSE(opened->enabled(IDC_BROWSE));
        EXPECT_TRUE(opened->enabled(IDC_PATH));
    }
    MmcRedirect::Set(nullptr);
    qunsetenv("ZURUZI_TEST_MMC_FEATURES");
}

TEST(CardFolderField, ShowsRootsAsTheUserKnowsThem)
{
    const std::pair<const char*, const char*> cases[] = {{"", ""}, {"E:", "E:/"}, {"E:/", "E:/"},
        {"/media/card", "/media/card"}, {"/media/card/", "/media/card"}, {"/", "/"}};
    for (const auto& [root, field] : cases) EXPECT_EQ(settings::CardFolderField(root), field) << root;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    qputenv("ZURUZI_REGISTRY_USER", (settingsDir.path() + "/user-registry.reg").toLocal8Bit());
    qputenv("ZURUZI_REGISTRY_MACHINE", (settingsDir.path() + "/machine-registry.reg").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (settingsDir.path() + "/config").toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    CardClientApp app(argc, argv);
    return RUN_ALL_TESTS();
}
