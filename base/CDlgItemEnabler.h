#pragma once
// Ties an edit and its spin control to a check box of a dialog: the edit is read-only and the spin
// disabled while the box is clear (or itself disabled).
#include <QPointer>
#include <QWidget>

class CDlgItemEnabler
{
public:
    CDlgItemEnabler(int checkId, int editId, int spinId)
        : m_nCheck(checkId)
        , m_nEdit(editId)
        , m_nSpin(spinId)
    { }

    // Binds the dialog and sets the spin's range, once; false when a control is missing.
    bool Attach(QWidget* dialog, int lower, int upper);
    // Applies the check box's state to the edit and the spin.
    void Apply() const;

private:
    QPointer<QWidget> m_dialog;
    int m_nCheck;
    int m_nEdit;
    int m_nSpin;
};
