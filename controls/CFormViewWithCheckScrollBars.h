#pragma once
// A form view whose horizontal and vertical scroll bars can each be switched off: a switched-off direction
// gets the view's own size as its scroll size at every size change, so no bar shows in it.
#include "controls/CFormView.h"

class CFormViewWithCheckScrollBars : public CFormView
{
    Q_OBJECT
public:
    // Stores both switches and runs the size handling with a 0 x 0 size, which changes nothing yet; the
    // next real size change applies them.
    void DoScrollBars(bool horizontal, bool vertical);
    void CheckScrollBars(int& horizontal, int& vertical) const;
    // The form's own scroll size, recorded at the first size change with a switch off.
    QSize GetRealSize() const { return m_sizeReal; }

    void OnSize(unsigned type, int cx, int cy) override;
    void OnInitialUpdate() override { CFormView::OnInitialUpdate(); }

protected:
    explicit CFormViewWithCheckScrollBars(const QString& templateName);
    explicit CFormViewWithCheckScrollBars(unsigned templateId);

private:
    QSize GetScrollSizes() const { return GetTotalSize(); }

    bool m_bVertScroll = true;
    bool m_bHorzScroll = true;
    QSize m_sizeReal {0, 0};
};
