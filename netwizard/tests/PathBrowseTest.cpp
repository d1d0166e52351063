// The path fields as the pages hold them: the button's size and place, the button of a field that names
// a folder placeholder, and the page's veto before a dialog opens.
#include "NetwizardFixture.h"

#include "netwizard/PathBrowse.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using namespace netwizard;

using PathBrowseTest = NetwizardTest;

TEST_F(PathBrowseTest, TheButtonIsASquareAsHighAsTheFieldAtItsRightEnd)
{
    for (const int height : {14, 24}) {
        SCOPED_TRACE(height);
        CPathBrowseFolder field(false, false, "title");
        field.resize(240, height);
        field.show();
        const int side = std::max(height, 18);
        EXPECT_EQ(field.height(), side);
        EXPECT_EQ(field.Button()->geometry(), QRect(240 - side, 0, side, side));
    }
    // Placed by a page's layout, at the height the field asks for.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* field = new CPathBrowseFile(false, "Configuration Files (*.ini)|*.ini", "NetConfig.ini");
    layout->addWidget(field);
    page.resize(300, 100);
    page.show();
    const QRect button = field->Button()->geometry();
    EXPECT_EQ(button.width(), button.height());
    EXPECT_GE(button.width(), 18);
    EXPECT_EQ(button.height(), field->height());
    EXPECT_EQ(button.right(), field->width() - 1);
}

TEST_F(PathBrowseTest, AFieldThatNamesAFolderPlaceholderKeepsItsButtonDisabled)
{
    struct Case
    {
        const char* text;
        bool button;
    };
    const Case cases[] = {
        {"<CommonAppData>/Halvorn/NetConfig.ini", false}, {"<CommonDocuments>", false},
        {"<NotInTheTable>/x", false}, // a placeholder all the same
        {"/srv/dictation", true}, {"", true}, {"<without end", true},
        {" <CommonAppData>", true}, // the text does not begin with it
    };
    CPathBrowseFolder field(false, false, "title");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        field.SetText(c.text);
        EXPECT_EQ(field.Button()->isEnabled(), c.button);
        // A field disabled and enabled again keeps to its text.
        field.setEnabled(false);
        EXPECT_FALSE(field.Button()->isEnabled());
        field.setEnabled(true);
        EXPECT_EQ(field.Button()->isEnabled(), c.button);
    }
}

TEST_F(PathBrowseTest, APageThatVetoesTheDialogKeepsItClosed)
{
    // Every dialog that comes up is counted and closed at once: a browse never waits for a user here.
    int dialogs = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    watch.start(10);
    CPathBrowseFile file(true, "Configuration Files (*.ini)|*.ini", dir->file("NetConfig.ini"));
    CPathBrowseFolder folder(false, false, "title");
    const std::pair<CPathBrowseImpl*, std::function<void(bool)>> fields[] = {
        {&file,
            [&](bool veto) {
                QObject::disconnect(&file, &CPathBrowseImpl::beforeFileDialog, nullptr, nullptr);
                QObject::connect(&file, &CPathBrowseImpl::beforeFileDialog, [veto](bool* cancel) { *cancel = veto; });
            }},
        {&folder,
            [&](bool veto) {
                QObject::disconnect(&folder, &CPathBrowseImpl::beforeFolderDialog, nullptr, nullptr);
                QObject::connect(
                    &folder, &CPathBrowseImpl::beforeFolderDialog, [veto](bool* cancel) { *cancel = veto; });
            }},
    };
    for (const auto& [field, setVeto] : fields) {
        SCOPED_TRACE(field->metaObject()->className());
        field->SetText(dir->path());
        int chosen = 0;
        QObject::connect(field, &CPathBrowseImpl::pathChosen, [&chosen] { ++chosen; });
        for (const bool veto : {true, false}) {
            SCOPED_TRACE(veto ? "vetoed" : "not vetoed");
            setVeto(veto);
            dialogs = 0;
            field->Button()->click();
            // The browse returns once its dialog has closed: the count is complete here.
            EXPECT_EQ(dialogs, veto ? 0 : 1);
            EXPECT_EQ(chosen, 0);
            EXPECT_EQ(field->Text(), dir->path());
        }
    }
}
