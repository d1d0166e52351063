/*
 * Tests the control helpers against resources with known content: icons, bitmaps, strings and
 * dialog templates are loaded by id and checked by pixel colour, text or geometry. Tests that need
 * the language resources run on the ControlsTest fixture, which supplies the English module; the
 * others build their input themselves. Failing calls are tested along with the good ones, mostly
 * to show that a missing id leaves the earlier state in place. Widgets are shown, and events
 * processed, where a check depends on a real layout or a visible tip.
 */
#include "ControlsFixture.h"
#include "controls/CBgSkin.h"
#include "controls/CColorToolBar.h"
#include "controls/CFileDialogEx.h"
#include "controls/CRgnX.h"
#include "controls/CSlider.h"
#include "controls/CToolTipExtender.h"
#include "controls/CZurueckDialog.h"
#include "controls/ResUtils.h"
#include "controls/SubclassDlgItem.h"
#include "platform/DialogTemplate.h"

#include <QAction>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QUiLoader>
#include <functional>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

namespace {

QByteArray moduleFile(const platform::ResourceModule& m, const QString& name)
{
    return m.file(name);
}

} // namespace

TEST(ResUtilsChoice, DepthAndSizeTable)
{
    using ResUtils::IconImage;
    // The expected values are indexes into this list. The 32 by 32 image is there to show that
    // size is settled before depth.
    const QList<IconImage> three {{16, 16, 4}, {16, 16, 8}, {16, 16, 32}, {32, 32, 32}};
    struct Case
    {
        QList<IconImage> images;
        int w, h;
        unsigned bpp;
        int expected;
    } cases[] = {
        {three, 16, 16, 24, 1}, // deepest below the wish
        {three, 16, 16, 32, 2},
        {three, 16, 16, 8, 1},
        {three, 16, 16, 4, 0},
        {three, 32, 32, 24, 3}, // nothing below: the only one of that size
        {three, 0, 0, 32, 2}, // first image, then the wished depth of its size
        {three, 20, 20, 0, 2}, // nearest size, deepest
        {{{16, 16, 32}, {16, 16, 24}, {16, 16, 16}}, 16, 16, 8, 2}, // none below: shallowest above
        {{}, 16, 16, 24, -1},
    };
    // A wish of 24 finds 4, 8 and 32 bits at 16 by 16 and takes 8, the deepest that does not
    // exceed it. Size 20 is 4 away from 16 but 12 from 32, so the 16 by 16 images are used, and
    // depth 0 then sets no limit. An empty list gives -1.
    for (const Case& c : cases)
        EXPECT_EQ(ResUtils::ChooseIconImage(c.images, c.w, c.h, c.bpp), c.expected)
            << c.w << "x" << c.h << " at " << c.bpp;
}

TEST_F(ControlsTest, IconDepthLoadsTheChosenImage)
{
    const QByteArray ico = moduleFile(*english, "icons/510.ico");
    const QList<ResUtils::IconImage> images = ResUtils::ReadIconDirectory(ico);
    ASSERT_EQ(images.size(), 4);
    EXPECT_EQ(images[0].bitCount, 4);
    EXPECT_EQ(images[1].bitCount, 8);
    EXPECT_EQ(images[3].width, 32);
    EXPECT_EQ(images[3].height, 32);

    // Each depth in this icon has a colour of its own, so one centre pixel tells which image was
    // loaded. The mask drops the alpha byte.
    auto colourAt = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFF; };
    EXPECT_EQ(colourAt(ResUtils::LoadIcon(510, 16, 16, ResUtils::DepthFlags(24))), 0x00FF00u) << "8 bits";
    EXPECT_EQ(colourAt(ResUtils::LoadIcon(510, 16, 16, ResUtils::DepthFlags(32))), 0x0000FFu) << "32 bits";
    EXPECT_EQ(colourAt(ResUtils::LoadIcon(510, 16, 16, ResUtils::DepthFlags(4))), 0xFF0000u) << "4 bits";
    // No depth: the icon as Qt loads it.
    const QIcon plain = ResUtils::LoadIcon(510, 16, 16, 0);
    EXPECT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixmap(16, 16).toImage(), QIcon(english->iconPath(510)).pixmap(16, 16).toImage());
    // A missing icon gives a null icon and unreadable data an empty directory, so callers can test
    // the result itself.
    EXPECT_TRUE(ResUtils::LoadIcon(999, 16, 16, ResUtils::DepthFlags(24)).isNull());
    EXPECT_TRUE(ResUtils::ReadIconDirectory("not an icon").isEmpty());
}

