// The configuration sheet owns its pages: any number, deleted in the order added, shown or not.
#include "controls/tests/ControlsFixture.h"
#include "controls/tests/SheetPages.h"
#include "controls/topics/CHvConfPropertySheet.h"

#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// A page that notes when it is built and when it ends.
class CountingPage : public RecordingPage
{
public:
    CountingPage(const QString& name, QStringList* log)
        : RecordingPage(name, log)
        , m_name(name)
        , m_log(log)
    { }
    ~CountingPage() override { m_log->append(m_name + QStringLiteral(":deleted")); }

private:
    QString m_name;
    // Borrowed, not owned. The destructor still writes to it, so the log has to outlive the page;
    // the tests declare it ahead of the sheet for that reason.
    QStringList* m_log;
};

// Keeps the log's order and cuts each matching entry at its first colon, so "P0:deleted" becomes
// "P0".
QStringList deletions(const QStringList& log)
{
    QStringList out;
    for (const QString& entry : log)
        if (entry.endsWith(QLatin1String(":deleted"))) out << entry.section(QLatin1Char(':'), 0, 0);
    return out;
}

// Gives "P0", "P1", "P2" for a count of 3 and an empty list for 0. The same list names the pages
// when they are added and serves as the expected order of deletion.
QStringList names(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i) out << QStringLiteral("P%1").arg(i);
    return out;
}

} // namespace

using HvConfPropertySheetTest = ControlsTest;

TEST_F(HvConfPropertySheetTest, PagesAreDeletedInTheOrderAddedShownOrNot)
{
    struct Case
    {
        const char* what;
        int pages;
        bool shown;
        int active;
    };
    const Case cases[] = {
        {"never shown", 3, false, 0},
        {"shown on its first page", 3, true, 0},
        {"empty, never shown", 0, false, 0},
        {"empty, shown", 0, true, 0},
        {"25 pages, shown on the 13th", 25, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList log;
        {
            CHvConfPropertySheet sheet(QStringLiteral("Configuration: 1.20"), nullptr, 0);
            for (const QString& name : names(c.pages)) sheet.AddNewPage(new CountingPage(name, &log));
            EXPECT_EQ(sheet.GetNewPageCount(), c.pages);
            EXPECT_EQ(sheet.GetPageCount(), c.pages);
            if (c.shown) {
                ASSERT_TRUE(sheet.Create());
                EXPECT_EQ(sheet.GetTabControl()->count(), c.pages);
                if (c.pages) {
                    // The index counts from 0, so 12 is the 13th page. An empty sheet has no page
                    // to activate and skips this.
                    EXPECT_TRUE(sheet.SetActivePage(c.active));
                }
            }
            // Cleared just before the sheet goes out of scope, so the log holds only what its
            // destruction writes. An ":init" found below would mean a page was first built during
            // that teardown.
            log.clear();
        }
        EXPECT_EQ(deletions(log), names(c.pages));
        EXPECT_FALSE(log.join(',').contains(QLatin1String(":init"))) << "no page is built only to be deleted";
    }
}

TEST_F(HvConfPropertySheetTest, APageAddedTwiceOrNullIsOwnedOnce)
{
    QStringList log;
    {
        CHvConfPropertySheet sheet(QStringLiteral("Configuration"));
        auto* page = new CountingPage(QStringLiteral("P0"), &log);
        // The repeated pointer and the null must leave both counts at 1. Were the page listed
        // twice, the sheet would delete it twice.
        sheet.AddNewPage(page);
        sheet.AddNewPage(page);
        sheet.AddNewPage(nullptr);
        EXPECT_EQ(sheet.GetNewPageCount(), 1);
        EXPECT_EQ(sheet.GetPageCount(), 1);
    }
    EXPECT_EQ(deletions(log), QStringList {QStringLiteral("P0")});
}

TEST_F(HvConfPropertySheetTest, AnOpenedSheetComesToTheTopAndHasNoHelpButton)
{
    QStringList log;
    QWidget other;
    other.show();
    // Another window is made active first, so the sheet has to take the activation away from it
    // rather than get it for want of a rival.
    other.activateWindow();
    CHvConfPropertySheet sheet(QStringLiteral("Configuration"));
    sheet.AddNewPage(new CountingPage(QStringLiteral("P0"), &log));
    ASSERT_TRUE(sheet.Create());
    // Activation arrives through events some time after Create returns, so it is waited for and
    // not checked at once.
    EXPECT_TRUE(spinUntil([&] { return sheet.isActiveWindow(); }));
    EXPECT_FALSE(sheet.windowFlags() & Qt::WindowStaysOnTopHint) << "the ordinary order, not the top band";
    EXPECT_FALSE(sheet.GetDlgItem(DlgId::ID_HELP));
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Configuration"));
}

TEST_F(HvConfPropertySheetTest, ThePlainSheetTakesItsCaptionAndStartPage)
{
    CHVConfPropertyPage byText(QStringLiteral("Devices"), nullptr, 1);
    EXPECT_EQ(byText.m_psh.pszCaption, QStringLiteral("Devices"));
    EXPECT_EQ(byText.m_psh.nStartPage, 1);
    CHVConfPropertyPage byId(0u, nullptr, 2);
    EXPECT_EQ(byId.m_psh.nStartPage, 2);
}
