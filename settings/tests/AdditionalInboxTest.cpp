// The additional inboxes dialog over the user container of a real user definition file; folder choices are
// answered through the suite's chooser slot.
#include "settings/tests/TopicFixture.h"

#include "dictfile/DictationChoosers.h"
#include "platform/MessageCodes.h"
#include "settings/CAdditionalInboxConfig.h"

#include <QDir>
#include <QTreeWidget>

using settingstest::TopicFixture;

namespace additional_inbox_test {

enum : int { IDC_LIST = 1387, IDC_ADD_REL = 1446, IDC_ADD_ABS = 1444, IDC_PATH = 2796, IDC_PATH_OK = 2797 };
enum : int { IDC_MUST_EXIST = 2798, IDC_DELETE = 507 };

// The chooser callback reads chosenFolder when a button is clicked, so a test sets it just before
// the click and can change it between clicks. What the dialog asked for is collected in starts and
// roots, one entry per call.
class AdditionalInboxes : public TopicFixture
{
protected:
    void SetUp() override
    {
        TopicFixture::SetUp();
        // The guard holds the chooser for the length of one test. The callback captures this
        // fixture, so it must be gone before the fixture is.
        chooser.emplace(std::make_unique<dictfile::FolderChooser>(
            [this](const QString&, const QString& start, const QString& root, QString& chosen, QString& relative) {
                starts.append(start);
                roots.append(root);
                // An empty chosenFolder plays a user who cancels. The call has been recorded by
                // then, so starts and roots grow for a cancelled choice too.
                if (chosenFolder.isEmpty()) return int(platform::IDCANCEL);
                chosen = chosenFolder;
                relative = root.isEmpty() ? QString() : QDir(root).relativeFilePath(chosenFolder);
                return int(platform::IDOK);
            }));
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the slot is given back before the base fixture takes down what
        // it built.
        chooser.reset();
        TopicFixture::TearDown();
    }
    std::unique_ptr<settingstest::OpenedDialog<CAdditionalInboxConfig>> open()
    {
        return std::make_unique<settingstest::OpenedDialog<CAdditionalInboxConfig>>(container, boxes, nullptr);
    }
    // Gives the first column of each row, with " +" behind it when the row is checked. The two
    // starting entries read "own +" and "/srv/b".
    static QStringList rows(const settingstest::Opened& d)
    {
        QStringList out;
        auto* list = d.control<QTreeWidget>(IDC_LIST);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0)
                    + (list->topLevelItem(i)->checkState(0) == Qt::Checked ? QStringLiteral(" +") : QString());
        return out;
    }

    // The first entry is active and the user's own inbox, the second is neither, so a flag that
    // moved to the wrong row would show.
    std::vector<CSupervisedBox> boxes {{QStringLiteral("own"), true, true}, {QStringLiteral("/srv/b"), false, false}};
    QString chosenFolder;
    QStringList starts, roots;
    std::optional<platform::ServiceGuard<dictfile::FolderChooser>> chooser;
};

TEST_F(AdditionalInboxes, TypedPaths)
{
    const QString existing = dir.path();
    const QString missing = dir.file(QStringLiteral("missing"));
    struct Case
    {
        const char* what;
        QString typed;
        bool mustExist;
        QString row; // empty: refused, the text stays in the edit
    } cases[] = {
        {"blanks are trimmed", QStringLiteral("  ") + existing + QStringLiteral(" "), true, existing},
        {"missing but need not exist", missing, false, missing},
        {"missing and must exist", missing, true, QString()},
        {"relative", QStringLiteral("inbox"), false, QString()},
        {"double slash", QStringLiteral("/srv//in"), false, QString()},
        {"forbidden character", QStringLiteral("/srv/in?"), false, QString()},
        {"control character", QStringLiteral("/srv/in\tbox"), false, QString()},
        {"too short", QStringLiteral(""), false, QString()},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so that every case starts from the two given rows and an
        // accepted path stands third.
        auto d = open();
        d->control<QAbstractButton>(IDC_MUST_EXIST)->setChecked(c.mustExist);
        d->setText(IDC_PATH, c.typed);
        d->click(IDC_PATH_OK);
        QStringList expected {QStringLiteral("own +"), QStringLiteral("/srv/b")};
        if (!c.row.isEmpty()) expected << c.row + QStringLiteral(" +");
        EXPECT_EQ(rows(*d), expected) << c.what;
        // An accepted path empties the edit, a refused one stays there. "inbox" is refused and
        // must still be in the edit; the last case typed nothing, so its edit is empty although no
        // row was added.
        EXPECT_EQ(d->text(IDC_PATH).isEmpty(), !c.row.isEmpty() || c.typed.isEmpty()) << c.what;
    }
}

