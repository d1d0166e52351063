/*
 * Drives resizing and child dialogs directly, calling OnInitDialog and OnSizeChanged by hand and
 * comparing the control geometry that results. The fixture makes a resource module and an
 * in-memory placement store current, so placements stay inside the test unless it unsets that
 * store. Placement tests run one dialog to done() and then build another with the same id to see
 * what comes back. The child dialog test follows one embedded dialog through creation, keys,
 * enabling and its own deletion.
 */
#include "controls/CChildDialog.h"
#include "controls/CPlacementStore.h"
#include "controls/CResizingDialog.h"
#include "platform/RegistryStore.h"
#include "platform/ResourceModule.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSizeGrip>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

class DialogBases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = platform::ResourceModule::open(testsupport::binaryDir() + "/TestResource.rcc");
        ASSERT_TRUE(module);
        platform::ResourceModule::setCurrent(module.get());
        // Both names recur as parts of the path in key(), so a change here needs the same change
        // there.
        QCoreApplication::setOrganizationName("Halvorn Systems GmbH");
        QCoreApplication::setApplicationName("Vessikon");
        CPlacementStore::setCurrent(&store);
    }
    void TearDown() override
    {
        // The store is a member of the fixture, so the global pointer to it must be gone before
        // the fixture is destroyed.
        CPlacementStore::setCurrent(nullptr);
        platform::ResourceModule::setCurrent(nullptr);
    }
    static QString key() { return "SOFTWARE\\Halvorn Systems GmbH\\Vessikon\\Settings\\DlgPosition"; }

    std::unique_ptr<platform::ResourceModule> module;
    CMemoryPlacementStore store;
};

QRect controlRect(QWidget* dialog, const char* id)
{
    return dialog->findChild<QWidget*>(id)->geometry();
}

class Slider : public CChildDialog
{
public:
    bool Create(QWidget* placeholder) override { return CChildDialog::Create(placeholder, 0, 1000); }
    int recalcs = 0;
    bool keepGoDisabled = false;

protected:
    void OnRecalcLayout() override { ++recalcs; }
    void OnEnableSubWindow(QWidget* w) override
    {
        // Leaving out the base call keeps child 1002 in the state it already has, while the other
        // children still follow the dialog.
        if (!(keepGoDisabled && w->objectName() == "1002")) CChildDialog::OnEnableSubWindow(w);
    }
};

bool sendKeyTo(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &press);
    return press.isAccepted();
}

} // namespace

TEST_F(DialogBases, ResizingDialogLaysOutItsTemplate)
{
    CResizingDialog dialog(3100u, nullptr, false);
    dialog.OnInitDialog(true);
    EXPECT_TRUE(dialog.minTrack()) << "the template decides";
    EXPECT_EQ(dialog.initialWindowSize(), QSize(400, 300));
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 300));

    dialog.resize(600, 500);
    dialog.OnSizeChanged();
    // The sides keep their 10 pixel margins, 600 - 20 = 580. The bottom edge is 10 + 407 = 417.
    EXPECT_EQ(controlRect(&dialog, "1001"), QRect(10, 10, 580, 407)); // bottom scaled to 417
    // The button keeps its size and its 10 pixel distance from the right and bottom: 600 - 80 - 10
    // = 510 and 500 - 30 - 10 = 460.
    EXPECT_EQ(controlRect(&dialog, "1"), QRect(510, 460, 80, 30));
    // QRect::bottomRight() is the last pixel inside, hence 599, 499 for a 600 x 500 dialog.
    EXPECT_EQ(dialog.grip()->geometry().bottomRight(), QPoint(599, 499));

    // The first argument is the Windows size type: 2 for maximised, 0 for restored. The size stays
    // the same, so only the type can make the grip come and go.
    dialog.OnSizeChanged(2, 600, 500);
    EXPECT_TRUE(dialog.grip()->isHidden()) << "maximised: no grip";
    dialog.OnSizeChanged(0, 600, 500);
    EXPECT_FALSE(dialog.grip()->isHidden());
}

