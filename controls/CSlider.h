#pragma once
// A slider with a tool tip from the language module; it keeps the tool tip in its own slot.
#include "controls/CToolTipExtender.h"
#include "controls/SubclassDlgItem.h"

#include <QPointer>
#include <QSlider>

class CSlider : public QSlider, public CToolTipExtender, public CSubclassWnd
{
    Q_OBJECT
public:
    explicit CSlider(QWidget* parent = nullptr);

    CToolTip* GetToolTipCtrl() const override { return m_sliderToolTip; }
    void SetToolTipCtrl(CToolTip* toolTip) override { m_sliderToolTip = toolTip; }
    QWidget* _This() override { return this; }

    // Left-button presses reach the tip too; Qt's tips watch the mouse themselves, so this is only kept.
    void SetRelayLButton(bool relay) { m_bRelayLButton = relay; }
    bool GetRelayLButton() const { return m_bRelayLButton; }

private:
    QPointer<CToolTip> m_sliderToolTip;
    bool m_bRelayLButton = false;
};
