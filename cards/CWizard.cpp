#include "cards/CWizard.h"

#include "cards/CWizardPage.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>

CWizard::CWizard(const QList<CWizardPage*>& pages, QWidget* parent, int startPage)
    : QWizard(parent)
    , m_pages(pages)
    , m_startPage(startPage)
{
    setWindowTitle(QString());
    setOption(QWizard::HaveHelpButton, false);
    // Back is offered and refused by the pages, so it is a button of the wizard's own.
    setOption(QWizard::HaveCustomButton1, true);
    setButtonText(QWizard::CustomButton1, buttonText(QWizard::BackButton));
    setButtonLayout(
        {QWizard::Stretch, QWizard::CustomButton1, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton});
    connect(button(QWizard::CustomButton1), &QAbstractButton::clicked, this, &CWizard::PressBack);
    for (int i = 0; i < m_pages.size(); ++i) setPage(i, m_pages[i]);
    if (startPage >= 0 && startPage < m_pages.size()) setStartId(startPage);
    connect(this, &QWizard::currentIdChanged, this, &CWizard::onCurrentIdChanged);
    applyButtons();
}

// The pages are children of the wizard and go with it.
CWizard::~CWizard() = default;

int CWizard::DoModal()
{
    if (Runner* runner = platform::ServiceRoot::get<Runner>(); runner && *runner) return (*runner)(*this);
    return exec() == QDialog::Accepted ? ID_WIZFINISH : IDCANCEL;
}

CWizardPage* CWizard::Page(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

CWizardPage* CWizard::CurrentPage() const
{
    return qobject_cast<CWizardPage*>(currentPage());
}

QPushButton* CWizard::BackButton() const
{
    return qobject_cast<QPushButton*>(button(QWizard::CustomButton1));
}

void CWizard::SetWizardButtons(unsigned flags)
{
    m_buttons = flags;
    applyButtons();
}

void CWizard::applyButtons()
{
    // Next and Finish follow the page's completeness; Back is ours.
    if (QAbstractButton* b = button(QWizard::CustomButton1)) b->setEnabled(m_buttons & 1);
}

void CWizard::CancelToClose()
{
    if (QAbstractButton* b = button(QWizard::CancelButton)) b->setEnabled(false);
}

void CWizard::PressNext()
{
    next();
}

void CWizard::PressBack()
{
    CWizardPage* page = CurrentPage();
    if (!page || !(m_buttons & 1)) return;
    const int answer = page->OnWizardBack();
    if (answer == -1) return;
    if (currentId() == startId() || answer == int(page->TemplateId())) return; // the first page stays
    if (!page->OnKillActive()) return;
    m_goingBack = true;
    back();
    m_goingBack = false;
}

void CWizard::reject()
{
    if (CWizardPage* page = CurrentPage(); page && !page->OnQueryCancel()) return;
    QWizard::reject();
}

void CWizard::onCurrentIdChanged(int id)
{
    const int previous = m_lastId;
    m_lastId = id;
    CWizardPage* p = qobject_cast<CWizardPage*>(page(id));
    if (!p) return;
    m_buttons = 0;
    applyButtons();
    if (!p->OnSetActive() && previous >= 0 && previous != id && !m_goingBack) {
        // A page that refuses to become active is left for the one the user came from.
        QTimer::singleShot(0, this, [this, id] {
            if (currentId() == id) back();
        });
    }
}
