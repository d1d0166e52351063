/*
 * Runs a settings topic as a modal dialog. DoModal and Create both build the window through
 * BuildWindow and then call OnInitDialog; the buttons reach OnOK and OnCancel through accept and
 * reject, and those finish in EndDialog. Calls into the topic run inside RunGuarded.
 */
#include "controls/topics/CUIDialog.h"

#include "controls/CPropertyPage.h"
#include "controls/topics/TopicGuard.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"

#include <QAbstractButton>

CUIDialog::CUIDialog(unsigned templateId, QWidget* parent)
    : QDialog(parent)
    , CDataExchangeWnd(this)
    , m_nIDTemplate(templateId)
{ }

CUIDialog::CUIDialog(unsigned templateId, unsigned)
    : CUIDialog(templateId, static_cast<QWidget*>(nullptr))
{ }

CUIDialog::CUIDialog(unsigned templateId, int)
    : CUIDialog(templateId, static_cast<QWidget*>(nullptr))
{ }

CUIDialog::~CUIDialog() = default;

QString CUIDialog::LastCaptionLevel(QString caption)
{
    // Cuts up to each "::" in turn: "A::B::C" becomes "B::C", then "C". A caption without "::" is
    // returned unchanged.
    for (qsizetype at = caption.indexOf(QLatin1String("::")); at >= 0; at = caption.indexOf(QLatin1String("::")))
        caption = caption.mid(at + 2);
    return caption;
}

bool CUIDialog::BuildWindow()
{
    if (m_bCreated) return true;
    if (!platform::loadDialogTemplate(m_nIDTemplate, this)) {
        qWarning("settings dialog: no dialog template %u", m_nIDTemplate);
        return false;
    }
    if (auto* ok = qobject_cast<QAbstractButton*>(GetDlgItem(DlgId::IDOK)))
        connect(ok, &QAbstractButton::clicked, this, &CUIDialog::accept);
    if (auto* cancel = qobject_cast<QAbstractButton*>(GetDlgItem(DlgId::IDCANCEL)))
        connect(cancel, &QAbstractButton::clicked, this, &CUIDialog::reject);
    // Set before the handlers are connected, so a later call cannot build the template or connect
    // them twice.
    m_bCreated = true;
    topics::RunGuarded([this] { ConnectHandlers(); });
    return true;
}

bool CUIDialog::Create()
{
    if (m_bCreated) return true;
    if (!BuildWindow()) return false;
    topics::RunGuarded([this] { OnInitDialog(); });
    return true;
}

int CUIDialog::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QString::fromLatin1(metaObject()->className()), {DlgId::IDOK, DlgId::IDCANCEL}, DlgId::IDCANCEL);
    prompt.caption = LastCaptionLevel(ReadDialogTemplateInfo(m_nIDTemplate).title);
    // Kept apart from the answer, because the last line turns any answer other than IDOK into
    // IDCANCEL and would hide the -1.
    bool missing = false;
    const int answer = platform::GuiBridge::ask(prompt, [this, &missing] {
        if (!BuildWindow()) {
            missing = true;
            return -1;
        }
        topics::RunGuarded([this] { OnInitDialog(); });
        const int result = exec();
        return result == QDialog::Rejected ? int(DlgId::IDCANCEL) : result;
    });
    if (missing) return -1;
    return answer == DlgId::IDOK ? int(DlgId::IDOK) : int(DlgId::IDCANCEL);
}

bool CUIDialog::OnInitDialog()
{
    UpdateData(false);
    setWindowTitle(LastCaptionLevel(windowTitle()));
    return true;
}

void CUIDialog::OnInitialUpdate()
{
    topics::RunGuarded([this] { OnInitDialog(); });
}

void CUIDialog::OnOK()
{
    // A failed check leaves the dialog open with the user's input.
    if (!UpdateData(true)) return;
    EndDialog(DlgId::IDOK);
}

void CUIDialog::OnCancel()
{
    EndDialog(DlgId::IDCANCEL);
}

bool CUIDialog::OnApply()
{
    return true;
}

bool CUIDialog::OnKillActive()
{
    return UpdateData(true);
}

void CUIDialog::EndDialog(int result)
{
    // Calls done() directly; accept() or reject() would lead back into OnOK or OnCancel.
    QDialog::done(result);
}

void CUIDialog::accept()
{
    topics::RunGuarded([this] { OnOK(); });
}

void CUIDialog::reject()
{
    topics::RunGuarded([this] { OnCancel(); });
}
