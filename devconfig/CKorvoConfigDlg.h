#pragma once
// The property page of one author's recorder settings (or the default user's): three lists built from
// the author record, the dependency rules applied when a key setting changes, and OK writing back into
// the configuration file only what the page changed.
#include "controls/CPropertyPage.h"
#include "controls/CXListCtrl.h"
#include "devconfig/CKorvoConfigModel.h"

class CKorvoConfigDlg : public CPropertyPage, public CKorvoConfigModel
{
    Q_OBJECT
public:
    enum { IDD = 4027, IDC_LIST_LOCKABLE = 2612, IDC_LIST_PLAIN = 2616, IDC_LIST_FEATURES = 2619 };
    // The warning when the configuration file cannot be written: %1 the page, %2 the file.
    static constexpr unsigned IDS_WRITE_FAILED = 14442;

    explicit CKorvoConfigDlg(bool fourColumns = false, QWidget* parent = nullptr);
    ~CKorvoConfigDlg() override;

    bool OnInitDialog() override;
    void OnOK() override;
    // False, after the warning, when the file could not be written: the sheet stays open.
    bool OnApply() override;

    using CKorvoConfigModel::LoadAuthorData;
    void SaveDataInHvConf();
    void LoadAuthorData(CXListCtrl& list, bool lockable);
    void LoadListCtrl();
    // Handler of the lockable list's closed combo cell; always 0.
    long OnComboBoxOK(int row, int column);

    CXListCtrl m_listLockable;
    CXListCtrl m_listPlain;
    CXListCtrl m_listFeatures;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void FillList(CXListCtrl& list, const QList<RowPlan>& rows, int columns);
    bool m_bWriteOk = true;
};
