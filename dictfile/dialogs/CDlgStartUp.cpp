/*
 * Asks a question with two exclusive choices and keeps the user in the dialog until one is taken.
 * updateData carries the choice and the check box between members and controls, and OnRadio runs
 * after each click to read them back and enable OK to match. OnOK reads them once more before it
 * closes the dialog.
 */
#include "dictfile/dialogs/CDlgStartUp.h"

#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QRadioButton>

CDlgStartUp::CDlgStartUp(const QString& name, int choice, QWidget* parent)
    : CResizingDialog(IDD, parent, false, QStringLiteral("DlgPosition"))
    , m_nChoice(choice)
    , m_strName(name)
{ }

CDlgStartUp::~CDlgStartUp() = default;

bool CDlgStartUp::OnInitDialog(bool callBase)
{
    // Has to come first: the title and the question are read back below as patterns for the name.
    CResizingDialog::OnInitDialog(callBase);
    // The template's title (and question) carry the name as the insert "%1".
    setWindowTitle(platform::formatMessage(windowTitle(), {m_strName}));
    if (auto* question = findChild<QLabel*>(QStringLiteral("question")))
        question->setText(platform::formatMessage(question->text(), {m_strName}));
    for (int id : {int(IDC_FIRST), int(IDC_SECOND)})
        if (auto* radio = platform::dialogControl<QRadioButton>(this, id))
            connect(radio, &QAbstractButton::clicked, this, &CDlgStartUp::OnRadio);
    if (auto* ok = platform::dialogControl<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, &CDlgStartUp::OnOK);
    if (auto* cancel = platform::dialogControl<QAbstractButton>(this, 2))
        connect(cancel, &QAbstractButton::clicked, this, &CDlgStartUp::OnCancel);
    updateData(false);
    // Run once by hand so that OK matches the initial choice: with -1 it starts disabled.
    OnRadio();
    return true;
}

int CDlgStartUp::DoModal()
{
    // IDOK is both the one answer offered and the default. When the prompt is answered without
    // running the dialog, m_nChoice keeps the value given to the constructor.
    platform::Prompt prompt
        = platform::Prompt::chooser(QStringLiteral("CDlgStartUp"), {platform::IDOK}, platform::IDOK);
    return platform::GuiBridge::ask(prompt, [this] {
        OnInitDialog(true);
        return exec();
    });
}

void CDlgStartUp::updateData(bool save)
{
    auto* first = platform::dialogControl<QRadioButton>(this, IDC_FIRST);
    auto* second = platform::dialogControl<QRadioButton>(this, IDC_SECOND);
    auto* check = platform::dialogControl<QCheckBox>(this, IDC_CHECK);
    if (save) {
        // The first button wins, then the second; with neither checked, or neither present, the
        // choice is -1.
        m_nChoice = first && first->isChecked() ? 0 : second && second->isChecked() ? 1 : -1;
        if (check) m_bCheck = check->isChecked() ? 1 : 0;
        return;
    }
    for (QRadioButton* radio : {first, second}) {
        if (!radio) continue;
        // Neither is checked for the choice -1.
        radio->setAutoExclusive(false);
        radio->setChecked(radio == (m_nChoice == 0 ? first : m_nChoice == 1 ? second : nullptr));
        radio->setAutoExclusive(true);
    }
    if (check) check->setChecked(m_bCheck != 0);
}

void CDlgStartUp::OnRadio()
{
    updateData(true);
    if (auto* ok = platform::dialogControl<QWidget>(this, 1)) ok->setEnabled(m_nChoice == 0 || m_nChoice == 1);
}

void CDlgStartUp::OnOK()
{
    updateData(true);
    if (m_nChoice == 0 || m_nChoice == 1) done(platform::IDOK);
}

void CDlgStartUp::closeEvent(QCloseEvent* event)
{
    event->ignore();
}
