/*
 * Converts stored author settings to list texts and back, and runs the lists in which they are
 * edited. A descriptor is either the main list, whose bold row is the standard, or a sub list
 * whose standard is a cell in the main list's selected row. Values come in through AddIniItems or
 * UserToUI, pass a display converter and end in AddItemRaw, which keeps texts unique and the limit
 * observed. Menu and key input only sends a command to the owner window, which has to call the
 * changing methods. GetAllItems and UserFromUI convert the texts back for WriteIniItems and the
 * author record.
 */
#include "devconfig/CKorvoListDescr.h"

#include "base/UtilsStrings.h"
#include "controls/CDataExchange.h"
#include "platform/GuiBridge.h"
#include "platform/MessageFormat.h"
#include "users/UserContainer.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>

namespace KorvoLists {

QString Ini2Display(const QString& text)
{
    // An empty value needs a visible text, since AddItemRaw refuses empty ones; Display2Ini turns
    // that text back into an empty value.
    return text.isEmpty() ? CUserContainer::EmptyItem() : text;
}

QString Display2Ini(const QString& text)
{
    return text == CUserContainer::EmptyItem() ? QString() : text;
}

// Without a user list the ident is shown in brackets. They mark the text as an ident and not a
// name, and OfDisplay relies on them to tell the two apart.
QString Ini2UserDisplay(const CUserContainer* users, CMMCContainer* cache, const QString& entry, bool author)
{
    QString ident, name;
    CMMCContainer::HvConfUserFromEntry(entry, ident, name, cache);
    if (users) return users->GetDisplayName(ident, true, author, true);
    return ident.isEmpty() ? CUserContainer::EmptyItem() : u'[' + ident + u']';
}

QString OfDisplay(const CUserContainer* users, const QString& shown, int mode)
{
    if (users) return users->GetOfDisplay(shown, QString(), CUserContainer::OF_DISPLAY(mode));
    // Without a user list no name is known: the same rules less the name lookup.
    if (shown.isEmpty() || shown == CUserContainer::EmptyItem()) return QString();
    // Brackets enclose an ident: "[mk7]" gives "mk7" in the name mode but nothing in the
    // no-brackets mode, where only a real name counts. "[]" has size 2 and holds no ident, so it
    // gives an empty text in both.
    if (shown.startsWith(u'[') && shown.endsWith(u']')) {
        if (mode == CUserContainer::OF_DISPLAY_NO_BRACKETS || shown.size() <= 2) return QString();
        return shown.mid(1, shown.size() - 2);
    }
    return shown;
}

QString UserDisplay2Ident(const CUserContainer* users, const QString& shown)
{
    return OfDisplay(users, shown, CUserContainer::OF_DISPLAY_NAME);
}

// Tries three sources in turn: the name in the shown text, the cached name of its ident, and at
// last the ident itself. The result is therefore empty only when no ident can be found either.
QString UserDisplay2Name(const CUserContainer* users, CMMCContainer* cache, const QString& shown)
{
    const QString name = OfDisplay(users, shown, CUserContainer::OF_DISPLAY_NO_BRACKETS);
    if (!name.isEmpty()) return name;
    const QString ident = UserDisplay2Ident(users, shown);
    const QString cached = cache ? cache->GetCachedUser(ident) : QString();
    return cached.isEmpty() ? ident : cached;
}

QString UserDisplay2Ini(const CUserContainer* users, CMMCContainer* cache, const QString& shown)
{
    // The two modes give the two halves of the entry. For "[mk7]" without a user list the name
    // stays empty and the ident is "mk7".
    const QString name = OfDisplay(users, shown, CUserContainer::OF_DISPLAY_NO_BRACKETS);
    const QString ident = OfDisplay(users, shown, CUserContainer::OF_DISPLAY_NAME);
    return CMMCContainer::HvConfEntryFromUser(ident, name, cache);
}

QString StandardString()
{
    static QString text;
    // Loaded on first use and then kept for the whole run; a load that gives an empty text is
    // tried again at the next call.
    if (text.isEmpty()) text = Utils::LoadStringA(IDS_STANDARD);
    return text;
}

// Fills the choices from the user's highest priority, the smallest number, up to 15 and returns
// the index of prio, which is never negative. With highest 5 the choices are 5 to 15: prio 7 gives
// index 2, prio 3 is put in front and gives 0, prio 16 is appended and gives 11.
int FillPrioArray(const CUserContainer* users, QStringList& choices, const QString& ident, int prio)
{
    choices.clear();
    const int highest = users ? users->GetUserMaxPrio(ident) : 1;
    for (int p = highest; p <= 15; ++p) choices.append(QString::number(p));
    // Only a highest priority above 15 leaves the loop without a choice.
    if (choices.isEmpty()) choices.append(QStringLiteral("16"));
    const QString text = QString::number(prio);
    // The unsigned comparison keeps a negative prio out of this branch: it becomes a huge number
    // and is appended at the end instead.
    if (unsigned(prio) < unsigned(highest)) {
        choices.prepend(text);
        return 0;
    }
    // A priority above the choices (16 for a user whose choices end at 15) joins them as well: left
    // out, the cell would show the first choice and a send would change a priority nobody touched.
    const int at = int(choices.indexOf(text));
    if (at >= 0) return at;
    choices.append(text);
    return int(choices.size()) - 1;
}

// Weighted mean of each colour channel, rounded down by the integer division. With weights 1 and
// 10, channel values 120 and 255 give (120 + 2550) / 11 = 242. Weights without a positive sum
// return the first colour, which also avoids a division by zero.
QColor Blend(const QColor& a, int wa, const QColor& b, int wb)
{
    const int sum = wa + wb;
    if (sum <= 0) return a;
    auto mix = [&](int x, int y) { return (x * wa + y * wb) / sum; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

ColorPair DimmedColors(const QPalette& palette)
{
    const QColor gray = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor buttonText = palette.color(QPalette::Active, QPalette::ButtonText);
    const QColor window = palette.color(QPalette::Active, QPalette::Base);
    return {Blend(gray, 1, buttonText, 1), Blend(gray, 1, window, 10)};
}

QString SplitComboKey(const QString& text, QString* key)
{
    // The key is the bracketed text at the end: a name may hold brackets of its own ("Office [Legal]").
    if (text.endsWith(u']')) {
        // Searching from the end keeps earlier brackets in the name: "Office [Legal] [12]" gives
        // the key "12" and the name "Office [Legal]". A text without a closing bracket at its end
        // is returned whole, with an empty key.
        const qsizetype open = text.lastIndexOf(u'[');
        if (open >= 0) {
            if (key) *key = text.mid(open + 1, text.size() - open - 2);
            QString name = text.left(open);
            while (!name.isEmpty() && name.back().isSpace()) name.chop(1);
            return name;
        }
    }
    if (key) key->clear();
    return text;
}

} // namespace KorvoLists

using namespace KorvoLists;

// The converters start as the plain pair. Reading and writing both go through these pointers, so
// they must be replaced together, or a value would be written in another form than it was read.
CKorvoListDescr::CKorvoListDescr(Options options)
    : m_strEmptyItem(CUserContainer::EmptyItem())
    , m_pfnIni2Display(&KorvoLists::Ini2Display)
    , m_pfnDisplay2Ini(&KorvoLists::Display2Ini)
    , m_options(options)
{ }

CKorvoListDescr::~CKorvoListDescr() = default;

int CKorvoListDescr::Init(QWidget* parent, bool skipListSetup)
{
    // Must come first: Box and EnableUI find their controls through the parent and do nothing
    // without it.
    m_pParent = parent;
    if (m_options.alwaysPrepareList || !skipListSetup) {
        m_List.SetExtendedStyle(m_List.GetExtendedStyle() | CXListCtrl::LVS_EX_FULLROWSELECT);
        m_List.InsertColumn(0, m_strTitle, CXListCtrl::LVCFMT_LEFT, m_List.viewport()->width());
    }
    // The closed combo box ignores typing (the extended keyboard interface): the owner's key filter.
    EnableUI(true);
    return 1;
}

// Null without a parent, without a control of that id, or when the control is no combo box, so
// callers test the result.
QComboBox* CKorvoListDescr::Box() const
{
    return m_pParent ? qobject_cast<QComboBox*>(::GetDlgItem(m_pParent, int(m_nIdBox))) : nullptr;
}

void CKorvoListDescr::EnableUI(bool enable)
{
    if (!m_pParent) return;
    for (unsigned id : {m_nIdStandard, m_nIdDelete, m_nIdBox, m_nIdList})
        if (QWidget* w = ::GetDlgItem(m_pParent, int(id))) w->setEnabled(enable);
}

void CKorvoListDescr::AddIniItems(const QString& first, const QString& iniPath)
{
    // Goes in before the file's lines. If one of them names the same value, AddItemRaw selects the
    // existing row and adds no second one.
    AddIniItem(first);
    CFiles lines;
    if (UserContainer::GetSelectSection(iniPath, m_strSection, lines, 0, true) == 0) return;
    // Every row goes in at the top: the last line first, so the list shows the file's order and a send
    // without a change writes that order again.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        QString key, value;
        UserContainer::SplitLine(*it, key, value, u'=');
        // Any key that begins with NAME counts, in either case, so "NAME1" and "name2" both give a
        // row; other lines are skipped.
        if (key.startsWith(QLatin1String("NAME"), Qt::CaseInsensitive)) AddIniItem(value);
    }
    EnableUI(true);
}

// Returns the row of the new or already present text, or -1 for an empty value or a full list. The
// combo box gets the text even when the list is full.
int CKorvoListDescr::AddIniItem(const QString& value)
{
    if (value.isEmpty()) return -1;
    const QString shown = m_pfnIni2Display(value);
    const int row = AddItemRaw(shown, false, nullptr);
    // The search is case-sensitive, as in GetItem, so texts that differ only in case stay separate
    // choices. Inserting at 2 leaves the first two entries in place; Qt appends when the box is
    // shorter.
    if (QComboBox* box = Box())
        if (box->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) box->insertItem(2, shown);
    return row;
}

// The single way in for a new row, apart from the hard reset in DeleteAllItems. A present text is
// selected rather than added again, and presentGivesMinusOne lets a caller tell this case from a
// real insertion.
int CKorvoListDescr::AddItemRaw(const QString& text, bool presentGivesMinusOne, CXListCtrl* list)
{
    if (text.isEmpty()) return -1;
    CXListCtrl& l = List(list);
    const int present = GetItem(text, 0, &l);
    if (present >= 0) {
        SelectRow(l, present);
        return presentGivesMinusOne ? -1 : present;
    }
    int row = -1;
    // The empty item goes in even when the list is full, because IsFull does not count it: with a
    // limit of 5, five entries and the empty item fit.
    if (text == m_strEmptyItem || !IsFull(&l)) {
        row = l.InsertItem(0, text);
        // The first row of the descriptor's own list becomes the standard at once. A list passed
        // in by the caller is left without one.
        if (!list && m_List.GetItemCount() == 1) SetStandardItem(0);
        SelectRow(l, row);
    }
    EnableUI(true);
    return row;
}

int CKorvoListDescr::GetItem(const QString& text, int column, const CXListCtrl* list) const
{
    const CXListCtrl& l = List(list);
    for (int r = 0; r < l.GetItemCount(); ++r)
        if (l.GetItemText(r, column) == text) return r;
    return -1;
}

int CKorvoListDescr::GetItemCount(bool withoutEmptyItem, const CXListCtrl* list) const
{
    const int n = List(list).GetItemCount();
    return withoutEmptyItem && GetEmptyItem(list) >= 0 ? n - 1 : n;
}

bool CKorvoListDescr::IsFull(const CXListCtrl* list) const
{
    // A maximum of 1 means no limit here, so such a list is never full.
    return m_nMaxItems != 1 && GetItemCount(true, list) >= m_nMaxItems;
}

// The standard row is stored nowhere else: it is the first row whose column 0 is bold. Code that
// changes the bold state therefore changes the standard.
int CKorvoListDescr::GetStandardItem(const CXListCtrl* list)
{
    if (!list) return -1;
    for (int r = 0; r < list->GetItemCount(); ++r)
        if (list->GetBold(r, 0)) return r;
    return -1;
}

QString CKorvoListDescr::GetItemText(int row) const
{
    return row >= 0 && row < m_List.GetItemCount() ? m_List.GetItemText(row, 0) : QString();
}

QString CKorvoListDescr::GetStandardItemText() const
{
    const int row = GetStandardItem();
    return row >= 0 ? GetItemText(row) : QString();
}

void CKorvoListDescr::SetStandardItem(const QString& text)
{
    const int row = GetItem(text);
    if (row >= 0) SetStandardItem(row);
}

// A negative row stands for the selected one. The main list moves the bold mark; a sub list marks
// nothing and writes its text into its column of the author selected in the main list.
void CKorvoListDescr::SetStandardItem(int row, QString* column1)
{
    if (row < 0) row = m_List.GetCurSel();
    if (row < 0) return;
    const QString text = m_List.GetItemText(row, 0);
    if (text.isEmpty()) return;
    if (column1) *column1 = m_List.GetItemText(row, 1);
    if (!IsMainList()) {
        const int author = m_pMainList->GetCurSel();
        if (author >= 0) m_pMainList->SetItemText(author, m_nMainColumn, text);
        return;
    }
    const int columns = m_List.GetColumns();
    // Visits all rows, not just the new one, so that the former standard loses its bold mark and
    // tooltip and one standard remains.
    for (int r = 0; r < m_List.GetItemCount(); ++r) {
        for (int c = 0; c < columns; ++c) m_List.SetBold(r, c, r == row);
        m_List.SetItemToolTipText(r, 0, r == row ? StandardString() : QString());
    }
}

void CKorvoListDescr::BeginCombo()
{
    if (QComboBox* box = Box()) box->showPopup();
}

// Index 0 is the hint that PostFillComboBox inserts, so it counts as no choice. In that case key
// stays untouched; otherwise it is written, and is empty for lists without keyed entries.
int CKorvoListDescr::AddComboItem(bool presentGivesMinusOne, CXListCtrl* list, QString* key)
{
    QComboBox* box = Box();
    const int chosen = box ? box->currentIndex() : -1;
    if (chosen <= 0) return -1; // nothing, or the hint
    QString text = box->itemText(chosen);
    QString found;
    if (m_options.keyedCombo) text = SplitComboKey(text, &found);
    if (key) *key = found;
    return AddItemRaw(text, presentGivesMinusOne, list);
}

bool CKorvoListDescr::DeleteItem(int row, QString* column1, bool* wasStandard)
{
    if (row < 0) row = m_List.GetCurSel();
    if (row < 0 || row >= m_List.GetItemCount()) return false;
    // Text, bold state and second column are read before the row is deleted, since the later steps
    // still need them.
    const QString text = m_List.GetItemText(row, 0);
    if (text == m_strEmptyItem) return false;
    const bool standard = m_List.GetBold(row, 0);
    if (column1) *column1 = m_List.GetItemText(row, 1);
    m_List.DeleteItem(row);
    // A list must not stay without rows: DeleteAllItems puts the empty item back and informs the
    // owner.
    if (m_List.GetItemCount() == 0) {
        DeleteAllItems(false);
        return true;
    }
    SelectRow(m_List, 0);
    if (!IsMainList()) {
        // Authors that still show the deleted text are set to the empty item; otherwise
        // GetAllItems would collect the value again from the main list's column.
        for (int r = m_pMainList->GetItemCount() - 1; r >= 0; --r)
            if (m_pMainList->GetItemText(r, m_nMainColumn) == text)
                m_pMainList->SetItemText(r, m_nMainColumn, m_strEmptyItem);
    } else if (standard) {
        SetStandardItem(0);
    }
    EnableUI(true);
    if (wasStandard) *wasStandard = standard;
    return true;
}

// The hard form leaves just the empty item and sends no command. The soft form removes the other
// rows from the bottom up, so that the indexes still to visit do not shift, then selects the empty
// item, makes it the standard in a main list and notifies the owner.
void CKorvoListDescr::DeleteAllItems(bool hard)
{
    if (!m_pParent) return;
    if (QComboBox* box = Box()) box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    if (hard) {
        m_List.DeleteAllItems();
        m_List.InsertItem(0, m_strEmptyItem);
        return;
    }
    // Every row but the empty item goes, whatever the rows' order.
    for (int r = m_List.GetItemCount() - 1; r >= 0; --r)
        if (m_List.GetItemText(r, 0) != m_strEmptyItem) m_List.DeleteItem(r);
    AddItemRaw(m_strEmptyItem, true, nullptr);
    SelectRow(m_List, 0);
    if (IsMainList()) SetStandardItem(0);
    SendCommand(CKorvoListOwner::ID_DELETE);
}

// Belongs after the box has been filled, because the hint must end up at index 0. Each call
// inserts another hint, so the box has to be emptied before a repeat.
void CKorvoListDescr::PostFillComboBox()
{
    if (QComboBox* box = Box()) {
        box->insertItem(0, platform::formatMessage(Utils::LoadStringA(IDS_LIMIT_HINT), {m_strTitle, m_nMaxItems}));
        box->setCurrentIndex(0);
    }
    AddItemRaw(m_strEmptyItem, true, nullptr);
}

// Collects the standard value first, then the other rows. A sub list starts with the values its
// column has in the main list and adds its own rows after them, so values in use come before
// unused ones.
void CKorvoListDescr::GetAllItems(CFiles& out, bool raw) const
{
    out.clear();
    const CXListCtrl& source = IsMainList() ? m_List : *m_pMainList;
    const int column = IsMainList() ? 0 : m_nMainColumn;
    auto value = [&](const CXListCtrl& l, int r, int c) {
        const QString text = l.GetItemText(r, c);
        return raw ? text : m_pfnDisplay2Ini(text);
    };
    // An empty value is accepted only while nothing has been collected, so it can stand for an
    // empty standard but does not turn up between other entries.
    auto add = [&](const QString& v) {
        if (!v.isEmpty() || out.empty()) out.insert(v);
    };
    const int standard = GetStandardItem(&source);
    if (standard >= 0) out.insert(value(source, standard, column));
    for (int r = 0; r < source.GetItemCount(); ++r)
        if (r != standard) add(value(source, r, column));
    if (!IsMainList())
        for (int r = 0; r < m_List.GetItemCount(); ++r) add(value(m_List, r, 0));
}

int CKorvoListDescr::GetNumItems() const
{
    CFiles all;
    GetAllItems(all, true);
    return int(all.size());
}

bool CKorvoListDescr::WriteIniItems(const QString& iniPath, QString* limitText)
{
    CFiles values;
    GetAllItems(values, false);
    if (!IsMainList()) {
        // A leading empty value takes no place of the limit, and the main list's row count is the
        // lower bound, as each author may use a value of its own. With a maximum of 5, an empty
        // first value and 8 authors, max(6, 8) = 8 are allowed, and 10 values lose the last two.
        int allowed = m_nMaxItems + (!values.empty() && values.front().isEmpty() ? 1 : 0);
        allowed = qMax(allowed, m_pMainList->GetItemCount());
        if (int(values.size()) > allowed) {
            QString text
                = QString::asprintf("%s: %i items selected, %i allowed!\r\n Items removed:", qUtf8Printable(m_strTitle),
                    int(values.size()), allowed);
            while (int(values.size()) > allowed) {
                text += QStringLiteral("\r\n\t") + values.back();
                values.pop_back();
            }
            // With limitText the caller gets the message and no box is shown. It is written only
            // when values were removed, so the caller should pass in an empty string.
            if (limitText)
                *limitText = text;
            else
                ShowLimitMessage(text);
        }
    }
    return CMMCContainer::WriteSectionOfEntries(m_strSection, values, iniPath, limitText == nullptr);
}

void CKorvoListDescr::ShowLimitMessage(const QString& text)
{
    platform::Prompt prompt;
    prompt.source = QStringLiteral("CKorvoConfig");
    prompt.kind = QStringLiteral("warning");
    prompt.caption = QApplication::applicationName();
    prompt.text = text;
    prompt.buttons = {1};
    // The lambda holds its own copy of the text and returns 1, the one button the prompt offers.
    platform::GuiBridge::ask(prompt, [text] {
        QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(), text);
        return 1;
    });
}

