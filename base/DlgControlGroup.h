#pragma once
// Ties a check box to an edit field, a button and an up-down control of a dialog: the edit can be changed
// only while the box is checked. Controls are found by their ids (object names); an id of 0 or less is none.
// The up-down control is a spin box; when the edit is a spin box too, its read-only state is what changes.
#include <QPointer>
#include <QWidget>

class DlgControlGroup
{
public:
    DlgControlGroup(int checkId, int editId, int buttonId, int upDownId);
    virtual ~DlgControlGroup() = default;

    // 0 when already attached or dialog is null; else keeps the dialog, sets the up-down range, 1.
    int Attach(QWidget* dialog, int lower, int upper);
    int IsChecked() const;
    void SetRange(int lower, int upper);
    void Enable(int enable);
    void Show(bool show);
    void UpdateFromCheck();
    void ApplyCheck(int checked);
    void ApplyState(int checked, int enabled);

    QWidget* control(int id) const;

private:
    int m_checkId;
    int m_editId;
    int m_buttonId;
    int m_upDownId;
    QPointer<QWidget> m_dialog;
};
