#pragma once
// The entries of a protocol list of file operations in a report list that fills the dialog; an entry
// whose status reads "ok" shows image 0 (icon 5102), any other image 1 (icon 5104).
#include <QDialog>
#include <QIcon>

class CListCtrl2;
class IProtocolList;

class CDProtocolList : public QDialog
{
    Q_OBJECT
public:
    enum { IDD = 3102, IDC_LIST = 986, IDI_OK = 5102, IDI_FAILED = 5104 };

    CDProtocolList(IProtocolList* list, QWidget* parent);
    ~CDProtocolList() override;

    bool OnInitDialog();
    int DoModal();
    void refresh();

    CListCtrl2* list() const { return m_list; }

    QIcon m_hIcon; // the window icon; the caller may set it before the dialog runs
    int m_nParam = 0;

private:
    CListCtrl2* m_list = nullptr;
    IProtocolList* m_pList;
};
