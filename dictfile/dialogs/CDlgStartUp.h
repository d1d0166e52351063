#pragma once
// A start-up question: one of two choices and a check box. It cannot be cancelled: neither Cancel nor
// Escape closes it, and OK waits for a choice.
#include "controls/CResizingDialog.h"

class CDlgStartUp : public CResizingDialog
{
    Q_OBJECT
public:
    enum { IDD = 4026, IDC_FIRST = 1067, IDC_SECOND = 1066, IDC_CHECK = 2715 };

    CDlgStartUp(const QString& name, int choice, QWidget* parent);
    ~CDlgStartUp() override;

    bool OnInitDialog(bool callBase = true) override;
    int DoModal();
    void OnRadio();
    void OnOK();
    void OnCancel() { }

    int m_nChoice; // 0 or 1 after IDOK; -1 for none
    int m_bCheck = 0;
    QString m_strName;

protected:
    void reject() override { OnCancel(); }
    void closeEvent(QCloseEvent* event) override;

private:
    void updateData(bool save);
};
