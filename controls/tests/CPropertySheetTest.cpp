// The property sheet: lazy pages, the activation protocol, OK, Apply and Cancel, and Ctrl+Tab.
#include "controls/CPropertySheet.h"
#include "controls/CPropertySheetTop.h"
#include "controls/tests/ControlsFixture.h"
#include "controls/tests/SheetPages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Sends the press straight to w, without needing focus or the event loop, so the sheet has dealt
// with it by the time the call returns.
void sendKey(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &press);
}

// Goes through the tab bar's own mouse handling, as a user's click does, where setCurrentIndex
// would change the tab widget directly. Press and release hit the middle of the same tab, and both
// are delivered before the call returns.
void clickTab(QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    const QPointF at = bar->tabRect(index).center();
    QMouseEvent press(
        QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);
}

} // namespace

class CPropertySheetTest : public ControlsTest
{
protected:
    // Members are destroyed in reverse order: the pages go first, while the log they point to and
    // the sheet they sit in still exist.
    CPropertySheet sheet {QStringLiteral("Settings")};
    QStringList log;
    std::vector<std::unique_ptr<RecordingPage>> pages;

    // The fixture owns the page and the sheet gets a bare pointer, so the returned pointer holds
    // until pages drops its entry.
    RecordingPage* add(const QString& caption, unsigned templateId = 0)
    {
        pages.push_back(std::make_unique<RecordingPage>(caption, &log, templateId));
        sheet.AddPage(pages.back().get());
        return pages.back().get();
    }
};

TEST_F(CPropertySheetTest, PagesAreBuiltWhenFirstShownAndLeftOnlyWhenTheyAgree)
{
    RecordingPage* general = add(QStringLiteral("General"));
    RecordingPage* copy = add(QStringLiteral("Copy"));
    RecordingPage* templ = add(QString(), 3200);
    templ->m_psp.dwFlags &= ~CPropertyPage::PSP_USETITLE;
    EXPECT_EQ(sheet.GetTabControl(), nullptr);
    EXPECT_EQ(templ->GetCaption(), QStringLiteral("Exchange page")) << "the template's title, before it is built";
    EXPECT_EQ(templ->GetTemplateSize(), QSize(320, 240));
    // Before Create this only chooses the page to start on; the log checked below shows that
    // nothing is built until the window exists.
    sheet.SetActivePage(1);

    ASSERT_TRUE(sheet.Create());
    QTabWidget* tabs = sheet.GetTabControl();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Exchange page"));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(log, QStringList({"Copy:init", "Copy:set"}));
    EXPECT_FALSE(general->IsCreated());
    EXPECT_GE(sheet.width(), 320) << "the sheet fits its largest template";

    copy->refuseKill = true;
    log.clear();
    clickTab(tabs, 0);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(tabs->currentIndex(), 1);
    // A refused kill ends the change there: no init or set follows, and both the sheet and the tab
    // widget still name page 1.
    EXPECT_EQ(log, QStringList({"Copy:kill"}));
    tabs->setCurrentIndex(2); // a change from outside the sheet's road is asked for as well
    EXPECT_EQ(tabs->currentIndex(), 1);

    copy->refuseKill = false;
    log.clear();
    clickTab(tabs, 2);
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    EXPECT_TRUE(templ->IsCreated());
    EXPECT_NE(templ->GetDlgItem(2780), nullptr);
    // The leaving page is asked before the new one is built. The third page was given an empty
    // caption, so its entries start with the bare colon.
    EXPECT_EQ(log, QStringList({"Copy:kill", ":init", ":set"}));

    // Ctrl+Tab from any control wraps round the pages; Ctrl+Shift+Tab goes back.
    sendKey(templ->GetDlgItem(2780), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    sendKey(general->edit, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sheet.GetActiveIndex(), 2);
    sheet.close();
}

TEST_F(CPropertySheetTest, OkAppliesShownPagesAndCancelAsksFirst)
{
    RecordingPage* a = add(QStringLiteral("A"));
    RecordingPage* b = add(QStringLiteral("B"));
    add(QStringLiteral("Never shown"));
    ASSERT_TRUE(sheet.Create());
    // Create showed A, and this builds B, so both take part in Apply while the third page stays
    // unbuilt.
    sheet.SetActivePage(1);
    auto* apply = qobject_cast<QPushButton*>(sheet.GetDlgItem(DlgId::ID_APPLY_NOW));
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());
    a->SetModified();
    EXPECT_TRUE(apply->isEnabled());

    log.clear();
    a->refuseApply = true;
    EXPECT_TRUE(sheet.PressButton(CPropertySheet::PSBTN_APPLYNOW));
    // The active page must agree to be left before any page applies. A then refuses and the round
    // stops, so B is not asked to apply.
    EXPECT_EQ(log, QStringList({"B:kill", "A:apply"}));
    EXPECT_TRUE(apply->isEnabled()) << "a refused apply keeps the changes marked";
    a->refuseApply = false;
    log.clear();
    sheet.PressButton(CPropertySheet::PSBTN_APPLYNOW);
    // After a full round the active page is set again, because the sheet stays open.
    EXPECT_EQ(log, QStringList({"B:kill", "A:apply", "B:apply", "B:set"}));
    EXPECT_FALSE(apply->isEnabled());

    log.clear();
    b->refuseCancel = true;
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(log, QStringList({"B:query"}));
    b->refuseCancel = false;
    log.clear();
    sheet.PressButton(CPropertySheet::PSBTN_CANCEL);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), int(DlgId::IDCANCEL));
    // Only the active page is asked; once it agrees, the resets go to both pages that were shown.
    EXPECT_EQ(log, QStringList({"B:query", "A:reset", "B:reset"}));
}