TEST_F(DialogBases, DialogWithoutSizingBorderHasNoGripButStillLaysOut)
{
    CResizingDialog dialog(9999u, nullptr, false);
    dialog.resize(200, 100);
    auto* list = new QListWidget(&dialog);
    list->setGeometry(10, 10, 180, 80);
    // Size, child and property are all set before OnInitDialog, so the layout starts from 200 x
    // 100 with the list in place.
    dialog.setProperty("sizeable", false);
    dialog.OnInitDialog(true);
    EXPECT_FALSE(dialog.isSizeable());
    EXPECT_TRUE(dialog.grip()->isHidden());
    dialog.OnSizeChanged(0, 400, 300);
    // The list takes up all the growth: 200 more in width turns 180 into 380, and 200 more in
    // height turns 80 into 280.
    EXPECT_EQ(list->geometry(), QRect(10, 10, 380, 280));
}

TEST_F(DialogBases, PlacementIsStoredAndRestored)
{
    {
        CResizingDialog dialog(3100u, nullptr, false);
        dialog.OnInitDialog(true);
        dialog.setGeometry(40, 50, 640, 480);
        // done() is what leads to the placement being stored, even for a dialog that was never
        // shown. The scope then ends this dialog, so the next one has only the store to go by.
        dialog.done(QDialog::Accepted);
    }
    const auto value = store.read(key(), "3100");
    ASSERT_TRUE(value);
    // A Win32 WINDOWPLACEMENT is eleven 4-byte fields, 44 bytes in all.
    EXPECT_EQ(value->data.size(), 44);
    WindowPlacement p;
    ASSERT_TRUE(WindowPlacement::fromBytes(value->data, p));
    EXPECT_EQ(p.length, 44u);
    // The stored rectangle holds edges and not a size: right is 40 + 640 = 680, bottom is 50 + 480
    // = 530.
    EXPECT_EQ(p.normal, (ResizeLayout::Rect {40, 50, 680, 530}));

    CResizingDialog again(3100u, nullptr, false);
    again.OnInitDialog(true);
    EXPECT_EQ(again.geometry(), QRect(40, 50, 640, 480));
    EXPECT_FALSE(again.isVisible()) << "restoring a normal placement does not show the dialog";
    // Restoring also lays the controls out again: 640 - 80 - 10 = 550 and 480 - 30 - 10 = 440.
    EXPECT_EQ(controlRect(&again, "1"), QRect(550, 440, 80, 30));
}

TEST_F(DialogBases, PlacementGoesThroughTheRegistryStoreByDefault)
{
    CPlacementStore::setCurrent(nullptr); // the program's own store: the current user's registry file
    {
        CResizingDialog dialog(3100u, nullptr, false);
        dialog.OnInitDialog(true);
        dialog.setGeometry(60, 70, 600, 420);
        dialog.done(QDialog::Accepted);
    }
    const QByteArray file
        = testsupport::readFile(platform::RegistryStore::defaultPath(platform::RegistryStore::Root::CurrentUser));
    EXPECT_TRUE(file.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Halvorn Systems GmbH\\Vessikon\\Settings\\DlgPosition]"))
        << file.constData();
    // The value begins with its length field, low byte first: hex 2c is 44.
    EXPECT_TRUE(file.contains("\"3100\"=hex:2c,00,00,00"));

    CResizingDialog again(3100u, nullptr, false);
    again.OnInitDialog(true);
    EXPECT_EQ(again.geometry(), QRect(60, 70, 600, 420));
}

TEST_F(DialogBases, WrongRegistryValuesFallBackToTheLegacyFileOrTheTemplate)
{
    WindowPlacement p;
    p.normal = {1, 2, 701, 502};
    QByteArray short40 = p.toBytes().left(40);
    store.setValue(key(), "3100", {short40, true});
    {
        CResizingDialog dialog(3100u, nullptr, false);
        dialog.OnInitDialog(true);
        EXPECT_EQ(dialog.size(), QSize(400, 300)) << "a 40-byte value is ignored";
    }
    QByteArray wrongLength = p.toBytes();
    // The value still has 44 bytes, but its length field now says 40. That mismatch alone must get
    // it rejected, which lets the legacy entries below take effect.
    wrongLength[0] = 40;
    store.setValue(key(), "3100", {wrongLength, true});
    store.setLegacy("Vessikon.3100.Main", "Stored", 1);
    // The legacy entries are edges as well: 520 - 20 = 500 wide and 430 - 30 = 400 high.
    store.setLegacy("Vessikon.3100.Position", "left", 20);
    store.setLegacy("Vessikon.3100.Position", "top", 30);
    store.setLegacy("Vessikon.3100.Position", "right", 520);
    store.setLegacy("Vessikon.3100.Position", "bottom", 430);
    {
        CResizingDialog dialog(3100u, nullptr, false);
        dialog.OnInitDialog(true);
        EXPECT_EQ(dialog.geometry(), QRect(20, 30, 500, 400)) << "legacy placement";
        EXPECT_FALSE(dialog.isVisible());
    }
    // The bytes are valid this time and only the binary flag is false. The legacy edges from above
    // are still in the store, so it is Stored = 0 that keeps them from being used.
    store.setValue(key(), "3100", {p.toBytes(), false});
    store.setLegacy("Vessikon.3100.Main", "Stored", 0);
    CResizingDialog dialog(3100u, nullptr, false);
    dialog.OnInitDialog(true);
    EXPECT_EQ(dialog.size(), QSize(400, 300)) << "not binary, nothing stored in the legacy file";
}

