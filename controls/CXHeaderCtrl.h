#pragma once
// A flat header that paints every section itself: an image at the left edge, a bitmap at the right edge and
// the caption between them, left-aligned with an ellipsis; a two-line separator between sections and a 3D
// frame around the width the sections use. A section's image index, bitmap and format are header data of
// the model (the roles below), so they move with the columns.
#include <QColor>
#include <QHeaderView>
#include <QList>
#include <QPixmap>
#include <QSize>

class CXHeaderCtrl : public QHeaderView
{
    Q_OBJECT
public:
    // Section format bits.
    static constexpr int HDF_LEFT = 0x0000, HDF_RIGHT = 0x0001, HDF_CENTER = 0x0002, HDF_JUSTIFYMASK = 0x0003;
    static constexpr int HDF_IMAGE = 0x0800, HDF_BITMAP = 0x2000, HDF_STRING = 0x4000, HDF_OWNERDRAW = 0x8000;
    // Header data roles.
    static constexpr int ImageRole = Qt::UserRole + 0x4801;
    static constexpr int BitmapRole = Qt::UserRole + 0x4802;
    static constexpr int FormatRole = Qt::UserRole + 0x4803;

    // What DrawItem gets of a section.
    struct Item
    {
        int section = -1;
        QString text;
        int format = HDF_LEFT | HDF_STRING;
        QPixmap bitmap;
        int image = 0;
    };

    explicit CXHeaderCtrl(QWidget* parent = nullptr);

    int GetSpacing() const { return m_nSpacing; }
    void SetSpacing(int spacing) { m_nSpacing = spacing; }
    // 1 spacing, 2 two stored words, 3 widen the layout, 4 a stored value; false (no repaint) for others.
    bool ModifyProperty(unsigned property, long value);

    // The header's image list; the image size is that of image 0.
    void SetImageList(const QList<QPixmap>& images);
    const QList<QPixmap>& GetImageList() const { return m_images; }
    QSize GetImageSize() const { return m_sizeImage; }

    // Per-section values (logical index).
    int GetItemImage(int section) const;
    void SetItemImage(int section, int image);
    int GetItemFormat(int section) const;
    void SetItemFormat(int section, int format);
    QPixmap GetItemBitmap(int section) const;
    void SetItemBitmap(int section, const QPixmap& bitmap);
    // The sections' rectangle in viewport coordinates.
    QRect GetItemRect(int section) const;

    bool IsWidenLayout() const { return m_bWidenLayout; }
    int Prop2Low() const { return m_nProp2Low; }
    int Prop2High() const { return m_nProp2High; }
    int Prop4() const { return m_nProp4; }

    QColor BtnHighlight() const { return m_clrBtnHighlight; }
    QColor BtnShadow() const { return m_clrBtnShadow; }
    QColor BtnFace() const { return m_clrBtnFace; }
    QColor BtnText() const { return m_clrBtnText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // An owner-drawn section: nothing by default.
    virtual void DrawItem(QPainter* painter, int section, const QRect& rect);
    // Any other section, in its rectangle narrowed by the spacing on both sides.
    virtual void DrawItem(QPainter* painter, QRect rect, const Item& item);

private:
    void loadColors();

    bool m_bDoubleBuffer = true;
    int m_nSpacing = 6;
    QSize m_sizeImage {0, 0};
    int m_nProp2Low = 8;
    int m_nProp2High = 8;
    bool m_bWidenLayout = false;
    int m_nProp4 = 0;
    QList<QPixmap> m_images;
    QColor m_clrBtnHighlight;
    QColor m_clrBtnShadow;
    QColor m_clrBtnFace;
    QColor m_clrBtnText;
};
