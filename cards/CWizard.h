#pragma once
// A wizard of pages that it owns (no help button). Back is the wizard's own button, so a page decides
// when it is offered (only after an error) and may refuse it; Cancel and closing the window ask the
// current page first.
#include "platform/MessageCodes.h"
#include "platform/ServiceRoot.h"

#include <QList>
#include <QWizard>

class CWizardPage;
class QPushButton;

class CWizard : public QWizard
{
    Q_OBJECT
public:
    // The results of DoModal.
    static constexpr int ID_WIZFINISH = 0x3025;
    static constexpr int IDCANCEL = platform::IDCANCEL;

    explicit CWizard(const QList<CWizardPage*>& pages, QWidget* parent = nullptr, int startPage = 0);
    ~CWizard() override;

    // Shows the wizard modally: ID_WIZFINISH after Finish, IDCANCEL otherwise. An installed runner
    // (tests, headless runs) runs it in place of the modal loop and answers the result.
    int DoModal();
    using Runner = platform::ServiceFunction<struct CWizardRunnerTag, int(CWizard&)>;

    CWizardPage* Page(int index) const;
    CWizardPage* CurrentPage() const;
    int PageCount() const { return int(m_pages.size()); }

    // PSM_SETWIZBUTTONS: 1 Back, 2 Next, 4 Finish, 8 disabled Finish.
    void SetWizardButtons(unsigned flags);
    unsigned WizardButtons() const { return m_buttons; }
    // The page turns Cancel into Close: cancelling is over.
    void CancelToClose();
    // PSBTN_NEXT / PSBTN_BACK.
    void PressNext();
    void PressBack();
    QPushButton* BackButton() const;

public slots:
    void reject() override;

private:
    void onCurrentIdChanged(int id);
    void applyButtons();

    QList<CWizardPage*> m_pages;
    int m_startPage;
    int m_lastId = -1;
    bool m_goingBack = false;
    unsigned m_buttons = 0;
};
