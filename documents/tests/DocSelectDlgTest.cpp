// The selection dialog offscreen: rows per form, OK only after a click, an empty-space click, and the
// deleting of the other documents in the document form only.
#include "documents/CDocSelectDlg.h"

#include "base/UtilsStrings.h"
#include "controls/CListCtrl2.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Drives the selection dialog offscreen in its three forms: texts, files per address, and
// documents. The fixture makes the resource module current and installs a recording sink before
// each test, and takes both away afterwards. Most tests open the dialog, send mouse events to the
// list's viewport, press OK and then read the selected text. The dialog must be shown and laid out
// before a click, because the click positions come from the row rectangles. In the document form
// the tests also look at the files on disk after OK.
class DocSelectDlgTest : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    std::unique_ptr<platform::ResourceModule> module;
    platform::RecordingSink sink;

    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
        ASSERT_TRUE(module);
        // The module and the sink are handed over as plain pointers while the fixture keeps owning
        // them, so TearDown has to clear both before the members are destroyed.
        platform::ResourceModule::setCurrent(module.get());
        platform::GuiBridge::setSink(&sink);
    }
    void TearDown() override
    {
        platform::GuiBridge::setSink(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }

    // Controls are found by object name, which is their number as text: "1" is the OK button, and
    // "2753" below is the check box for deleting the others.
    static QAbstractButton* ok(QWidget* d) { return d->findChild<QAbstractButton*>("1"); }
    static void click(CDocSelectDlg& d, const QPoint& pos)
    {
        // A Qt item view receives its mouse events on the viewport, and row rectangles are in
        // viewport coordinates, so both events go there and not to the list itself.
        QWidget* viewport = d.list()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, viewport->mapToGlobal(pos), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QApplication::sendEvent(viewport, &release);
    }
    static void clickRow(CDocSelectDlg& d, int row)
    {
        click(d, d.list()->visualItemRect(d.list()->topLevelItem(row)).center());
    }
    static void clickEmpty(CDocSelectDlg& d)
    {
        // Needs at least one row, and a list tall enough to have free space 20 pixels below the
        // last one; the size set in open() provides for that.
        const int rows = d.list()->topLevelItemCount();
        const QRect last = d.list()->visualItemRect(d.list()->topLevelItem(rows - 1));
        click(d, QPoint(last.center().x(), last.bottom() + 20));
    }
    static void open(CDocSelectDlg& d)
    {
        ASSERT_TRUE(d.OnInitDialog());
        d.resize(600, 400);
        d.show();
        QApplication::processEvents();
    }
};

TEST_F(DocSelectDlgTest, DevicesOneRowEachAndOkOnlyAfterAClick)
{
    // The choices hold pointers to these pairs, so the pairs must live as long as the dialog uses
    // them.
    const CDocSelectDlg::TextPair first {"PHILIPS", "VOICE TRACER"}, second {"OLYMPUS", "DVR"};
    CDocSelectDlg::TextChoices choices {{"/media/u/A", &first}, {"/media/u/B", &second}};
    CDocSelectDlg d(&choices, CDocSelectDlg::MODE_TEXTS);
    open(d);
    ASSERT_EQ(d.list()->GetItemCount(), 2);
    EXPECT_EQ(d.list()->GetColumnCount(), 3);
    EXPECT_EQ(d.list()->GetItemText(1, 0), "/media/u/B");
    EXPECT_EQ(d.list()->GetItemText(1, 1), "OLYMPUS");
    EXPECT_EQ(d.list()->GetItemText(1, 2), "DVR");
    EXPECT_EQ(d.windowTitle(), Utils::LoadStringA(14503));
    EXPECT_TRUE(d.findChild<QCheckBox*>("2753")->isHidden());
    EXPECT_FALSE(ok(&d)->isEnabled());

    clickRow(d, 1);
    EXPECT_TRUE(ok(&d)->isEnabled());
    EXPECT_EQ(d.GetSelectedText(), "/media/u/B");
    // A click on empty space clears the selected text but leaves OK enabled, so an enabled OK does
    // not prove that a row is chosen.
    clickEmpty(d);
    EXPECT_TRUE(ok(&d)->isEnabled());
    EXPECT_TRUE(d.GetSelectedText().isEmpty());
    clickRow(d, 0);
    ok(&d)->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.GetSelectedText(), "/media/u/A");
}

