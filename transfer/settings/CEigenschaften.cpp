/*
 * Shows and edits the settings of one source entry, picked by m_nIndex. Option values travel from
 * the settings through ReadSource and loadFields into the members, from there by UpdateData(false)
 * into the controls, and back through UpdateData(true), fields() and CommitSource. Folder changes
 * take a shorter way: they are written to the settings at once inside changeChecked, which puts
 * the old settings back when validation refuses them. UpdateControlStates then fetches the path
 * texts again and sets which controls are enabled. Entry 0 is special, because the later entries
 * lie below its folder and can exchange their values with it.
 */
#include "transfer/settings/CEigenschaften.h"

#include "base/CGErrBox.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "platform/MessageCodes.h"
#include "transfer/CVessikonData.h"
#include "transfer/settings/SettingsSheetEntry.h"
#include "transfer/settings/SettingsControls.h"

#include <QComboBox>
#include <QLineEdit>

using namespace SettingsControls;

namespace {
unsigned captionId(int index)
{
    // The seven captions must have consecutive ids: index 3 gives IDS_ENTRY_CAPTION + 3, while -1
    // or 7 gives 0, meaning no caption id.
    return index >= 0 && index <= 6 ? unsigned(IDS_ENTRY_CAPTION + index) : 0;
}
} // namespace

CEigenschaften::CEigenschaften(CVessikonData* data, int index, bool userFolder)
    : CSettingsPage(data, IDD, captionId(index))
    , m_bUserFolder(userFolder ? 1 : 0)
    , m_nIndex(index)
{ }

CEigenschaften::CEigenschaften(CVessikonData* data, const QString& caption, int index, bool userFolder)
    : CSettingsPage(data, IDD)
    , m_bUserFolder(userFolder ? 1 : 0)
    , m_nIndex(index)
{
    // The flag and the text belong together: without PSP_USETITLE the sheet does not look at
    // pszTitle.
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = caption;
}

CEigenschaften::~CEigenschaften()
{
    // This runs however the page comes to be destroyed, not just when the user removes an entry.
    // The data object must therefore outlive the page, and whoever needs the entry's values has to
    // copy them out before the page goes.
    if (m_pData) m_pData->ResetEntry(m_nIndex);
}

void CEigenschaften::SetFolderName(const QString& name)
{
    m_pData->SetFolderName(m_nIndex, name);
}

void CEigenschaften::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_DEST, m_strDestText);
    DDX_Text(pDX, IDC_SOURCE, m_strSourceText);
    // A radio group is named by its first button and held as the position of the checked one. So
    // m_nMoveMode is 0 for IDC_TO_FOLDER, which EnableControls relies on, and m_nDefDest is 0 for
    // the author's and 1 for the typist's inbox.
    DDX_Radio(pDX, IDC_COPY_FILES, m_nCopyMode);
    DDX_Radio(pDX, IDC_AUTHOR_INBOX, m_nDefDest);
    DDX_Radio(pDX, IDC_TO_FOLDER, m_nMoveMode);
    DDX_Check(pDX, IDC_MAIL_TO_HEADER_RECIPIENT, m_bEmailRecDssHeader);
    DDX_Check(pDX, IDC_SOURCE_ACTIVE, m_bSrcActive);
    DDX_Check(pDX, IDC_EXPORT_WAVE, m_bExportToWave);
    DDX_Check(pDX, IDC_DICT_ONLY, m_bDictOnly);
    DDX_Check(pDX, IDC_XML_EXPORT, m_bXmlExport);
    DDX_Check(pDX, IDC_MAIL_REST, m_bEmailFallback);
    DDX_Check(pDX, IDC_OTHER_WAV, m_bOtherFilesWav);
    DDX_Check(pDX, IDC_OTHER_MP3, m_bOtherFilesMp3);
    DDX_Check(pDX, IDC_MAIL_WAV, m_bEmailFilesWav);
    DDX_Check(pDX, IDC_MAIL_MP3, m_bEmailFilesMp3);
    DDX_Check(pDX, IDC_MAIL_DSS, m_bEmailFilesDss);
    DDX_Text(pDX, IDC_OTHER_DEST, m_strOtherFilesDestPath);
    DDX_Text(pDX, IDC_MAIL_ADDRESS, m_strEmailAddress);
    DDX_CBStringExact(pDX, IDC_CONVERTER, m_strConverter);
}

