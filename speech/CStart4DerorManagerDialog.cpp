/*
 * Asks what happens to a dictation and returns the choice as a dialog code. The constructor wires
 * the buttons to done(), OnInitDialog derives texts, enabling and focus from m_available, and
 * DoModal runs the whole through the GUI bridge. When m_available is false, Yes is disabled and
 * Cancel becomes both the focused button and the prompt's preset answer.
 */
#include "speech/CStart4DerorManagerDialog.h"

#include "base/UtilsStrings.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "speech/SpeechMessages.h"

#include <QAbstractButton>
#include <QLabel>

using namespace speech;

CStart4DerorManagerDialog::CStart4DerorManagerDialog(const QString& dictation, bool available, QWidget* parent)
    : CResizingDialog(IDD, parent)
    , m_dictation(dictation)
    , m_available(available)
{
    // Buttons are found by object name, "6" for Yes and "7" for No; one that the template lacks is
    // skipped.
    if (auto* yes = findChild<QAbstractButton*>(QStringLiteral("6")))
        connect(yes, &QAbstractButton::clicked, this, [this] { OnYes(); });
    if (auto* no = findChild<QAbstractButton*>(QStringLiteral("7")))
        connect(no, &QAbstractButton::clicked, this, [this] { OnNo(); });
    if (auto* cancel = findChild<QAbstractButton*>(QStringLiteral("IDCANCEL")))
        connect(cancel, &QAbstractButton::clicked, this, [this] { done(platform::IDCANCEL); });
}

bool CStart4DerorManagerDialog::OnInitDialog(bool callBase)
{
    CResizingDialog::OnInitDialog(callBase);
    setWindowTitle(Utils::LoadStringA(m_available ? msg::ManagerCaption : msg::ManagerCaptionMissing));
    auto* yes = findChild<QAbstractButton*>(QStringLiteral("6"));
    auto* no = findChild<QAbstractButton*>(QStringLiteral("7"));
    auto* cancel = findChild<QAbstractButton*>(QStringLiteral("IDCANCEL"));
    if (yes) {
        yes->setText(Utils::LoadStringA(msg::ManagerYes));
        yes->setEnabled(m_available);
    }
    if (no) no->setText(Utils::LoadStringA(m_available ? msg::ManagerNo : msg::ManagerNoMissing));
    // The dictation path is the one insert; it is never read as a format itself.
    if (auto* question = findChild<QLabel*>(QString::number(IDC_QUESTION)))
        question->setText(Utils::LoadStringA(msg::ManagerQuestion).arg(m_dictation));
    if (m_available && yes)
        yes->setFocus();
    else if (cancel)
        cancel->setFocus();
    // False, by the MFC convention, says that the focus was set here and must not be moved to the
    // first control.
    return false;
}

int CStart4DerorManagerDialog::DoModal()
{
    const platform::Prompt prompt = platform::Prompt::chooser(QStringLiteral("CStart4DerorManagerDialog"),
        {platform::IDYES, platform::IDNO, platform::IDCANCEL}, m_available ? platform::IDYES : platform::IDCANCEL,
        m_dictation);
    // The callback fills texts and focus directly before exec(), so a caller of DoModal need not
    // call OnInitDialog itself.
    return platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog(true);
        return exec();
    });
}

void CStart4DerorManagerDialog::OnYes()
{
    done(platform::IDYES);
}

void CStart4DerorManagerDialog::OnNo()
{
    done(platform::IDNO);
}