// The two pictures under the shared id differ in size, which shows which one a lookup returned.
TEST_F(ControlsTest, BitmapsHaveTheirOwnNamespace)
{
    // Icon 7601 and bitmap 7601 are different pictures.
    const QImage icon = QImage(english->iconPath(7601));
    const QImage bitmap = ResUtils::LoadBitmapImage(7601);
    ASSERT_FALSE(icon.isNull());
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(bitmap.size(), QSize(32, 16));
    EXPECT_TRUE(english->bitmapPath(500).isEmpty()) << "an icon is no bitmap";
    EXPECT_TRUE(english->iconPath(600).isEmpty()) << "a bitmap is no icon";
}

TEST_F(ControlsTest, LongStringLoadsWhole)
{
    bool found = false;
    const QString text = ResUtils::LoadString(130, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(text.size(), 300);
    // found is still true from the call before, so the function has to write false itself when the
    // string is missing.
    ResUtils::LoadString(131, &found);
    EXPECT_FALSE(found);
}

TEST(RgnX, RegionsFromBitmaps)
{
    QImage white(10, 8, QImage::Format_RGB32);
    white.fill(Qt::white);
    CRgnX region;
    // The colour passed in is the transparent one, and the region collects the pixels that differ
    // from it. An all-transparent image is therefore a success with an empty region, not a
    // failure.
    ASSERT_TRUE(region.CreateFromBitmap(white, qRgb(255, 255, 255)));
    EXPECT_TRUE(region.isEmpty());

    ASSERT_TRUE(region.CreateFromBitmap(white, qRgb(0, 0, 0)));
    // An empty xor means that both regions cover the same pixels, however they are split into
    // rectangles.
    EXPECT_TRUE(region.xored(QRegion(0, 0, 10, 8)).isEmpty()) << "no transparent pixel";

    // Tolerance: 250..255 grey counts as transparent, 240 does not.
    QImage greys(4, 1, QImage::Format_RGB32);
    // Odd columns get 252 and are transparent; even columns get 240 and stay, which leaves the
    // pixels at x = 0 and x = 2.
    for (int x = 0; x < 4; ++x) greys.setPixel(x, 0, x % 2 ? qRgb(252, 252, 252) : qRgb(240, 240, 240));
    ASSERT_TRUE(region.CreateFromBitmap(greys, qRgb(250, 250, 250), qRgb(10, 10, 10)));
    EXPECT_TRUE(region.xored(QRegion(0, 0, 1, 1).united(QRegion(2, 0, 1, 1))).isEmpty());

    // A checkerboard needs 5,000 runs: several batches, one region.
    QImage board(100, 100, QImage::Format_RGB32);
    QRegion expected;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) board.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 0, 0));
    // Red pixels lie where x + y is even, 50 in each of the 100 rows. No two of them touch side by
    // side, so each one is a run of its own.
    ASSERT_TRUE(region.CreateFromBitmap(board, qRgb(0, 0, 0)));
    // Adding up the rectangle areas gives the pixel count without relying on how the region is
    // divided.
    int pixels = 0;
    for (const QRect& r : region) pixels += r.width() * r.height();
    EXPECT_EQ(pixels, 5000);
    EXPECT_TRUE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(99, 99)));
    EXPECT_FALSE(region.contains(QPoint(1, 0)));
    EXPECT_TRUE(region.contains(QPoint(98, 99 - 1)) == ((98 + 98) % 2 == 0));

    // The copy is taken before the failing call, so the comparison shows that a null image neither
    // clears nor changes the region.
    const QRegion before = region;
    EXPECT_FALSE(region.CreateFromBitmap(QImage(), qRgb(0, 0, 0)));
    EXPECT_EQ(region, before) << "a failure keeps the region";
}

