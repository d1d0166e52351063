/*
 * Keeps a table's rows, columns, sort order and saved layout in step. Column 0 of a row holds,
 * under Qt::UserRole, the address of a record owned by m_mapItemInfos; the caller's data word
 * lives in that record and returns to the row before the record is freed. Column numbers are the
 * header's logical sections, and width 0 marks a hidden column. Restoring fills the column
 * records, applies widths and order and then sorts, so the columns must be inserted before it.
 * Sorting detaches the rows, orders them by their texts, puts them back and renumbers the records.
 */
#pragma once
// The persistent report list of every list window: a record per row with the caller's data word, a record
// per column with caption, format, width, position and sort type, hiding and showing columns (also from
// the column menu), sorting by up to three columns, and a layout kept in the registry per list ("Column%i",
// "SortColumn1", "SortColumn2", "SortInvert"), with a default layout under "Default Settings\<name>" and
// the older "ColumnInfo.ini" only read.
#include "base/AppProfile.h"
#include "base/CIniExchange.h"
#include "base/CRegExchange.h"
#include "base/ProfileExchange.h"
#include "controls/CListBase.h"
#include "controls/CReportListNotifier.h"
#include "controls/MenuTemplate.h"
#include "platform/RegistryStore.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Both exchange bases have members of the same names, so calls to them are qualified here, and
// Restore, RestoreDefault, Store and StoreDefault are overridden to settle which storage is used.
template<class T> class CListBase2 : public CListBase<T>, public CIniExchange, public CRegExchange
{
public:
    using CColumnInfo = ListBase2::CColumnInfo;
    using CItemInfo = ListBase2::CItemInfo;
    static constexpr int kMaxColumns = 150;
    static constexpr unsigned IDR_COLUMN_MENU = 7600;
    static constexpr unsigned ID_DEFAULT_LAYOUT = 39600;
    // Column i has the command 7650 + i, so 150 columns take 7650 to 7799. A larger kMaxColumns
    // must not run into other commands of the menu.
    static constexpr unsigned ID_COLUMN_FIRST = 7650;

    // special: the registry special (the name when null); iniSpecial: the ini special (the registry special
    // when null).
    explicit CListBase2(const QString& name, const QString* special = nullptr, const QString* iniSpecial = nullptr,
        QWidget* parent = nullptr)
        : CListBase<T>(parent)
        , CIniExchange(ListBase2::CColumnInfo::inibase(), iniSpecial ? *iniSpecial : (special ? *special : name), true)
        , CRegExchange(AppProfile::RegistryKey(), special ? *special : name)
        , m_strName(name)
    {
        // Rows are ordered by this class alone; Qt's own sorting would move them whenever a text
        // changed.
        this->setSortingEnabled(false);
        QObject::connect(this->m_header, &QHeaderView::sectionClicked, this, [this](int c) {
            // Initialisation must come before the click is handled: run later, OnInitialize would
            // set the arrow back to column 0 ascending.
            this->headerNotification();
            OnColumnclick(c);
        });
    }
    ~CListBase2() override = default;

    // The owner that gets the two messages; the messages are the notifier's queued signals.
    void SetNotifyWindow(QObject* window) { m_hWndNotify = window; }
    CReportListNotifier* notifier() { return &m_notifier; }
    const QString& name() const { return m_strName; }

    // ---- rows ----
    // Inserts a row; with data the caller's data word is stored (LVIF_PARAM). -1 when refused.
    int InsertItem(int row, const QString& text, int image = -1) { return insertRow(row, text, image, 0); }
    int InsertItem(int row, const QString& text, int image, quint32 data) { return insertRow(row, text, image, data); }
    bool SetItemText(int row, int column, const QString& text)
    {
        QTreeWidgetItem* item = this->topLevelItem(row);
        if (!item || column < 0 || column >= this->columnCount()) return false;
        // The row keeps its place even if the text belongs to a sort column; ResortItems brings it
        // into order.
        item->setText(column, text);
        return true;
    }
    QString GetItemText(int row, int column) const
    {
        QTreeWidgetItem* item = this->topLevelItem(row);
        return item ? item->text(column) : QString();
    }
    int GetItemCount() const { return this->topLevelItemCount(); }
    int SetItemData(int row, quint32 data)
    {
        if (row < 0 || row >= this->topLevelItemCount() || m_mapItemInfos.empty()) return 0;
        CItemInfo* info = GetItemInfo(row);
        if (!info) return 0;
        // The word goes into the record, not into the item, whose Qt::UserRole holds the record's
        // address.
        info->m_dwUserData = data;
        return 1;
    }
    quint32 GetItemData(int row) const
    {
        // Without a record the word is read from the row itself, where DeleteItem and writeBackAll
        // put it. That way OnDeleteItem still gets the caller's data through this method.
        if (CItemInfo* info = GetItemInfo(row)) return info->m_dwUserData;
        QTreeWidgetItem* item = this->topLevelItem(row);
        return item ? item->data(0, Qt::UserRole).toUInt() : 0;
    }
    // The pointer is valid until the row is deleted or writeBackAll frees the records; callers
    // must not delete it.
    CItemInfo* GetItemInfo(int row) const
    {
        QTreeWidgetItem* item = this->topLevelItem(row);
        return item ? recordOf(item) : nullptr;
    }
    int DeleteItem(int row)
    {
        QTreeWidgetItem* item = this->topLevelItem(row);
        if (!item) return 0;
        // The order matters: copy the data word into the row, free the record, call the hook, then
        // delete the item. Erasing the map entry destroys the record, so its word must be read
        // before.
        if (CItemInfo* info = recordOf(item)) {
            item->setData(0, Qt::UserRole, info->m_dwUserData);
            m_mapItemInfos.erase(info);
        }
        OnDeleteItem(item);
        delete this->takeTopLevelItem(row);
        return 1;
    }
    bool DeleteAllItems()
    {
        // Frees all records before the first hook call, so each OnDeleteItem finds the data word
        // in its row; clear then deletes the items.
        writeBackAll();
        for (int i = 0; i < this->topLevelItemCount(); ++i) OnDeleteItem(this->topLevelItem(i));
        this->clear();
        return true;
    }
    int RefreshItemInfos()
    {
        for (int i = 0; i < this->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = this->topLevelItem(i);
            CItemInfo* info = recordOf(item);
            // A row without a record gets one with data word 0. Inserting or deleting a row does
            // not renumber the rows after it, so their m_nIndex is current again after this method
            // has run.
            if (!info) info = newRecord(item, 0);
            info->m_nIndex = i;
        }
        return 1;
    }
    // The small images of the rows (LVSIL_SMALL); the sort arrows stay in the header.
    void SetImageList(const QList<QIcon>& images) { m_smallImages = images; }

    // ---- columns ----
    int InsertColumn(const QString& caption, int format = 0, int width = -1, int subItem = -1,
        CColumnInfo::SORT_TYPE sortType = CColumnInfo::SORT_AUTO)
    {
        Q_UNUSED(subItem);
        // The 151st column is refused with -1.
        if (m_nColumns >= kMaxColumns) return -1;
        // A new column goes behind the existing ones, and its index is the logical section number
        // used throughout the class. The subItem argument has no influence on it.
        const int index = m_nColumns;
        this->setColumnCount(index + 1);
        this->headerItem()->setText(index, caption);
        this->headerItem()->setTextAlignment(index, alignmentOf(format) | Qt::AlignVCenter);
        // A negative width leaves the header's default size.
        if (width >= 0) this->setColumnWidth(index, width);
        // The recorded position equals the index, so before any layout is restored the records
        // describe the order of insertion.
        m_aColumns.emplace_back(caption, format, width, index, sortType);
        ++m_nColumns;
        return index;
    }
    int GetColumnCount() const { return m_nColumns; }
    const CColumnInfo& ColumnInfo(int column) const { return m_aColumns.at(std::size_t(column)); }
    int GetColumnWidth(int column) const { return this->m_header->sectionSize(column); }
    int HideColumn(int column, bool hide)
    {
        if (column < 0 || column >= m_nColumns) return 0;
        if (!hide && GetColumnWidth(column) == 0) {
            this->resizeColumnToContents(column);
            MoveColumnTo(column, m_aColumns[column].m_nPosition);
        }
        CColumnInfo& info = m_aColumns[std::size_t(column)];
        info.m_nWidth = GetColumnWidth(column);
        // Read before the section moves to the end, and recorded after. Column 2 shown at position
        // 1 of five gets width 0, goes to position 4 and remembers 1, which is where ShowColumn
        // puts it back.
        const int before = FindColumnPosition(column);
        this->m_header->resizeSection(column, 0);
        MoveColumnTo(column, m_nColumns - 1);
        info.m_nPosition = before;
        this->viewport()->update();
        return 1;
    }
    int ShowColumn(int column)
    {
        if (column < 0 || column >= m_nColumns) return 0;
        if (GetColumnWidth(column) != 0) return 1;
        // The width comes from contents and caption, not from the recorded m_nWidth.
        autoSizeWithHeader(column);
        MoveColumnTo(column, m_aColumns[std::size_t(column)].m_nPosition);
        this->viewport()->update();
        return 1;
    }
    // The column is logical, the position is a displayed one. The sections between the old and the
    // new place shift by one; a position outside the columns is ignored.
    void MoveColumnTo(int column, int position)
    {
        if (position < 0 || position >= m_nColumns) return;
        this->m_header->moveSection(this->m_header->visualIndex(column), position);
    }
    int FindColumnPosition(int column) const { return this->m_header->visualIndex(column); }
    void RenameCategoryCaption(const QString& caption, int column)
    {
        this->headerItem()->setText(column, caption);
        // The record must follow the header, because the column menu takes its texts from the
        // records and finds the columns that cannot be hidden by comparing captions.
        if (column >= 0 && column < int(m_aColumns.size())) m_aColumns[std::size_t(column)].m_strCaption = caption;
    }
    void SetItemNotInvisible(const QString& caption) { m_astrNotInvisible << caption; }
    int ColumnAlignment(int column) const override
    {
        // The low two bits of the format are the alignment; other bits are masked off.
        return column >= 0 && column < m_nColumns ? (m_aColumns[std::size_t(column)].m_nFormat & 3) : 0;
    }

    // ---- sorting ----
    virtual int Compare(const QString& a, const QString& b, int sortType) const
    {
        return ListBase2::CompareTexts(a, b, sortType);
    }
    int SortItems(unsigned column, bool invert, int secondary = -1)
    {
        m_nSortColumn = int(column);
        m_bSortInvert = invert;
        // A negative secondary column keeps the one set before.
        if (secondary >= 0) m_nSortColumn2 = secondary;
        sortWithCurrentState();
        return 1;
    }
    // The rows in the order of a caller's comparison of their records (-1, 0, 1; equal rows keep their
    // order); a null comparison is CompareRows. The arrow is set again, the records refreshed; no repaint.
    int SortItems(const std::function<int(const CItemInfo*, const CItemInfo*)>& compare)
    {
        const auto cmp
            = compare ? compare : [this](const CItemInfo* a, const CItemInfo* b) { return CompareRows(a, b); };
        // Gives every row a record first, so the comparison receives no null pointers.
        RefreshItemInfos();
        QList<QTreeWidgetItem*> items = this->invisibleRootItem()->takeChildren();
        std::vector<std::pair<QTreeWidgetItem*, CItemInfo*>> rows;
        for (QTreeWidgetItem* item : items) rows.emplace_back(item, recordOf(item));
        std::stable_sort(
            rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return cmp(a.second, b.second) < 0; });
        items.clear();
        for (const auto& r : rows) items << r.first;
        this->invisibleRootItem()->addChildren(items);
        this->SetSortIcon();
        RefreshItemInfos();
        return 1;
    }
    // Two rows by the current sort state: primary (inverted on request), secondary, then column 0.
    int CompareRows(const CItemInfo* a, const CItemInfo* b) const
    {
        const int p = m_nSortColumn;
        // No valid primary column, such as the -1 of an unsorted list, makes all rows equal, and a
        // stable sort then leaves them in place.
        if (!a || !b || p < 0 || p >= m_nColumns) return 0;
        // A secondary column that equals the primary or lies outside the columns is replaced by
        // column 0.
        const int s = (m_nSortColumn2 == p || m_nSortColumn2 < 0 || m_nSortColumn2 >= m_nColumns) ? 0 : m_nSortColumn2;
        int r = Compare(a->GetColumnString(p), b->GetColumnString(p), m_aColumns[std::size_t(p)].m_eSortType);
        if (m_bSortInvert) r = -r;
        if (r) return r;
        r = Compare(a->GetColumnString(s), b->GetColumnString(s), m_aColumns[std::size_t(s)].m_eSortType);
        if (m_bSortInvert) r = -r;
        if (r || (s == 0 && p == 0)) return r;
        // The last tie-break is not inverted: with equal primary and secondary texts, "a" in
        // column 0 comes before "b" in both directions.
        return Compare(a->GetColumnString(0), b->GetColumnString(0), m_aColumns[0].m_eSortType);
    }
    int ResortItems()
    {
        if (!this->m_bInitialized) return 0;
        sortWithCurrentState();
        return 1;
    }
    int SetSortColumn2(unsigned column)
    {
        if (int(column) >= m_nColumns) return 0;
        if (int(column) == m_nSortColumn2) return 1;
        // The column is stored even if the list is not initialised yet. The 0 returned then means
        // that no sort was done, and the next sort uses the new column.
        m_nSortColumn2 = int(column);
        if (!this->m_bInitialized) return 0;
        sortWithCurrentState();
        return 1;
    }
    int SetSortFormat(int column, CColumnInfo::SORT_TYPE type)
    {
        if (column < 0 || column >= m_nColumns) return 0;
        if (m_aColumns[std::size_t(column)].m_eSortType == type) return 1;
        // As with SetSortColumn2, the type is kept although an uninitialised list answers 0.
        m_aColumns[std::size_t(column)].m_eSortType = type;
        if (!this->m_bInitialized) return 0;
        sortWithCurrentState();
        return 1;
    }
    int GetSortColumn() const { return m_nSortColumn; }
    int GetSortColumn2() const { return m_nSortColumn2; }
    bool IsSortInverted() const { return m_bSortInvert; }
    void OnColumnclick(int column)
    {
        if (column < 0 || column >= m_nColumns) return;
        // Another column takes over the present direction. With column 1 inverted, a click on
        // column 3 sorts it inverted as well, and a second click on 3 turns it ascending.
        if (column == m_nSortColumn) m_bSortInvert = !m_bSortInvert;
        m_nSortColumn = column;
        sortWithCurrentState();
        // Posted after the sort, so the owner finds the rows in their new order.
        if (m_hWndNotify) m_notifier.postColumnClick(column, m_bSortInvert ? 1 : 0);
    }

    // ---- column menu ----
    // The column menu (submenu 0 of menu 7600 with an item per column); the caller owns it.
    QMenu* BuildColumnMenu()
    {
        QMenu* top = LoadMenuTemplate(IDR_COLUMN_MENU, this);
        QMenu* menu = nullptr;
        if (top) {
            // The first entry that has a submenu supplies the menu; the template's top level is
            // just its container.
            for (QAction* a : top->actions())
                if (a->menu()) {
                    menu = a->menu();
                    break;
                }
        }
        // Without a usable template a plain menu takes its place, and top and menu are then the
        // same object.
        if (!menu) {
            delete top;
            top = new QMenu(this);
            menu = top;
        }
        for (int i = 0; i < m_nColumns; ++i) {
            QAction* a = menu->addAction(m_aColumns[std::size_t(i)].m_strCaption);
            a->setData(ID_COLUMN_FIRST + unsigned(i));
            a->setCheckable(true);
            // A column named in SetItemNotInvisible is shown checked and disabled, so the menu
            // cannot hide it. The caption must match exactly, including case.
            const bool fixed = m_astrNotInvisible.contains(m_aColumns[std::size_t(i)].m_strCaption, Qt::CaseSensitive);
            a->setChecked(fixed || GetColumnWidth(i) != 0);
            a->setEnabled(!fixed);
        }
        // Connects the template's own entries along with the column entries. The id is captured by
        // value because the action may be gone later.
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || a->menu()) continue;
            const unsigned id = a->data().toUInt();
            QObject::connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        // The submenu belongs to the template's top menu, so deleting just the returned menu would
        // leave the top one behind. The property hands that object to the caller for deletion.
        menu->setProperty("zuruziTopMenu", QVariant::fromValue(static_cast<QObject*>(top)));
        return menu;
    }
    void OnHeaderRightClick() override
    {
        QMenu* menu = BuildColumnMenu();
        auto* top = qobject_cast<QMenu*>(menu->property("zuruziTopMenu").value<QObject*>());
        // popup returns at once, so the menu must outlive this method. The chosen action is
        // triggered while the menu closes; the queued deletion lets that happen before the objects
        // go.
        QObject::connect(menu, &QMenu::aboutToHide, top, &QObject::deleteLater, Qt::QueuedConnection);
        menu->popup(QCursor::pos());
    }
    void OnCommand(unsigned id)
    {
        if (id >= ID_COLUMN_FIRST && id < ID_COLUMN_FIRST + unsigned(m_nColumns)) {
            const int column = int(id - ID_COLUMN_FIRST);
            // The present width decides: command 7652 hides column 2 if it has a width and shows
            // it if the width is 0.
            if (GetColumnWidth(column) != 0)
                HideColumn(column, true);
            else
                ShowColumn(column);
            this->viewport()->update();
        }
        if (id == ID_DEFAULT_LAYOUT) OnDefault();
    }
    void OnDefault() { RestoreDefault(); }

    // ---- layout persistence ----
    bool Restore() override
    {
        // The registry layout wins. The ini file is read when the registry store is switched off
        // or the list has no key there.
        if (CRegExchange::IsStoreEnabled() && OnRestoreSettings()) return true;
        return CIniExchange::Restore();
    }
    bool RestoreDefault() override
    {
        if (CRegExchange::RestoreDefault()) return true;
        return CIniExchange::RestoreDefault();
    }
    void Store() override { CRegExchange::Store(); }
    void StoreDefault() override { CRegExchange::StoreDefault(); }
    void Destroy()
    {
        CIniExchange::Destroy();
        CRegExchange::Destroy();
    }
    // Stores the layout first (EXCHANGE_STORE), switches both exchanges to the special, then restores from
    // it (EXCHANGE_RESTORE).
    void SetExchangeSpecial(const QString& special, int flags) { SetExchangeSpecial(special, special, flags); }
    void SetExchangeSpecial(const QString& regSpecial, const QString& iniSpecial, int flags)
    {
        // Storing must come before the switch, or the present layout would be written under the
        // new special and replace what Restore is about to read. With both flags set, the old
        // special receives the present layout and the list takes on that of the new one.
        if (flags & ListBase2::EXCHANGE_STORE) Store();
        CRegExchange::ReplaceSpecial(regSpecial);
        CIniExchange::ReplaceSpecial(iniSpecial);
        if (flags & ListBase2::EXCHANGE_RESTORE) Restore();
    }
    // Frees the row records (their data words go back into the rows) and stores the layout once.
    void OnDestroy()
    {
        // Must run while the rows still exist, since the records point to them.
        writeBackAll();
        Destroy();
    }
    // The key the list keeps its layout under (for the current specials).
    QString LayoutKey() const { return CRegExchange::GetKeyPath(CRegExchange::GetSpecial(), QString()); }