// Each row keeps the own-inbox flag of its entry; new rows have it clear; duplicates are allowed.
TEST_F(AdditionalInboxes, OkKeepsTheOwnInboxFlagAndTakesDuplicates)
{
    auto d = open();
    // With the check off, "/srv/c" is accepted whether or not the machine running the test has
    // such a folder.
    d->control<QAbstractButton>(IDC_MUST_EXIST)->setChecked(false);
    for (int i = 0; i < 2; ++i) {
        d->setText(IDC_PATH, QStringLiteral("/srv/c"));
        d->click(IDC_PATH_OK);
    }
    d->commit();
    const auto& result = d->dialog.m_Boxes;
    // Two given entries plus the same path typed twice make four; results 2 and 3 are the equal
    // pair.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_TRUE(result[0].GetIsOwnInBox());
    EXPECT_TRUE(result[0].GetActive());
    EXPECT_FALSE(result[1].GetIsOwnInBox());
    EXPECT_FALSE(result[1].GetActive());
    EXPECT_EQ(result[2].GetPathRaw(), result[3].GetPathRaw());
    EXPECT_FALSE(result[3].GetIsOwnInBox());
}

// After a deletion the selection moves to the remaining row, so the third click on delete needs no
// selecting before it. The first click, with nothing selected, must leave both rows.
TEST_F(AdditionalInboxes, DeletingEveryRowGivesAnEmptyList)
{
    auto d = open();
    auto* list = d->control<QTreeWidget>(IDC_LIST);
    d->click(IDC_DELETE); // nothing selected
    EXPECT_EQ(list->topLevelItemCount(), 2);
    list->topLevelItem(0)->setSelected(true);
    d->click(IDC_DELETE);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_TRUE(list->topLevelItem(0)->isSelected()) << "the last row is selected";
    d->click(IDC_DELETE);
    d->commit();
    EXPECT_TRUE(d->dialog.m_Boxes.empty());
}

TEST_F(AdditionalInboxes, BrowsedFoldersRelativeAndAbsolute)
{
    const QString server = dir.file(QStringLiteral("server"));
    container.SetServerPath(server);
    auto d = open();
    // The row holds the path relative to the server folder in its cleaned form:
    // "server/team/./in/" becomes "team/in".
    chosenFolder = server + QStringLiteral("/team/./in/");
    d->click(IDC_ADD_REL);
    EXPECT_EQ(roots.value(0), server);
    chosenFolder = dir.file(QStringLiteral("x/../abs/"));
    d->click(IDC_ADD_ABS);
    EXPECT_TRUE(roots.value(1).isEmpty());
    EXPECT_EQ(starts.value(1), server + QStringLiteral("/team/in")) << "the folder chosen last";
    // The third browse is cancelled and must add no row, so the list ends with the two given and
    // two browsed ones.
    chosenFolder.clear();
    d->click(IDC_ADD_ABS);
    EXPECT_EQ(rows(*d),
        (QStringList {QStringLiteral("own +"), QStringLiteral("/srv/b"), QStringLiteral("team/in +"),
            dir.file(QStringLiteral("abs")) + QStringLiteral(" +")}));
}

TEST_F(AdditionalInboxes, CancelKeepsTheEntries)
{
    auto d = open();
    d->click(IDC_DELETE);
    d->control<QTreeWidget>(IDC_LIST)->topLevelItem(0)->setSelected(true);
    // Only this click removes a row, as nothing was selected at the first. The cancel then leaves
    // m_Boxes at its two entries.
    d->click(IDC_DELETE);
    d->cancel();
    EXPECT_EQ(d->dialog.m_Boxes.size(), 2u);
}

} // namespace additional_inbox_test
