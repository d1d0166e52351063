#include "transfer/settings/CFremdEigenschaften.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "platform/MessageCodes.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsSheetEntry.h"

CFremdEigenschaften::CFremdEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CFremdEigenschaften::~CFremdEigenschaften() = default;

void CFremdEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, 1194, m_strDestPath);
    DDX_Text(pDX, 1193, m_strSourceText);
    DDX_Radio(pDX, 2708, m_nMoveMode);
    DDX_Check(pDX, 1380, m_bSrcActive);
    DDX_Text(pDX, 1092, m_strEmailAddress);
    DDX_Check(pDX, 2712, m_bEmailFallback);
}

bool CFremdEigenschaften::OnInitDialog()
{
    const NonHVSEntry& set = m_pData->NonHVS();
    m_nMoveMode = set.m_bMoveMode;
    m_bSrcActive = set.m_bSrcActive;
    m_strDestPath = set.m_strDestPath;
    m_bEmailFallback = set.m_bEmailFallback;
    m_strEmailAddress = set.m_strEmailAddress;
    m_strSourceText = m_pData->GetDeviceDrivePath();
    CSettingsPage::OnInitDialog();
    EnableControls();
    OnClicked(2708, [this] { EnableMoveControls(IsChecked(2710)); });
    OnClicked(2710, [this] { EnableMoveControls(IsChecked(2710)); });
    OnClicked(1192, [this] { OnChangeDest(); });
    OnClicked(2712, [this] { EnableItem(1092, IsChecked(2712)); });
    OnClicked(1277, [this] { OnResetSource(); });
    OnClicked(1190, [this] { OnChangeSource(); });
    return true;
}

void CFremdEigenschaften::EnableControls()
{
    const bool source = !m_strSourceText.isEmpty();
    const bool toFolder = m_nMoveMode == 0;
    EnableItems(SettingsRules::RecorderEnable(source, toFolder, !m_pData->IsSourceOverrideEmpty(0), IsChecked(2712)));
}

void CFremdEigenschaften::EnableMoveControls(bool mail)
{
    EnableItems(SettingsRules::RecorderMoveEnable(mail, IsChecked(2712)));
}

void CFremdEigenschaften::OnChangeDest()
{
    QString chosen, relative;
    if (SettingsSheetHooks::ChooseFolder(QString(), m_strDestPath, QString(), chosen, relative) != platform::IDOK)
        return;
    m_strDestPath = chosen;
    SetItemText(1194, chosen);
}

void CFremdEigenschaften::OnResetSource()
{
    const CVessikonData before(*m_pData);
    m_pData->ClearSourceOverride(0);
    if (m_pData->Validate(true))
        SetItemText(1193, m_pData->GetSourceText(0));
    else
        *m_pData = before;
}

void CFremdEigenschaften::OnChangeSource()
{
    const CVessikonData before(*m_pData);
    const QString start = m_pData->GetSourcePath(0);
    QString chosen, relative;
    if (SettingsSheetHooks::ChooseFolder(Utils::LoadStringA(10368), start, start, chosen, relative) != platform::IDOK)
        return;
    if (m_pData->Validate(true))
        SetItemText(1193, chosen);
    else
        *m_pData = before;
}

void CFremdEigenschaften::OnOK()
{
    if (!UpdateData(true)) return;
    CSettingsPage::OnOK();
    NonHVSEntry& set = m_pData->NonHVS();
    set.m_bMoveMode = m_nMoveMode;
    set.m_bSrcActive = m_bSrcActive;
    set.m_strDestPath = m_strDestPath;
    set.m_bEmailFallback = m_bEmailFallback;
    set.m_strEmailAddress = m_strEmailAddress;
}
