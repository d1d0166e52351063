/*
 * Paints a horizontal header itself instead of leaving sections to the style. Image index, format
 * and bitmap of a section are kept in the model's header data under separate roles, while colours,
 * spacing and the image list belong to the control. paintEvent walks the visible sections in
 * visual order, gathers these values into an Item and hands it to DrawItem, which fits image,
 * bitmap and text into the section. Setters finish with a viewport update so that changes show.
 */
#include "controls/CXHeaderCtrl.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

CXHeaderCtrl::CXHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    loadColors();
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CXHeaderCtrl::loadColors()
{
    const QPalette p = palette();
    m_clrBtnHighlight = p.color(QPalette::Light);
    m_clrBtnShadow = p.color(QPalette::Dark);
    m_clrBtnFace = p.color(QPalette::Button);
    m_clrBtnText = p.color(QPalette::ButtonText);
}

void CXHeaderCtrl::changeEvent(QEvent* event)
{
    // The colours are cached copies, so they must be read again when the palette changes.
    if (event->type() == QEvent::PaletteChange) loadColors();
    QHeaderView::changeEvent(event);
}

bool CXHeaderCtrl::ModifyProperty(unsigned property, long value)
{
    switch (property) {
    case 1: m_nSpacing = int(value); break;
    case 2:
        // Two 16-bit halves travel in one value: 0x00050003 gives low 3 and high 5.
        m_nProp2Low = int(value & 0xFFFF);
        m_nProp2High = int((value >> 16) & 0xFFFF);
        break;
    case 3: m_bWidenLayout = value != 0; break;
    case 4: m_nProp4 = int(value); break;
    // An unknown property changes nothing and skips the repaint.
    default: return false;
    }
    viewport()->update();
    return true;
}

void CXHeaderCtrl::SetImageList(const QList<QPixmap>& images)
{
    m_images = images;
    // The first image's width sets the indent for all sections; an empty list leaves the old size,
    // which DrawItem then does not use.
    if (!images.isEmpty()) m_sizeImage = images.first().size();
    viewport()->update();
}

int CXHeaderCtrl::GetItemImage(int section) const
{
    if (!model()) return 0;
    // A section without a stored index yields 0, which DrawItem takes as "no image".
    return model()->headerData(section, orientation(), ImageRole).toInt();
}

void CXHeaderCtrl::SetItemImage(int section, int image)
{
    // The value is kept only if a model is set and accepts this role; the result is not checked.
    if (model()) model()->setHeaderData(section, orientation(), image, ImageRole);
    viewport()->update();
}

int CXHeaderCtrl::GetItemFormat(int section) const
{
    if (!model()) return HDF_LEFT | HDF_STRING;
    const QVariant v = model()->headerData(section, orientation(), FormatRole);
    // Sections that never got a format count as left-aligned text, so their caption is still
    // drawn.
    return v.isValid() ? v.toInt() : HDF_LEFT | HDF_STRING;
}

void CXHeaderCtrl::SetItemFormat(int section, int format)
{
    if (model()) model()->setHeaderData(section, orientation(), format, FormatRole);
    viewport()->update();
}

QPixmap CXHeaderCtrl::GetItemBitmap(int section) const
{
    if (!model()) return {};
    return model()->headerData(section, orientation(), BitmapRole).value<QPixmap>();
}

void CXHeaderCtrl::SetItemBitmap(int section, const QPixmap& bitmap)
{
    if (model()) model()->setHeaderData(section, orientation(), bitmap, BitmapRole);
    viewport()->update();
}

QRect CXHeaderCtrl::GetItemRect(int section) const
{
    if (section < 0 || section >= count() || isSectionHidden(section)) return {};
    return QRect(sectionViewportPosition(section), 0, sectionSize(section), viewport()->height());
}