// The replacement has to take over everything the dialog knew about the old control: its id,
// state, geometry, layout slot, place in the tab order and the label that points to it. The test
// swaps a slider and two buttons in the same dialog, then tries an id that does not exist.
TEST_F(ControlsTest, SubclassTakesTheTemplateControlsPlace)
{
    QDialog dialog;
    QWidget* form = platform::loadDialogTemplate(2000, &dialog);
    ASSERT_TRUE(form);
    auto* oldSlider = platform::dialogControl<QSlider>(&dialog, 1002);
    auto* edit = platform::dialogControl<QLineEdit>(&dialog, 1003);
    auto* last = platform::dialogControl<QPushButton>(&dialog, 1005);
    QFont font = dialog.font();
    font.setPointSize(17);
    // The font is changed on this one control only, so finding size 17 on the replacement shows
    // that it came from the old control and not from the dialog.
    platform::dialogControl<QPushButton>(&dialog, 1001)->setFont(font);
    dialog.resize(300, 200);
    dialog.show();
    // Read after show, when the layout has placed the controls, and before the swap, because the
    // old slider no longer exists afterwards.
    const QRect sliderRect = oldSlider->geometry();

    // Counts calls of the hook, which must run exactly once per replacement.
    struct Probe : CSlider
    {
        int presubclassed = 0;
        void PreSubclassWindow() override { ++presubclassed; }
    };
    auto* slider = new Probe;
    ASSERT_TRUE(SubclassDlgItem(slider, 1002, &dialog));
    EXPECT_EQ(slider->presubclassed, 1);
    EXPECT_EQ(platform::dialogControl<QSlider>(&dialog, 1002), slider) << "the old control is gone";
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(slider->maximum(), 50);
    EXPECT_EQ(slider->geometry(), sliderRect);
    EXPECT_GE(form->layout()->indexOf(slider), 0) << "layout slot";
    // The chain has to run 1003, slider, 1004. A new widget that was merely added to the dialog
    // would come last in it.
    EXPECT_EQ(edit->nextInFocusChain(), slider) << "tab order";
    EXPECT_EQ(slider->nextInFocusChain(), platform::dialogControl<QPushButton>(&dialog, 1004));
    EXPECT_TRUE(slider->isVisible());
    Q_UNUSED(last);

    auto* button = new QPushButton;
    ASSERT_TRUE(SubclassDlgItem(button, 1001, &dialog));
    EXPECT_EQ(button->text(), "Press me");
    EXPECT_EQ(button->font().pointSize(), 17);
    EXPECT_EQ(button->toolTip(), "template tip");
    // A dynamic property of the old control must be carried over as well as the built-in ones.
    EXPECT_EQ(button->property("buttonStyle").toInt(), 1024);
    // The label's buddy has to be pointed at the new button, or its mnemonic would no longer reach
    // the control.
    EXPECT_EQ(platform::dialogControl<QLabel>(&dialog, 1000)->buddy(), button);

    auto* disabled = new QPushButton;
    ASSERT_TRUE(SubclassDlgItem(disabled, 1004, &dialog));
    // A new QPushButton starts enabled, so the disabled state can only come from the control it
    // replaced.
    EXPECT_FALSE(disabled->isEnabled());

    auto* stray = new QPushButton;
    EXPECT_FALSE(SubclassDlgItem(stray, 4711, &dialog));
    // After a failure the widget has no parent, so it still belongs to the caller, who has to
    // delete it.
    EXPECT_EQ(stray->parent(), nullptr);
    delete stray;
}

namespace {

// Joins a widget with the extender; _This hands the extender the widget that its tool tip belongs
// to.
struct TipTarget : QWidget, CToolTipExtender
{
    explicit TipTarget(int flags)
        : CToolTipExtender(flags)
    { }
    QWidget* _This() override { return this; }
};

} // namespace

