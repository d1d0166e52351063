#pragma once
// A question about one item with four answers: leave it (0), leave all (1, also Esc and the close box),
// do it (2), cancel (3). The question text of the template holds the item's name as its one value.
#include <QDialog>
#include <QString>

class CZurueckDialog : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 3083, IDC_QUESTION = 1378, IDC_DO = 1297, IDC_CANCEL = 1298 };
    enum Result { Leave = 0, LeaveAll = 1, Do = 2, Cancel = 3 };

    explicit CZurueckDialog(const QString& itemName = {}, QWidget* parent = nullptr);

    // Fills the question with the item's name; runs once, when the dialog is set up.
    virtual bool OnInitDialog();
    const QString& itemName() const { return m_strName; }

    void OnLeave() { done(Leave); }
    void OnLeaveAll() { done(LeaveAll); }
    void OnDo() { done(Do); }
    void OnCancel() { done(Cancel); }

    // Esc and the close box.
    void reject() override { OnLeaveAll(); }

private:
    QString m_strName;
};