TEST_F(CPropertySheetTest, DoModalEndsWithOkAndHandsThePagesBack)
{
    RecordingPage* a = add(QStringLiteral("A"));
    RecordingPage* b = add(QStringLiteral("B"));
    sheet.m_psh.dwFlags |= CPropertySheet::PSH_NOAPPLYNOW;
    // DoModal blocks until the sheet closes, so the click is queued first and runs inside the
    // modal loop.
    QTimer::singleShot(0, &sheet, [&] {
        EXPECT_FALSE(sheet.GetDlgItem(DlgId::ID_APPLY_NOW)->isVisibleTo(&sheet));
        qobject_cast<QPushButton*>(sheet.GetDlgItem(DlgId::IDOK))->click();
    });
    EXPECT_EQ(sheet.DoModal(), int(DlgId::IDOK));
    EXPECT_EQ(log, QStringList({"A:init", "A:set", "A:kill", "A:apply"}));

    // Removing the active page activates a neighbour without asking the leaving page.
    a->refuseKill = true;
    log.clear();
    sheet.RemovePage(a);
    EXPECT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetActivePage(), b);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(log, QStringList({"B:init", "B:set"}));

    // A page deleted by its owner leaves the sheet, the active one too.
    RecordingPage* c = add(QStringLiteral("C"));
    ASSERT_EQ(sheet.GetActivePage(), b);
    // RemovePage did not touch the fixture's vector: a is still entry 0, b is entry 1 and c is
    // entry 2.
    pages.erase(pages.begin() + 1);
    EXPECT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetActivePage(), c);
    EXPECT_EQ(sheet.GetTabControl()->count(), 1);
    pages.clear();
    EXPECT_EQ(sheet.GetPageCount(), 0);
}

TEST_F(CPropertySheetTest, TopSheetStaysOnTop)
{
    CPropertySheetTop top(QStringLiteral("Top"));
    // Declared after the sheet, so it is destroyed first and can leave a sheet that still exists.
    RecordingPage page(QStringLiteral("P"));
    top.AddPage(&page);
    ASSERT_TRUE(top.Create());
    EXPECT_TRUE(top.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(top.isVisible());
    top.close();
}