TEST_F(ControlsTest, ToolTipExtenderTexts)
{
    TipTarget target(CToolTipExtender::TTE_SUBCLASS | CToolTipExtender::TTE_BALLOON);
    // The tip control does not exist until the first text is set.
    EXPECT_EQ(target.GetToolTipCtrl(), nullptr);

    target.SetToolTipText(120u);
    CToolTip* tip = target.GetToolTipCtrl();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->GetStyle(), CToolTip::TTS_BALLOON);
    EXPECT_EQ(tip->GetText(&target), "Eject the card");
    EXPECT_TRUE(tip->IsActive());
    // TTF_SUBCLASS follows from the TTE_SUBCLASS flag given to the constructor.
    EXPECT_EQ(tip->GetToolFlags(&target), CToolTip::TTF_SUBCLASS | CToolTip::TTF_IDISHWND);

    target.SetToolTipText(121u);
    EXPECT_EQ(tip->GetToolCount(), 1) << "the same tool updated";
    EXPECT_EQ(tip->GetText(&target), "Second tip");

    // An unknown id is not treated like an empty text: the old text stays and the tip remains
    // active.
    target.SetToolTipText(4711u);
    EXPECT_EQ(tip->GetText(&target), "Second tip") << "a missing string changes nothing";
    EXPECT_TRUE(tip->IsActive());

    target.SetToolTipText(QString("shown"), true);
    EXPECT_TRUE(tip->IsActive());
    target.SetToolTipText(QString(), true);
    EXPECT_FALSE(tip->IsActive()) << "an empty text deactivates";
    // Makes the tip active again, so that the next check shows the effect of id 0 and not that of
    // the empty text above.
    target.SetToolTipText(QString("back"), true);
    target.SetToolTipText(0u);
    EXPECT_FALSE(tip->IsActive()) << "id 0 deactivates";
    EXPECT_TRUE(tip->GetText(&target).isEmpty());

    target.UpdateToolTipText("updated");
    EXPECT_EQ(tip->GetText(&target), "updated");
    target.ReleaseToolTipCtrl();
    target.SetToolTipText(QString("ignored"), true);
    // Zero shows both that the release removed the tool and that the later text added none.
    EXPECT_EQ(tip->GetToolCount(), 0) << "no window: texts are ignored";
}

TEST_F(ControlsTest, ToolTipFlagsAndSlider)
{
    QWidget a, b;
    CToolTip tip;
    tip.Create(&a);
    // With no rectangle the tool stands for the whole window and carries TTF_IDISHWND, whichever
    // of the two values is passed.
    for (unsigned extra : {0u, 1u}) {
        ASSERT_TRUE(tip.AddToolEx(&a, extra, "t", nullptr, 0));
        EXPECT_EQ(tip.GetToolFlags(&a), CToolTip::TTF_IDISHWND) << extra;
    }
    const QRect area(0, 0, 5, 5);
    // A tool with a rectangle is found by window and id together, here 3, and keeps just the flags
    // it was given, without TTF_IDISHWND.
    tip.AddToolEx(&b, CToolTip::TTF_SUBCLASS, "r", &area, 3);
    EXPECT_EQ(tip.GetToolFlags(&b, 3), CToolTip::TTF_SUBCLASS);

    // The slider keeps a tool tip of its own, made on the first text.
    CSlider slider;
    EXPECT_EQ(slider.GetToolTipCtrl(), nullptr);
    slider.SetToolTipText(QString("position"), true);
    ASSERT_TRUE(slider.GetToolTipCtrl());
    EXPECT_EQ(slider.GetToolTipCtrl()->GetText(&slider), "position");
    // Unlike the extender created with TTE_SUBCLASS, the slider registers its tool without
    // TTF_SUBCLASS.
    EXPECT_EQ(slider.GetToolTipCtrl()->GetToolFlags(&slider), CToolTip::TTF_IDISHWND);
}

