/*
 * Lets a wizard page follow the card. A page whose options ask for it registers with the container
 * in PrepareActivation and unregisters in OnKillActive, or in the destructor if it is destroyed
 * while registered; m_registered keeps the two calls paired. In between, event() turns card
 * changes into check box and page state changes, as the option bits say.
 */
#include "cards/CFWUpdateWizardPage.h"

#include "cards/CMMCContainerEx.h"

#include <QCheckBox>

CFWUpdateWizardPage::CFWUpdateWizardPage(
    CMMCContainer* container, unsigned captionId, unsigned textId, quint32 options, WorkerFunction worker)
    : CWizardPage(captionId, textId, options, std::move(worker))
    , m_container(container)
    , m_progressHandle(CMMCContainerEx::ProgressWindowHandle(this))
{ }

CFWUpdateWizardPage::~CFWUpdateWizardPage()
{
    if (m_registered && m_container) m_container->UnregisterMMCDeviceChange(this);
}

bool CFWUpdateWizardPage::PrepareActivation()
{
    if ((m_options & CARD_OPTIONS) && m_container && !m_registered) {
        m_container->RegisterMMCDeviceChange(this);
        m_registered = true;
    }
    return true;
}

bool CFWUpdateWizardPage::OnKillActive()
{
    // If the base refuses to leave, the page stays active and must keep its registration.
    if (!CWizardPage::OnKillActive()) return false;
    if (m_registered && m_container) m_container->UnregisterMMCDeviceChange(this);
    m_registered = false;
    return true;
}

void CFWUpdateWizardPage::OnCardChange(const QString& root, bool arrived, bool configured)
{
    Q_UNUSED(root);
    Q_UNUSED(arrived);
    Q_UNUSED(configured);
}

bool CFWUpdateWizardPage::event(QEvent* e)
{
    if (e->type() != CMMCDeviceChangeEvent::eventType()) return CWizardPage::event(e);
    // A change that reaches a page no longer active is dropped, but still counts as handled.
    if (!(m_options & CARD_OPTIONS) || !IsActive()) return true;
    const auto* change = static_cast<CMMCDeviceChangeEvent*>(e);
    const bool arrived = change->wParam() & CMMCDeviceChangeEvent::ARRIVED;
    const bool configured = change->wParam() & CMMCDeviceChangeEvent::CONFIGURED;
    if (arrived) {
        if (m_options & OPT_ARRIVAL_SHOWS_BOX) ShowCheckBox();
        if (m_options & OPT_ARRIVAL_COMPLETES) {
            CheckBox()->setChecked(true);
            SetPageState(true, false);
        }
    } else if (configured) {
        // A removal matters to the box only when the notice carries CONFIGURED; an arrival needs
        // no such flag.
        if (m_options & OPT_REMOVAL_SHOWS_BOX) ShowCheckBox();
        if (m_options & OPT_REMOVAL_COMPLETES) {
            CheckBox()->setChecked(true);
            SetPageState(true, false);
        }
    }
    if (m_options & OPT_CARD_HANDLER) OnCardChange(change->root(), arrived, configured);
    DoDataExchange(true);
    return true;
}
