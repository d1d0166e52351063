/*
 * Finds a dialog's controls by object name, which must be the decimal text of their id, and copies
 * the check box's state to the others. Nothing is connected to signals here, so the caller runs
 * Apply after each change.
 */
#include "base/CDlgItemEnabler.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QSpinBox>

namespace {
template<class T> T* item(QWidget* dialog, int id)
{
    // A null dialog finds nothing, which makes Apply before Attach a no-op.
    return dialog ? dialog->findChild<T*>(QString::number(id)) : nullptr;
}
} // namespace

bool CDlgItemEnabler::Attach(QWidget* dialog, int lower, int upper)
{
    if (m_dialog) return true;
    m_dialog = dialog;
    auto* spin = item<QSpinBox>(dialog, m_nSpin);
    if (spin) spin->setRange(lower, upper);
    return spin && item<QAbstractButton>(dialog, m_nCheck) && item<QLineEdit>(dialog, m_nEdit);
}

void CDlgItemEnabler::Apply() const
{
    auto* check = item<QAbstractButton>(m_dialog, m_nCheck);
    if (!check) return;
    const bool on = check->isChecked();
    if (auto* edit = item<QLineEdit>(m_dialog, m_nEdit)) edit->setReadOnly(!on);
    if (auto* spin = item<QWidget>(m_dialog, m_nSpin)) spin->setEnabled(on && check->isEnabled());
}
