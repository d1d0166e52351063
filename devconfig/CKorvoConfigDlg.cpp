/*
 * Shows a recorder's settings in three lists and writes them back to an ini file. The model turns
 * its maps into row plans, FillList turns the plans into cells, and LoadAuthorData carries the
 * cell texts back to the model. Choosing a value in a trigger row runs that circle once, since it
 * can change which rows are shown. OnOK reads the lists a last time, filters the keys and writes
 * them.
 */
#include "devconfig/CKorvoConfigDlg.h"

#include "base/UtilsStrings.h"
#include "cards/CKorvoProperties.h"
#include "controls/CDataExchange.h"
#include "platform/GuiBridge.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

namespace {

const QColor kGreyText(0, 0, 0);
const QColor kGreyBack(0xB4, 0xB4, 0xB4);

// The keys the file writer takes: a false answer then means the file could not be written, not that a
// map held only keys it passes over.
CMMCContainer::CKeyMap Writable(const CMMCContainer::CKeyMap& keys, const QString& section)
{
    CMMCContainer::CKeyMap out;
    const bool userSection = section.contains(QLatin1String("USER"));
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const CKorvoProperty& row = CKorvoProperties::GetNext(it.key(), KorvoProperty::FirstRowOfKey);
        // A key without a row in the property table is left out.
        if (row.Property() == KorvoProperty::KorvoPropertyEnum(-1)) continue;
        if (row.Type() == KorvoProperty::TypeNumber) {
            // Numbers may hold only the digits 0 to 9: "12" passes, "-1" and "12a" are dropped. An
            // empty value passes too, as no character speaks against it.
            bool digits = true;
            for (QChar c : it.value()) digits = digits && c >= u'0' && c <= u'9';
            if (!digits) continue;
        }
        // These three keys are kept out of sections with "USER" in their name.
        if (userSection
            && (it.key() == QLatin1String("VERSION") || it.key() == QLatin1String("SERIALBARCODE")
                || it.key() == QLatin1String("SERIALPCB")))
            continue;
        out.insert(it.key(), it.value());
    }
    return out;
}

} // namespace

CKorvoConfigDlg::CKorvoConfigDlg(bool fourColumns, QWidget* /*parent*/)
    : CPropertyPage(IDD)
    , CKorvoConfigModel(fourColumns)
{ }

CKorvoConfigDlg::~CKorvoConfigDlg() = default;

void CKorvoConfigDlg::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_LOCKABLE, m_listLockable);
    DDX_Control(pDX, IDC_LIST_PLAIN, m_listPlain);
    DDX_Control(pDX, IDC_LIST_FEATURES, m_listFeatures);
}

bool CKorvoConfigDlg::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    // Starts from zero because the page may be set up again; the widths are worked out from these
    // values after the next two calls.
    m_nColumnWidth = {0, 0, 0, 0};
    LoadUINames();
    InitUIContainerList();
    std::array<int, 4> widths {};
    // Six pixels per unit, so 20 gives 120; a list without a measured width gets 150.
    for (size_t i = 0; i < widths.size(); ++i) widths[i] = m_nColumnWidth[i] < 1 ? 150 : m_nColumnWidth[i] * 6;

    const int lockableColumns = m_bFourColumns ? 4 : 3;
    for (int c = 0; c < lockableColumns; ++c)
        m_listLockable.InsertColumn(
            c, Utils::LoadStringA(m_colName[c]), m_ColumnParams[size_t(c)].nFormat, c == 0 ? widths[0] : 60);
    for (int c = 0; c < 2; ++c) {
        m_listPlain.InsertColumn(
            c, Utils::LoadStringA(m_colName[c]), m_ColumnParams[size_t(c)].nFormat, c == 0 ? widths[1] : widths[3]);
        m_listFeatures.InsertColumn(
            c, Utils::LoadStringA(m_colName[c]), m_ColumnParams[size_t(c)].nFormat, c == 0 ? widths[2] : widths[3]);
    }
    for (CXListCtrl* list : {&m_listLockable, &m_listPlain, &m_listFeatures}) list->SetExtendedStyle(0x21);
    // Only the lockable list's choices can rebuild the page.
    connect(&m_listLockable, &CXListCtrl::WM_XLISTCTRL_COMBO_OK, this,
        [this](int row, int column) { OnComboBoxOK(row, column); });

    // The rows are distributed over the maps first, then sorted, then shown; LoadListCtrl needs
    // the finished order.
    ReshuffleUIContainerList();
    if (!m_mapLockable.isEmpty()) SortItems(m_mapLockable, m_mapLockableSorted);
    if (!m_mapPlain.isEmpty()) SortItems(m_mapPlain, m_mapPlainSorted);
    if (!m_mapFeatures.isEmpty()) SortItems(m_mapFeatures, m_mapFeaturesSorted);
    LoadListCtrl();
    return true;
}

void CKorvoConfigDlg::FillList(CXListCtrl& list, const QList<RowPlan>& rows, int columns)
{
    for (const RowPlan& r : rows) {
        const int row = list.InsertItem(list.GetItemCount(), r.name);
        // Starts at 1, because the name in column 0 came with InsertItem.
        for (int c = 1; c < columns; ++c) {
            const CellPlan& cell = r.cells[size_t(c)];
            switch (cell.kind) {
            case CellPlan::None: break;
            case CellPlan::Grey: list.SetItemText(row, c, cell.text, kGreyText, kGreyBack); break;
            case CellPlan::Combo: list.SetComboBox(row, c, true, cell.list, cell.position, false); break;
            case CellPlan::Edit:
                list.SetEdit(row, c, true, unsigned(cell.limit), false);
                list.SetItemText(row, c, cell.text);
                break;
            }
        }
    }
}

