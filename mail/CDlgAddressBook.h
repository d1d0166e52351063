#pragma once
// The address book of the office directory (template 4015): one line per contact; the line chosen with OK
// or a double click. After Cancel the chosen line is empty.
#include "controls/CResizingDialog.h"

#include <QString>
#include <QStringList>

class QListWidget;

class CDlgAddressBook : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 4015;
    enum { IDC_LIST = 2559 };

    CDlgAddressBook(const QStringList& lines, QWidget* parent = nullptr);
    ~CDlgAddressBook() override;

    // IDOK or IDCANCEL, asked through the GUI bridge (source "CDlgAddressBook").
    int DoModal();
    bool OnInitDialog(bool callBase = true) override;
    void OnOK();
    const QString& GetChosen() const { return m_strChosen; }
    QListWidget* list() const { return m_List; }

protected:
    void accept() override { OnOK(); }

private:
    QStringList m_Lines;
    QListWidget* m_List = nullptr;
    QString m_strChosen;
};