protected:
    // Called before a row goes, with the caller's data back in the row.
    virtual void OnDeleteItem(QTreeWidgetItem* item) { Q_UNUSED(item); }

    // Default layouts go by the list's name, not its special, so lists with the same name share
    // one.
    QString GetDefaultKey() const override { return m_strName; }
    void OnStoreIni() override { }

    void OnStoreSettings() override
    {
        if (!CRegExchange::IsStoreEnabled()) return;
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
        if (!store) return;
        const QString key = LayoutKey();
        for (int i = 0; i < m_nColumns; ++i) {
            CColumnInfo& info = m_aColumns[std::size_t(i)];
            // Widths and positions are taken from the header at this moment, so columns dragged by
            // the user are included. A hidden column is written with width 0.
            info.m_nWidth = GetColumnWidth(i);
            info.m_nPosition = FindColumnPosition(i);
            info.WriteToRegistry(*store, key, i);
        }
        // An unsorted list has -1 here, stored as 0xFFFFFFFF. OnRestoreSettings turns it back into
        // -1, and applySort then leaves the rows unsorted.
        store->setValue(key, QStringLiteral("SortColumn1"), platform::RegistryValue::fromDword(quint32(m_nSortColumn)));
        store->setValue(
            key, QStringLiteral("SortColumn2"), platform::RegistryValue::fromDword(quint32(m_nSortColumn2)));
        store->setValue(key, QStringLiteral("SortInvert"), platform::RegistryValue::fromDword(m_bSortInvert ? 1 : 0));
    }
    bool OnRestoreSettings() override
    {
        if (!CRegExchange::IsStoreEnabled()) return false;
        auto store = platform::RegistryStore::instance(platform::RegistryStore::Root::CurrentUser);
        const QString key = LayoutKey();
        // Without the key the answer is false, which sends Restore on to the ini file.
        if (!store || !store->keyExists(key)) return false;
        for (int i = 0; i < m_nColumns; ++i) m_aColumns[std::size_t(i)].ReadFromRegistry(*store, key, i);
        applyColumnRecords();
        // A missing value, or one of another type, counts as the default: primary column 0,
        // secondary column 1, not inverted.
        auto dword = [&](const char* name, int def) {
            const std::optional<platform::RegistryValue> v = store->value(key, QLatin1String(name));
            return v && v->type == platform::RegDword ? int(v->toDword()) : def;
        };
        applySort(dword("SortColumn1", 0), dword("SortColumn2", 1), dword("SortInvert", 0));
        return true;
    }
    bool OnRestoreIni() override
    {
        const QString path = CIniExchange::GetIni();
        const QString special = CIniExchange::GetSpecial();
        for (int i = 0; i < m_nColumns; ++i) m_aColumns[std::size_t(i)].ReadFromIni(special, i, path);
        applyColumnRecords();
        const QString sort = CColumnInfo::section(special, QStringLiteral("Sort"));
        applySort(ProfileExchange::GetInt(sort, QStringLiteral("Sort1"), 0, &path),
            ProfileExchange::GetInt(sort, QStringLiteral("Sort2"), 1, &path),
            ProfileExchange::GetInt(sort, QStringLiteral("Invert"), 0, &path));
        return true;
    }

