#pragma once
// A view that is one dual-header grid filling its client area.
#include "controls/CDualGridCtrl.h"

#include <QWidget>

class CDualGridView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kGridId = 1125;

    explicit CDualGridView(QWidget* parent = nullptr);

    CDualGridCtrl& GetGridCtrl() { return m_wndGrid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CDualGridCtrl m_wndGrid;
};
