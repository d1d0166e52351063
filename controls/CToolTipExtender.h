#pragma once
// Mix-in that gives a control a tool tip with texts from the language module: it creates its own tool tip
// on the first text (or uses one that is attached), registers the control as its tool and activates or
// deactivates the tip.
#include "controls/CToolTip.h"

#include <QWidget>

#include <QPointer>
#include <QString>

#include <memory>

class CToolTipExtender
{
public:
    // Flag values: 1 adds the tool with TTF_SUBCLASS, 2 makes the own tool tip a balloon.
    static constexpr int TTE_SUBCLASS = 1;
    static constexpr int TTE_BALLOON = 2;

    explicit CToolTipExtender(int flags = 0);
    virtual ~CToolTipExtender();
    CToolTipExtender(const CToolTipExtender&) = delete;
    CToolTipExtender& operator=(const CToolTipExtender&) = delete;

    // The tool tip in use: the attached one, else the own one (may be null).
    virtual CToolTip* GetToolTipCtrl() const;
    virtual void SetToolTipCtrl(CToolTip* toolTip);
    // Destroys the own tool tip's window (the object stays) and forgets the attached one.
    virtual void ReleaseToolTipCtrl();
    // Id 0 deactivates the tip with an empty text; a string that the module lacks changes nothing.
    virtual void SetToolTipText(unsigned id, bool activate = true);
    // An empty text deactivates the tip.
    virtual void SetToolTipText(const QString& text, bool activate = true);
    // Replaces the tip text only when the control is already a tool; creates nothing.
    void UpdateToolTipText(const QString& text);

    virtual QWidget* _This() = 0;

protected:
    int m_nFlags;
    std::unique_ptr<CToolTip> m_pOwnToolTip;
    QPointer<CToolTip> m_pToolTip;

private:
    void applyText(const QString& text, bool activate);
};