void CKorvoConfigDlg::LoadListCtrl()
{
    // Filled only while empty: a rebuild clears the other two lists but not this one, and filling
    // it again would double its rows.
    if (m_listFeatures.GetItemCount() == 0) FillList(m_listFeatures, PlanFeatures(), 2);
    const QList<RowPlan> lockable = PlanLockable();
    FillList(m_listLockable, lockable, m_bFourColumns ? 4 : 3);
    NoteShown(lockable, true);
    const QList<RowPlan> plain = PlanPlain();
    FillList(m_listPlain, plain, 2);
    NoteShown(plain, false);
}

void CKorvoConfigDlg::LoadAuthorData(CXListCtrl& list, bool lockable)
{
    QList<CellTexts> rows;
    const int columns = list.GetColumns();
    for (int i = 0; i < list.GetItemCount(); ++i) {
        // Columns that the list lacks stay empty texts: with three columns, the access text is
        // blank.
        CellTexts t;
        t.name = list.GetItemText(i, 0);
        t.value = list.GetItemText(i, 1);
        if (lockable && columns > 2) t.sw = list.GetItemText(i, 2);
        if (lockable && columns > 3) t.access = list.GetItemText(i, 3);
        rows << t;
    }
    LoadAuthorData(rows, lockable);
}

void CKorvoConfigDlg::SaveDataInHvConf()
{
    // The features list is not read back; only these two carry changes to the model.
    LoadAuthorData(m_listLockable, true);
    LoadAuthorData(m_listPlain, false);
}

// Rebuilds the page after a choice in a trigger row; other rows need nothing until saving.
long CKorvoConfigDlg::OnComboBoxOK(int row, int /*column*/)
{
    if (row < 0 || row >= m_listLockable.GetItemCount()) return 0;
    const QString name = m_listLockable.GetItemText(row, 0);
    if (!IsTrigger(name)) return 0;
    if (m_bFourColumns) {
        const QString access = m_listLockable.GetItemText(row, 3);
        auto it = m_mapLockable.find(name);
        // If the access text differs from the stored one, the choice was made in the access
        // column. It is only noted, because access does not decide which rows are shown.
        if (it != m_mapLockable.end() && it->strAccess != access) {
            it->strAccess = access;
            return 0;
        }
    }
    // Both lists are read before they are cleared, or entries made since the last load would be
    // lost. The rest repeats the order of OnInitDialog.
    LoadAuthorData(m_listLockable, true);
    LoadAuthorData(m_listPlain, false);
    RefillView();
    InitUIContainerList();
    m_listLockable.DeleteAllItems();
    m_listPlain.DeleteAllItems();
    ReshuffleUIContainerList();
    SortItems(m_mapLockable, m_mapLockableSorted);
    SortItems(m_mapPlain, m_mapPlainSorted);
    LoadListCtrl();
    return 0;
}

void CKorvoConfigDlg::OnOK()
{
    // Set first, so that a page never opened, or one with nothing to write, reports success to
    // OnApply.
    m_bWriteOk = true;
    if (!IsCreated()) return;
    SaveDataInHvConf();
    // The filter works on a copy; m_AuthorData keeps the keys that are not written.
    CMMCContainer::CAuthorData out = m_AuthorData;
    // "DEFAULT_USER" itself contains "USER", so the filter would drop the version and serial keys.
    // The device's data is therefore filtered under section names without that word.
    const bool device = m_AuthorData.m_strSection == QLatin1String("DEFAULT_USER");
    out.m_mapProperties = Writable(m_AuthorData.m_mapProperties, device ? QStringLiteral("DEVICE") : out.m_strSection);
    out.m_mapSilent = Writable(m_AuthorData.m_mapSilent, device ? QStringLiteral("SILENT") : out.m_strSection);
    // Nothing the file would take: nothing to write.
    if (out.m_mapProperties.isEmpty() && out.m_mapSilent.isEmpty()) return;
    if (CMMCContainer::DataToIni(m_strIniPath, out)) return;
    m_bWriteOk = false;
    QString page = m_AuthorData.m_strAuthorName;
    if (page.isEmpty()) page = m_AuthorData.m_strSection;
    QString text = Utils::LoadStringA(IDS_WRITE_FAILED);
    // Stands in when the language module has no such text, so the failure is still reported.
    if (text.isEmpty()) text = QStringLiteral("The settings of %1 could not be written to %2.");
    text.replace(QLatin1String("%1"), page).replace(QLatin1String("%2"), QDir::toNativeSeparators(m_strIniPath));
    platform::Prompt prompt;
    prompt.source = QStringLiteral("CKorvoConfigDlg");
    prompt.kind = QStringLiteral("warning");
    prompt.caption = QApplication::applicationDisplayName();
    prompt.text = text;
    prompt.buttons = {1};
    platform::GuiBridge::ask(prompt, [this, &prompt] {
        QMessageBox::warning(this, prompt.caption, prompt.text);
        return 1;
    });
}

bool CKorvoConfigDlg::OnApply()
{
    // OnOK returns nothing; its outcome comes back through m_bWriteOk.
    OnOK();
    return m_bWriteOk;
}
