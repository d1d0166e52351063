#include "transfer/settings/CMainEigenschaften.h"

#include "base/CGErrBox.h"
#include "base/MmcRedirect.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "cards/CMMCContainer.h"
#include "platform/MessageCodes.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsSheetEntry.h"
#include "users/UserContainer.h"

#include <QAbstractButton>
#include <QSpinBox>

CMainEigenschaften::CMainEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CMainEigenschaften::~CMainEigenschaften() = default;

void CMainEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, 2622, m_bBeep);
    DDX_Check(pDX, 2623, m_bShowSummary);
    DDX_Check(pDX, 2625, m_bAskParallelRun);
    DDX_Check(pDX, 1280, m_bTimedRun);
    DDX_Check(pDX, 1504, m_bAutoEject);
    DDX_Control(pDX, 1195, m_editRefreshTime);
    DDX_Text(pDX, 1450, m_strCardDrive);
    DDX_Check(pDX, 1020, m_bShowProgress);
    DDX_Check(pDX, 2714, m_bMapiOption);
    if (pDX->m_bSaveAndValidate && !SettingsRules::FeedbackChosen(m_bBeep, m_bShowProgress, m_bShowSummary)) {
        m_bShowProgress = 1;
        if (auto* progress = qobject_cast<QAbstractButton*>(GetDlgItem(1020))) progress->setChecked(true);
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, 11506);
        pDX->Fail();
    }
}

QString CMainEigenschaften::cardDrive()
{
    // The card's drive is its mount point (or "E:/" for a client's card).
    if (const CMMCContainer* card = AfxGetMMCContainerAppPtr())
        return card->GetMMCDir(CMMCContainer::MMC_ROOT, false, false);
    return CMMCContainer::_GetMMCDir(CMMCContainer::GetPathMMC(), CMMCContainer::MMC_ROOT, false, false);
}

bool CMainEigenschaften::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    m_TimerControls.Attach(this, 3, 3600);
    m_editRefreshTime.SetFormat(CNumberEdit::kBackspace | CNumberEdit::kDecimal);
    m_editRefreshTime.SetRange(CNumberValue(quint32(3)), CNumberValue(quint32(3600)));
    m_editRefreshTime.SetLimitText(4);
    m_editRefreshTime.SetValue(CNumberValue(quint32(0)));
    // The spin steps the interval in the edit.
    if (auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(1196))) {
        connect(spin, &QSpinBox::valueChanged, this, [this](int value) {
            if (m_editRefreshTime.GetValue(false).AsUInt() != quint32(value))
                m_editRefreshTime.SetValue(CNumberValue(quint32(value)));
        });
        connect(&m_editRefreshTime, &QLineEdit::textChanged, spin, [this, spin] {
            const QSignalBlocker block(spin);
            spin->setValue(int(m_editRefreshTime.GetValue(true).AsUInt()));
        });
    }
    if (MmcRedirect::IsActive(1)) EnableItem(1451, false);
    m_strCardDrive = cardDrive();
    m_bAutoEject = m_pData->GetAutoEject();

    const std::pair<int, QString> paths[] = {
        {2857, AfxGetUserContainerAppPtr() ? AfxGetUserContainerAppPtr()->GetIniPath() : QString()},
        {2858, AfxGetUserContainerAppPtr() ? AfxGetUserContainerAppPtr()->GetUserIniPath() : QString()},
        {2859, AfxGetUserContainerAppPtr() ? AfxGetUserContainerAppPtr()->GetSelectPath() : QString()},
        {2860, SettingsSheetHooks::SettingsFile()},
    };
    for (auto [id, path] : paths) {
        Utils::HidePathBeforeChar(path, u'$');
        SetItemText(id, path);
    }

    UpdateFromData();
    OnClicked(1280, [this] { m_TimerControls.Apply(); });
    OnClicked(1451, [this] { OnChooseCardFolder(); });
    OnClicked(504, [this] { OnReset(); });
    return true;
}

void CMainEigenschaften::UpdateFromData()
{
    const CVessikonData& d = *m_pData;
    m_bBeep = d.IsBeepOn();
    m_bShowProgress = d.IsShowProgress();
    m_bShowSummary = d.IsShowSummary();
    m_bAskParallelRun = d.IsAskParallelRun();
    m_bMapiOption = d.IsMapiShowMail() ? 0 : 1;
    m_bTimedRun = d.IsTimedRun();
    m_bAutoEject = d.GetAutoEject();
    if (!IsCreated()) return;
    m_editRefreshTime.SetValue(CNumberValue(quint32(SettingsRules::ShownRefreshTime(d.GetRefreshTime()))));
    UpdateData(false);
    m_TimerControls.Apply();
}

void CMainEigenschaften::OnReset()
{
    m_pData->Reset();
    UpdateFromData();
}

void CMainEigenschaften::OnChooseCardFolder()
{
    CMMCContainer* card = AfxGetMMCContainerAppPtr();
    if (!card || card->OnEinstellungenMmcPfadname(true) != platform::IDOK) return;
    m_strCardDrive = cardDrive();
    SetItemText(1450, m_strCardDrive);
}

void CMainEigenschaften::OnOK()
{
    if (!UpdateData(true)) return;
    if (m_editRefreshTime.CheckRange(false) != 0) return;
    CVessikonData& d = *m_pData;
    d.SetRefreshTime(int(m_editRefreshTime.GetValue(true).AsUInt()));
    d.SetTimedRun(m_bTimedRun);
    d.SetAutoEject(m_bAutoEject);
    d.SetBeepOn(m_bBeep);
    d.SetShowSummary(m_bShowSummary);
    d.SetAskParallelRun(m_bAskParallelRun);
    d.SetShowProgress(m_bShowProgress);
    d.SetMapiShowMail(m_bMapiOption ? 0 : 1);
    CSettingsPage::OnOK();
    SettingsSheetHooks::PostAskParallelRun();
}