QList<QPair<unsigned, QString>> CKorvoListDescr::ContextMenuEntries() const
{
    QList<QPair<unsigned, QString>> entries;
    // Without a selection only the entry that deletes everything remains. The standard row is not
    // offered as standard again, and a sub list does not offer to delete its empty item.
    const int row = m_List.GetCurSel();
    if (row >= 0 && row != GetStandardItem()) entries.append({CKorvoListOwner::ID_STANDARD, StandardString()});
    if (row >= 0 && (IsMainList() || m_List.GetItemText(row, 0) != m_strEmptyItem))
        entries.append({CKorvoListOwner::ID_DELETE, Utils::LoadStringA(IDS_DELETE)});
    entries.append({CKorvoListOwner::ID_DELETE_ALL, Utils::LoadStringA(IDS_DELETE_ALL)});
    return entries;
}

void CKorvoListDescr::OnRClick(const QPoint& globalPos)
{
    QMenu menu(m_pParent);
    for (const auto& entry : ContextMenuEntries()) menu.addAction(entry.second)->setData(entry.first);
    if (QAction* chosen = menu.exec(globalPos)) SendCommand(chosen->data().toUInt());
}

// True means the key was used up here. The list itself is not changed; the owner carries out the
// command.
bool CKorvoListDescr::OnKeydown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        SendCommand(CKorvoListOwner::ID_STANDARD);
        return true;
    }
    if (key == Qt::Key_Delete) {
        SendCommand(CKorvoListOwner::ID_DELETE);
        return true;
    }
    return false;
}

