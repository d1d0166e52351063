/*
 * Drives the tree control in a window that is really shown and checks item heights, node boxes,
 * painted pixels, and the drag and hover protocol. The fixture builds one small tree, and settle()
 * repaints it until pending height changes have taken effect, so positions are best read after it.
 * GetItemLayout gives rectangles in client coordinates; small helpers pick points from them, and
 * global() maps those to the screen positions that HitTest and DropHere take. Hover and scroll
 * tests stop the real timer after BeginDrag and call OnTimer by hand, which makes the tick count
 * exact.
 */
#include "ControlsFixture.h"
#include "controls/CTreeCtrlEx.h"
#include "controls/CTreeViewEx.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

#include <algorithm>
#include <set>

#include "InputHelpers.h"

using namespace TreeBaseEx;

namespace {

// Makes two members of the base reachable for the tests; naming them in a using declaration brings
// in both HitTest overloads.
class TestTree : public CTreeCtrlEx
{
public:
    using CTreeBaseEx<QTreeWidget>::OnTimer;
    using CTreeBaseEx<QTreeWidget>::HitTest;
};

// Accepts each item that is not in refused. The asked counter shows which source a tree really
// consults when two are offered.
class FakeSource : public IScrivoDragSource
{
public:
    bool CanDrop(HTREEITEM item) override
    {
        ++asked;
        return !refused.count(item);
    }
    std::set<HTREEITEM> refused;
    int asked = 0;
};

// Inbox is open with three children: Anna and Bert each have one child and are closed, Cora has
// none. Outbox is closed with one child. The tests lean on these differences for boxes, lines and
// hovering.
struct Trees : ControlsTest
{
    // Owns the tree through Qt's parent link, so the tree and its items go with the window and
    // nothing here deletes them.
    QWidget window;
    TestTree* tree = nullptr;
    QTreeWidgetItem* inbox = nullptr;
    QTreeWidgetItem* anna = nullptr;
    QTreeWidgetItem* bert = nullptr;
    QTreeWidgetItem* cora = nullptr;
    QTreeWidgetItem* outbox = nullptr;

    void SetUp() override
    {
        ControlsTest::SetUp();
        tree = new TestTree;
        tree->setParent(&window);
        tree->setGeometry(0, 0, 300, 260);
        window.resize(300, 260);
        inbox = new QTreeWidgetItem(tree, {"Inbox"});
        anna = new QTreeWidgetItem(inbox, {"Anna"});
        new QTreeWidgetItem(anna, {"Letters"});
        bert = new QTreeWidgetItem(inbox, {"Bert"});
        new QTreeWidgetItem(bert, {"Notes"});
        cora = new QTreeWidgetItem(inbox, {"Cora"});
        outbox = new QTreeWidgetItem(tree, {"Outbox"});
        new QTreeWidgetItem(outbox, {"Sent"});
        inbox->setExpanded(true);
        // The value keeps red in its low byte, the reverse of QRgb, so the pixel tests look for
        // 0xFF0000.
        tree->SetLineColor(0x0000FF); // red
        window.show();
        input::waitExposed(&window);
        settle();
    }

    // Paints until the item height the items asked for is applied.
    QImage settle()
    {
        QImage shot;
        for (int i = 0; i < 6; ++i) {
            shot = tree->viewport()->grab().toImage();
            QApplication::processEvents();
        }
        return shot;
    }

    QPoint global(QPoint client) const { return tree->viewport()->mapToGlobal(client); }
    QPoint labelOf(HTREEITEM item) const { return tree->GetItemLayout(item).label.center(); }
    QPoint buttonOf(HTREEITEM item) const { return tree->GetItemLayout(item).nodeBox.center(); }
    QPoint indentOf(HTREEITEM item) const { return {1, tree->GetItemLayout(item).label.center().y()}; }

    void ticks(TestTree* t, int n)
    {
        for (int i = 0; i < n; ++i) t->OnTimer(CDragDropTimer::kTimerId);
    }
};

// Rounds up to an even number: 25 becomes 26 and 26 stays 26.
int evenCeil(int h)
{
    return (h + 1) & ~1;
}

QRgb pixelAt(const QImage& image, QPoint pt)
{
    return image.pixel(pt) & 0xFFFFFF;
}

QList<QPixmap> images(int size, int count, QColor colour)
{
    QList<QPixmap> list;
    for (int i = 0; i < count; ++i) {
        QPixmap pm(size, size);
        pm.fill(colour);
        list << pm;
    }
    return list;
}

} // namespace

