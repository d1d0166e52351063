/*
 * Fills the view with one grid, created with an empty rectangle, sized on every resize and handed
 * the view's keyboard focus.
 */
#include "controls/CDualGridView.h"

#include <QResizeEvent>

CDualGridView::CDualGridView(QWidget* parent)
    : QWidget(parent)
{
    m_wndGrid.CreateWithClass(
        CFromStatic::WS_CHILD | CFromStatic::WS_VISIBLE, QRect(), this, kGridId, QStringLiteral("Grid"), 0);
    setFocusProxy(&m_wndGrid);
}

void CDualGridView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_wndGrid.setGeometry(rect());
}