void CXHeaderCtrl::paintEvent(QPaintEvent* event)
{
    // Qt paints through its own back buffer, so m_bDoubleBuffer needs no off-screen bitmap here.
    Q_UNUSED(m_bDoubleBuffer);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(event->rect(), m_clrBtnFace);
    p.setFont(font());
    p.setBackground(m_clrBtnFace);
    p.setPen(m_clrBtnText);

    const int n = count();
    // Sections can be moved or hidden, so the last visible one is found by visual position; it
    // gets no separator.
    int lastVisual = -1;
    for (int v = 0; v < n; ++v)
        if (!isSectionHidden(logicalIndex(v))) lastVisual = v;
    int total = 0;
    for (int v = 0; v < n; ++v) {
        const int section = logicalIndex(v);
        if (isSectionHidden(section)) continue;
        const QRect rect = GetItemRect(section);
        total += rect.width();
        Item item;
        item.section = section;
        item.text = model() ? model()->headerData(section, orientation(), Qt::DisplayRole).toString() : QString();
        item.format = GetItemFormat(section);
        item.bitmap = GetItemBitmap(section);
        item.image = GetItemImage(section);
        // Keeps the clip and any pen change of DrawItem from reaching the separators, whose light
        // line lies outside this section's rectangle.
        p.save();
        p.setClipRect(rect);
        if (item.format & HDF_OWNERDRAW)
            DrawItem(&p, section, rect);
        else
            DrawItem(&p, rect.adjusted(m_nSpacing, 0, -m_nSpacing, 0), item);
        p.restore();
        if (v != lastVisual) {
            // For a section at 0 with width 100, the dark line is at x 99 and the light one at
            // 100, in the next section.
            const int right = rect.left() + rect.width();
            p.setPen(m_clrBtnShadow);
            p.drawLine(right - 1, rect.top() + 2, right - 1, rect.bottom() - 2);
            p.setPen(m_clrBtnHighlight);
            p.drawLine(right, rect.top() + 2, right, rect.bottom() - 2);
        }
    }
    if (total > 0) {
        // The outer edge scrolls with the content: a total of 250 at offset 40 runs from -40 to
        // 209.
        const int left = -offset();
        const int right = left + total - 1;
        const int bottom = viewport()->height() - 1;
        p.setPen(m_clrBtnHighlight);
        p.drawLine(left, 0, right - 1, 0);
        p.drawLine(left, 0, left, bottom - 1);
        p.setPen(m_clrBtnShadow);
        p.drawLine(left, bottom, right, bottom);
        p.drawLine(right, 0, right, bottom);
    }
}

// Draws nothing, so an HDF_OWNERDRAW section shows just the face colour here.
void CXHeaderCtrl::DrawItem(QPainter*, int, const QRect&) { }

// Takes space from rect step by step: image from the left, bitmap from the right, and the text
// gets what remains.
void CXHeaderCtrl::DrawItem(QPainter* p, QRect rect, const Item& item)
{
    if (item.image != 0 && !m_images.isEmpty() && rect.width() > 0) {
        // An index outside the list, such as -1, draws nothing but still indents the text as an
        // image would.
        if (item.image > 0 && item.image < m_images.size()) {
            const QPixmap& image = m_images[item.image];
            const int w = std::min(image.width(), rect.width());
            const int top = rect.top() + (rect.height() - image.height()) / 2;
            p->fillRect(QRect(rect.left(), top, w, image.height()), p->background());
            p->drawPixmap(rect.left(), top, image, 0, 0, w, image.height());
        }
        rect.setLeft(rect.left() + m_sizeImage.width() + m_nSpacing);
    }
    // A bitmap that is not narrower than the remaining space is left out whole, and the text keeps
    // that space.
    if ((item.format & HDF_BITMAP) && !item.bitmap.isNull() && item.bitmap.width() < rect.width()) {
        // QRect::right is the last pixel inside, hence the 1: for x 0 to 99 and a bitmap 16 wide,
        // left is 84.
        const int left = rect.right() + 1 - item.bitmap.width();
        p->drawPixmap(left, rect.top() + (rect.height() - item.bitmap.height()) / 2, item.bitmap);
        rect.setRight(rect.right() - item.bitmap.width() - m_nSpacing);
    }
    if ((item.format & HDF_STRING) && rect.width() > 0 && !item.text.isEmpty()) {
        p->setPen(m_clrBtnText);
        const QString shown = p->fontMetrics().elidedText(item.text, Qt::ElideRight, rect.width());
        p->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}