TEST_F(DocSelectDlgTest, AddressesShowOneRowPerFile)
{
    // One address with three files gives three rows that repeat the address. Choosing the third
    // row still returns the address and not its file.
    CDocSelectDlg::FileChoices choices {{"anna@example.org", CFiles {"/x/1.dss", "/share$/deep/2.dss", "/x/3.dss"}}};
    CDocSelectDlg d(&choices, CDocSelectDlg::MODE_FILES);
    open(d);
    ASSERT_EQ(d.list()->GetItemCount(), 3);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(d.list()->GetItemText(r, 0), "anna@example.org");
    EXPECT_EQ(d.list()->GetItemText(1, 1), ".../deep/2.dss");
    clickRow(d, 2);
    EXPECT_EQ(d.GetSelectedText(), "anna@example.org");
    EXPECT_TRUE(d.findChild<QCheckBox*>("2753")->isHidden());
}

TEST_F(DocSelectDlgTest, DocumentsCanDeleteTheOthers)
{
    // The dollar sign sits inside the folder name, so the shortened path continues without a
    // slash: "...docs/b.doc".
    const QString folder = dir.file("share$docs");
    QDir().mkpath(folder);
    for (const char* name : {"a.doc", "b.doc", "c.doc"}) testsupport::writeFile(folder + "/" + name, "text");
    const QString dictation = folder + "/dict.dss";
    // The round that keeps the files must come first, since the second round needs all three on
    // disk again.
    for (const bool deleteOthers : {false, true}) {
        SCOPED_TRACE(deleteOthers ? "delete the others" : "keep them");
        // The empty path stands at index 1, so from there on rows and list positions differ: row 1
        // is files[2], b.doc.
        CFiles files {folder + "/a.doc", QString(), folder + "/b.doc", folder + "/c.doc"};
        CDocSelectDlg d(&files, &dictation, CDocSelectDlg::MODE_DOCUMENTS);
        open(d);
        ASSERT_EQ(d.list()->GetItemCount(), 3); // the empty path has no row
        EXPECT_EQ(d.list()->GetColumnCount(), 4);
        EXPECT_EQ(d.list()->GetItemText(1, 0), "...docs/b.doc");
        // The files hold "text", which is four bytes.
        EXPECT_EQ(d.list()->GetItemText(1, 3), "4");
        EXPECT_FALSE(d.list()->GetItemText(1, 2).isEmpty());
        EXPECT_TRUE(d.windowTitle().contains("...docs/dict.dss")) << qPrintable(d.windowTitle());
        EXPECT_FALSE(d.windowTitle().contains("%1"));
        clickRow(d, 1);
        EXPECT_EQ(d.GetSelectedText(), folder + "/b.doc"); // the full path, though the row shows less
        d.findChild<QCheckBox*>("2753")->setChecked(deleteOthers);
        ok(&d)->click();
        EXPECT_TRUE(QFileInfo::exists(folder + "/b.doc"));
        EXPECT_EQ(QFileInfo::exists(folder + "/a.doc"), !deleteOthers);
        EXPECT_EQ(QFileInfo::exists(folder + "/c.doc"), !deleteOthers);
        // The caller's own list is changed too: the entry of a deleted file becomes empty, while
        // the list keeps its positions.
        EXPECT_EQ(files[0].isEmpty(), deleteOthers);
    }
}

TEST_F(DocSelectDlgTest, DeleteOthersDoesNothingOutsideTheDocumentForm)
{
    const QString file = dir.file("keep.dss");
    testsupport::writeFile(file, "x");
    CDocSelectDlg::FileChoices choices {{"anna@example.org", CFiles {file}}};
    CDocSelectDlg d(&choices, CDocSelectDlg::MODE_FILES);
    open(d);
    // The box is hidden in this form but can still be checked from code, so its state alone must
    // not lead to deleting.
    d.findChild<QCheckBox*>("2753")->setChecked(true);
    clickRow(d, 0);
    ok(&d)->click();
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(DocSelectDlgTest, TheBridgeAnswersTheChooser)
{
    const CDocSelectDlg::TextPair texts {"PHILIPS", "VOICE TRACER"};
    CDocSelectDlg::TextChoices choices {{"/media/u/A", &texts}};
    CDocSelectDlg d(&choices, CDocSelectDlg::MODE_TEXTS);
    EXPECT_EQ(d.DoModal(), platform::IDCANCEL); // the sink's default
    ASSERT_EQ(sink.prompts().size(), 1);
    EXPECT_EQ(sink.last().source, "CDocSelectDlg");
    // No row was clicked, so there is no selected text after the cancelled prompt.
    EXPECT_TRUE(d.GetSelectedText().isEmpty());
}

} // namespace
