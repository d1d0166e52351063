/*
 * Adds sort arrows and an end-of-resize signal to QHeaderView: paintSection draws the arrow over
 * the normal section, and a press near a divider is remembered in m_tracking until the release
 * emits trackEnded.
 */
#include "controls/CReportHeader.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

CReportHeader::CReportHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setMinimumSectionSize(0);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Image 1 is the up arrow, 2 the down arrow, and other values draw none. Setting one section
// leaves the rest alone, so the caller must reset the old sort column itself.
void CReportHeader::SetSortImage(int section, int image)
{
    if (m_images.value(section, 0) == image) return;
    m_images[section] = image;
    viewport()->update();
}

void CReportHeader::SetArrows(const QIcon& up, const QIcon& down)
{
    m_up = up;
    m_down = down;
    viewport()->update();
}

void CReportHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const int image = m_images.value(logicalIndex, 0);
    const QIcon& icon = image == 1 ? m_up : image == 2 ? m_down : QIcon();
    if (icon.isNull() || rect.width() <= 0) return;
    // The arrow sits right of the caption (9 x 5 pixels).
    const QString caption = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const int textRight = rect.left() + 6 + fontMetrics().horizontalAdvance(caption);
    const QSize size(9, 5);
    // For a section from 100 to 179, a 30 pixel caption puts the arrow at 142, while a 70 pixel
    // one is held at 168. Below 12 pixels of width no arrow is drawn.
    const int x = qMin(textRight + 6, rect.right() - size.width() - 2);
    if (x < rect.left()) return;
    painter->save();
    painter->setClipRect(rect);
    painter->drawPixmap(QPoint(x, rect.center().y() - size.height() / 2), icon.pixmap(size));
    painter->restore();
}

void CReportHeader::mousePressEvent(QMouseEvent* event)
{
    const int pos = event->position().toPoint().x();
    const int section = logicalIndexAt(pos);
    m_tracking = -1;
    if (section >= 0 && cursor().shape() == Qt::SplitHCursor) m_tracking = section;
    // A press near a divider starts resizing the section left of it.
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) continue;
        const int right = sectionViewportPosition(logical) + sectionSize(logical);
        // The last match in visual order wins: with dividers at 100 and 103, a press at 101 picks
        // the section ending at 103.
        if (qAbs(pos - right) <= 4) m_tracking = logical;
    }
    QHeaderView::mousePressEvent(event);
}

void CReportHeader::mouseReleaseEvent(QMouseEvent* event)
{
    QHeaderView::mouseReleaseEvent(event);
    if (m_tracking >= 0) {
        const int section = m_tracking;
        // Cleared before the signal, so a slot already finds the tracking over; the base class has
        // handled the release by then.
        m_tracking = -1;
        emit trackEnded(section);
    }
}

void CReportHeader::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit rightClicked();
}
