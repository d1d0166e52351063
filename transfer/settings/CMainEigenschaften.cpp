/*
 * Edits the general transfer options: feedback, timed runs, card ejection and the card folder, and
 * shows where the program's files lie. UpdateFromData carries the settings into the members and
 * controls, and OnOK carries them back after the exchange and the interval check have passed. The
 * refresh interval goes its own way, being set and read directly on its edit, which is kept in
 * step with a spin box. The card folder is not stored by OnOK either; the card container handles
 * that choice in its own dialog.
 */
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
#include "transfer/settings/SettingsControls.h"

#include <QAbstractButton>
#include <QSpinBox>

using namespace SettingsControls;

CMainEigenschaften::CMainEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CMainEigenschaften::~CMainEigenschaften() = default;

void CMainEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_BEEP, m_bBeep);
    DDX_Check(pDX, IDC_SUMMARY, m_bShowSummary);
    DDX_Check(pDX, IDC_ASK_PARALLEL, m_bAskParallelRun);
    DDX_Check(pDX, IDC_TIMED_RUN, m_bTimedRun);
    DDX_Check(pDX, IDC_AUTO_EJECT, m_bAutoEject);
    DDX_Control(pDX, IDC_REFRESH_TIME, m_editRefreshTime);
    DDX_Text(pDX, IDC_CARD_FOLDER, m_strCardDrive);
    DDX_Check(pDX, IDC_SHOW_PROGRESS, m_bShowProgress);
    DDX_Check(pDX, IDC_MAIL_WITHOUT_SHOWING, m_bMapiOption);
    // Checked only when reading the controls. With beep, progress and summary all off, progress is
    // switched back on in the member and the box, and the exchange fails, so OnOK stores nothing.
    // The user sees the corrected box and can press OK again. The correction has to precede Fail,
    // which ends the exchange.
    if (pDX->m_bSaveAndValidate && !SettingsRules::FeedbackChosen(m_bBeep, m_bShowProgress, m_bShowSummary)) {
        m_bShowProgress = 1;
        if (auto* progress = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_SHOW_PROGRESS))) progress->setChecked(true);
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_NO_FEEDBACK);
        pDX->Fail();
    }
}

QString CMainEigenschaften::cardDrive()
{
    // The card's drive is its mount point (or "E:/" for a client's card).
    if (const CMMCContainer* card = AfxGetMMCContainerAppPtr())
        return card->GetMMCDir(CMMCContainer::MMC_ROOT, false, false);
    // Without a card container the folder is derived from the general card path instead, so the
    // page still has something to show.
    return CMMCContainer::_GetMMCDir(CMMCContainer::GetPathMMC(), CMMCContainer::MMC_ROOT, false, false);
}

bool CMainEigenschaften::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    // The limits 3 and 3600 are repeated for the edit below and must be changed together. Four
    // digits still allow 9999, which the range check in OnOK catches.
    m_TimerControls.Attach(this, 3, 3600);
    m_editRefreshTime.SetFormat(CNumberEdit::kBackspace | CNumberEdit::kDecimal);
    m_editRefreshTime.SetRange(CNumberValue(quint32(3)), CNumberValue(quint32(3600)));
    m_editRefreshTime.SetLimitText(4);
    m_editRefreshTime.SetValue(CNumberValue(quint32(0)));
    // The spin steps the interval in the edit.
    if (auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(IDC_REFRESH_SPIN))) {
        connect(spin, &QSpinBox::valueChanged, this, [this](int value) {
            // The comparison ends the round trip between the two controls: a value the edit
            // already holds is not written again, so its text and cursor stay put.
            if (m_editRefreshTime.GetValue(false).AsUInt() != quint32(value))
                m_editRefreshTime.SetValue(CNumberValue(quint32(value)));
        });
        connect(&m_editRefreshTime, &QLineEdit::textChanged, spin, [this, spin] {
            // A spin box forces a value into its range. With a lower limit of 3, typing the 1 of
            // 10 would make it 3, and without the blocker that 3 would be written over the user's
            // input.
            const QSignalBlocker block(spin);
            spin->setValue(int(m_editRefreshTime.GetValue(true).AsUInt()));
        });
    }
    if (MmcRedirect::IsActive(1)) EnableItem(IDC_CHOOSE_CARD_FOLDER, false);
    // Must be set before UpdateFromData, whose exchange puts it into the card folder field.
    m_strCardDrive = cardDrive();
    m_bAutoEject = m_pData->GetAutoEject();

    // Without a user container the first three paths are empty, and their fields are too.
    const std::pair<int, QString> paths[] = {
        {IDC_CONFIG_FILE, AfxGetUserContainerAppPtr() ? AfxGetUserContainerAppPtr()->GetIniPath() : QString()},
        {IDC_USER_FILE, AfxGetUserContainerAppPtr() ? AfxGetUserContainerAppPtr()->GetUserIniPath() : QString()},
        {IDC_SELECT_FILE, AfxGetUserContainerAppPtr() ? AfxGetUserContainerAppPtr()->GetSelectPath() : QString()},
        {IDC_SETTINGS_FILE, SettingsSheetHooks::SettingsFile()},
    };
    // Each pair is copied on purpose: the array is const, and HidePathBeforeChar alters the path
    // in place for display.
    for (auto [id, path] : paths) {
        Utils::HidePathBeforeChar(path, u'$');
        SetItemText(id, path);
    }

    UpdateFromData();
    OnClicked(IDC_TIMED_RUN, [this] { m_TimerControls.Apply(); });
    OnClicked(IDC_CHOOSE_CARD_FOLDER, [this] { OnChooseCardFolder(); });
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
    // The box says the opposite of the setting: a setting that shows mails gives 0 here, and OnOK
    // turns it round again.
    m_bMapiOption = d.IsMapiShowMail() ? 0 : 1;
    m_bTimedRun = d.IsTimedRun();
    m_bAutoEject = d.GetAutoEject();
    if (!IsCreated()) return;
    // The exchange binds the interval edit but carries no value for it, so the number is set by
    // hand here and read by hand in OnOK.
    m_editRefreshTime.SetValue(CNumberValue(quint32(SettingsRules::ShownRefreshTime(d.GetRefreshTime()))));
    UpdateData(false);
    // Comes after the exchange, when IDC_TIMED_RUN shows the loaded value, just as it shows the
    // new one when a click calls Apply.
    m_TimerControls.Apply();
}

void CMainEigenschaften::OnReset()
{
    // Calls the general Reset of the settings object, not one limited to this page's options, and
    // does so at once rather than on OK.
    m_pData->Reset();
    UpdateFromData();
}

void CMainEigenschaften::OnChooseCardFolder()
{
    CMMCContainer* card = AfxGetMMCContainerAppPtr();
    // Without a container, or when its dialog is not confirmed, the shown folder stays. Otherwise
    // it is asked for anew, since the dialog does not hand back the path.
    if (!card || card->OnEinstellungenMmcPfadname(true) != platform::IDOK) return;
    m_strCardDrive = cardDrive();
    SetItemText(IDC_CARD_FOLDER, m_strCardDrive);
}

void CMainEigenschaften::OnOK()
{
    if (!UpdateData(true)) return;
    // The last check before the first write: an interval such as 2 or 4000 ends here, so the
    // options are stored together or not at all.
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
