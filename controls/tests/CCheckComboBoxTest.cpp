/*
 * Exercises a combo box whose list entries carry check marks: marks set by code, by click or by
 * the space key, the joined text that results, and the painting of the closed field and of the
 * list. Box puts a combo with three entries into a shown dialog. Tests that use the list open it
 * and wait until its window is exposed; before the first click they also let the double-click
 * interval pass, because an earlier release would be ignored.
 */
#include "controls/CCheckComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QWindow>

#include "InputHelpers.h"

#include <gtest/gtest.h>

namespace {

// dialog has to be declared before combo, whose initialiser takes it as parent; the dialog also
// deletes the combo. The entries are Anna at 0, Bert at 1 and Cora at 2.
struct Box
{
    QWidget dialog;
    CCheckComboBox* combo = new CCheckComboBox(&dialog);
    Box()
    {
        combo->addItems({"Anna", "Bert", "Cora"});
        combo->setGeometry(10, 10, 200, 24);
        dialog.resize(300, 200);
        dialog.show();
    }
};

// The open list ignores a release that comes within a double-click interval of its opening.
void settleAfterOpening()
{
    // Events are processed during the wait so that the popup can finish opening; the extra 50 ms
    // put the click clearly past the interval.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < QApplication::doubleClickInterval() + 50)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(CCheckComboBox, JoinedTextInIndexOrder)
{
    Box box;
    ASSERT_TRUE(box.combo->SetSeparator("; "));
    EXPECT_EQ(box.combo->GetWindowText(), "");
    box.combo->SetCheck(2, 1);
    box.combo->SetCheck(0, 1);
    EXPECT_EQ(box.combo->GetWindowText(), "Anna; Cora");
    EXPECT_EQ(box.combo->GetCheck(1), 0);
    // The valid indexes are 0 to 2. One past the end and -1 both give CB_ERR, and no mark changes.
    EXPECT_EQ(box.combo->GetCheck(3), CCheckComboBox::CB_ERR);
    EXPECT_EQ(box.combo->SetCheck(-1, 1), CCheckComboBox::CB_ERR);

    // A new separator shows after the next change of a mark.
    EXPECT_FALSE(box.combo->SetSeparator("12345"));
    // Five characters are refused and leave the old separator in place; the four of the next one
    // are accepted.
    EXPECT_EQ(box.combo->GetSeparator(), "; ");
    EXPECT_TRUE(box.combo->SetSeparator(" // "));
    EXPECT_EQ(box.combo->GetWindowText(), "Anna; Cora");
    box.combo->SetCheck(1, 1);
    EXPECT_EQ(box.combo->GetWindowText(), "Anna // Bert // Cora");
    box.combo->SelectAll(false);
    EXPECT_EQ(box.combo->GetWindowText(), "");
}

TEST(CCheckComboBox, SeparatorFollowsTheDecimalPoint)
{
    // A comma that already serves as the decimal sign would be ambiguous between entries, so the
    // German locale gets a semicolon and the US one keeps the comma.
    EXPECT_EQ(CCheckComboBox::DefaultSeparator(QLocale(QLocale::English, QLocale::UnitedStates)), ", ");
    EXPECT_EQ(CCheckComboBox::DefaultSeparator(QLocale(QLocale::German, QLocale::Germany)), "; ");
}

TEST(CCheckComboBox, ClickAndSpaceToggleWithTheListOpen)
{
    Box box;
    std::vector<int> toggles;
    QObject::connect(box.combo, &CCheckComboBox::selectionChange, [&](int i) { toggles.push_back(i); });
    box.combo->showPopup();
    QAbstractItemView* list = box.combo->view();
    ASSERT_TRUE(input::waitExposed(list->window()));
    settleAfterOpening();

    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    const QPoint second(10, list->visualRect(list->model()->index(1, 0)).center().y());
    input::windowClick(list->viewport(), second);
    EXPECT_TRUE(list->isVisible()) << "the list stays open";
    EXPECT_EQ(box.combo->GetCheck(1), 1);
    EXPECT_EQ(box.combo->GetWindowText(), "Bert");

    // The space key toggles the current row, so row 2 has to be made current first.
    list->setCurrentIndex(list->model()->index(2, 0));
    input::key(list, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(box.combo->GetCheck(2), 1);

    input::windowClick(list->viewport(), second);
    EXPECT_EQ(box.combo->GetCheck(1), 0);
    EXPECT_EQ(box.combo->GetWindowText(), "Cora");

    // One signal per toggle, with the index of the row: the click on 1, the key on 2, and the
    // click that unticks 1 again.
    ASSERT_EQ(toggles.size(), 3);
    EXPECT_EQ(toggles[0], 1);
    EXPECT_EQ(toggles[1], 2);
    EXPECT_EQ(toggles[2], 1);
    box.combo->hidePopup();
}

TEST(CCheckComboBox, EachBoxTogglesOnlyItself)
{
    Box first;
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto second = std::make_unique<Box>();
    int firstToggles = 0;
    QObject::connect(first.combo, &CCheckComboBox::selectionChange, [&] { ++firstToggles; });

    // The second box dropped down last, then went away; the first one's list still acts on the first.
    second->combo->showPopup();
    ASSERT_TRUE(input::waitExposed(second->combo->view()->window()));
    second->combo->hidePopup();
    second.reset();

    first.combo->showPopup();
    QAbstractItemView* list = first.combo->view();
    ASSERT_TRUE(input::waitExposed(list->window()));
    settleAfterOpening();
    input::windowClick(list->viewport(), QPoint(10, list->visualRect(list->model()->index(0, 0)).center().y()));
    EXPECT_EQ(first.combo->GetWindowText(), "Anna");
    EXPECT_EQ(firstToggles, 1);

    Box third;
    third.combo->showPopup();
    ASSERT_TRUE(input::waitExposed(third.combo->view()->window()));
    // A key in the first box's list, while the third is the one dropped down last.
    first.combo->view()->setCurrentIndex(first.combo->view()->model()->index(2, 0));
    input::key(first.combo->view(), Qt::Key_Space, Qt::NoModifier, " ");
    // No separator was set on this box, so the expected text asks for the one in use.
    EXPECT_EQ(first.combo->GetWindowText(), "Anna" + first.combo->GetSeparator() + "Cora");
    EXPECT_EQ(third.combo->GetWindowText(), "");
    third.combo->hidePopup();
    first.combo->hidePopup();
}

TEST(CCheckComboBox, ClosedBoxShowsTheJoinedText)
{
    Box box;
    box.combo->SetSeparator("; ");
    box.combo->SetCheck(0, 1);
    box.combo->SetCheck(2, 1);
    box.combo->setCurrentIndex(1); // never shown: the field is item -1

    // The reference picture: an ordinary combo box of the same geometry with the joined text as
    // its only item.
    QComboBox plain(&box.dialog);
    plain.addItem("Anna; Cora");
    plain.setGeometry(box.combo->geometry());
    plain.show();
    EXPECT_EQ(box.combo->grab().toImage(), plain.grab().toImage());
}

TEST(CCheckComboBox, ListItemsShowTheirCheckBoxes)
{
    Box box;
    box.combo->SetCheck(0, 1);
    box.combo->showPopup();
    QAbstractItemView* list = box.combo->view();
    ASSERT_TRUE(input::waitExposed(list->window()));
    const QImage shot = list->viewport()->grab().toImage();
    const QFontMetrics fm(box.combo->font());
    // Wide enough for the check box but short of the names, which would otherwise make rows 1 and
    // 2 differ. A font height of 15 with no leading gives 21 pixels.
    const int checkWidth = fm.height() + fm.leading() + 6;
    auto checkArea = [&](int row) {
        const QRect item = list->visualRect(list->model()->index(row, 0));
        return shot.copy(QRect(item.left(), item.top() + 1, checkWidth, item.height() - 2));
    };
    EXPECT_NE(checkArea(0), checkArea(1)) << "ticked and unticked boxes differ";
    EXPECT_EQ(checkArea(1), checkArea(2));
    box.combo->hidePopup();
}
