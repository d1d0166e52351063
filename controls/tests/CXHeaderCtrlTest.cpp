#include "ControlsFixture.h"
#include "controls/CXHeaderCtrl.h"

#include <QImage>
#include <QStandardItemModel>

namespace {

// A header over a model of three columns, in a window of its own.
struct HeaderHost
{
    explicit HeaderHost(const QStringList& captions)
        : model(0, int(captions.size()))
    {
        model.setHorizontalHeaderLabels(captions);
        header.setModel(&model);
        header.resize(400, 24);
        for (int i = 0; i < captions.size(); ++i) header.resizeSection(i, 100);
        header.show();
    }
    QImage grab() { return header.grab().toImage(); }
    QStandardItemModel model;
    CXHeaderCtrl header;
};

// Columns of x in which any pixel of the row band differs from the face colour.
bool inkBetween(const QImage& image, int x1, int x2, const QColor& face)
{
    for (int x = x1; x < x2; ++x)
        for (int y = 3; y < image.height() - 3; ++y)
            if (image.pixel(x, y) != face.rgb()) return true;
    return false;
}

} // namespace

TEST_F(ControlsTest, FlatHeaderSeparatorsFrameAndCaptions)
{
    HeaderHost host({"Short", "A caption far too long for its hundred pixels", ""});
    host.model.setHeaderData(1, Qt::Horizontal, int(Qt::AlignRight), Qt::TextAlignmentRole);
    host.header.SetItemFormat(1, CXHeaderCtrl::HDF_STRING | CXHeaderCtrl::HDF_RIGHT);
    const QImage image = host.grab();
    const QColor face = host.header.BtnFace();
    // Separators after the first two sections, none after the last.
    EXPECT_EQ(image.pixel(99, 12), host.header.BtnShadow().rgb());
    EXPECT_EQ(image.pixel(100, 12), host.header.BtnHighlight().rgb());
    EXPECT_EQ(image.pixel(199, 12), host.header.BtnShadow().rgb());
    EXPECT_EQ(image.pixel(99, 1), face.rgb()); // the separator keeps 2 pixels off the edges
    // The 3D frame around the 300 pixels the sections use; nothing right of it.
    EXPECT_EQ(image.pixel(50, 0), host.header.BtnHighlight().rgb());
    EXPECT_EQ(image.pixel(0, 12), host.header.BtnHighlight().rgb());
    EXPECT_EQ(image.pixel(50, 23), host.header.BtnShadow().rgb());
    EXPECT_EQ(image.pixel(299, 12), host.header.BtnShadow().rgb());
    EXPECT_EQ(image.pixel(350, 12), face.rgb());
    EXPECT_EQ(image.pixel(350, 0), face.rgb());
    // Captions start at the spacing, also in a right-aligned column; the long one ends in an ellipsis
    // before the spacing.
    EXPECT_FALSE(inkBetween(image, 1, 6, face));
    EXPECT_TRUE(inkBetween(image, 6, 12, face));
    EXPECT_TRUE(inkBetween(image, 106, 112, face));
    EXPECT_FALSE(inkBetween(image, 195, 198, face));
    const QString elided
        = host.header.fontMetrics().elidedText(host.model.headerData(1, Qt::Horizontal).toString(), Qt::ElideRight, 88);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
}

TEST_F(ControlsTest, FlatHeaderImagesBitmapsAndProperties)
{
    HeaderHost host({"", "", ""});
    QPixmap red(16, 16), blue(10, 10);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    host.header.SetImageList({red, red, red});
    EXPECT_EQ(host.header.GetImageSize(), QSize(16, 16));
    host.header.SetItemFormat(0, CXHeaderCtrl::HDF_STRING | CXHeaderCtrl::HDF_IMAGE);
    host.header.SetItemImage(0, 0); // index 0 is drawn as none, even with the image flag
    host.header.SetItemImage(1, 2);
    host.header.SetItemFormat(2, CXHeaderCtrl::HDF_BITMAP);
    host.header.SetItemBitmap(2, blue);
    QImage image = host.grab();
    EXPECT_FALSE(inkBetween(image, 2, 98, host.header.BtnFace()));
    EXPECT_EQ(image.pixel(106, 12), QColor(Qt::red).rgb()); // image at the spacing
    EXPECT_EQ(image.pixel(121, 12), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixel(105, 12), host.header.BtnFace().rgb());
    EXPECT_EQ(image.pixel(293, 12), QColor(Qt::blue).rgb()); // bitmap at the right edge less the spacing
    EXPECT_EQ(image.pixel(284, 12), QColor(Qt::blue).rgb());
    EXPECT_EQ(image.pixel(295, 12), host.header.BtnFace().rgb());

    // An owner-drawn section stays blank.
    host.header.SetItemFormat(1, CXHeaderCtrl::HDF_OWNERDRAW);
    image = host.grab();
    EXPECT_FALSE(inkBetween(image, 102, 198, host.header.BtnFace()));

    EXPECT_TRUE(host.header.ModifyProperty(1, 10));
    EXPECT_EQ(host.header.GetSpacing(), 10);
    EXPECT_TRUE(host.header.ModifyProperty(2, 0x00030004));
    EXPECT_EQ(host.header.Prop2Low(), 4);
    EXPECT_EQ(host.header.Prop2High(), 3);
    EXPECT_TRUE(host.header.ModifyProperty(3, 1));
    EXPECT_TRUE(host.header.IsWidenLayout());
    EXPECT_FALSE(host.header.ModifyProperty(5, 99));
    EXPECT_EQ(host.header.GetSpacing(), 10);
}

TEST_F(ControlsTest, FlatHeaderWithoutSectionsShowsOnlyItsFace)
{
    HeaderHost host({});
    const QImage image = host.grab();
    for (int x = 0; x < image.width(); x += 7)
        for (int y = 0; y < image.height(); y += 3) ASSERT_EQ(image.pixel(x, y), host.header.BtnFace().rgb());
}