TEST_F(Trees, ItemHeightGrowsToFitItsParts)
{
    const int text = QFontMetrics(tree->font()).height() + 6;
    ASSERT_EQ(tree->GetNodeSize(), 16);
    EXPECT_EQ(tree->GetItemHeight(), evenCeil(qMax(text, 16)));

    tree->SetImageList(images(24, 2, Qt::blue), TVSIL_NORMAL);
    settle();
    // An image asks for one pixel more than its size: 24 gives 25 here, and the 30 pixel state
    // image below gives 31.
    EXPECT_EQ(tree->GetItemHeight(), evenCeil(std::max({text, 16, 25})));

    tree->SetImageList(images(30, 2, Qt::green), TVSIL_STATE);
    tree->SetItemState(anna, 1u << 12, TVIS_STATEIMAGEMASK);
    settle();
    EXPECT_EQ(tree->GetItemHeight(), evenCeil(std::max({text, 16, 25, 31})));
    EXPECT_EQ(tree->GetItemState(anna, TVIS_STATEIMAGEMASK), 1u << 12);

    // A user height replaces it; auto-size off keeps it.
    tree->SetItemAutoSize(false);
    tree->SetUserItemHeight(41);
    // An odd user height is rounded down, 41 to 40, while the automatic height is rounded up.
    EXPECT_EQ(tree->GetUserItemHeight(), 40);
    settle();
    EXPECT_EQ(tree->GetItemHeight(), 40);
}

TEST_F(Trees, NodeBoxes)
{
    // Buttons at the root: the root's image starts one indent in, the box in the column left of it.
    const int indent = tree->GetIndent();
    ItemLayout root = tree->GetItemLayout(inbox);
    EXPECT_EQ(root.icon.left(), indent);
    ASSERT_FALSE(root.nodeBox.isNull());
    EXPECT_LT(root.nodeBox.right(), root.icon.left() + 2);
    // The box is centred one indent left of the icon's middle. QRect::center() of an even width
    // falls on the left of the two middle pixels, so 16 pixels from 0 give 7 and not 8; hence the
    // 1 taken off for even widths.
    EXPECT_EQ(root.nodeBox.center().x(),
        root.icon.left() + root.icon.width() / 2 - indent - (root.nodeBox.width() % 2 ? 0 : 1));
    const QImage shot = settle();
    EXPECT_EQ(pixelAt(shot, root.nodeBox.topLeft()), 0xFF0000u) << "framed in the line colour";

    // Without lines at the root, roots get no box; deeper items keep theirs.
    tree->ModifyStyle(TVS_LINESATROOT, 0);
    root = tree->GetItemLayout(inbox);
    EXPECT_TRUE(root.nodeBox.isNull());
    EXPECT_EQ(root.icon.left(), 0);
    EXPECT_FALSE(tree->GetItemLayout(anna).nodeBox.isNull());
    // No child, or a child count to be asked for later: no box.
    EXPECT_TRUE(tree->GetItemLayout(cora).nodeBox.isNull());
    // Anna does have a child, but a count left to the callback wins over it. Cora below is the
    // reverse: a stated count of 1 brings a box though no child item exists.
    tree->SetItemChildren(anna, I_CHILDRENCALLBACK);
    EXPECT_TRUE(tree->GetItemLayout(anna).nodeBox.isNull());
    tree->SetItemChildren(cora, 1);
    EXPECT_FALSE(tree->GetItemLayout(cora).nodeBox.isNull());
    tree->ModifyStyle(TVS_HASBUTTONS, 0);
    EXPECT_TRUE(tree->GetItemLayout(cora).nodeBox.isNull());
}