TEST_F(ControlsTest, ZurueckDialogFillsTheNameAsTyped)
{
    auto module = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource.rcc");
    ASSERT_TRUE(module);
    // The module is passed as a plain pointer and stays owned by the local variable, which must
    // live as long as it is the current one.
    platform::ResourceModule::setCurrent(module.get());
    struct Case
    {
        QString name;
        // The second name contains printf markers. They must appear unchanged, so the name may be
        // inserted as text but never used as a format.
        QString shown;
    } cases[] = {{"Letter.dss", "\"Letter.dss\" has been changed. Put it back?"},
        {"100%s %d.dss", "\"100%s %d.dss\" has been changed. Put it back?"}};
    for (const Case& c : cases) {
        CZurueckDialog dialog(c.name);
        auto* question = platform::dialogControl<QLabel>(&dialog, CZurueckDialog::IDC_QUESTION);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text(), c.shown);
    }
    // Pairs of button id and dialog result; callers depend on these result numbers.
    const std::pair<int, int> answers[] = {{1, 0}, {2, 1}, {1297, 2}, {1298, 3}};
    for (const auto& [id, result] : answers) {
        CZurueckDialog dialog("x");
        dialog.show();
        platform::dialogControl<QPushButton>(&dialog, id)->click();
        EXPECT_EQ(dialog.result(), result) << id;
    }
    CZurueckDialog escape("x");
    escape.show();
    escape.reject();
    // QDialog's own reject would give 0, which is already the result of button 1, so the dialog
    // has to report 1 here.
    EXPECT_EQ(escape.result(), 1) << "Esc and the close box leave all";

    auto germanModule = platform::ResourceModule::open(testsupport::binaryDir() + "/Resource_DE.rcc");
    ASSERT_TRUE(germanModule);
    platform::ResourceModule::setCurrent(germanModule.get());
    CZurueckDialog german("Brief");
    // The question around the name comes from the current module, so switching modules before
    // creating the dialog changes its language.
    EXPECT_EQ(platform::dialogControl<QLabel>(&german, 1378)->text(), "\"Brief\" wurde geändert. Zurücklegen?");
    // Clears the current module before the local owners are destroyed at the end of the test, so
    // that no pointer to a destroyed module is left behind.
    platform::ResourceModule::setCurrent(nullptr);
}

