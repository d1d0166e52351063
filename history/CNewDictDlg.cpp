/*
 * Shows a notice whose two open buttons end it with their own control id as the dialog result. The
 * constructor loads the template and connects the buttons, while the texts are filled in at the
 * first show, so SetFolder has to come before that.
 */
#include "history/CNewDictDlg.h"

#include "base/About.h"
#include "base/TemplateText.h"
#include "base/UtilsStrings.h"
#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QLabel>

CNewDictDlg::CNewDictDlg(QWidget* parent)
    : QDialog(parent)
{
    platform::loadDialogTemplate(IDD, this);
    for (int id : {int(IDC_OPEN_INBOX), int(IDC_OPEN_DICTATION)}) {
        if (auto* b = platform::dialogControl<QAbstractButton>(this, id))
            connect(b, &QAbstractButton::clicked, this, [this, id] { done(id); });
    }
    // Rejecting gives the result 0, distinct from 1326 and 1327.
    if (auto* close = platform::dialogControl<QAbstractButton>(this, 2))
        connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
}

void CNewDictDlg::showEvent(QShowEvent* event)
{
    if (!m_initialised) {
        // Set before the call, so a show event raised during the setup cannot run it again.
        m_initialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

bool CNewDictDlg::OnInitDialog()
{
    setWindowTitle(CAbout::GetVersionInfo(CAbout::AVW_PRODUCT_NAME));
    if (auto* title = platform::dialogControl<QWidget>(this, IDC_TITLE)) {
        // Starting from the title's own font keeps its family and size.
        m_boldFont = title->font();
        m_boldFont.setWeight(QFont::Bold);
        title->setFont(m_boldFont);
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (auto* text = platform::dialogControl<QLabel>(this, IDC_TEXT)) {
        // The folder is a value, never part of the format.
        text->setText(m_strFolder.isEmpty()
                ? Utils::LoadStringA(IDS_NEW_DICTATIONS)
                : TemplateText::expand(Utils::LoadStringA(IDS_NEW_DICTATIONS_IN), QVariantList {m_strFolder}));
    }
    return true;
}
