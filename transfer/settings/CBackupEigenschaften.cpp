#include "transfer/settings/CBackupEigenschaften.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsSheetEntry.h"

CBackupEigenschaften::CBackupEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CBackupEigenschaften::~CBackupEigenschaften() = default;

void CBackupEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, 2578, m_bSaveEmailCopy);
    DDX_Check(pDX, 2570, m_bSaveCopy);
    DDX_Check(pDX, 2565, m_bKeepCopy);
    DDX_Radio(pDX, 2632, m_nSaveCopyTarget);
    DDX_Check(pDX, 2567, m_bKeepFolderStructureEmail);
    DDX_Check(pDX, 2709, m_bKeepLast100CopyNtw);
    DDX_Check(pDX, 2707, m_bKeepLast100CopyEmail);
    DDX_Text(pDX, 1306, m_strSaveCopyText);
    DDX_Text(pDX, 1308, m_strEmailSavePath);
}

bool CBackupEigenschaften::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    UpdateFromData();
    OnClicked(2570, [this] {
        UpdateData(true);
        EnableBackupControls();
    });
    OnClicked(2578, [this] {
        UpdateData(true);
        EnableMailCopyControls();
    });
    for (int id : {2632, 2633, 2717}) OnClicked(id, [this] { onTarget(); });
    OnClicked(2573, [this] { OnChooseCopyFolder(); });
    OnClicked(2575, [this] { OnChooseEmailFolder(); });
    OnClicked(504, [this] { OnReset(); });
    UpdateData(true);
    EnableBackupControls();
    EnableMailCopyControls();
    onTarget();
    return true;
}

void CBackupEigenschaften::UpdateFromData()
{
    const CVessikonData& d = *m_pData;
    m_bSaveCopy = d.GetSaveCopy();
    m_bKeepCopy = d.GetKeepCopy();
    m_strSaveCopyText = m_strChosenCopyPath = d.GetSaveCopyPath(0);
    m_strEmailSavePath = d.GetEmailSavePath(0);
    m_bSaveEmailCopy = d.GetSaveEmailCopy();
    m_bKeepFolderStructureEmail = d.GetKeepFolderStructureEmail();
    m_bKeepLast100CopyNtw = d.GetKeepLast100CopyNtw();
    m_bKeepLast100CopyEmail = d.GetKeepLast100CopyEmail();
    m_nSaveCopyTarget = d.m_nSaveCopyTarget;
    if (!IsCreated()) return;
    EnableMailCopyControls();
    EnableBackupControls();
    UpdateData(false);
}

void CBackupEigenschaften::EnableMailCopyControls()
{
    EnableItems(SettingsRules::CopyEnable(m_bSaveCopy, m_nSaveCopyTarget, m_bSaveEmailCopy));
}

void CBackupEigenschaften::EnableBackupControls()
{
    m_strSaveCopyText = m_nSaveCopyTarget == 2 ? m_strChosenCopyPath : Utils::LoadStringA(10355);
    SetItemText(1306, m_strSaveCopyText);
    EnableItems(SettingsRules::CopyEnable(m_bSaveCopy, m_nSaveCopyTarget, m_bSaveEmailCopy));
}

void CBackupEigenschaften::onTarget()
{
    UpdateData(true);
    EnableBackupControls();
}

void CBackupEigenschaften::OnChooseCopyFolder()
{
    QString chosen;
    if (!ChooseFolder(10371, m_pData->GetSaveCopyPath(0), chosen)) return;
    m_strChosenCopyPath = m_strSaveCopyText = Utils::WithoutTrailingSlashes(chosen);
    SetItemText(1306, m_strChosenCopyPath);
}

void CBackupEigenschaften::OnChooseEmailFolder()
{
    QString chosen;
    if (!ChooseFolder(10371, m_pData->GetEmailSavePath(0), chosen)) return;
    m_strEmailSavePath = Utils::WithoutTrailingSlashes(chosen);
    SetItemText(1308, m_strEmailSavePath);
}

void CBackupEigenschaften::OnReset()
{
    m_pData->ResetCopySettings();
    UpdateFromData();
}

void CBackupEigenschaften::OnOK()
{
    if (!UpdateData(true)) return;
    SettingsRules::CopyValues v;
    v.saveCopy = m_bSaveCopy;
    v.keepCopy = m_bKeepCopy;
    v.target = m_nSaveCopyTarget;
    v.chosenCopyPath = m_strChosenCopyPath;
    v.saveEmailCopy = m_bSaveEmailCopy;
    v.emailSavePath = m_strEmailSavePath;
    v.keepLast100Ntw = m_bKeepLast100CopyNtw;
    v.keepLast100Email = m_bKeepLast100CopyEmail;
    v.keepFolderStructureEmail = m_bKeepFolderStructureEmail;
    SettingsRules::CommitCopy(*m_pData, v);
    CSettingsPage::OnOK();
    SettingsSheetHooks::PostAskParallelRun();
}