bool CEigenschaften::OnInitDialog()
{
    CSettingsPage::OnInitDialog();
    // Only trusted modules of the plug-in folder: loading a module runs its code.
    m_cbConverter = qobject_cast<QComboBox*>(GetDlgItem(IDC_CONVERTER));
    // The list has to be filled before UpdateFromData, since the exchange selects the stored
    // converter by its exact name among the items present.
    if (m_cbConverter) m_cbConverter->addItems(SettingsRules::ConverterModules());
    UpdateFromData();
    // On entry 0 the button works the other way round, handing the values out instead of fetching
    // them, so it gets another text.
    if (m_nIndex == 0) SetItemText(IDC_TAKE_OVER, Utils::LoadStringA(IDS_APPLY_TO_ALL));

    OnClicked(IDC_CHOOSE_SOURCE, [this] { OnChangeSource(); });
    OnClicked(IDC_CHOOSE_DEST, [this] { OnChangeDest(); });
    OnClicked(IDC_CHOOSE_OTHER_DEST, [this] { OnChangeOtherFilesDest(); });
    OnClicked(IDC_RESET_SOURCE, [this] { OnResetSource(); });
    OnClicked(IDC_RESET_DEST, [this] { OnResetDest(); });
    OnClicked(IDC_COPY_FILES, [this] { UpdateData(true); });
    OnClicked(IDC_MOVE_FILES, [this] { UpdateData(true); });
    OnClicked(IDC_AUTHOR_INBOX, [this] { OnDefaultDestChoice(); });
    OnClicked(IDC_TYPIST_INBOX, [this] { OnDefaultDestChoice(); });
    // Several of these boxes decide which other controls are usable, so a click has to refresh the
    // enabled states as well as the members.
    for (int id : {IDC_EXPORT_WAVE, IDC_OTHER_WAV, IDC_OTHER_MP3, IDC_MAIL_WAV, IDC_MAIL_MP3, IDC_SOURCE_ACTIVE,
             IDC_MAIL_TO_HEADER_RECIPIENT, IDC_TO_FOLDER, IDC_BY_MAIL, IDC_MAIL_REST, IDC_MAIL_DSS})
        OnClicked(id, [this] { takeValues(); });
    OnClicked(IDC_TAKE_OVER, [this] { OnTakeOverSettings(); });
    if (m_cbConverter)
        connect(m_cbConverter, &QComboBox::activated, this, [this] {
            // Keeps a selection that is signalled during a running exchange from starting a second
            // one inside it.
            if (!IsInUpdateData()) UpdateData(true);
        });
    return true;
}

// Brings the members up to date with the controls and then refreshes the page. The option values
// stay in the members until Commit; if the exchange fails, the page is left as it is.
void CEigenschaften::takeValues()
{
    if (!UpdateData(true)) return;
    UpdateControlStates();
}

// Fills members only; the caller still has to send them to the controls. The source and
// destination texts are not part of SourceValues and are fetched separately.
void CEigenschaften::loadFields(const SettingsRules::SourceValues& v)
{
    m_nCopyMode = v.copyMode;
    m_nDefDest = v.defDest;
    m_bSrcActive = v.srcActive;
    m_bExportToWave = v.exportToWave;
    m_bDictOnly = v.dictOnly;
    m_bXmlExport = v.xmlExport;
    m_strConverter = v.converter;
    m_nMoveMode = v.moveMode;
    m_bEmailFallback = v.emailFallback;
    m_strEmailAddress = v.emailAddress;
    m_bEmailRecDssHeader = v.emailRecDssHeader;
    m_bOtherFilesWav = v.otherFilesWav;
    m_bOtherFilesMp3 = v.otherFilesMp3;
    m_bEmailFilesWav = v.emailFilesWav;
    m_bEmailFilesMp3 = v.emailFilesMp3;
    m_bEmailFilesDss = v.emailFilesDss;
    m_strOtherFilesDestPath = v.otherFilesDestPath;
}

