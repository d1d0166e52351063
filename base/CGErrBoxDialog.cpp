#include "base/CGErrBoxDialog.h"

#include "platform/DialogTemplate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
constexpr int kTemplateId = 8000;
constexpr int kSystemIcon = 8000;
constexpr int kAppIcon = 8001;
constexpr int kDetails = 8002;
constexpr int kText = 505;
constexpr int kIconSize = 32;
} // namespace

CGErrBoxDialog::CGErrBoxDialog(QWidget* parent)
    : QDialog(parent)
{
    m_form = platform::loadDialogTemplate(kTemplateId, this);
    if (!m_form) return;
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (int id : {1, 6, 7, kDetails})
        if (QPushButton* b = button(id)) b->hide();
    if (QPushButton* b = button(1)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnOK);
    if (QPushButton* b = button(6)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnYes);
    if (QPushButton* b = button(7)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnNo);
    if (QPushButton* b = button(kDetails)) connect(b, &QPushButton::clicked, this, &CGErrBoxDialog::OnDetails);
}

QPushButton* CGErrBoxDialog::button(int id) const
{
    return platform::dialogControl<QPushButton>(const_cast<CGErrBoxDialog*>(this), id);
}

QLabel* CGErrBoxDialog::textLabel() const
{
    return platform::dialogControl<QLabel>(const_cast<CGErrBoxDialog*>(this), kText);
}

void CGErrBoxDialog::OnInitDialog(const Setup& setup)
{
    m_details = setup.details;
    m_buttons = setup.buttons;
    m_result = 1;
    if (QPushButton* b = button(kDetails)) b->setVisible(!m_details.isEmpty());
    const bool yesNo = (m_buttons & 0xF) == 4;
    const bool noDefault = ((m_buttons >> 8) & 0xF) == 1;
    for (int id : {1, 6, 7}) {
        QPushButton* b = button(id);
        if (!b) continue;
        const bool shown = yesNo ? id != 1 : id == 1;
        const bool isDefault = yesNo ? (id == (noDefault ? 7 : 6)) : id == 1;
        b->setVisible(shown);
        b->setAutoDefault(shown);
        b->setDefault(isDefault);
        if (isDefault) b->setFocus();
    }
    setWindowTitle(setup.caption);
    if (QLabel* l = textLabel()) {
        QString shown = setup.text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        l->setTextFormat(Qt::PlainText);
        l->setText(shown);
    }
    if (QLabel* l = platform::dialogControl<QLabel>(this, kAppIcon))
        l->setPixmap(setup.appIcon.pixmap(kIconSize, kIconSize));
    if (QLabel* l = platform::dialogControl<QLabel>(this, kSystemIcon))
        l->setPixmap(setup.systemIcon.pixmap(kIconSize, kIconSize));
    adjustSize();
}

void CGErrBoxDialog::OnOK()
{
    m_result = 1;
    accept();
}

void CGErrBoxDialog::OnYes()
{
    m_result = 6;
    accept();
}

void CGErrBoxDialog::OnNo()
{
    m_result = 7;
    QDialog::reject();
}

void CGErrBoxDialog::OnDetails()
{
    QMessageBox::information(this, QCoreApplication::applicationName(), m_details);
    activateWindow();
}

void CGErrBoxDialog::reject()
{
    // Escape or the close button: a question counts as No, a notice as OK.
    m_result = (m_buttons & 0xF) == 4 ? 7 : 1;
    QDialog::reject();
}
