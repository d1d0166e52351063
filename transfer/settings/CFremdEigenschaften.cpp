/*
 * Edits the one settings entry for foreign recorders. OnInitDialog copies the entry into members,
 * the handlers adjust controls while the page is open, and OnOK reads the controls back and writes
 * the entry. The source is different: it belongs to entry 0 of the card settings, so resetting it
 * acts on the shared settings at once, guarded by a snapshot that is restored when validation
 * fails.
 */
#include "transfer/settings/CFremdEigenschaften.h"

#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "platform/MessageCodes.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsSheetEntry.h"
#include "transfer/settings/SettingsControls.h"

using namespace SettingsControls;

CFremdEigenschaften::CFremdEigenschaften(CVessikonData* data)
    : CSettingsPage(data, IDD)
{ }

CFremdEigenschaften::~CFremdEigenschaften() = default;

void CFremdEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_DEST, m_strDestPath);
    DDX_Text(pDX, IDC_SOURCE, m_strSourceText);
    DDX_Radio(pDX, IDC_TO_FOLDER, m_nMoveMode);
    DDX_Check(pDX, IDC_SOURCE_ACTIVE, m_bSrcActive);
    DDX_Text(pDX, IDC_MAIL_ADDRESS, m_strEmailAddress);
    DDX_Check(pDX, IDC_MAIL_REST, m_bEmailFallback);
}

bool CFremdEigenschaften::OnInitDialog()
{
    // The members are loaded before the base call because this method makes no exchange of its own
    // afterwards. EnableControls must come after it, since it reads IDC_MAIL_REST from the
    // control.
    const NonHVSEntry& set = m_pData->NonHVS();
    m_nMoveMode = set.m_bMoveMode;
    m_bSrcActive = set.m_bSrcActive;
    m_strDestPath = set.m_strDestPath;
    m_bEmailFallback = set.m_bEmailFallback;
    m_strEmailAddress = set.m_strEmailAddress;
    m_strSourceText = m_pData->GetDeviceDrivePath();
    CSettingsPage::OnInitDialog();
    EnableControls();
    // Both radio buttons ask the same question: IDC_BY_MAIL is unchecked after a click on
    // IDC_TO_FOLDER, which gives false.
    OnClicked(IDC_TO_FOLDER, [this] { EnableMoveControls(IsChecked(IDC_BY_MAIL)); });
    OnClicked(IDC_BY_MAIL, [this] { EnableMoveControls(IsChecked(IDC_BY_MAIL)); });
    OnClicked(IDC_CHOOSE_DEST, [this] { OnChangeDest(); });
    OnClicked(IDC_MAIL_REST, [this] { EnableItem(IDC_MAIL_ADDRESS, IsChecked(IDC_MAIL_REST)); });
    OnClicked(IDC_RESET_SOURCE, [this] { OnResetSource(); });
    OnClicked(IDC_CHOOSE_SOURCE, [this] { OnChangeSource(); });
    return true;
}

void CFremdEigenschaften::EnableControls()
{
    const bool source = !m_strSourceText.isEmpty();
    const bool toFolder = m_nMoveMode == 0;
    // Source and move mode come from the members just loaded, the fallback from its check box. An
    // existing override on entry 0 is what makes a reset possible.
    EnableItems(
        SettingsRules::RecorderEnable(source, toFolder, !m_pData->IsSourceOverrideEmpty(0), IsChecked(IDC_MAIL_REST)));
}

// The lighter refresh after a click: it takes the move mode as an argument, because the click does
// not update m_nMoveMode.
void CFremdEigenschaften::EnableMoveControls(bool mail)
{
    EnableItems(SettingsRules::RecorderMoveEnable(mail, IsChecked(IDC_MAIL_REST)));
}

void CFremdEigenschaften::OnChangeDest()
{
    QString chosen, relative;
    if (SettingsSheetHooks::ChooseFolder(QString(), m_strDestPath, QString(), chosen, relative) != platform::IDOK)
        return;
    m_strDestPath = chosen;
    // The control must be set along with the member, because the exchange in OnOK reads IDC_DEST
    // back and would otherwise restore the old path.
    SetItemText(IDC_DEST, chosen);
}

void CFremdEigenschaften::OnResetSource()
{
    const CVessikonData before(*m_pData);
    // This clears the override of entry 0, so the card page's source changes with it. The field
    // gets its new text only after validation; on a rollback it still shows the right one.
    m_pData->ClearSourceOverride(0);
    if (m_pData->Validate(true))
        SetItemText(IDC_SOURCE, m_pData->GetSourceText(0));
    else
        *m_pData = before;
}

void CFremdEigenschaften::OnChangeSource()
{
    const CVessikonData before(*m_pData);
    const QString start = m_pData->GetSourcePath(0);
    QString chosen, relative;
    if (SettingsSheetHooks::ChooseFolder(Utils::LoadStringA(IDS_CHOOSE_SOURCE), start, start, chosen, relative)
        != platform::IDOK)
        return;
    if (m_pData->Validate(true))
        SetItemText(IDC_SOURCE, chosen);
    else
        *m_pData = before;
}

// The page writes the recorder entry here and nowhere else, so leaving without OK keeps the old
// values. A failed exchange returns before the base OnOK and before any write.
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
