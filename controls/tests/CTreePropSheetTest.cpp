// The tree property sheet: the page paths and the tree they make, selection through the tree, Ctrl+Tab
// in depth-first order, the empty-page message, the sheet's size, default images, and the page frame.
#include "controls/CPropPageFrameDefault.h"
#include "controls/CTreePropSheet.h"
#include "controls/ResUtils.h"
#include "controls/tests/ControlsFixture.h"
#include "controls/tests/SheetPages.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using TreePropSheet::CPropPageFrameDefault;
using TreePropSheet::CTreePropSheet;

namespace {

// Writes each node as text=page, with its children in braces by recursion, so a whole tree
// compares as one string. A page of -1 marks a node that no caption names directly.
QString describe(const QList<CTreePropSheet::PageTreeNode>& nodes)
{
    QStringList parts;
    for (const auto& n : nodes) {
        QString part = n.text + QLatin1Char('=') + QString::number(n.page);
        if (!n.children.isEmpty()) part += QLatin1Char('{') + describe(n.children) + QLatin1Char('}');
        parts.append(part);
    }
    return parts.join(QLatin1Char(' '));
}

void pressSheetKey(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &press);
}

QIcon solidIcon(QColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Measures the height a tab bar takes in the current style, by laying out one tab with no text;
// the sheet size test sets its expected heights by it.
int captionHeight()
{
    QTabBar probe;
    probe.addTab(QString());
    return probe.tabRect(0).height();
}

} // namespace

TEST(TreePropSheetPaths, SplitsAtUnescapedSeparators)
{
    struct Case
    {
        const char* path;
        const char* element;
        const char* rest;
    };
    // The call returns the first element and cuts it from path. A backslash before a separator
    // makes it plain text, and a doubled backslash stands for one, so in the fifth case two
    // backslashes leave one at the end of the element and the separator still splits. Where no
    // split happens the text comes back untouched, escapes included, as in the third case. A
    // separator at the very start does not split.
    const Case cases[] = {
        {"Mail::Server", "Mail", "Server"},
        {"Mail", "Mail", ""},
        {"A\\::B", "A\\::B", ""},
        {"A\\::B::C", "A::B", "C"},
        {"A\\\\::B", "A\\", "B"},
        {"A\\\\\\::B::C", "A\\::B", "C"},
        {"::A", "::A", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(CTreePropSheet::SplitPageTreePath(path), QString::fromLatin1(c.element)) << c.path;
        EXPECT_EQ(path, QString::fromLatin1(c.rest)) << c.path;
    }
}

TEST(TreePropSheetPaths, CaptionsMakeTheTree)
{
    struct Case
    {
        QStringList captions;
        const char* tree;
    };
    // The number is the caption's index in the list. A node first made as a mere parent takes its
    // page later, as Files does in the third case, and of two equal captions the later index wins.
    // An escaped name with nothing after it keeps its backslash, so in the fourth case it is not
    // the node that C hangs under.
    const Case cases[] = {
        {{"Mail", "Mail::Server", "Mail::Copies"}, "Mail=0{Server=1 Copies=2}"},
        {{"Files::A", "Files::B"}, "Files=-1{A=0 B=1}"},
        {{"Files::A", "Files"}, "Files=1{A=0}"},
        {{"A\\::B", "A\\::B::C"}, "A\\::B=0 A::B=-1{C=1}"},
        {{"A\\\\::B"}, "A\\=-1{B=0}"},
        {{"Same", "Other", "Same"}, "Same=2 Other=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(CTreePropSheet::BuildPageTree(c.captions)), QString::fromLatin1(c.tree));
}

class CTreePropSheetTest : public ControlsTest
{
protected:
    QStringList log;
    // Each test's sheet is a local, so it is destroyed before these pages, and the log outlives
    // both.
    std::vector<std::unique_ptr<RecordingPage>> pages;

    // Appends to the same vector for every sheet, so an index into pages matches the sheet's page
    // index as long as a test fills just one sheet.
    void addPages(CPropertySheet& sheet, const QStringList& captions)
    {
        for (const QString& caption : captions) {
            pages.push_back(std::make_unique<RecordingPage>(caption, &log));
            sheet.AddPage(pages.back().get());
        }
    }
    static QStringList texts(QTreeWidget* tree)
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) out.append((*it)->text(0));
        return out;
    }
};

TEST_F(CTreePropSheetTest, PagesWithASharedCaptionAreAllReachable)
{
    CTreePropSheet sheet(QStringLiteral("Settings"));
    addPages(sheet, {"Same", "Same", "Next", "Last"});
    ASSERT_TRUE(sheet.Create());
    QTreeWidget* tree = sheet.GetPageTreeControl();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->objectName(), QStringLiteral("32494"));
    EXPECT_EQ(tree->windowTitle(), QStringLiteral("PageTree"));
    EXPECT_EQ(texts(tree), QStringList({"Same", "Next", "Last"}));
    EXPECT_FALSE(sheet.GetTabControl()->tabBar()->isVisibleTo(&sheet));

    // Three items for four pages: pages 2 and 3 lie beyond the item count and must still be reachable.
    tree->setCurrentItem(tree->topLevelItem(2));
    // The item carries its page number: row 2 leads to page 3, because the two pages named Same
    // share row 0.
    EXPECT_EQ(sheet.GetActiveIndex(), 3);
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(sheet.GetActiveIndex(), 1) << "the shared item shows the later page";
    sheet.close();
}

