/*
 * Keeps a switched-off scroll direction from overflowing by resizing the form to the view in that
 * direction before the base handler runs.
 */
#include "controls/CFormViewWithCheckScrollBars.h"

CFormViewWithCheckScrollBars::CFormViewWithCheckScrollBars(const QString& templateName)
    : CFormView(templateName)
{ }

CFormViewWithCheckScrollBars::CFormViewWithCheckScrollBars(unsigned templateId)
    : CFormView(templateId)
{ }

void CFormViewWithCheckScrollBars::DoScrollBars(bool horizontal, bool vertical)
{
    m_bHorzScroll = horizontal;
    m_bVertScroll = vertical;
    OnSize(SIZE_RESTORED, 0, 0);
}

void CFormViewWithCheckScrollBars::CheckScrollBars(int& horizontal, int& vertical) const
{
    horizontal = m_bHorzScroll ? 1 : 0;
    vertical = m_bVertScroll ? 1 : 0;
}

void CFormViewWithCheckScrollBars::OnSize(unsigned type, int cx, int cy)
{
    // Zero sizes are skipped, or DoScrollBars would shrink the form to nothing. With horizontal
    // off, an 800 x 600 form in a 500 x 400 view becomes 500 x 600.
    if ((!m_bHorzScroll || !m_bVertScroll) && cx != 0 && cy != 0) {
        QSize total = GetScrollSizes();
        // Recorded before the first overwrite below, after which the form's own size could no
        // longer be read back.
        if (m_sizeReal == QSize(0, 0)) m_sizeReal = total;
        if (!m_bHorzScroll) total.setWidth(cx);
        if (!m_bVertScroll) total.setHeight(cy);
        SetScrollSizes(MM_TEXT, total);
    }
    CFormView::OnSize(type, cx, cy);
}
