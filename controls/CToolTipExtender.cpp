/*
 * Connects a control with a CToolTip. Both SetToolTipText forms end in applyText, which finds or
 * creates the tip, adds the control as a tool or updates its text, and then sets the active state.
 * UpdateToolTipText changes the text alone.
 */
#include "controls/CToolTipExtender.h"

#include "platform/ResourceModule.h"

CToolTipExtender::CToolTipExtender(int flags)
    : m_nFlags(flags)
{ }

CToolTipExtender::~CToolTipExtender()
{
    if (m_pOwnToolTip) {
        m_pOwnToolTip->DestroyWindow();
        m_pToolTip = nullptr;
    }
}

CToolTip* CToolTipExtender::GetToolTipCtrl() const
{
    return m_pToolTip ? m_pToolTip.data() : m_pOwnToolTip.get();
}

void CToolTipExtender::SetToolTipCtrl(CToolTip* toolTip)
{
    m_pToolTip = toolTip;
}

void CToolTipExtender::ReleaseToolTipCtrl()
{
    if (m_pOwnToolTip && m_pOwnToolTip->HasWindow()) m_pOwnToolTip->DestroyWindow();
    m_pToolTip = nullptr;
}

void CToolTipExtender::SetToolTipText(unsigned id, bool activate)
{
    if (id == 0) {
        applyText(QString(), false);
        return;
    }
    const platform::ResourceModule* module = platform::ResourceModule::current();
    // Tells a missing string from an empty one: a missing string leaves the tip as it is, an empty
    // one goes on and deactivates it.
    bool found = false;
    const QString text = module ? module->string(id, &found) : QString();
    if (found) SetToolTipText(text, activate);
}

void CToolTipExtender::SetToolTipText(const QString& text, bool activate)
{
    applyText(text, text.isEmpty() ? false : activate);
}

void CToolTipExtender::UpdateToolTipText(const QString& text)
{
    CToolTip* tip = GetToolTipCtrl();
    if (tip && tip->HasWindow() && tip->HasTool(_This())) tip->UpdateTipText(text, _This());
}

void CToolTipExtender::applyText(const QString& text, bool activate)
{
    CToolTip* tip = GetToolTipCtrl();
    if (!tip) {
        m_pOwnToolTip = std::make_unique<CToolTip>();
        m_pOwnToolTip->Create(_This(), (m_nFlags & TTE_BALLOON) ? CToolTip::TTS_BALLOON : 0);
        SetToolTipCtrl(m_pOwnToolTip.get());
        // Both calls are virtual, so the tip is asked for again instead of assuming that the new
        // one was taken.
        tip = GetToolTipCtrl();
        if (!tip) return;
    }
    if (!tip->HasWindow()) return;
    if (tip->HasTool(_This()))
        tip->UpdateTipText(text, _This());
    else if (m_nFlags & TTE_SUBCLASS)
        tip->AddToolEx(_This(), CToolTip::TTF_SUBCLASS, text, nullptr, 0);
    else
        tip->AddTool(_This(), text);
    // The state belongs to the whole CToolTip: on an attached tip that other controls share, false
    // silences their tools too.
    tip->Activate(activate);
}
