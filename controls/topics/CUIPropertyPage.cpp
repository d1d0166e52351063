/*
 * Passes the sheet's notifications on to CPropertyPage inside RunGuarded, so that a topic's early
 * exit ends there. RunInitDialog connects the handlers the first time and loads the topic each
 * time.
 */
#include "controls/topics/CUIPropertyPage.h"

#include "controls/topics/TopicGuard.h"

CUIPropertyPage::CUIPropertyPage(unsigned templateId, unsigned captionId)
    : CPropertyPage(templateId, captionId)
{ }

CUIPropertyPage::CUIPropertyPage(unsigned templateId, int captionId)
    : CPropertyPage(templateId, unsigned(captionId))
{ }

CUIPropertyPage::CUIPropertyPage(unsigned templateId, QWidget*)
    : CPropertyPage(templateId, 0u)
{ }

CUIPropertyPage::~CUIPropertyPage() = default;

bool CUIPropertyPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // A template may lack either button, hence the null check.
    for (int id : {int(DlgId::IDOK), int(DlgId::IDCANCEL)})
        if (QWidget* button = GetDlgItem(id)) button->hide();
    return false;
}

void CUIPropertyPage::OnInitialUpdate()
{
    topics::RunGuarded([this] { OnInitDialog(); });
}

bool CUIPropertyPage::OnApply()
{
    // A commit that ended early still lets the sheet close, as the platform's discarded exception did.
    topics::RunGuarded([this] { CPropertyPage::OnApply(); });
    return true;
}

bool CUIPropertyPage::OnSetActive()
{
    // Stays true when the guarded call ends early, so the page still counts as activated.
    bool active = true;
    topics::RunGuarded([this, &active] { active = CPropertyPage::OnSetActive(); });
    return active;
}

void CUIPropertyPage::OnReset()
{
    topics::RunGuarded([this] { CPropertyPage::OnReset(); });
}

void CUIPropertyPage::RunInitDialog()
{
    if (!m_bConnected) {
        // Set before connecting: even if ConnectHandlers ends early, a later run does not connect
        // the same handlers twice.
        m_bConnected = true;
        topics::RunGuarded([this] { ConnectHandlers(); });
    }
    topics::RunGuarded([this] { OnInitDialog(); });
}
