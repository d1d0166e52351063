/*
 * Lets the user settle an import conflict in a list with one row per identity field, showing the
 * existing value, a choice and the imported value. The result is built in m_New, which starts as a
 * copy of the imported record: OnOK copies the existing value back for rows set to keep the old
 * one, OnOKALLClicked ignores the choices, and OnCancel copies back from the existing record.
 * DoModal must run OnInitDialog before exec(), because the handlers use the list it creates.
 */
#include "users/CUserImportConflictDlg.h"

#include "base/UtilsStrings.h"
#include "controls/CXListCtrl.h"
#include "controls/SubclassDlgItem.h"
#include "platform/DialogTemplate.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

constexpr unsigned kStrTakeNew = 10153;
constexpr unsigned kStrKeepOld = 10165;
constexpr unsigned kStrLoggedIn = 14007;
constexpr unsigned kStrChoiceTip = 11069;
constexpr unsigned kStrAuthor = 10038;
constexpr unsigned kStrTypist = 14010;
constexpr unsigned kRowLabels[] = {10203, 10361, 10038, 14005, 14004, 14003};
constexpr unsigned kColumnHeaders[] = {14006, 14002, 14000, 14001};
constexpr int kColumnPercent[] = {16, 32, 20};

} // namespace

CUserImportConflictDlg::CUserImportConflictDlg(
    const CGUserData& existing, const CGUserData& imported, bool ownRecord, QWidget* parent)
    : QDialog(parent)
    , m_New(imported)
    , m_Old(existing)
    , m_Own(ownRecord)
{ }

QString CUserImportConflictDlg::AuthorText(int author)
{
    if (author == 1) return Utils::LoadStringA(kStrAuthor);
    if (author == 0) return Utils::LoadStringA(kStrTypist);
    // An unset flag (-1) gives an empty cell, so it is not shown as typist.
    return {};
}

QString CUserImportConflictDlg::fieldText(int row, const CGUserData& r) const
{
    switch (row) {
    case ROW_NAME: return r.m_Name;
    case ROW_EMAIL: return r.m_Email;
    case ROW_AUTHOR: return AuthorText(r.m_Author);
    case ROW_TELEFON: return r.m_Telefon;
    case ROW_COMPANY: return r.m_Company;
    case ROW_DEPARTMENT: return r.m_Department;
    default: return {};
    }
}

void CUserImportConflictDlg::copyField(int row, const CGUserData& from, CGUserData& to) const
{
    switch (row) {
    case ROW_NAME: to.m_Name = from.m_Name; break;
    case ROW_EMAIL: to.m_Email = from.m_Email; break;
    case ROW_AUTHOR: to.m_Author = from.m_Author; break;
    case ROW_TELEFON: to.m_Telefon = from.m_Telefon; break;
    case ROW_COMPANY: to.m_Company = from.m_Company; break;
    case ROW_DEPARTMENT: to.m_Department = from.m_Department; break;
    default: break;
    }
}