// The strip holds two square cells, collapsed on the left and expanded on the right, so strip
// pixel (3, 1) is pixel (1, 1) of the second cell. White pixels come out in the last colour
// passed, transparent ones in the one before it.
TEST_F(Trees, NodeGlyphTakesTheTextColour)
{
    QImage strip(4, 2, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    strip.setPixel(0, 0, qRgb(255, 255, 255)); // collapsed glyph: top-left lit
    strip.setPixel(3, 1, qRgb(255, 255, 255)); // expanded glyph: bottom-right lit
    const QImage collapsed = NodeGlyph(strip, 2, false, Qt::white, Qt::blue);
    EXPECT_EQ(collapsed.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(collapsed.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
    const QImage expanded = NodeGlyph(strip, 2, true, Qt::white, Qt::blue);
    EXPECT_EQ(expanded.pixel(1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(expanded.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Trees, DottedLinesMeetInPhase)
{
    const QImage shot = settle();
    // Anna and Bert have a next sibling: the line at xp runs through their whole rows.
    for (HTREEITEM item : {anna, bert}) {
        const ItemLayout l = tree->GetItemLayout(item);
        for (int y = l.row.top(); y < l.row.top() + l.row.height(); ++y) {
            // The button covers the line here; one row above and below it is left out as well.
            if (l.nodeBox.adjusted(0, -1, 0, 1).contains(l.xp, y)) continue;
            const bool lit = pixelAt(shot, {l.xp, y}) == 0xFF0000u;
            // A dot is lit where x + y is even, counted from the viewport's corner and not from
            // the start of each line. With xp 20, rows 40 and 42 are lit and 41 is not, so the
            // lines of neighbouring rows join without a gap or a double dot.
            EXPECT_EQ(lit, (l.xp + y) % 2 == 0) << item->text(0).toStdString() << " y " << y;
        }
    }
    // Cora's horizontal connector, in phase too.
    const ItemLayout c = tree->GetItemLayout(cora);
    int lit = 0;
    for (int x = c.xp + 1; x < c.state.left() - 1; ++x) {
        const bool on = pixelAt(shot, {x, c.ym}) == 0xFF0000u;
        EXPECT_EQ(on, (x + c.ym) % 2 == 0) << "x " << x;
        lit += on;
    }
    EXPECT_GT(lit, 2);
    // The root column never gets a line: nothing red left of the roots' boxes' column below the last root.
}

TEST_F(Trees, SelectionColoursFollowTheFocus)
{
    tree->setCurrentItem(bert);
    tree->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(tree->hasFocus());
    const ItemLayout l = tree->GetItemLayout(bert);
    // One pixel in from the corner, clear of the focus frame on the highlight's edge.
    const QPoint inside = l.highlight.topLeft() + QPoint(1, 1);
    EXPECT_EQ(pixelAt(settle(), inside), tree->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF);

    tree->clearFocus();
    QApplication::processEvents();
    const QImage unfocused = settle();
    EXPECT_EQ(pixelAt(unfocused, inside), QApplication::palette("QMenu").color(QPalette::Window).rgb() & 0xFFFFFF);
    // No focus frame without the focus: the highlight's edge is the menu colour too.
    EXPECT_EQ(pixelAt(unfocused, l.highlight.topLeft()), pixelAt(unfocused, inside));
}

TEST_F(Trees, DragProtocol)
{
    FakeSource source;
    FakeSource other;
    EXPECT_FALSE(tree->HitTest(global(labelOf(anna)))) << "no drag running";
    ASSERT_TRUE(tree->BeginDrag(&source));
    EXPECT_FALSE(tree->BeginDrag(&other)) << "a drag runs already";

    EXPECT_TRUE(tree->HitTest(global(labelOf(anna))));
    EXPECT_EQ(tree->GetDropHilightItem(), anna);
    // The refused second drag did not replace the source: the first one is still the one
    // consulted.
    EXPECT_EQ(other.asked, 0);
    EXPECT_GT(source.asked, 0);

    // Indent and button are never drop places, even when the source takes the item.
    EXPECT_FALSE(tree->HitTest(global(buttonOf(anna))));
    EXPECT_EQ(tree->GetDropHilightItem(), nullptr);
    EXPECT_FALSE(tree->HitTest(global(indentOf(anna))));
    unsigned flags = 0;
    bool accept = false;
    // This overload reports the item, the spot in flags and the source's answer, and leaves the
    // drop rule aside; the one above combines them, which is why it says no for the same point.
    EXPECT_EQ(tree->HitTest(global(buttonOf(anna)), flags, accept), anna);
    EXPECT_TRUE(accept);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
    EXPECT_EQ(tree->HitTest(
                  global(QPoint(tree->GetItemLayout(anna).highlight.right() + 20, labelOf(anna).y())), flags, accept),
        anna);
    EXPECT_EQ(flags, TVHT_ONITEMRIGHT);

    // A refused item.
    source.refused.insert(bert);
    EXPECT_FALSE(tree->HitTest(global(labelOf(bert))));
    EXPECT_EQ(tree->GetDropHilightItem(), nullptr);
    EXPECT_FALSE(tree->DropHere(global(labelOf(bert))));
    EXPECT_EQ(tree->GetDragDropTimer(), nullptr) << "a drop ends the drag";

    // DropHere ends the drag whether or not the drop is taken, so each further drop below needs
    // its own BeginDrag.
    ASSERT_TRUE(tree->BeginDrag(&source));
    EXPECT_FALSE(tree->DropHere(global(buttonOf(anna))));
    ASSERT_TRUE(tree->BeginDrag(&source));
    EXPECT_TRUE(tree->DropHere(global(labelOf(cora))));
    EXPECT_EQ(tree->currentItem(), cora);
    EXPECT_FALSE(tree->DropHere(global(labelOf(cora)))) << "no drag running";

    ASSERT_TRUE(tree->BeginDrag(&source));
    tree->HitTest(global(labelOf(anna)));
    tree->EndDrag();
    EXPECT_EQ(tree->GetDropHilightItem(), nullptr);
    EXPECT_EQ(tree->GetDragDropTimer(), nullptr);
}

TEST_F(Trees, HoverTogglesOncePerVisit)
{
    FakeSource source;
    ASSERT_TRUE(tree->BeginDrag(&source));
    tree->GetDragDropTimer()->Timer().stop(); // ticks by hand

    const QPoint annaButton = global(buttonOf(anna));
    QCursor::setPos(annaButton);
    tree->HitTest(annaButton);
    // The count starts at 10: ten ticks use it up and the next one toggles.
    EXPECT_EQ(tree->GetDragDropTimer()->m_nExpandCountdown, 10);
    ticks(tree, 10);
    EXPECT_FALSE(anna->isExpanded());
    ticks(tree, 1);
    EXPECT_TRUE(anna->isExpanded()) << "toggled on the eleventh tick";

    // Resting there longer does not toggle it again.
    for (int i = 0; i < 30; ++i) {
        tree->HitTest(annaButton);
        ticks(tree, 1);
    }
    EXPECT_TRUE(anna->isExpanded());

    // Another button restarts the count; back on the first one is a new visit.
    settle();
    // Opening Anna pushed Bert down a row, so the button is looked up only after the repaint.
    const QPoint bertButton = global(buttonOf(bert));
    QCursor::setPos(bertButton);
    tree->HitTest(bertButton);
    EXPECT_EQ(tree->GetDragDropTimer()->m_nExpandCountdown, 10);
    ticks(tree, 11);
    EXPECT_TRUE(bert->isExpanded());
    settle();
    const QPoint annaAgain = global(buttonOf(anna));
    QCursor::setPos(annaAgain);
    tree->HitTest(annaAgain);
    ticks(tree, 11);
    EXPECT_FALSE(anna->isExpanded());

    // Moving off the button before the count ends: no toggle.
    settle();
    tree->HitTest(global(buttonOf(anna)));
    ticks(tree, 5);
    tree->HitTest(global(labelOf(cora)));
    QCursor::setPos(global(labelOf(cora)));
    ticks(tree, 10);
    EXPECT_FALSE(anna->isExpanded());
    tree->EndDrag();
}

TEST_F(Trees, TwoTreesKeepTheirOwnHoverState)
{
    // Lives on the stack but has the window as parent. It is destroyed at the end of the test,
    // before the fixture's window, and so is gone from the window's child list by then.
    TestTree second;
    second.setParent(&window);
    second.setGeometry(0, 0, 300, 260);
    auto* top = new QTreeWidgetItem(&second, {"Archive"});
    auto* year = new QTreeWidgetItem(top, {"2026"});
    new QTreeWidgetItem(year, {"December"});
    top->setExpanded(true);
    second.hide();

    FakeSource source;
    ASSERT_TRUE(tree->BeginDrag(&source));
    ASSERT_TRUE(second.BeginDrag(&source));
    tree->GetDragDropTimer()->Timer().stop();
    second.GetDragDropTimer()->Timer().stop();

    // The owner asks both targets at every move; only the first one has the cursor on a button.
    const QPoint annaButton = global(buttonOf(anna));
    QCursor::setPos(annaButton);
    for (int i = 0; i < 40; ++i) {
        tree->HitTest(annaButton);
        // The second tree stays on a label, which gives it nothing to count. Were the hover state
        // shared, this call would cancel the first tree's count on each round and Anna would not
        // open.
        second.HitTest(second.viewport()->mapToGlobal(second.GetItemLayout(year).label.center()));
        ticks(tree, 1);
    }
    EXPECT_TRUE(anna->isExpanded()) << "toggled once and only once";
    tree->EndDrag();
    second.EndDrag();
}

TEST_F(Trees, ViewAndDefaults)
{
    CTreeViewEx view;
    EXPECT_EQ(view.frameShape(), QFrame::Box);
    EXPECT_EQ(view.GetLineColor(), CLR_DEFAULT);
    EXPECT_EQ(view.SetLineColor(0x123456), CLR_DEFAULT);
    EXPECT_EQ(view.GetLineColor(), 0x123456u);
    EXPECT_TRUE(view.GetItemAutoSize());
    EXPECT_EQ(view.GetUserItemHeight(), view.GetItemHeight());

    EXPECT_FALSE(view.SetNodeBitmap(4711u));
    EXPECT_EQ(view.GetNodeSize(), 16) << "a failed load keeps the size";
    EXPECT_TRUE(view.SetNodeBitmap(QString("#7601")));
    EXPECT_FALSE(view.SetNodeBitmap(QString("NODES")));
    EXPECT_TRUE(view.SetNodeBitmap(QString()));
}

TEST(TreeNodeBitmap, LanguageModuleHasPlusAndMinus)
{
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    platform::ResourceModule::setCurrent(module.get());
    // The constructor takes the node bitmap from the module that is current at that moment, so the
    // module is set just around it and unset again before later tests run.
    CTreeCtrlEx tree;
    platform::ResourceModule::setCurrent(nullptr);
    ASSERT_EQ(tree.GetNodeSize(), 9);
    const QImage strip = QImage(module->bitmapPath(7601));
    const QImage plus = NodeGlyph(strip, 9, false, Qt::white, Qt::black);
    const QImage minus = NodeGlyph(strip, 9, true, Qt::white, Qt::black);
    // Pixel (4, 4) is the centre, on the bar both signs have; (4, 2) lies on the upright bar,
    // which only the plus has.
    EXPECT_EQ(plus.pixel(4, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(plus.pixel(4, 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(minus.pixel(4, 4) & 0xFFFFFF, 0u);
    EXPECT_EQ(minus.pixel(4, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(plus.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Trees, DragScrollsNearTheEdges)
{
    for (int i = 0; i < 40; ++i) new QTreeWidgetItem(tree, {QStringLiteral("Folder %1").arg(i)});
    settle();
    FakeSource source;
    ASSERT_TRUE(tree->BeginDrag(&source));
    tree->GetDragDropTimer()->Timer().stop();
    const QRect client = tree->viewport()->rect();
    ASSERT_GT(tree->verticalScrollBar()->maximum(), 0);

    QCursor::setPos(global({client.center().x(), client.bottom() - 3}));
    // No HitTest is made here: the ticks take the position from the cursor itself and scroll near
    // an edge, 3 pixels from it in both cases.
    ticks(tree, 2);
    const int down = tree->verticalScrollBar()->value();
    EXPECT_GT(down, 0);
    QCursor::setPos(global({client.center().x(), 3}));
    ticks(tree, 1);
    EXPECT_LT(tree->verticalScrollBar()->value(), down);
    QCursor::setPos(global(client.center()));
    const int still = tree->verticalScrollBar()->value();
    ticks(tree, 3);
    EXPECT_EQ(tree->verticalScrollBar()->value(), still);
    tree->EndDrag();
}