// The counterpart of loadFields. A new option needs a line in both and in DoDataExchange; if it is
// missing here, Commit passes on the initial value of SourceValues instead of the user's choice.
SettingsRules::SourceValues CEigenschaften::fields() const
{
    SettingsRules::SourceValues v;
    v.copyMode = m_nCopyMode;
    v.defDest = m_nDefDest;
    v.moveMode = m_nMoveMode;
    v.emailRecDssHeader = m_bEmailRecDssHeader;
    v.srcActive = m_bSrcActive;
    v.exportToWave = m_bExportToWave;
    v.dictOnly = m_bDictOnly;
    v.xmlExport = m_bXmlExport;
    v.emailFallback = m_bEmailFallback;
    v.otherFilesWav = m_bOtherFilesWav;
    v.otherFilesMp3 = m_bOtherFilesMp3;
    v.emailFilesWav = m_bEmailFilesWav;
    v.emailFilesMp3 = m_bEmailFilesMp3;
    v.emailFilesDss = m_bEmailFilesDss;
    v.otherFilesDestPath = m_strOtherFilesDestPath;
    v.emailAddress = m_strEmailAddress;
    v.converter = m_strConverter;
    return v;
}

void CEigenschaften::UpdateFromData()
{
    loadFields(SettingsRules::ReadSource(*m_pData, m_nIndex));
    UpdateControlStates();
}

void CEigenschaften::UpdateControlStates()
{
    if (!IsCreated()) return;
    // The path texts come from the settings, where folder changes have already been made. The
    // source text must be fetched before EnableControls, which derives its source state from it.
    m_strSourceText = m_pData->GetSourceText(m_nIndex);
    // Resetting makes sense only when a source is shown and an override exists that can be
    // cleared.
    EnableItem(IDC_RESET_SOURCE, !m_strSourceText.isEmpty() && !m_pData->IsSourceOverrideEmpty(m_nIndex));
    m_strDestText = m_pData->GetDestPathText(m_nIndex);
    m_strOtherFilesDestPath = m_pData->GetOtherFilesDestPath(m_nIndex);
    EnableControls();
    UpdateData(false);
    // Long paths show from their start.
    for (int id : {IDC_SOURCE, IDC_DEST, IDC_OTHER_DEST}) {
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id))) edit->setCursorPosition(0);
    }
}

void CEigenschaften::EnableControls()
{
    SettingsRules::SourceState s;
    s.source = !m_strSourceText.isEmpty();
    s.toFolder = m_nMoveMode == 0;
    // This looks at the stored destination, not at m_nDefDest: -1 from GetDefDest counts as having
    // no default destination, even though the radio member may hold 0 or 1.
    s.defaultDest = m_pData->GetDefDest(m_nIndex) != -1;
    s.toWave = m_bExportToWave != 0;
    s.fallback = m_bEmailFallback != 0;
    s.mailDss = m_bEmailFilesDss != 0;
    EnableItems(SettingsRules::SourceEnable(s));
}

// Stores the option values of the page. When the exchange fails nothing is written and the caller
// gets false. The source and main destination are not among fields(), as they were stored when
// they were chosen.
bool CEigenschaften::Commit()
{
    if (!UpdateData(true)) return false;
    SettingsRules::CommitSource(*m_pData, m_nIndex, fields());
    return true;
}

bool CEigenschaften::OnSetActive()
{
    // The warning is left out while the sheet closes, when activating a page is no longer the
    // user's doing.
    if (!SheetClosing() && m_pData->GetSourceText(m_nIndex).isEmpty())
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, Utils::LoadStringA(IDS_SOURCE_NOT_FOUND));
    const bool result = CSettingsPage::OnSetActive();
    // Reloading replaces the members with the stored values, which is harmless after a normal page
    // change because OnKillActive committed them first.
    UpdateFromData();
    return result;
}

bool CEigenschaften::OnKillActive()
{
    // A false result keeps this page active, so input that fails the exchange is not left behind.
    return Commit();
}

void CEigenschaften::OnOK()
{
    Commit();
    CSettingsPage::OnOK();
}

