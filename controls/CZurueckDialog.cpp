/*
 * Builds a four-answer question from its template: the constructor loads the controls, connects
 * each button it finds to the handler that ends the dialog with that answer, and puts the name in.
 */
#include "controls/CZurueckDialog.h"

#include "base/TemplateText.h"
#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QLabel>

CZurueckDialog::CZurueckDialog(const QString& itemName, QWidget* parent)
    : QDialog(parent)
    , m_strName(itemName)
{
    platform::loadDialogTemplate(IDD, this);
    const std::pair<int, void (CZurueckDialog::*)()> buttons[] = {{1, &CZurueckDialog::OnLeave},
        {2, &CZurueckDialog::OnLeaveAll}, {IDC_DO, &CZurueckDialog::OnDo}, {IDC_CANCEL, &CZurueckDialog::OnCancel}};
    for (const auto& [id, handler] : buttons) {
        if (auto* b = platform::dialogControl<QAbstractButton>(this, id))
            connect(b, &QAbstractButton::clicked, this, handler);
    }
    // A virtual call in a constructor reaches this class's version, so an override in a subclass
    // does not run here.
    OnInitDialog();
}

bool CZurueckDialog::OnInitDialog()
{
    // The name is a value, never part of the format: a '%' in it shows as typed.
    if (auto* question = platform::dialogControl<QLabel>(this, IDC_QUESTION))
        question->setText(TemplateText::expand(question->text(), QVariantList {m_strName}));
    return true;
}