void CKorvoListDescr::SendCommand(unsigned id) const
{
    // A parent that is null or no CKorvoListOwner makes the cast null, and the command is dropped.
    if (auto* owner = dynamic_cast<CKorvoListOwner*>(m_pParent)) owner->OnListCommand(id);
}

void CKorvoListDescr::SelectRow(CXListCtrl& list, int row)
{
    list.clearSelection();
    list.SetCurSel(row);
}

namespace KorvoLists {

// Fills one author row from a record; a negative row adds the author or finds the existing row.
// False means no row could be had, because the ident is empty or the list is full. With authorOnly
// the other columns stay as they are.
bool UserToUI(const AuthorLists& view, int row, const CMMCContainer::CAuthor& author, bool authorOnly)
{
    CKorvoListDescr& authors = *view.lists[0];
    CXListCtrl& list = authors.m_List;
    const bool updates = list.updatesEnabled();
    list.setUpdatesEnabled(false);
    // Restores the earlier update state on every return path, so a caller that had already
    // switched updates off keeps them off.
    struct Restore
    {
        CXListCtrl& l;
        bool on;
        ~Restore() { l.setUpdatesEnabled(on); }
    } restore {list, updates};

    if (row < 0) row = authors.AddIniItem(author.m_strIdent);
    if (row < 0) return false;
    const ColorPair dim = DimmedColors(list.palette());
    list.SetDrawColors(row, COL_AUTHOR, dim.text, dim.back);
    if (authorOnly) return true;

    static QString subTip, valueTip;
    if (subTip.isEmpty()) subTip = Utils::LoadStringA(IDS_TIP_SUBLISTS);
    if (valueTip.isEmpty()) valueTip = Utils::LoadStringA(IDS_TIP_NUMBER_PRIO);
    const QString* values[] = {&author.m_strTypist, &author.m_strWorkType, &author.m_strGroup};
    // Index i names the sub list and its column in the author list alike, so the order of values
    // must match both. The value joins the sub list first; an empty one is not added there but
    // still shows as the empty item in the cell.
    for (int i = 1; i <= 3; ++i) {
        CKorvoListDescr& sub = *view.lists[i];
        sub.AddIniItem(*values[i - 1]);
        list.SetItemText(row, i, sub.m_pfnIni2Display(*values[i - 1]), dim.text, dim.back);
        list.SetItemToolTipText(row, i, subTip);
    }
    list.SetItemText(row, COL_NUMBER, author.m_strNoRef);
    list.SetEdit(row, COL_NUMBER, true, 16);
    list.SetItemToolTipText(row, COL_NUMBER, valueTip);
    // On success the list keeps the pointer, so the choices must live on the heap and are deleted
    // here only when SetComboBox refuses them or was not called.
    auto* choices = new QStringList;
    const int chosen = FillPrioArray(view.users, *choices, author.m_strIdent, author.m_nPrio);
    if (chosen < 0 || !list.SetComboBox(row, COL_PRIO, true, choices, chosen, true)) {
        delete choices;
    } else {
        list.SetItemToolTipText(row, COL_PRIO, valueTip);
    }
    if (view.current) *view.current = 3;
    return true;
}

bool UserFromUI(const AuthorLists& view, int row, CMMCContainer::CAuthor& author)
{
    // Reset before the row is checked, so a failed call leaves an emptied author with priority 16
    // and no remains of an earlier one.
    author.Reset();
    author.m_nPrio = 16;
    const CXListCtrl& list = view.lists[0]->m_List;
    if (row < 0 || row >= list.GetItemCount() || row > kMaxAuthorRow) return false;
    const QString shown = list.GetItemText(row, COL_AUTHOR);
    author.m_strIdent = UserDisplay2Ident(view.users, shown);
    author.m_strName = UserDisplay2Name(view.users, view.cache, shown);
    // The conversion is fixed for each column here, while UserToUI uses the sub list's own
    // converter. A typist list must therefore show user texts, and the work type and group lists
    // plain ones.
    author.m_strTypist = UserDisplay2Ident(view.users, list.GetItemText(row, COL_TYPIST));
    author.m_strWorkType = Display2Ini(list.GetItemText(row, COL_WORKTYPE));
    author.m_strGroup = Display2Ini(list.GetItemText(row, COL_GROUP));
    // The row shows no password, so it comes from the user's data. If the default password is
    // empty, the unread stored text is passed on in its own field.
    if (view.users)
        if (const CGUserData* u = view.users->GetUserDataBySearchWhat(author.m_strIdent, CGUser::SEARCH_IDENT)) {
            author.m_strPassword = u->GetDefaultCryptPassword();
            if (author.m_strPassword.isEmpty())
                author.m_strPasswordStored = u->m_UnreadPasswords.value(QStringLiteral("PWD_DEFAULT1"));
        }
    author.m_strNoRef = Display2Ini(list.GetItemText(row, COL_NUMBER));
    // A text that is no number or lies outside 1 to 16, such as "0" or "17", falls back to the
    // user's highest priority, or to 1 without a user list.
    bool ok = false;
    const int prio = list.GetItemText(row, COL_PRIO).toInt(&ok);
    author.m_nPrio
        = ok && prio >= 1 && prio <= 16 ? prio : (view.users ? view.users->GetUserMaxPrio(author.m_strIdent) : 1);
    return true;
}

} // namespace KorvoLists