// The snapshot covers the whole settings object, because a change to one entry can clash with
// another. A change that returns false is not rolled back, so it must return before it has written
// anything. After a rollback the controls need no refresh: the change touched the settings alone
// and they still show the old paths.
void CEigenschaften::changeChecked(const std::function<bool()>& change)
{
    const CVessikonData before(*m_pData);
    if (!change()) return;
    if (m_pData->Validate(true))
        UpdateControlStates();
    else
        *m_pData = before;
}

void CEigenschaften::OnChangeSource()
{
    changeChecked([this] {
        // Entry 0 may lie anywhere; for later entries its folder is the root against which the
        // relative path is formed.
        const QString root = m_nIndex == 0 ? QString() : m_pData->GetSourcePath(0);
        QString chosen, relative;
        if (SettingsSheetHooks::ChooseFolder(
                Utils::LoadStringA(IDS_CHOOSE_SOURCE), m_pData->GetSourcePath(m_nIndex), root, chosen, relative)
            != platform::IDOK)
            return false;
        if (m_nIndex == 0) {
            m_pData->SetSourceOverride(0, chosen);
            return true;
        }
        // The override of a later entry is appended to entry 0's folder: it starts with a separator and
        // never climbs out of it.
        if (relative.isEmpty() || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
            return false;
        // With "A" as the relative path the override becomes "/A". An empty path, ".." and "../A"
        // were refused above, whereas a folder whose name merely begins with two dots, such as
        // "..A", passes.
        m_pData->SetSourceOverride(m_nIndex, QLatin1Char('/') + relative);
        return true;
    });
}

void CEigenschaften::OnChangeDest()
{
    changeChecked([this] {
        QString chosen;
        if (!ChooseFolder(IDS_CHOOSE_DEST, m_pData->GetDestPath(m_nIndex), chosen)) return false;
        m_pData->SetDestPath(m_nIndex, chosen);
        return true;
    });
}

void CEigenschaften::OnChangeOtherFilesDest()
{
    changeChecked([this] {
        QString chosen;
        if (!ChooseFolder(IDS_CHOOSE_DEST, m_pData->GetOtherFilesDestPath(m_nIndex), chosen)) return false;
        m_pData->SetOtherFilesDestPath(m_nIndex, Utils::WithoutTrailingSlashes(chosen));
        return true;
    });
}

void CEigenschaften::OnResetSource()
{
    changeChecked([this] {
        m_pData->ClearSourceOverride(m_nIndex);
        return true;
    });
}

void CEigenschaften::OnResetDest()
{
    changeChecked([this] {
        // Uses the inbox currently chosen on the page, which OnDefaultDestChoice may have changed
        // since the last commit.
        m_pData->SetDefaultDest(m_nIndex, m_nDefDest);
        return true;
    });
}

// Shows the chosen inbox as destination and remembers it in m_nDefDest. The settings are untouched
// here; OnResetDest or Commit passes the choice on.
void CEigenschaften::OnDefaultDestChoice()
{
    if (IsChecked(IDC_AUTHOR_INBOX)) {
        m_nDefDest = 0;
        SetItemText(IDC_DEST, Utils::LoadStringA(IDS_AUTHOR_INBOX));
    } else if (IsChecked(IDC_TYPIST_INBOX)) {
        m_nDefDest = 1;
        SetItemText(IDC_DEST, Utils::LoadStringA(IDS_TYPIST_INBOX));
    }
}

// For a later entry this fetches entry 0's values: the destination path goes into the settings at
// once, the options only into the members until Commit. For entry 0 it hands the page's present
// values, saved or not, to TakeOverToAll.
void CEigenschaften::OnTakeOverSettings()
{
    if (m_nIndex != 0) {
        m_pData->SetDestPath(m_nIndex, m_pData->GetDestPath(0));
        loadFields(SettingsRules::ReadSource(*m_pData, 0));
        m_strDestText = m_pData->GetDestPathText(0);
        UpdateData(false);
        // UpdateControlStates would not do here: it reads the other files' folder from this
        // entry's settings again and would replace the value just loaded from entry 0.
        EnableControls();
        return;
    }
    if (!UpdateData(true)) return;
    SettingsRules::TakeOverToAll(*m_pData, fields());
}