TEST_F(CTreePropSheetTest, NodesWithoutPagesAndTheEmptyPageMessage)
{
    CTreePropSheet sheet(QStringLiteral("Settings"));
    addPages(sheet, {"General", "Files::A", "Files::B", "Deep::Er::Est"});
    sheet.SetTreeViewMode(true, true, true);
    ASSERT_TRUE(sheet.SetTreeDefaultImages({solidIcon(Qt::red), solidIcon(Qt::blue)}));
    sheet.SetEmptyPageText(QStringLiteral("Choose a page below %s."));
    ASSERT_TRUE(sheet.Create());
    EXPECT_FALSE(sheet.SetTreeViewMode(false)) << "refused once the window exists";
    EXPECT_FALSE(sheet.SetTreeWidth(300));
    QTreeWidget* tree = sheet.GetPageTreeControl();
    QTreeWidgetItem* files = tree->topLevelItem(1);
    ASSERT_EQ(files->text(0), QStringLiteral("Files"));
    EXPECT_EQ(files->data(0, CTreePropSheet::kPageRole).toInt(), -1);
    // The two default images stand at the end of the list: the last but one for nodes without a
    // page, the last for pages without an image.
    const QList<QIcon>& images = sheet.GetPageTreeImages();
    EXPECT_EQ(files->data(0, CTreePropSheet::kImageRole).toInt(), images.size() - 2) << "default image 0";
    EXPECT_EQ(tree->topLevelItem(0)->data(0, CTreePropSheet::kImageRole).toInt(), images.size() - 1)
        << "a page without an image shows default image 1";

    tree->setCurrentItem(files);
    EXPECT_EQ(tree->currentItem(), files->child(0)) << "the node shows its first child's page";
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.GetPageFrame()->GetCaption(), QStringLiteral("A"));

    QTreeWidgetItem* deep = tree->topLevelItem(2);
    // Deep has only Er below it, and Er has no page of its own, so the search stops after one
    // level although Est further down has a page. The frame then shows the message with %s
    // replaced by the node's text.
    tree->setCurrentItem(deep);
    EXPECT_EQ(tree->currentItem(), deep) << "its first child has no page either";
    EXPECT_FALSE(sheet.GetActivePage()->isVisibleTo(&sheet)) << "the page was left and hidden";
    EXPECT_EQ(sheet.GetPageFrame()->GetMsgText(), QStringLiteral("Choose a page below Deep."));
    EXPECT_EQ(sheet.GetPageFrame()->GetCaption(), QStringLiteral("Deep"));

    // A page refusing to be left keeps the selection.
    tree->setCurrentItem(tree->topLevelItem(0));
    ASSERT_EQ(sheet.GetActiveIndex(), 0);
    pages[0]->refuseKill = true;
    // The tree has already moved its current item when the sheet hears of it, so a refusal has to
    // move it back as well as keep the page.
    tree->setCurrentItem(files->child(1));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    pages[0]->refuseKill = false;
    sheet.close();
}

