/*
 * Keeps an edit field and an up-down control in step with a check box. Controls are looked up anew
 * on each call, and a missing one is passed over. Attach must come first, since every lookup gives
 * null before it. Enable, UpdateFromCheck and, unless the check box is hidden, Show end in
 * ApplyState, which sets the read-only and enabled states.
 */
#include "base/DlgControlGroup.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace {

// A null w is fine: qobject_cast then gives null in each test and nothing happens, as with a
// widget of another type.
void setReadOnly(QWidget* w, bool readOnly)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setReadOnly(readOnly);
    else if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        s->setReadOnly(readOnly);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setReadOnly(readOnly);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setReadOnly(readOnly);
}

} // namespace

DlgControlGroup::DlgControlGroup(int checkId, int editId, int buttonId, int upDownId)
    : m_checkId(checkId)
    , m_editId(editId)
    , m_buttonId(buttonId)
    , m_upDownId(upDownId)
{ }

QWidget* DlgControlGroup::control(int id) const
{
    // The QPointer turns null when the dialog is destroyed, so later calls find nothing instead of
    // using a dead widget.
    if (!m_dialog || id <= 0) return nullptr;
    return m_dialog->findChild<QWidget*>(QString::number(id));
}

int DlgControlGroup::Attach(QWidget* dialog, int lower, int upper)
{
    if (m_dialog || !dialog) return 0;
    m_dialog = dialog;
    if (m_upDownId > 0) SetRange(lower, upper);
    return 1;
}

int DlgControlGroup::IsChecked() const
{
    auto* check = qobject_cast<QAbstractButton*>(control(m_checkId));
    return check && check->isChecked() ? 1 : 0;
}

void DlgControlGroup::SetRange(int lower, int upper)
{
    // The bounds may come in either order: 10 and 1 give the range 1 to 10.
    if (auto* spin = qobject_cast<QSpinBox*>(control(m_upDownId)))
        spin->setRange(qMin(lower, upper), qMax(lower, upper));
}

void DlgControlGroup::Enable(int enable)
{
    // The up-down control is left out here because its state also depends on the check mark;
    // ApplyState sets it.
    for (int id : {m_checkId, m_editId, m_buttonId})
        if (QWidget* w = control(id)) w->setEnabled(enable != 0);
    ApplyState(IsChecked(), enable);
}

void DlgControlGroup::Show(bool show)
{
    for (int id : {m_checkId, m_editId, m_buttonId, m_upDownId})
        if (QWidget* w = control(id)) w->setVisible(show);
    QWidget* check = control(m_checkId);
    // isHidden, unlike isVisible, does not depend on whether the dialog itself is on screen yet.
    if (check && !check->isHidden()) UpdateFromCheck();
}

void DlgControlGroup::UpdateFromCheck()
{
    ApplyCheck(IsChecked());
}

void DlgControlGroup::ApplyCheck(int checked)
{
    QWidget* check = control(m_checkId);
    ApplyState(checked, check && check->isEnabled() ? 1 : 0);
}

void DlgControlGroup::ApplyState(int checked, int enabled)
{
    setReadOnly(control(m_editId), checked == 0);
    if (QWidget* upDown = control(m_upDownId)) {
        if (upDown == control(m_editId)) return; // one spin box is edit and up-down at once: read-only is enough
        upDown->setEnabled(enabled != 0 && checked != 0);
    }
}
