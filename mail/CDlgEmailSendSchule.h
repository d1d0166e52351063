#pragma once
// Hands several dictations to several colleagues at once (template 3032): a grid whose columns are the users
// who can receive over the network and whose rows are the files; every ticked square copies its file into its
// column's inbox, all in one file job. Each column keeps the ident of its user, so two users of one name
// each get their own files.
#include "base/CFiles.h"
#include "controls/CResizingDialog.h"

#include <QString>

#include <vector>

class CDualGridCtrl;

class CDlgEmailSendSchule : public CResizingDialog
{
    Q_OBJECT
public:
    static constexpr unsigned IDD = 3032;
    enum { IDC_GRID = 1483, IDC_SEND = 1477 };

    explicit CDlgEmailSendSchule(QWidget* parent = nullptr);
    ~CDlgEmailSendSchule() override;

    // Appends every non-empty name, duplicates included; the number appended.
    int AddFiles(const CFiles& files);
    // IDOK or IDCANCEL, asked through the GUI bridge (source "CDlgEmailSendSchule").
    int DoModal();

    bool OnInitDialog(bool callBase = true) override;
    void OnSend();

    CDualGridCtrl* grid() const { return m_Grid; }
    const std::vector<QString>& columnIdents() const { return m_ColumnIdents; }

private:
    void FillGrid();

    CDualGridCtrl* m_Grid = nullptr;
    CFiles m_Files;
    std::vector<QString> m_ColumnIdents;
};
