#pragma once
// The choice, field by field, between a user's identity data here and in an imported user definition
// file.
#include "users/CGUserData.h"

#include <QDialog>
#include <QStringList>

class CXListCtrl;

class CUserImportConflictDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr unsigned TemplateId = 3086;
    enum Control { IDC_LIST = 986, IDC_IDENT = 1136, IDC_NEW = 1414, IDC_OLD = 1416, IDC_OK_ALL = 1400 };
    // The rows, in list order; a row's item data is its number.
    enum Row { ROW_NAME = 0, ROW_EMAIL = 1, ROW_AUTHOR = 2, ROW_TELEFON = 3, ROW_COMPANY = 4, ROW_DEPARTMENT = 5 };
    enum Column { COL_LABEL = 0, COL_OLD = 1, COL_CHOICE = 2, COL_NEW = 3 };
    enum Choice { CHOICE_NEW = 0, CHOICE_OLD = 1 };

    CUserImportConflictDlg(
        const CGUserData& existing, const CGUserData& imported, bool ownRecord, QWidget* parent = nullptr);

    // Builds the controls from the template; false when the language module has none.
    bool OnInitDialog();
    // Runs the dialog through the GUI bridge: IDOK or IDCANCEL (also when nobody answered).
    int DoModal();
    const CGUserData& GetUserData() const { return m_New; }

    void OnOK();
    void OnCancel();
    void OnNewClicked();
    void OnOldClicked();
    void OnOKALLClicked();
    void SelectedNO(bool takeNew);

    CXListCtrl* List() const { return m_List; }
    // The text the list shows for an author flag.
    static QString AuthorText(int author);

protected:
    void reject() override { OnCancel(); }

private:
    void copyField(int row, const CGUserData& from, CGUserData& to) const;
    QString fieldText(int row, const CGUserData& record) const;

    CXListCtrl* m_List = nullptr;
    QString m_IdentText;
    CGUserData m_New;
    CGUserData m_Old;
    QStringList m_Choices;
    bool m_Own = false;
};