bool CUserImportConflictDlg::OnInitDialog()
{
    if (!platform::loadDialogTemplate(TemplateId, this)) return false;
    auto* identLabel = platform::dialogControl<QLabel>(this, IDC_IDENT);
    const int buttons[] = {platform::IDOK, platform::IDCANCEL, IDC_NEW, IDC_OLD, IDC_OK_ALL};
    // The buttons are checked before anything is built, so connectButton below can use each
    // control without a null test.
    for (int id : buttons)
        if (!platform::dialogControl<QAbstractButton>(this, id)) return false;
    m_List = new CXListCtrl;
    if (!identLabel || !SubclassDlgItem(m_List, IDC_LIST, this)) {
        // Deleted and reset together, so that List() returns null after a failure and not a
        // dangling pointer.
        delete m_List;
        m_List = nullptr;
        return false;
    }

    // The order must match the Choice enum, whose values index this list: 0 takes the new value, 1
    // keeps the old.
    if (m_Choices.isEmpty()) m_Choices = {Utils::LoadStringA(kStrTakeNew), Utils::LoadStringA(kStrKeepOld)};
    m_IdentText = m_New.m_Ident;
    if (m_Own) m_IdentText += QStringLiteral(" (") + Utils::LoadStringA(kStrLoggedIn) + QStringLiteral(")");
    identLabel->setText(m_IdentText);

    m_List->SetExtendedStyle(m_List->GetExtendedStyle() | CXListCtrl::LVS_EX_FULLROWSELECT);
    m_List->EnableToolTips(true);
    const int client = m_List->viewport()->width();
    int used = 0;
    for (int c = 0; c < 4; ++c) {
        // The last column has no percentage and takes what is left, which also absorbs the
        // rounding: a viewport 500 pixels wide gives 80, 160, 100 and 160.
        const int width = c < 3 ? client * kColumnPercent[c] / 100 : qMax(0, client - used);
        used += width;
        m_List->InsertColumn(c, Utils::LoadStringA(kColumnHeaders[c]), CXListCtrl::LVCFMT_LEFT, width);
    }
    int item = 0;
    for (int row = ROW_NAME; row <= ROW_DEPARTMENT; ++row) {
        if (m_Own && row == ROW_AUTHOR) continue;
        const QString label = Utils::LoadStringA(kRowLabels[row]);
        m_List->InsertItem(item, label);
        // The item number cannot stand for the field: without the author row, ROW_TELEFON (3) sits
        // at item 2. The row number kept here is what OnOK hands to copyField.
        m_List->SetItemData(item, CXListCtrl::DWORD(row));
        m_List->SetItemText(item, COL_OLD, fieldText(row, m_Old));
        m_List->SetItemToolTipText(item, COL_OLD, label);
        m_List->SetItemText(item, COL_NEW, fieldText(row, m_New));
        m_List->SetItemToolTipText(item, COL_NEW, label);
        m_List->SetComboBox(item, COL_CHOICE, true, &m_Choices, CHOICE_OLD, false);
        m_List->SetItemToolTipText(item, COL_CHOICE, Utils::LoadStringA(kStrChoiceTip));
        ++item;
    }

    auto connectButton = [this](int id, void (CUserImportConflictDlg::*handler)()) {
        connect(platform::dialogControl<QAbstractButton>(this, id), &QAbstractButton::clicked, this, handler);
    };
    connectButton(platform::IDOK, &CUserImportConflictDlg::OnOK);
    connectButton(platform::IDCANCEL, &CUserImportConflictDlg::OnCancel);
    connectButton(IDC_NEW, &CUserImportConflictDlg::OnNewClicked);
    connectButton(IDC_OLD, &CUserImportConflictDlg::OnOldClicked);
    connectButton(IDC_OK_ALL, &CUserImportConflictDlg::OnOKALLClicked);
    return true;
}

int CUserImportConflictDlg::DoModal()
{
    platform::Prompt prompt = platform::Prompt::chooser(QStringLiteral("CUserImportConflictDlg"),
        {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL, m_New.m_Ident);
    const int answer = platform::GuiBridge::ask(prompt, [this] {
        // Controls that cannot be built count as a cancelled dialog, and exec() is not entered.
        if (!OnInitDialog()) return int(platform::IDCANCEL);
        return exec();
    });
    // Any answer other than IDOK is folded into IDCANCEL, so callers have just two results to
    // handle.
    return answer == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

void CUserImportConflictDlg::OnOK()
{
    for (int item = 0; item < m_List->GetItemCount(); ++item) {
        // Rows set to the new value need no work, since m_New already holds the imported text; the
        // others get the existing value back.
        if (m_List->GetItemInt(item, COL_CHOICE) != CHOICE_OLD) continue;
        copyField(int(m_List->GetItemData(item, 0)), m_Old, m_New);
    }
    done(platform::IDOK);
}

// The choices in the list are not read: m_New still holds the imported values, so closing with it
// as it is accepts them.
void CUserImportConflictDlg::OnOKALLClicked()
{
    // The own role is never taken from another workstation.
    if (m_Own) m_New.m_Author = m_Old.m_Author;
    done(platform::IDOK);
}

void CUserImportConflictDlg::OnCancel()
{
    m_New.CopyVirtualFrom(m_Old);
    // done() is called directly because reject() is overridden to call OnCancel; going through
    // reject() here would recurse without end.
    done(platform::IDCANCEL);
}

void CUserImportConflictDlg::OnNewClicked()
{
    SelectedNO(true);
}

void CUserImportConflictDlg::OnOldClicked()
{
    SelectedNO(false);
}

// Changes only the choice cells of the selected rows; m_New stays untouched until OnOK reads them.
void CUserImportConflictDlg::SelectedNO(bool takeNew)
{
    for (QTreeWidgetItem* selected : m_List->selectedItems()) {
        const int item = m_List->indexOfTopLevelItem(selected);
        // indexOfTopLevelItem gives -1 for an item that is not a top-level row, and such an item
        // is skipped.
        if (item >= 0) m_List->SetItemInt(item, COL_CHOICE, takeNew ? CHOICE_NEW : CHOICE_OLD);
    }
}
