/*
 * Runs the settings page for backup copies of transferred and mailed dictations. Values go from
 * the shared data into the page's fields, from there into the controls, and back the same way when
 * the user confirms. Clicks pull the controls into the fields first, then work out anew which
 * items are enabled. The copy folder is held twice, as the path chosen and as the text shown,
 * because the text is a label while another target is selected.
 */
#include "transfer/settings/CBackupEigenschaften.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsSheetEntry.h"
#include "transfer/settings/SettingsControls.h"

using namespace SettingsControls;

CBackupEigenschaften::CBackupEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CBackupEigenschaften::~CBackupEigenschaften() = default;

void CBackupEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_SAVE_MAIL_COPY, m_bSaveEmailCopy);
    DDX_Check(pDX, IDC_SAVE_COPY, m_bSaveCopy);
    DDX_Check(pDX, IDC_KEEP_COPY_STRUCTURE, m_bKeepCopy);
    DDX_Radio(pDX, IDC_COPY_TO_INBOX, m_nSaveCopyTarget);
    DDX_Check(pDX, IDC_KEEP_MAIL_COPY_STRUCTURE, m_bKeepFolderStructureEmail);
    DDX_Check(pDX, IDC_KEEP_LAST_COPIES, m_bKeepLast100CopyNtw);
    DDX_Check(pDX, IDC_KEEP_LAST_MAIL_COPIES, m_bKeepLast100CopyEmail);
    DDX_Text(pDX, IDC_COPY_FOLDER, m_strSaveCopyText);
    DDX_Text(pDX, IDC_MAIL_COPY_FOLDER, m_strEmailSavePath);
}

bool CBackupEigenschaften::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    UpdateFromData();
    OnClicked(IDC_SAVE_COPY, [this] {
        UpdateData(true);
        EnableBackupControls();
    });
    OnClicked(IDC_SAVE_MAIL_COPY, [this] {
        UpdateData(true);
        EnableMailCopyControls();
    });
    for (int id : {IDC_COPY_TO_INBOX, IDC_COPY_TO_OUTBOX, IDC_COPY_TO_FOLDER}) OnClicked(id, [this] { onTarget(); });
    OnClicked(IDC_CHOOSE_COPY_FOLDER, [this] { OnChooseCopyFolder(); });
    OnClicked(IDC_CHOOSE_MAIL_COPY_FOLDER, [this] { OnChooseEmailFolder(); });
    OnClicked(504, [this] { OnReset(); });
    // Reads the controls back into the fields, so the data has to be shown in them by now.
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
    // Without controls only the fields are filled. With them, the enabling comes before
    // UpdateData(false), because it may swap the stored path for the inbox label that is then
    // written out.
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
    // Only target 2 shows the chosen path. With target 0 or 1 the label is shown and
    // m_strChosenCopyPath stays untouched, so switching back to 2 brings the folder back.
    m_strSaveCopyText = m_nSaveCopyTarget == 2 ? m_strChosenCopyPath : Utils::LoadStringA(IDS_AUTHOR_INBOX);
    SetItemText(IDC_COPY_FOLDER, m_strSaveCopyText);
    EnableItems(SettingsRules::CopyEnable(m_bSaveCopy, m_nSaveCopyTarget, m_bSaveEmailCopy));
}

void CBackupEigenschaften::onTarget()
{
    // The new selection must be in m_nSaveCopyTarget before the text is derived from it.
    UpdateData(true);
    EnableBackupControls();
}

void CBackupEigenschaften::OnChooseCopyFolder()
{
    QString chosen;
    if (!ChooseFolder(IDS_CHOOSE_COPY_FOLDER, m_pData->GetSaveCopyPath(0), chosen)) return;
    m_strChosenCopyPath = m_strSaveCopyText = Utils::WithoutTrailingSlashes(chosen);
    SetItemText(IDC_COPY_FOLDER, m_strChosenCopyPath);
}

void CBackupEigenschaften::OnChooseEmailFolder()
{
    QString chosen;
    if (!ChooseFolder(IDS_CHOOSE_COPY_FOLDER, m_pData->GetEmailSavePath(0), chosen)) return;
    m_strEmailSavePath = Utils::WithoutTrailingSlashes(chosen);
    SetItemText(IDC_MAIL_COPY_FOLDER, m_strEmailSavePath);
}

void CBackupEigenschaften::OnReset()
{
    // Acts on the data at once, whereas edits in the controls wait for OnOK.
    m_pData->ResetCopySettings();
    UpdateFromData();
}

void CBackupEigenschaften::OnOK()
{
    // If the exchange fails, nothing is committed and the base page's OnOK does not run.
    if (!UpdateData(true)) return;
    SettingsRules::CopyValues v;
    v.saveCopy = m_bSaveCopy;
    v.keepCopy = m_bKeepCopy;
    v.target = m_nSaveCopyTarget;
    // Not m_strSaveCopyText, which the exchange has just filled from the control and which may
    // hold the inbox label.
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