TEST_F(CTreePropSheetTest, CtrlTabWalksTheTreeDepthFirstAndWraps)
{
    CTreePropSheet sheet(QStringLiteral("Settings"));
    addPages(sheet, {"Mail", "Mail::Server", "Mail::Copies", "Files::A", "Files::B", "Other"});
    ASSERT_TRUE(sheet.Create());
    QTreeWidget* tree = sheet.GetPageTreeControl();
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Mail"));
    QStringList forward;
    // Six steps visit each page once and end at the start; the seventh shows that the walk goes on
    // after the wrap.
    for (int i = 0; i < 7; ++i) {
        pressSheetKey(tree, Qt::Key_Tab, Qt::ControlModifier);
        forward.append(tree->currentItem()->text(0));
    }
    // "Files" shows its first child at once, so the walk passes through it to A.
    EXPECT_EQ(forward, QStringList({"Server", "Copies", "A", "B", "Other", "Mail", "Server"}));

    tree->setCurrentItem(tree->topLevelItem(0));
    pressSheetKey(tree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Other"));
    // Sent from a field on the page this time; the step back from Other reaches B, which is page
    // 4.
    pressSheetKey(pages[5]->edit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("B"));
    EXPECT_EQ(sheet.GetActiveIndex(), 4);
    sheet.close();
}

TEST_F(CTreePropSheetTest, SheetSizeWithAndWithoutCaption)
{
    const QStringList captions {"One", "Two::Three"};
    CPropertySheet plain(QStringLiteral("Plain"));
    addPages(plain, captions);
    ASSERT_TRUE(plain.Create());
    const QSize plainSize = plain.size();

    CTreePropSheet hidden(QStringLiteral("Hidden"));
    addPages(hidden, captions);
    hidden.SetTreeWidth(180);
    ASSERT_TRUE(hidden.Create());
    CTreePropSheet shown(QStringLiteral("Shown"));
    addPages(shown, captions);
    shown.SetTreeViewMode(true, true, false);
    ASSERT_TRUE(shown.Create());

    const int h = captionHeight();
    ASSERT_GT(h, 0);
    // Without a caption the sheet grows by the tree's width and loses the height of the hidden tab
    // bar.
    EXPECT_EQ(hidden.size(), QSize(plainSize.width() + 180, plainSize.height() - h));
    // Here the caption takes up the height the tab bar gave back, so the height stays that of the
    // plain sheet; 150 is the tree's width when none is set.
    EXPECT_EQ(shown.size(), QSize(plainSize.width() + 150, plainSize.height()));
    EXPECT_EQ(shown.GetPageFrame()->GetCaptionHeight(), h);
    // The tree gets 5 pixels less than its column: 150 - 5 = 145.
    EXPECT_EQ(shown.GetPageTreeControl()->width(), 145);
    plain.close();
    hidden.close();
    shown.close();
}

TEST_F(CTreePropSheetTest, DefaultImagesMustBeTwo)
{
    CTreePropSheet sheet;
    ASSERT_TRUE(sheet.SetTreeDefaultImages({solidIcon(Qt::red), solidIcon(Qt::blue)}));
    EXPECT_FALSE(sheet.SetTreeDefaultImages({solidIcon(Qt::green)}));
    EXPECT_FALSE(sheet.SetTreeDefaultImages({solidIcon(Qt::green), solidIcon(Qt::green), solidIcon(Qt::green)}));
    EXPECT_EQ(sheet.GetTreeDefaultImages().size(), 2) << "the former images stay";

    EXPECT_TRUE(sheet.SetTreeDefaultImages(3202, 16, QColor(255, 0, 255)));
    ASSERT_EQ(sheet.GetTreeDefaultImages().size(), 2);
    const QImage first = sheet.GetTreeDefaultImages()[0].pixmap(16, 16).toImage();
    EXPECT_EQ(qAlpha(first.pixel(0, 5)), 0) << "the mask colour is transparent";
    EXPECT_EQ(first.pixelColor(8, 8), QColor(200, 30, 30));
    // Unlike the list overload, a failed load by id drops the images set before.
    for (unsigned id : {3201u, 3203u}) {
        EXPECT_FALSE(sheet.SetTreeDefaultImages(id, 16, QColor(255, 0, 255))) << id;
        EXPECT_TRUE(sheet.GetTreeDefaultImages().isEmpty()) << id;
    }
}

TEST_F(CTreePropSheetTest, PageIconsReachTabsAndCaption)
{
    CTreePropSheet sheet(QStringLiteral("Settings"));
    addPages(sheet, {"Iconic", "Plain"});
    CTreePropSheet::SetPageIcon(pages[0].get(), 3210);
    CTreePropSheet::SetPageIcon(pages[1].get(), 3210);
    sheet.SetTreeViewMode(true, true, false);
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(sheet.GetTabImageList().size(), 2);
    QIcon icon;
    EXPECT_EQ(sheet.GetPageFrame()->GetCaption(&icon), QStringLiteral("Iconic"));
    EXPECT_FALSE(icon.isNull());
    // Destroys only an icon handed over as a handle, which PSP_USEHICON marks; the flag is set on
    // the second page below.
    EXPECT_FALSE(CTreePropSheet::DestroyPageIcon(pages[0].get())) << "an icon id is no handle";
    pages[1]->m_psp.dwFlags |= CPropertyPage::PSP_USEHICON;
    pages[1]->m_psp.hIcon = solidIcon(Qt::red);
    EXPECT_TRUE(CTreePropSheet::DestroyPageIcon(pages[1].get()));
    EXPECT_TRUE(pages[1]->m_psp.hIcon.isNull());
    sheet.close();
}

TEST(PropPageFrameDefault, CaptionBarThroughGrab)
{
    QWidget host;
    host.resize(320, 120);
    // Declared after host, its parent, so it is destroyed first; the other way round host would
    // try to delete an object on the stack.
    CPropPageFrameDefault frame;
    ASSERT_TRUE(frame.Create(QRect(0, 0, 300, 100), &host, 0xFFFF));
    EXPECT_EQ(frame.objectName(), QStringLiteral("65535"));
    frame.SetCaptionHeight(24);
    frame.SetCaption(QStringLiteral("Caption"), solidIcon(QColor(0, 200, 0)));
    EXPECT_TRUE(frame.CalcCaptionArea().isEmpty()) << "hidden caption";
    EXPECT_EQ(frame.CalcMsgArea(), QRect(0, 0, 300, 100));
    frame.ShowCaption(true);
    EXPECT_EQ(frame.CalcCaptionArea(), QRect(0, 0, 300, 24));
    // The message starts one pixel below the caption: 24 + 1 = 25, which leaves 100 - 25 = 75.
    EXPECT_EQ(frame.CalcMsgArea(), QRect(0, 25, 300, 75));

    const QImage image = frame.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 1), frame.CaptionLeftColour());
    EXPECT_EQ(image.pixelColor(299, 1), frame.CaptionRightColour()) << "the last column is the background";
    // The 16 pixel icon starts at x 3, so its middle is x 11; y 12 is half the caption's height.
    EXPECT_EQ(image.pixelColor(3 + 8, 12), QColor(0, 200, 0)) << "icon at x 3, centred";
    EXPECT_EQ(image.pixelColor(150, 60), frame.CaptionRightColour()) << "the frame's own background below";

    // The gradient: one column of width 0 is the left colour; the last column the right one.
    EXPECT_EQ(CPropPageFrameDefault::GradientColour(Qt::black, Qt::white, 0, 0), QColor(Qt::black));
    EXPECT_EQ(
        CPropPageFrameDefault::GradientColour(QColor(0, 0, 0), QColor(200, 100, 50), 10, 10), QColor(200, 100, 50));
    // Halfway, at 5 of 10, each channel is half of its end value: 200, 100 and 50 give 100, 50 and
    // 25.
    EXPECT_EQ(CPropPageFrameDefault::GradientColour(QColor(0, 0, 0), QColor(200, 100, 50), 10, 5), QColor(100, 50, 25));

    // A caption longer than the bar ends in an ellipsis.
    const QString longText(200, QLatin1Char('W'));
    frame.SetCaption(longText);
    // Setting a caption without an icon also drops the former one, so the text starts at x 2 and
    // has 298 pixels.
    EXPECT_TRUE(frame.CaptionImage().isNull());
    const QString shown = QFontMetrics(frame.CaptionFont()).elidedText(longText, Qt::ElideRight, 300 - 2);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    const QImage cut = frame.grab().toImage();
    // Takes the grab's size and format, because images of different formats do not compare equal.
    QImage expected(cut.size(), cut.format());
    expected.fill(Qt::transparent);
    {
        QPainter p(&expected);
        CPropPageFrameDefault::FillGradientRectH(
            &p, QRect(0, 0, 300, 24), frame.CaptionLeftColour(), frame.CaptionRightColour());
        p.setFont(frame.CaptionFont());
        p.setPen(frame.CaptionTextColour());
        p.drawText(QRect(2, 0, 298, 24), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    // Only the caption strip is compared; below it expected is still transparent.
    EXPECT_EQ(cut.copy(0, 0, 300, 24), expected.copy(0, 0, 300, 24));
}