TEST_F(DialogBases, ChildDialogTakesThePlaceholdersPlace)
{
    CAcceleratorDialog outer(3100u, nullptr);
    outer.OnInitDialog(true);
    outer.resize(400, 300);
    auto* placeholder = new QLabel(&outer);
    placeholder->setGeometry(20, 200, 300, 40);
    // Set on the placeholder so that the check after Create can show the child dialog taking the
    // property over.
    placeholder->setProperty("group", true);
    outer.show();

    // A QPointer turns null when its object is deleted, which the last check of this test relies
    // on.
    QPointer<Slider> slider = new Slider;
    EXPECT_FALSE(slider->IsWindowEnabled());
    ASSERT_TRUE(slider->Create(placeholder));
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_EQ(slider->geometry(), QRect(20, 200, 300, 40));
    EXPECT_TRUE(slider->isVisible());
    EXPECT_TRUE(slider->property("group").toBool());
    EXPECT_GE(slider->recalcs, 1);
    EXPECT_FALSE(slider->IsWindowEnabled()) << "until the first EnableWindow";

    // Enter and Escape neither close nor hide it.
    QWidget* inner = slider->findChild<QSlider*>("1001");
    sendKeyTo(inner, Qt::Key_Escape);
    sendKeyTo(inner, Qt::Key_Return);
    EXPECT_TRUE(slider->isVisible());

    // Its own table first, then the table of the dialog around it; mouse input never reaches a table.
    QList<int> outerCommands, innerCommands;
    QObject::connect(&outer, &CAcceleratorDialog::command, [&](int id) { outerCommands << id; });
    QObject::connect(slider.data(), &CAcceleratorDialog::command, [&](int id) { innerCommands << id; });
    // Ctrl+P at the inner control is taken by the child's table as 2001 and goes no further.
    // Ctrl+S is not in that table and reaches the outer one as 3001. Ctrl+P sent to the outer
    // dialog itself gives 3002.
    sendKeyTo(inner, Qt::Key_P, Qt::ControlModifier);
    sendKeyTo(inner, Qt::Key_S, Qt::ControlModifier);
    sendKeyTo(placeholder->parentWidget(), Qt::Key_P, Qt::ControlModifier);
    QMouseEvent click(
        QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inner, &click);
    EXPECT_EQ(innerCommands, QList<int> {2001});
    EXPECT_EQ(outerCommands, (QList<int> {3001, 3002}));

    slider->EnableWindow(false);
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_FALSE(slider->findChild<QWidget*>("1002")->isEnabled());
    // Set only after everything has been disabled, so 1002 has a disabled state to stay in when
    // the others come back.
    slider->keepGoDisabled = true;
    slider->EnableWindow(true);
    EXPECT_TRUE(slider->IsWindowEnabled());
    EXPECT_TRUE(inner->isEnabled());
    EXPECT_FALSE(slider->findChild<QWidget*>("1002")->isEnabled()) << "the derived dialog decides per child";

    slider->DestroyWindow();
    EXPECT_FALSE(placeholder->isHidden());
    // Deferred deletions wait for an event loop, and none is running here, so they are delivered
    // by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(slider.isNull()) << "deletes itself";
}

TEST_F(DialogBases, ChildDialogWithoutPlaceholderNeedsATemplate)
{
    Slider* s = new Slider;
    // Slider's one-argument Create hides the base overloads, so the call names the base class. The
    // failed call leaves the object usable, as the next line creates it with template 1000.
    EXPECT_FALSE(s->CChildDialog::Create(nullptr, 0, 0));
    EXPECT_TRUE(s->CChildDialog::Create(nullptr, 0, 1000));
    EXPECT_FALSE(s->isVisible());
    // This one never goes through DestroyWindow, so the test deletes it itself.
    delete s;
}