TEST_F(ControlsTest, ColorToolBarLists)
{
    CColorToolBar empty;
    // A bar without buttons has nothing to give images to, so loading reports failure.
    EXPECT_FALSE(empty.LoadColoredBitmap(600, 601, 602)) << "no images yet";

    CColorToolBar bar;
    bar.setIconSize(QSize(16, 16));
    QPixmap grey(16, 16);
    grey.fill(Qt::gray);
    for (int i = 0; i < 3; ++i) bar.addAction(QIcon(grey), QString::number(i));
    // The bar now has four actions for three buttons. Image indexes still run from 0 to 2, since
    // the separator has no image.
    bar.insertSeparator(bar.actions().at(1));

    ASSERT_TRUE(bar.LoadColoredBitmap(600, 601, 0));
    // The checks read the centre pixel for the picture's colour and the corner pixel for
    // transparency. The normal list is red and the hot list green.
    const QImage normal = bar.image(CColorToolBar::Normal, 1).toImage();
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0) << "the top-left colour is transparent";
    EXPECT_EQ(normal.pixel(8, 8) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(bar.image(CColorToolBar::Hot, 2).toImage().pixel(8, 8) & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(bar.image(CColorToolBar::Disabled, 0).isNull()) << "disabled id 0";
    // QIcon::Active is the mode for the button under the mouse, so the action's icon must deliver
    // the hot image there.
    const QImage shown = bar.imageActions().at(0)->icon().pixmap(16, 16, QIcon::Active).toImage();
    EXPECT_EQ(shown.pixel(8, 8) & 0xFFFFFF, 0x00FF00u);

    // A later load without a hot id leaves the hot images alone.
    ASSERT_TRUE(bar.LoadColoredBitmap(603, 0, 602));
    EXPECT_EQ(bar.image(CColorToolBar::Normal, 0).toImage().pixel(8, 8) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(bar.image(CColorToolBar::Hot, 0).toImage().pixel(8, 8) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(bar.image(CColorToolBar::Disabled, 0).toImage().pixel(8, 8) & 0xFFFFFF, 0x0000FFu);

    EXPECT_FALSE(bar.LoadColoredBitmap(4711));
    EXPECT_EQ(bar.image(CColorToolBar::Normal, 0).toImage().pixel(8, 8) & 0xFFFFFF, 0xFFFF00u)
        << "a missing bitmap keeps the list";
}

TEST_F(ControlsTest, LogoToolBarPlacesItsLogo)
{
    CLogoToolBar bar(500);
    bar.setIconSize(QSize(16, 16));
    ASSERT_TRUE(bar.logo());
    EXPECT_EQ(bar.logo()->objectName(), "65535");
    EXPECT_EQ(bar.logo()->size(), QSize(155, 17));
    // Without a button there is nothing to measure from, so the call must leave the logo's size
    // alone.
    bar.PosButton(QRect(0, 0, 800, 30)); // no buttons yet
    EXPECT_EQ(bar.logo()->size(), QSize(155, 17));

    QPixmap grey(16, 16);
    grey.fill(Qt::gray);
    bar.addAction(QIcon(grey), "a");
    bar.addAction(QIcon(grey), "b");
    bar.resize(600, 40);
    bar.show();
    // The button's geometry is only valid once the shown bar has been laid out, so this has to
    // come before SetButton and the reading below.
    QCoreApplication::processEvents();
    bar.SetButton();
    const QRect button = bar.widgetForAction(bar.actions().last())->geometry();
    // Computed as x plus width because QRect::right() is one pixel less.
    const int buttonRight = button.x() + button.width();
    EXPECT_EQ(bar.logo()->x(), buttonRight + 100);
    const QRect placed = bar.logo()->geometry();

    // This width leaves only 10 pixels beside the logo, too few for it to be placed, so position
    // and size must both stay.
    bar.PosButton(QRect(0, 0, buttonRight + 10 + placed.width(), 30));
    EXPECT_EQ(bar.logo()->geometry(), placed) << "no room: the logo stays";
    bar.PosButton(QRect(0, 0, 900, 30));
    // The x position is reckoned from the width the logo had before the call, with 2 + 10 = 12
    // pixels left up to 900. The width itself follows the last button, plus 120.
    EXPECT_EQ(bar.logo()->x(), 900 - placed.width() - 2 - 10);
    EXPECT_EQ(bar.logo()->width(), button.width() + 120);
    EXPECT_EQ(bar.CalcDynamicLayout(-1, 0).width(), bar.sizeHint().width() + 640);
}

namespace {

// Paints blue first and the skin over it, so every pixel the skin leaves out shows up as blue. The
// skin is borrowed, and it must be set before the first paint because paintEvent uses it
// unchecked.
struct SkinCanvas : QWidget
{
    const CBgSkin* skin = nullptr;
    QRect target;
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::blue);
        skin->Draw(&p, target);
    }
};

} // namespace

TEST_F(ControlsTest, SkinsDrawOpaqueOrTransparent)
{
    // The second argument selects how the corner colour is treated: 3 makes it transparent, while
    // 4, used further down, paints it like any other colour.
    const CBgSkin transparent(700, 3);
    ASSERT_TRUE(transparent.IsValid());
    EXPECT_TRUE(transparent.IsTransparent());
    EXPECT_EQ(transparent.GetSize(), QSize(20, 10));

    SkinCanvas canvas;
    canvas.resize(40, 30);
    canvas.skin = &transparent;
    canvas.target = QRect(QPoint(4, 4), transparent.GetSize());
    // grab renders the widget through paintEvent, so the canvas never has to be shown.
    QImage shot = canvas.grab().toImage();
    EXPECT_EQ(shot.pixel(4, 4) & 0xFFFFFF, 0x0000FFu) << "the corner colour leaves the target unpainted";
    // The target starts at (4, 4), so this is the skin's own pixel (6, 4).
    EXPECT_EQ(shot.pixel(4 + 6, 4 + 4) & 0xFFFFFF, 0xFF0000u);

    const CBgSkin opaque(700, 4);
    EXPECT_FALSE(opaque.IsTransparent());
    canvas.skin = &opaque;
    shot = canvas.grab().toImage();
    EXPECT_EQ(shot.pixel(4, 4) & 0xFFFFFF, 0xFFFFFFu) << "corner code 4 draws opaque";

    // A smaller rectangle shows the top-left part only.
    canvas.target = QRect(4, 4, 8, 5);
    shot = canvas.grab().toImage();
    EXPECT_EQ(shot.pixel(4 + 7, 4 + 4) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(4 + 8, 4 + 4) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(shot.pixel(4 + 7, 4 + 5) & 0xFFFFFF, 0x0000FFu);

    const CBgSkin missing(4711, 3);
    EXPECT_FALSE(missing.IsValid());
    QImage img(5, 5, QImage::Format_ARGB32);
    QPainter p(&img);
    // The painter is valid here, so the false result comes from the missing bitmap; in the next
    // line it comes from the null painter.
    EXPECT_FALSE(missing.Draw(&p, QRect(0, 0, 5, 5)));
    EXPECT_FALSE(opaque.Draw(nullptr, QRect(0, 0, 5, 5)));
}

TEST(FileDialogEx, ClassicArgumentsAndFilters)
{
    // The classic filter is a row of label and pattern pairs, each part ended by a bar. The
    // patterns are added in brackets with semicolons turned into spaces, and a label that already
    // has brackets keeps them.
    EXPECT_EQ(CFileDialogEx::FilterToNameFilters("Dictations (*.dss)|*.dss;*.ds2|All files|*.*|"),
        (QStringList {"Dictations (*.dss) (*.dss *.ds2)", "All files (*.*)"}));
    EXPECT_EQ(CFileDialogEx::FilterToNameFilters("Lists|*.csv|"), QStringList {"Lists (*.csv)"});
    EXPECT_TRUE(CFileDialogEx::FilterToNameFilters("").isEmpty());

    CFileDialogEx open(true, "dss", "", CFileDialogEx::OFN_ALLOWMULTISELECT, "Dictations|*.dss|");
    EXPECT_TRUE(open.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(open.defaultSuffix(), "dss");
    // The suffix is given with a dot here and must be stored without it.
    CFileDialogEx save(false, ".csv", "list.csv", CFileDialogEx::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    // The Qt option has the opposite sense: it is off when OFN_OVERWRITEPROMPT is given and on
    // when the flag is missing.
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save.defaultSuffix(), "csv");
    CFileDialogEx quiet(false, "", "", 0);
    EXPECT_TRUE(quiet.testOption(QFileDialog::DontConfirmOverwrite));
}

TEST_F(ControlsTest, ToolTipShowsOnlyWhileActive)
{
    QWidget window;
    window.resize(100, 60);
    auto* target = new TipTarget(0);
    // The window now owns the target and deletes it, so the test does not. Being a child before
    // the window is shown, it is shown along with it.
    target->setParent(&window);
    target->resize(50, 30);
    window.show();
    target->SetToolTipText(QString("Shown tip"), true);
    // Sends the help event directly, which avoids waiting for the hover delay.
    auto ask = [&] {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(target, &help);
    };
    ask();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Shown tip");
    QToolTip::hideText();
    // Qt may hide the tip only after a short delay. Without this wait the last check could still
    // see the first tip.
    ASSERT_TRUE(spinUntil([] { return !QToolTip::isVisible(); }));
    target->GetToolTipCtrl()->Activate(false);
    ask();
    // Gives a tip that was wrongly requested the chance to appear before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible()) << "an inactive tip is suppressed";
}

TEST_F(ControlsTest, TemplateLabelsMoveTheFocusToTheControlThatFollows)
{
    // Label a has a mnemonic and takes the next input control, 1001, passing over the plain label
    // between them. Label c names 1003 as its buddy, and that wins although 1002 comes right after
    // it.
    const QByteArray ui = R"(<ui version="4.0"><class>T</class><widget class="QWidget" name="T">
  <widget class="QLabel" name="a"><property name="text"><string>&amp;Name:</string></property></widget>
  <widget class="QLabel" name="note"><property name="text"><string>plain text</string></property></widget>
  <widget class="QLineEdit" name="1001"/>
  <widget class="QLabel" name="b"><property name="text"><string>Fish &amp;&amp; chips</string></property></widget>
  <widget class="QLabel" name="c"><property name="text"><string>&amp;Path:</string></property>
    <property name="buddy"><cstring>1003</cstring></property></widget>
  <widget class="QComboBox" name="1002"/>
  <widget class="QLineEdit" name="1003"/>
</widget></ui>)";
    QDialog dialog;
    ASSERT_TRUE(platform::loadDialogTemplate(ui, &dialog));
    auto label = [&](const char* name) { return dialog.findChild<QLabel*>(QString::fromLatin1(name)); };
    EXPECT_EQ(label("a")->buddy(), platform::dialogControl<QLineEdit>(&dialog, 1001));
    EXPECT_EQ(label("note")->buddy(), nullptr);
    EXPECT_EQ(label("b")->buddy(), nullptr); // "&&" is an ampersand, no mnemonic
    EXPECT_EQ(label("c")->buddy(), platform::dialogControl<QLineEdit>(&dialog, 1003)); // the template's own
}

// Templates of labels, buttons and progress bars are built without the designer library: every template of
// the language modules comes out as the loader makes it (the same controls, texts, sizes and layouts).
TEST_F(ControlsTest, TemplatesBuiltWithoutTheLoaderComeOutAsTheLoaderMakesThem)
{
    // The two functions call each other, so both are declared first and capture by reference.
    // Neither may be called before describeItem is assigned.
    std::function<QString(QLayoutItem*)> describeItem;
    std::function<QString(QWidget*)> describe = [&](QWidget* w) {
        // Sizes are the layout's but for the minimum a template sets.
        QString out = QStringLiteral("%1 %2 [%3|%4] min %5x%6")
                          .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                              w->property("text").toString(), w->windowTitle())
                          .arg(w->minimumWidth())
                          .arg(w->minimumHeight());
        // Names are added in the order Qt lists them, so a different order would also make the
        // descriptions differ.
        for (const QByteArray& name : w->dynamicPropertyNames())
            out += QStringLiteral(" %1=%2").arg(QString::fromLatin1(name), w->property(name).toString());
        if (auto* button = qobject_cast<QPushButton*>(w)) out += button->isDefault() ? " default" : "";
        // Children are reached through the layout, so it is the layout's order that the text
        // compares.
        if (QLayout* layout = w->layout()) out += " {" + describeItem(layout) + "}";
        return out;
    };
    describeItem = [&](QLayoutItem* item) {
        if (QWidget* w = item->widget()) return describe(w);
        if (QLayout* layout = item->layout()) {
            const QMargins m = layout->contentsMargins();
            QString out = QStringLiteral("%1 %2 margins %3 %4 %5 %6 spacing %7 (")
                              .arg(QString::fromLatin1(layout->metaObject()->className()), layout->objectName())
                              .arg(m.left())
                              .arg(m.top())
                              .arg(m.right())
                              .arg(m.bottom())
                              .arg(layout->spacing());
            for (int i = 0; i < layout->count(); ++i) out += describeItem(layout->itemAt(i)) + "; ";
            return out + ')';
        }
        // Whatever is neither a widget nor a layout is taken to be a spacer. Its size policies are
        // compared, but not its size hint.
        const QSizePolicy policy = item->spacerItem()->sizePolicy();
        return QStringLiteral("spacer %1 %2").arg(int(policy.horizontalPolicy())).arg(int(policy.verticalPolicy()));
    };
    int simple = 0;
    for (const char* lang : {"en", "de"}) {
        const QDir dir(QStringLiteral(ZURUZI_SOURCE_DIR "/lang/") + QLatin1String(lang) + QStringLiteral("/dialogs"));
        const QStringList names = dir.entryList({QStringLiteral("*.ui")});
        // With no files the loop below would check nothing and still pass.
        ASSERT_FALSE(names.isEmpty());
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray ui = file.readAll();
            // Parent of the built form, which is destroyed with it; loaded does the same for the
            // loader's form.
            QWidget built;
            QWidget* form = platform::loadDialogTemplate(ui, &built);
            ASSERT_TRUE(form) << name.toStdString();
            QWidget loaded;
            QBuffer buffer;
            buffer.setData(ui);
            buffer.open(QIODevice::ReadOnly);
            const QStringList paths = QCoreApplication::libraryPaths();
            // While the list is empty, the loader created in the next line has no library
            // directories to search for designer plug-ins. The setting is global to the process,
            // so it is restored before the assertion that may leave the test.
            QCoreApplication::setLibraryPaths({});
            QWidget* expected = QUiLoader().load(&buffer, &loaded);
            QCoreApplication::setLibraryPaths(paths);
            ASSERT_TRUE(expected) << name.toStdString();
            // Both as the front door leaves them: a plain child with its size.
            expected->setWindowFlags(Qt::Widget);
            EXPECT_EQ(describe(form), describe(expected)) << lang << '/' << name.toStdString();
            // The size is compared on the parent, since loadDialogTemplate must give it the size
            // of the form.
            EXPECT_EQ(built.size(), expected->size()) << lang << '/' << name.toStdString();
            // A plain text search: a template that mentions none of these four classes counts as
            // simple. The count only guards the check at the end; every template is compared
            // either way.
            if (!ui.contains("QComboBox") && !ui.contains("QLineEdit") && !ui.contains("QCheckBox")
                && !ui.contains("QGroupBox"))
                ++simple;
        }
    }
    EXPECT_GT(simple, 0) << "no template of the kind the builder takes";
}
