#pragma once
// The user's additional inbox folders, each with its active flag: relative to the server path or absolute.
// The caller hands a copy of its list over and takes the edited list from m_Boxes after IDOK.
#include "controls/topics/CUIDialog.h"
#include "users/CSupervisedBox.h"

#include <vector>

class CUserContainer;
class QTreeWidget;

class CAdditionalInboxConfig : public CUIDialog
{
    Q_OBJECT
public:
    enum : int {
        IDD = 3201,
        IDC_LIST = 1387,
        IDC_ADD_RELATIVE = 1446,
        IDC_ADD_ABSOLUTE = 1444,
        IDC_PATH = 2796,
        IDC_PATH_OK = 2797,
        IDC_MUST_EXIST = 2798,
        IDC_DELETE = 507,
    };

    CAdditionalInboxConfig(CUserContainer& container, const std::vector<CSupervisedBox>& boxes, QWidget* parent);

    void OnAddRelative() { OnAdd(true); }
    void OnAddAbsolute() { OnAdd(false); }
    void OnAdd(bool relative);
    void OnPathOK();
    void OnDelete();
    bool OnInitDialog() override;
    void OnOK() override;

    // A path the user file can hold: valid and free of control characters.
    static bool IsAcceptablePath(QString& path);

    CUserContainer& m_Container;
    std::vector<CSupervisedBox> m_Boxes;
    QString m_LastFolder;
    QString m_NewPath;
    int m_MustExist = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void ConnectHandlers() override;

private:
    QTreeWidget* List() const;
    void AppendRow(const QString& path, bool active, bool ownInbox, bool select);
};