private:
    static Qt::Alignment alignmentOf(int format)
    {
        // Value 3 has no meaning of its own and falls to left, like 0.
        switch (format & 3) {
        case 1: return Qt::AlignRight;
        case 2: return Qt::AlignHCenter;
        default: return Qt::AlignLeft;
        }
    }
    void autoSizeWithHeader(int column)
    {
        this->resizeColumnToContents(column);
        const int header
            = this->fontMetrics().horizontalAdvance(this->headerItem()->text(column)) + 2 * CListBase<T>::kTextInset;
        // The caption's width plus 12 pixels is the least width: a caption of 50 gives 62. An
        // empty column therefore does not stay at 0, which would count as hidden.
        if (GetColumnWidth(column) < header) this->m_header->resizeSection(column, header);
    }
    CItemInfo* recordOf(QTreeWidgetItem* item) const
    {
        auto* info = reinterpret_cast<CItemInfo*>(item->data(0, Qt::UserRole).value<quintptr>());
        // After a write-back the role holds a plain data word instead of an address, so the value
        // is looked up among the live records before it is used as a pointer.
        return info && m_mapItemInfos.count(info) ? info : nullptr;
    }
    CItemInfo* newRecord(QTreeWidgetItem* item, quint32 data)
    {
        CItemInfo* info = ListBase2::ItemInfoFactory::make(item);
        info->m_dwUserData = data;
        // The map owns the record from here on; its key is the address that the item stores on the
        // next line.
        m_mapItemInfos.emplace(info, std::unique_ptr<CItemInfo>(info));
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(info)));
        return info;
    }
    int insertRow(int row, const QString& text, int image, quint32 data)
    {
        if (m_nColumns == 0) return -1;
        // Row -1 becomes 0, and row 10 in a list of three becomes 3, which appends. The returned
        // number is the one really used.
        row = std::clamp(row, 0, this->topLevelItemCount());
        auto* item = new QTreeWidgetItem;
        item->setText(0, text);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The row gets its check state just when check boxes are on at this time; switching them
        // on later does not set one for rows already there.
        if (this->m_bCheckBoxes) item->setCheckState(0, Qt::Unchecked);
        if (image >= 0 && image < m_smallImages.size()) item->setIcon(0, m_smallImages[image]);
        this->insertTopLevelItem(row, item);
        CItemInfo* info = newRecord(item, data);
        info->m_nIndex = row;
        return row;
    }
    void writeBackAll()
    {
        // Copies each word into its row before the map is cleared. From then on recordOf answers
        // null, and pointers obtained from GetItemInfo are invalid.
        for (auto& [info, owned] : m_mapItemInfos)
            if (QTreeWidgetItem* item = info->GetItem()) item->setData(0, Qt::UserRole, info->m_dwUserData);
        m_mapItemInfos.clear();
    }
    // Widths from the records; the stored display order only when it is a permutation of the columns.
    void applyColumnRecords()
    {
        std::vector<int> order(std::size_t(m_nColumns), -1);
        bool permutation = true;
        for (int i = 0; i < m_nColumns; ++i) {
            const CColumnInfo& info = m_aColumns[std::size_t(i)];
            // A negative width means none was recorded, and the section keeps its size.
            if (info.m_nWidth >= 0) this->m_header->resizeSection(i, info.m_nWidth);
            const int pos = info.m_nPosition;
            // Two columns at one position, or a position outside the columns, discard the whole
            // order but not the widths. Positions 2, 0, 1 are valid and give the order 1, 2, 0;
            // positions 0, 0, 1 are not.
            if (pos < 0 || pos >= m_nColumns || order[std::size_t(pos)] != -1)
                permutation = false;
            else
                order[std::size_t(pos)] = i;
        }
        if (!permutation) return;
        // Filled from the left, so a move shifts just sections not yet placed. For the order 1, 2,
        // 0 the display goes from 0 1 2 to 1 0 2 and then to 1 2 0.
        for (int pos = 0; pos < m_nColumns; ++pos) MoveColumnTo(order[std::size_t(pos)], pos);
    }
    void applySort(int primary, int secondary, int invert)
    {
        m_bSortInvert = invert != 0;
        if (secondary >= 0) m_nSortColumn2 = secondary;
        // A primary column outside the columns (also the -1 of a list never sorted) leaves the rows as they are.
        if (primary >= 0 && primary < m_nColumns) {
            m_nSortColumn = primary;
            sortWithCurrentState();
        } else {
            m_nSortColumn = -1;
            RefreshItemInfos();
        }
        // Passes on the values as they were read, even when the primary column was not usable.
        if (m_hWndNotify) m_notifier.postRestored(primary, invert);
    }

    // Sorts the rows by a snapshot of their texts; equal rows keep their order.
    void sortWithCurrentState()
    {
        const int p = m_nSortColumn;
        if (p < 0 || p >= m_nColumns) return;
        const int s = (m_nSortColumn2 == p || m_nSortColumn2 < 0 || m_nSortColumn2 >= m_nColumns) ? 0 : m_nSortColumn2;
        const int typeP = m_aColumns[std::size_t(p)].m_eSortType;
        const int typeS = m_aColumns[std::size_t(s)].m_eSortType;
        const int type0 = m_aColumns[0].m_eSortType;
        // The texts are fetched once per row; the comparison runs many times and reads these
        // copies instead of the items.
        struct Row
        {
            QTreeWidgetItem* item;
            QString p, s, zero;
        };
        // Taking the rows out of the tree drops selection and current row, so both are noted
        // first. The items themselves stay alive, so the pointers remain good.
        QTreeWidgetItem* current = this->currentItem();
        const QList<QTreeWidgetItem*> selected = this->selectedItems();
        QList<QTreeWidgetItem*> items = this->invisibleRootItem()->takeChildren();
        std::vector<Row> rows;
        rows.reserve(std::size_t(items.size()));
        for (QTreeWidgetItem* item : items) rows.push_back({item, item->text(p), item->text(s), item->text(0)});
        const bool invert = m_bSortInvert;
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            int r = Compare(a.p, b.p, typeP);
            // Negating the comparison, instead of reversing the finished list, keeps equal rows in
            // their former order in both directions.
            if (invert) r = -r;
            if (r) return r < 0;
            r = Compare(a.s, b.s, typeS);
            if (invert) r = -r;
            if (r) return r < 0;
            // With primary and secondary both column 0, a third comparison would repeat the first.
            if (s == 0 && p == 0) return false;
            return Compare(a.zero, b.zero, type0) < 0;
        });
        items.clear();
        for (const Row& r : rows) items << r.item;
        this->invisibleRootItem()->addChildren(items);
        for (QTreeWidgetItem* item : selected) item->setSelected(true);
        // NoUpdate moves the current row without touching the selection just put back; the plain
        // call would select this row alone.
        if (current) this->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        // Qualified because this class's own SortItems overloads hide it. It sets the arrow and
        // the signed state used for the tint.
        CListBase<T>::SortItems(unsigned(p), invert);
        RefreshItemInfos();
        this->viewport()->update();
    }

    // Also serves as a switch: the notifier posts nothing while it is null, and QPointer turns
    // null by itself when the owner is destroyed.
    QPointer<QObject> m_hWndNotify;
    CReportListNotifier m_notifier;
    // Owner of the records, keyed by their own address so that recordOf can check a stored pointer
    // without following it.
    std::map<CItemInfo*, std::unique_ptr<CItemInfo>> m_mapItemInfos;
    std::vector<CColumnInfo> m_aColumns;
    QStringList m_astrNotInvisible;
    QString m_strName;
    // Stays -1 until a sort column is chosen or restored.
    int m_nSortColumn = -1;
    int m_nSortColumn2 = 1;
    // Must equal the size of m_aColumns; the range checks rely on this count before indexing that
    // vector.
    int m_nColumns = 0;
    bool m_bSortInvert = false;
    QList<QIcon> m_smallImages;
};
