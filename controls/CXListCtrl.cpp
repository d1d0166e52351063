/*
 * Runs a flat, multi-column list on top of QTreeWidget in which a cell can be plain text, a
 * drop-down, an edit field, a hot-key field, a check box or a progress bar. The tree item holds
 * the cell texts and a parallel vector of records holds kind, colours, image, tip and user data;
 * numbers, check states and drop-down choices are read back from the text. The delegate hands
 * painting to PaintCell, which branches by kind. A click goes through clickAction, which toggles a
 * check box or opens one of the shared editor widgets; m_nEditRow and m_nEditColumn name the
 * edited cell until the edit ends and its outcome is posted as a queued signal. Columns must exist
 * before their cells can be configured.
 */
#include "controls/CXListCtrl.h"

#include "base/TemplateText.h"
#include "controls/ResUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <climits>

// A top-level tree item that carries its cells' records, so deleting the item frees them too.
struct CXListCtrl::Row : QTreeWidgetItem
{
    // Indexed by logical column; columnsInserted and columnsRemoved keep the length in step with
    // the header.
    std::vector<XLISTCTRLDATA> records;
};

namespace {

// The delegate paints every cell through the list.
class CellDelegate final : public QStyledItemDelegate
{
public:
    // The list is also the parent, so it owns the delegate and the raw pointer needs no release.
    explicit CellDelegate(CXListCtrl* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    { }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // PaintCell changes clip, pen and font on the view's painter, so the state is put back
        // before the next cell is drawn.
        painter->save();
        m_list->PaintCell(painter, index.row(), index.column(), option.rect);
        painter->restore();
    }

private:
    CXListCtrl* m_list;
};

// Windows rectangles have exclusive right and bottom edges; these draw in those terms.
QRect winRect(int l, int t, int r, int b)
{
    // With l = 10 and r = 15 the rectangle covers pixels 10 to 14. Reversed edges give an empty
    // rectangle instead of a negative size.
    return QRect(l, t, std::max(0, r - l), std::max(0, b - t));
}
void hline(QPainter* p, int x1, int x2, int y)
{
    // drawLine paints both end points, hence the minus one: x1 = 3 and x2 = 6 paint 3, 4 and 5. An
    // empty span has to be skipped, as it would otherwise draw backwards.
    if (x2 > x1) p->drawLine(x1, y, x2 - 1, y);
}
void vline(QPainter* p, int x, int y1, int y2)
{
    if (y2 > y1) p->drawLine(x, y1, x, y2 - 1);
}

// The leading decimal integer of a text, as atoi reads it (saturating instead of overflowing).
int leadingInt(const QString& text)
{
    // Skips leading blanks, takes one optional sign and stops at the first non-digit: "12abc"
    // gives 12, while "abc" and an empty text give 0.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Wider than int, so that the test against INT_MAX sees the excess before anything overflows.
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > INT_MAX) {
            // The magnitude of INT_MIN is one above INT_MAX, so the negative limit is kept as a
            // positive long long and negated in the return.
            value = negative ? -(long long)INT_MIN : INT_MAX;
            break;
        }
    }
    return int(negative ? -value : value);
}

// Cuts the check box strip into 16-pixel tiles. A tile's position in the list is the header state
// it stands for: 1 for unchecked, 2 for checked.
QList<QPixmap> headerCheckImages()
{
    QImage strip = ResUtils::LoadBitmapImage(CXListCtrl::kHeaderCheckBitmap);
    QList<QPixmap> images;
    if (strip.isNull()) return images;
    // The loop below writes whole QRgb values, which needs 32 bits per pixel and an alpha channel.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y) {
        // Magenta is the transparent colour of the strip. The comparison masks the alpha byte out,
        // and writing 0 makes the pixel fully transparent.
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF00FF) line[x] = 0;
    }
    // A remainder narrower than 16 pixels is dropped: a strip 40 pixels wide gives two tiles.
    for (int x = 0; x + 16 <= strip.width(); x += 16)
        images.append(QPixmap::fromImage(strip.copy(x, 0, 16, strip.height())));
    return images;
}

} // namespace

// The custom header has to be installed before its sections are configured, and the column signals
// are connected before a caller can add columns, so no row misses a change. The editors come last
// because they are children of the viewport.
CXListCtrl::CXListCtrl(QWidget* parent)
    : QTreeWidget(parent)
    , m_wndHeader(new CXHeaderCtrl(this))
{
    loadColors();
    setHeader(m_wndHeader);
    setColumnCount(0);
    setRootIsDecorated(false);
    setIndentation(0);
    // Together with the zero indentation and the missing root decoration this makes the tree look
    // and behave like a flat list.
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false); // the cells show the selection themselves, with no style overlay
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Replaces Qt's own cell drawing, so styles and colours of the cells come from PaintCell.
    setItemDelegate(new CellDelegate(this));
    m_wndHeader->setStretchLastSection(false);
    // With fixed sections the logical and the visual order agree, so a column number can be used
    // for both.
    m_wndHeader->setSectionsMovable(false);
    // Needed for sectionClicked, which drives the header check boxes.
    m_wndHeader->setSectionsClickable(true);
    // The handlers take first and last as an inclusive range, as the model signals give it.
    connect(model(), &QAbstractItemModel::columnsInserted, this,
        [this](const QModelIndex&, int first, int last) { columnsInserted(first, last); });
    connect(model(), &QAbstractItemModel::columnsRemoved, this,
        [this](const QModelIndex&, int first, int last) { columnsRemoved(first, last); });
    connect(m_wndHeader, &QHeaderView::sectionClicked, this, [this](int column) { onColumnClick(column); });
    m_wndHeader->SetImageList(headerCheckImages());
    createChildren();
}

CXListCtrl::~CXListCtrl()
{
    // The child widgets still exist here, as the base class destructors delete them after this
    // body. The grab must not outlast the list.
    if (m_wndHotKey) m_wndHotKey->ReleaseAllHotkeys();
}

// Loads the header images anew and gives the editors the list's current font, which may have
// changed since they were created. It can be called repeatedly.
void CXListCtrl::PreSubclassWindow()
{
    m_wndHeader->SetImageList(headerCheckImages());
    for (QWidget* w : {static_cast<QWidget*>(m_wndEdit), static_cast<QWidget*>(m_wndCombo),
             static_cast<QWidget*>(m_wndHotKey), static_cast<QWidget*>(m_wndOK)})
        w->setFont(font());
}

// Caches the palette colours used for painting and for new records. Highlight colours come from
// the Active group and grey text from the Disabled group, whatever state the widget is in.
void CXListCtrl::loadColors()
{
    const QPalette p = palette();
    m_clrBtnFace = p.color(QPalette::Button);
    m_clrBtnShadow = p.color(QPalette::Dark);
    m_clrGrayText = p.color(QPalette::Disabled, QPalette::Text);
    m_clrHighlight = p.color(QPalette::Active, QPalette::Highlight);
    m_clrHighlightText = p.color(QPalette::Active, QPalette::HighlightedText);
    m_clrWindow = p.color(QPalette::Base);
    m_clrWindowText = p.color(QPalette::Text);
}

// One set of editors serves all cells. They are children of the viewport, so a rectangle from
// GetSubItemRect can be used as their geometry without conversion.
void CXListCtrl::createChildren()
{
    m_wndEdit = new QLineEdit(viewport());
    m_wndEdit->setObjectName(QString::number(kEditId));
    m_wndCombo = new QComboBox(viewport());
    m_wndCombo->setObjectName(QString::number(kComboId));
    m_wndHotKey = new CHotKeyCtrl2(viewport());
    m_wndHotKey->setObjectName(QString::number(kHotKeyId));
    m_wndOK = new QPushButton(QStringLiteral("OK"), viewport());
    m_wndOK->setObjectName(QString::number(kOkId));
    for (QWidget* w : {static_cast<QWidget*>(m_wndEdit), static_cast<QWidget*>(m_wndCombo),
             static_cast<QWidget*>(m_wndHotKey), static_cast<QWidget*>(m_wndOK)}) {
        w->setGeometry(0, 0, 1, 1);
        w->hide();
        // Sends key presses and focus losses of the editors through eventFilter, which decides
        // whether an edit ends.
        w->installEventFilter(this);
    }
    // The drop-down's list exists from here on, so this filter sees its keys before the combo box does.
    m_wndCombo->view()->installEventFilter(this);
    // activated reports a choice made by the user. The cell is copied first because endCombo sets
    // the edit position back to -1.
    connect(m_wndCombo, &QComboBox::activated, this, [this] {
        const int row = m_nEditRow, column = m_nEditColumn;
        if (endCombo(true)) post(&CXListCtrl::WM_XLISTCTRL_COMBO_OK, row, column);
    });
    connect(m_wndOK, &QPushButton::clicked, this, [this] { EndEditMode(true); });
    // Focus going to the list itself does not end the edit: the mouse release that follows a click
    // does. Ending it here would make that release find no open editor and start a new edit.
    connect(m_wndHotKey, &CHotKeyCtrl2::hotKeyKillFocus, this, [this](QWidget* focus) {
        if (focus != this) EndEditMode(true);
    });
    // The list filters its own events as well, so Return and Escape also end an edit while the
    // focus is on the list.
    installEventFilter(this);
}

// --- records -------------------------------------------------------------------------------------------

CXListCtrl::Row* CXListCtrl::rowOf(int item) const
{
    // Takes -1 and numbers past the end, so callers can pass an unchecked row and test the result.
    if (item < 0 || item >= topLevelItemCount()) return nullptr;
    // The cast relies on top-level items being created as Row, as the InsertItem overloads do.
    // Adding a plain QTreeWidgetItem would break it.
    return static_cast<Row*>(topLevelItem(item));
}

bool CXListCtrl::validCell(int item, int subItem) const
{
    return item >= 0 && item < topLevelItemCount() && subItem >= 0 && subItem < GetColumns();
}

// The common way to a cell's record; null means the cell does not exist. The pointer goes into the
// row's vector, so inserting or removing columns or deleting the row makes it dangle.
CXListCtrl::XLISTCTRLDATA* CXListCtrl::cell(int item, int subItem) const
{
    if (!validCell(item, subItem)) return nullptr;
    Row* row = rowOf(item);
    if (!row || subItem >= int(row->records.size())) return nullptr;
    return &row->records[subItem];
}

// Builds the records of a new row, one for each column. The given colours and image go to column
// 0, the others start with the window colours. Without columns the result is empty.
std::vector<CXListCtrl::XLISTCTRLDATA> CXListCtrl::newRecords(const QColor& text, const QColor& back, int image) const
{
    std::vector<XLISTCTRLDATA> records(std::max(0, GetColumns()));
    for (XLISTCTRLDATA& r : records) {
        r.textColor = m_clrWindowText;
        r.backColor = m_clrWindow;
    }
    if (!records.empty()) {
        records[0].textColor = orWindowText(text);
        records[0].backColor = orWindow(back);
        records[0].imageIndex = image;
    }
    return records;
}

// Runs on the model's signal, including the one InsertColumn causes, and gives each row default
// records for the new columns.
void CXListCtrl::columnsInserted(int first, int last)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        Row* row = rowOf(i);
        // Limited to the vector's end, so that a shorter vector is appended to instead of being
        // indexed past its end.
        const auto at = row->records.begin() + std::min<qsizetype>(first, row->records.size());
        XLISTCTRLDATA fresh;
        fresh.textColor = m_clrWindowText;
        fresh.backColor = m_clrWindow;
        row->records.insert(at, size_t(last - first + 1), fresh);
    }
}

void CXListCtrl::columnsRemoved(int first, int last)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        Row* row = rowOf(i);
        const int n = int(row->records.size());
        if (first >= n) continue;
        // The signal's range is inclusive while erase excludes its end: removing columns 1 to 2 of
        // 3 erases from 1 up to 3. The limit covers rows with fewer records.
        row->records.erase(row->records.begin() + first, row->records.begin() + std::min(n, last + 1));
    }
}

// The tree widget is grown by a column at the right end, and texts, records, header data and
// widths are then moved right to open a gap at the wanted position. The position is clamped, so
// the return value may differ from the argument.
int CXListCtrl::InsertColumn(int column, const QString& heading, int format, int width)
{
    const int n = GetColumns();
    column = std::clamp(column, 0, n);
    setColumnCount(n + 1); // every row gets a record at n
    if (column < n) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            Row* row = rowOf(i);
            // Goes from right to left, so each text is copied before its place is overwritten.
            for (int c = n; c > column; --c) row->setText(c, row->text(c - 1));
            row->setText(column, QString());
            // Brings the fresh record from the end to its column and moves the others up by one.
            // With n = 3 and column = 1, A B C new becomes A new B C.
            std::rotate(row->records.begin() + column, row->records.begin() + n, row->records.begin() + n + 1);
        }
        QTreeWidgetItem* head = headerItem();
        // The header moves in the same direction and for the same reason; a role left out here
        // would stay behind at its old column.
        for (int c = n; c > column; --c) {
            for (int role :
                {int(Qt::DisplayRole), CXHeaderCtrl::ImageRole, CXHeaderCtrl::BitmapRole, CXHeaderCtrl::FormatRole})
                head->setData(c, role, head->data(c - 1, role));
            m_wndHeader->resizeSection(c, m_wndHeader->sectionSize(c - 1));
        }
    }
    QTreeWidgetItem* head = headerItem();
    head->setText(column, heading);
    // After the move the section still holds its former occupant's data, so image, bitmap and
    // format are reset. Image 0 also means that the header has no check box.
    head->setData(column, CXHeaderCtrl::ImageRole, 0);
    head->setData(column, CXHeaderCtrl::BitmapRole, QVariant());
    // Left alignment has the value 0, so a format other than right or center ends up left-aligned.
    int hdf = CXHeaderCtrl::HDF_STRING;
    if (format == LVCFMT_RIGHT) hdf |= CXHeaderCtrl::HDF_RIGHT;
    if (format == LVCFMT_CENTER) hdf |= CXHeaderCtrl::HDF_CENTER;
    head->setData(column, CXHeaderCtrl::FormatRole, hdf);
    m_wndHeader->resizeSection(column, width);
    return column;
}

int CXListCtrl::GetColumns() const
{
    return m_wndHeader->count();
}

// --- rows ----------------------------------------------------------------------------------------------

int CXListCtrl::InsertItem(int item, const QString& text)
{
    return InsertItem(item, text, QColor(), QColor());
}

// A negative position is refused with -1, one past the end appends. The return value is the row
// actually used.
int CXListCtrl::InsertItem(int item, const QString& text, const QColor& crText, const QColor& crBackground)
{
    if (item < 0) return -1;
    auto* row = new Row;
    // The records are in place before the row joins the tree, so painting or a lookup triggered by
    // the insertion finds them.
    row->records = newRecords(crText, crBackground, -1);
    row->setText(0, text);
    item = std::min(item, topLevelItemCount());
    insertTopLevelItem(item, row);
    return item;
}

int CXListCtrl::InsertItem(int item, const QString& text, int image)
{
    if (item < 0) return -1;
    auto* row = new Row;
    // The image goes to column 0; the invalid colours stand for no choice by the caller.
    row->records = newRecords(QColor(), QColor(), image);
    row->setText(0, text);
    item = std::min(item, topLevelItemCount());
    insertTopLevelItem(item, row);
    return item;
}

bool CXListCtrl::DeleteItem(int item)
{
    if (!rowOf(item)) return false;
    // takeTopLevelItem only detaches the row and passes ownership to the caller, so it must be
    // deleted here.
    delete takeTopLevelItem(item);
    return true;
}

bool CXListCtrl::DeleteAllItems()
{
    // Removes the rows and leaves the columns and the header as they are.
    clear();
    return true;
}

// --- texts and values ----------------------------------------------------------------------------------

bool CXListCtrl::SetItemText(int item, int subItem, const QString& text)
{
    Row* row = rowOf(item);
    if (!row || subItem < 0 || subItem >= GetColumns()) return false;
    row->setText(subItem, text);
    // Repaints at once instead of waiting for the event loop.
    UpdateSubItem(item, subItem);
    return true;
}

bool CXListCtrl::SetItemText(
    int item, int subItem, const QString& text, const QColor& crText, const QColor& crBackground)
{
    if (!validCell(item, subItem)) return false;
    // The colours are stored before the text, so the repaint inside the plain SetItemText shows
    // both.
    if (XLISTCTRLDATA* d = cell(item, subItem)) {
        d->textColor = orWindowText(crText);
        d->backColor = orWindow(crBackground);
    }
    return SetItemText(item, subItem, text);
}

QString CXListCtrl::GetItemText(int item, int subItem) const
{
    Row* row = rowOf(item);
    return row && subItem >= 0 && subItem < GetColumns() ? row->text(subItem) : QString();
}

// The number is derived from the cell's text. A drop-down gives the index of the text in its
// strings, or -1 if it is not among them; other kinds give the leading integer, so a check box
// counts as checked when its text is not zero. A missing cell gives 0.
int CXListCtrl::GetItemInt(int item, int subItem) const
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return 0;
    const QString text = rowOf(item)->text(subItem);
    if (d->cellKind == XLC_COMBO) return d->combo.strings ? int(d->combo.strings->indexOf(text)) : -1;
    return leadingInt(text);
}

// The counterpart of GetItemInt: a drop-down takes the string at that index and ignores an index
// out of range. Callers that want the change on screen at once follow with UpdateSubItem.
void CXListCtrl::SetItemInt(int item, int subItem, int value)
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return;
    Row* row = rowOf(item);
    if (d->cellKind == XLC_COMBO) {
        if (d->combo.strings && value >= 0 && value < d->combo.strings->size())
            row->setText(subItem, d->combo.strings->at(value));
        return;
    }
    // Zero is stored as an empty text, which GetItemInt reads as 0 again, so a cleared check box
    // or bar leaves no "0" behind.
    row->setText(subItem, value == 0 ? QString() : QString::number(value));
}

QString CXListCtrl::GetComboText(int item, int subItem) const
{
    return cell(item, subItem) ? rowOf(item)->text(subItem) : QString();
}

// --- kinds ---------------------------------------------------------------------------------------------

bool CXListCtrl::SetComboBox(int item, int subItem, bool enable, QStringList* strings, int defaultSel, bool ownStrings)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    if (enable) {
        // Checked before the cell is touched, so a refused call changes nothing. With three
        // strings, 0 to 2 select one, 3 fails and -1 keeps the present text.
        if (!strings || defaultSel >= strings->size()) return false;
        if (d->combo.strings != strings) d->combo.Reset(); // the same list handed again stays alive
        d->cellKind = XLC_COMBO;
        d->combo.strings = strings;
        d->combo.ownsStrings = ownStrings;
        if (defaultSel >= 0) rowOf(item)->setText(subItem, strings->at(defaultSel));
    } else {
        d->combo.Reset();
        d->cellKind = XLC_TEXT;
    }
    UpdateSubItem(item, subItem);
    return true;
}

// Lends the cell's own list, not a copy; null when the cell is not a drop-down.
QStringList* CXListCtrl::GetComboArray(int item, int subItem) const
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    return d && d->cellKind == XLC_COMBO ? d->combo.strings : nullptr;
}

// The limit takes effect when startEdit opens the field; 0 stands for the field's maximum of 32767
// characters.
bool CXListCtrl::SetEdit(int item, int subItem, bool enable, unsigned limit, bool readOnly)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->cellKind = enable ? XLC_EDIT : XLC_TEXT;
    d->editLimit = limit;
    d->editReadOnly = readOnly;
    UpdateSubItem(item, subItem);
    return true;
}

bool CXListCtrl::SetHotKey(int item, int subItem, bool enable)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->cellKind = enable ? XLC_HOTKEY : XLC_TEXT;
    UpdateSubItem(item, subItem);
    return true;
}

bool CXListCtrl::SetCheckbox(int item, int subItem, bool enable)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->cellKind = enable ? XLC_CHECKBOX : XLC_TEXT;
    // One more or one fewer check box can change whether the whole column counts as checked.
    updateHeaderCheck(subItem);
    UpdateSubItem(item, subItem);
    return true;
}

bool CXListCtrl::SetProgress(int item, int subItem, bool enable, bool showText, const QString* format)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->cellKind = enable ? XLC_PROGRESS : XLC_TEXT;
    d->showProgressText = showText;
    // A null format is kept as an empty string, which paintProgress replaces with its default.
    d->progressFormat = format ? *format : QString();
    UpdateSubItem(item, subItem);
    return true;
}

// --- appearance, data, tips ----------------------------------------------------------------------------

void CXListCtrl::SetDrawColors(int item, int subItem, const QColor& crText, const QColor& crBackground)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return;
    d->textColor = orWindowText(crText);
    d->backColor = orWindow(crBackground);
    UpdateSubItem(item, subItem);
}

void CXListCtrl::GetDrawColors(int item, int subItem, QColor& crText, QColor& crBackground) const
{
    // The defaults are set first, so both outputs are valid even when the cell does not exist.
    crText = m_clrWindowText;
    crBackground = m_clrWindow;
    if (const XLISTCTRLDATA* d = cell(item, subItem)) {
        crText = d->textColor;
        crBackground = d->backColor;
    }
}

bool CXListCtrl::SetBold(int item, int subItem, bool bold)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->bold = bold;
    UpdateSubItem(item, subItem);
    return true;
}

bool CXListCtrl::GetBold(int item, int subItem) const
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    return d && d->bold;
}

bool CXListCtrl::SetItemImage(int item, int subItem, int image)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->imageIndex = image;
    UpdateSubItem(item, subItem);
    return true;
}

bool CXListCtrl::SetItem(int item, int subItem, const QString& text, int image)
{
    if (!SetItemText(item, subItem, text)) return false;
    return SetItemImage(item, subItem, image);
}

void CXListCtrl::SetColumnImage(int column, int image)
{
    if (column < 0 || column >= GetColumns()) return;
    // Adds the image bit and keeps the alignment and the other format bits.
    m_wndHeader->SetItemFormat(column, m_wndHeader->GetItemFormat(column) | CXHeaderCtrl::HDF_IMAGE);
    m_wndHeader->SetItemImage(column, image);
}

bool CXListCtrl::SetEnabled(int item, bool enable)
{
    // The record of column 0 holds the enabled state for the entire row, hence the update of the
    // row's full rectangle below.
    XLISTCTRLDATA* d = cell(item, 0);
    if (!d) return false;
    d->enabled = enable;
    viewport()->update(visualItemRect(topLevelItem(item)));
    return true;
}

bool CXListCtrl::GetEnabled(int item) const
{
    const XLISTCTRLDATA* d = cell(item, 0);
    return d && d->enabled;
}

bool CXListCtrl::SetItemData(int item, DWORD data)
{
    // Data set without a column belongs to column 0.
    return SetItemData(item, 0, data);
}

bool CXListCtrl::SetItemData(int item, int subItem, DWORD data)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->userData = data;
    return true;
}

// A result of 0 can mean a missing cell as well as a stored 0.
CXListCtrl::DWORD CXListCtrl::GetItemData(int item, int subItem) const
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    return d ? d->userData : 0;
}

bool CXListCtrl::SetItemToolTipText(int item, int subItem, const QString& text)
{
    XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    d->toolTip = text;
    return true;
}

QString CXListCtrl::GetItemToolTipText(int item, int subItem) const
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    return d ? d->toolTip : QString();
}

void CXListCtrl::DeleteAllToolTips()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        for (XLISTCTRLDATA& d : rowOf(i)->records) d.toolTip.clear();
}

// --- header check boxes --------------------------------------------------------------------------------

int CXListCtrl::GetHeaderCheckedState(int column) const
{
    // Minus one marks a bad column; for a valid one the section's image index is the state: 0 no
    // check box, 1 unchecked, 2 checked.
    if (column < 0 || column >= GetColumns()) return -1;
    return m_wndHeader->GetItemImage(column);
}

bool CXListCtrl::SetHeaderCheckedState(int column, int state)
{
    if (column < 0 || column >= GetColumns()) return false;
    m_wndHeader->SetItemImage(column, state);
    return true;
}

// Counts cells that are check boxes with a nonzero value; numbers in cells of other kinds are
// passed over.
int CXListCtrl::CountCheckedItems(int column) const
{
    if (column < 0 || column >= GetColumns()) return 0;
    int count = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const XLISTCTRLDATA* d = cell(i, column);
        if (d && d->cellKind == XLC_CHECKBOX && GetItemInt(i, column) != 0) ++count;
    }
    return count;
}

void CXListCtrl::updateHeaderCheck(int column)
{
    // State 0 is left alone, so a header without a check box does not get one. Otherwise all rows
    // must be checked: with 3 rows, 2 checked give state 1 and 3 give state 2.
    if (GetHeaderCheckedState(column) > 0)
        SetHeaderCheckedState(column, CountCheckedItems(column) == topLevelItemCount() ? 2 : 1);
}

// Flips the header's state and carries it to the check boxes of the column. Sections in state 0
// ignore the click.
void CXListCtrl::onColumnClick(int column)
{
    const int state = GetHeaderCheckedState(column);
    if (state <= 0) return;
    SetHeaderCheckedState(column, state == 1 ? 2 : 1);
    // Shows the new header state before the loop, which repaints cell by cell and can take a while
    // on a long list.
    m_wndHeader->viewport()->repaint();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const XLISTCTRLDATA* d = cell(i, column);
        if (d && d->cellKind == XLC_CHECKBOX) {
            // The state is the one from before the click, so 1 (unchecked) means that the rows are
            // now to be checked.
            SetItemInt(i, column, state == 1 ? 1 : 0);
            UpdateSubItem(i, column);
        }
    }
}

// --- selection and layout ------------------------------------------------------------------------------

int CXListCtrl::GetCurSel() const
{
    // With several rows selected the topmost one is returned.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) return i;
    return -1;
}

bool CXListCtrl::SetCurSel(int item)
{
    QTreeWidgetItem* row = rowOf(item);
    if (!row) return false;
    row->setSelected(true);
    // NoUpdate moves the current index without changing the selection made in the line above.
    selectionModel()->setCurrentIndex(indexFromItem(row), QItemSelectionModel::NoUpdate);
    return true;
}

void CXListCtrl::UpdateSubItem(int item, int subItem)
{
    QRect rect;
    if (!GetSubItemRect(item, subItem, rect)) return;
    viewport()->repaint(rect);
}

// Takes the horizontal extent from the header and the vertical one from the row, both in viewport
// coordinates with scrolling included. On failure rect stays untouched.
bool CXListCtrl::GetSubItemRect(int item, int subItem, QRect& rect) const
{
    if (!validCell(item, subItem)) return false;
    const QRect row = visualItemRect(topLevelItem(item));
    rect = QRect(
        m_wndHeader->sectionViewportPosition(subItem), row.top(), m_wndHeader->sectionSize(subItem), row.height());
    return true;
}

// Bits 1 and 2 are read by selectionMode and decide how a selected cell shows its image.
CXListCtrl::DWORD CXListCtrl::SetExtendedStyleX(DWORD style)
{
    const DWORD previous = m_dwExStyleX;
    m_dwExStyleX = style;
    return previous;
}

void CXListCtrl::SetListStyle(DWORD style)
{
    m_dwStyle = style;
    // The single-selection bit is passed on to Qt; LVS_SHOWSELALWAYS is looked up in m_dwStyle
    // when cells are painted.
    setSelectionMode(style & LVS_SINGLESEL ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    viewport()->update();
}

void CXListCtrl::SetExtendedStyle(DWORD style)
{
    m_dwExStyle = style;
    viewport()->update();
}

// --- editing -------------------------------------------------------------------------------------------

bool CXListCtrl::IsInEditMode() const
{
    return m_wndEdit->isVisible() || m_wndCombo->isVisible() || m_wndHotKey->isVisible();
}

bool CXListCtrl::BeginEditMode(int item, int subItem)
{
    // An open editor counts as success, even if it belongs to another cell; the caller has to end
    // that edit first to move on.
    if (IsInEditMode()) return true;
    const XLISTCTRLDATA* d = cell(item, subItem);
    if (!d) return false;
    switch (d->cellKind) {
    case XLC_COMBO: return startCombo(item, subItem);
    case XLC_EDIT: return startEdit(item, subItem);
    case XLC_HOTKEY: return startHotKey(item, subItem);
    default: return false;
    }
}

bool CXListCtrl::startCombo(int item, int subItem)
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    // An edit position other than -1 means that an edit is under way, and the shared widgets can
    // serve one cell at a time.
    if (m_nEditRow != -1 || m_nEditColumn != -1 || !d || d->cellKind != XLC_COMBO || !d->combo.strings) return false;
    QRect rect;
    GetSubItemRect(item, subItem, rect);
    m_wndCombo->setGeometry(rect.left(), rect.top(), rect.width(), rect.height());
    const int rowHeight = std::max(1, m_wndCombo->fontMetrics().height() + 2);
    // The height left below the cell is divided by the height of an entry: a 20-pixel cell and
    // 18-pixel entries give (200 - 20) / 18 = 10 visible entries.
    m_wndCombo->setMaxVisibleItems(std::max(1, (200 - rect.height()) / rowHeight)); // 200 pixels dropped
    // Holds back the combo box's signals while it is refilled and opened, up to the end of this
    // method.
    const QSignalBlocker block(m_wndCombo);
    m_wndCombo->clear();
    m_wndCombo->addItems(*d->combo.strings);
    const QString text = rowOf(item)->text(subItem);
    if (!d->combo.strings->contains(text)) m_wndCombo->insertItem(0, text);
    m_wndCombo->setCurrentIndex(GetItemInt(item, subItem));
    // Set before the widget is shown and focused, because the events that follow lead to endCombo,
    // which needs the position.
    m_nEditRow = item;
    m_nEditColumn = subItem;
    m_wndCombo->show();
    m_wndCombo->raise();
    m_wndCombo->setFocus();
    m_wndCombo->showPopup();
    return true;
}

bool CXListCtrl::startEdit(int item, int subItem)
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    if (m_nEditRow != -1 || m_nEditColumn != -1 || !d || d->cellKind != XLC_EDIT) return false;
    QRect rect;
    GetSubItemRect(item, subItem, rect);
    m_wndEdit->setGeometry(rect);
    // The limit is set before the text, which QLineEdit cuts to the maximum length. Values above
    // 32767 are capped.
    m_wndEdit->setMaxLength(d->editLimit ? int(std::min<unsigned>(d->editLimit, 32767)) : 32767);
    m_wndEdit->setText(rowOf(item)->text(subItem));
    m_wndEdit->setReadOnly(d->editReadOnly);
    m_nEditRow = item;
    m_nEditColumn = subItem;
    m_wndEdit->show();
    m_wndEdit->raise();
    m_wndEdit->setFocus();
    m_wndEdit->selectAll();
    return true;
}

bool CXListCtrl::startHotKey(int item, int subItem)
{
    const XLISTCTRLDATA* d = cell(item, subItem);
    if (m_nEditRow != -1 || m_nEditColumn != -1 || !d || d->cellKind != XLC_HOTKEY) return false;
    QRect rect;
    GetSubItemRect(item, subItem, rect);
    // The field is larger than the cell and at least 250 pixels wide, to leave room for the OK
    // button. It is then shifted back into the viewport.
    rect.adjust(-5, -2, 5, 2);
    if (rect.width() < 250) rect.setWidth(250);
    const QRect window = viewport()->rect();
    if (rect.right() > window.right())
        rect.moveRight(window.right());
    else if (rect.left() < window.left())
        rect.moveLeft(window.left());
    // The last 25 pixels go to the button. A rectangle from 10 to 259 gives the field 10 to 234
    // and the button 235 to 259.
    m_wndHotKey->setGeometry(rect.adjusted(0, 0, -25, 0));
    m_wndOK->setGeometry(rect.right() - 24, rect.top(), 25, rect.height());
    m_nEditRow = item;
    m_nEditColumn = subItem;
    m_wndHotKey->show();
    m_wndOK->show();
    m_wndHotKey->raise();
    m_wndOK->raise();
    m_wndHotKey->SetWindowText2(rowOf(item)->text(subItem));
    m_wndHotKey->setFocus();
    // From here on the field receives Return and Escape as input too, which is why the OK button
    // exists. EndEditMode and the destructor give the keys back.
    m_wndHotKey->GrabAllHotkeys();
    return true;
}

// Closes the drop-down and, if accepted, stores its text. It posts no signal but returns whether
// an edit was ended, so that callers can choose the signal.
bool CXListCtrl::endCombo(bool accept)
{
    const XLISTCTRLDATA* d = cell(m_nEditRow, m_nEditColumn);
    if (!m_wndCombo->isVisible() || m_nEditRow == -1 || m_nEditColumn == -1 || !d || d->cellKind != XLC_COMBO)
        return false;
    const int row = m_nEditRow, column = m_nEditColumn;
    // Asked before hiding, since hiding takes the focus away. An open drop-down counts as focus of
    // the combo box.
    const bool hadFocus = m_wndCombo->hasFocus() || m_wndCombo->view()->isVisible();
    m_wndCombo->hidePopup();
    m_wndCombo->hide();
    if (accept) SetItemText(row, column, m_wndCombo->currentText());
    m_nEditRow = m_nEditColumn = -1;
    if (hadFocus) setFocus();
    return true;
}

// Tries the drop-down, the edit field and the hot-key field in turn and ends the one that is open.
// False means there was nothing to end, which eventFilter uses to let the key pass on.
bool CXListCtrl::EndEditMode(bool accept)
{
    // Copied because the members are back at -1 by the time the signal is posted.
    const int row = m_nEditRow, column = m_nEditColumn;
    if (endCombo(accept)) {
        post(accept ? &CXListCtrl::WM_XLISTCTRL_COMBO_OK : &CXListCtrl::WM_XLISTCTRL_COMBO_CANCEL, row, column);
        return true;
    }
    const XLISTCTRLDATA* d = cell(row, column);
    if (m_wndEdit->isVisible() && row != -1 && column != -1 && d && d->cellKind == XLC_EDIT) {
        const bool hadFocus = m_wndEdit->hasFocus();
        m_wndEdit->hide();
        if (accept) SetItemText(row, column, m_wndEdit->text());
        m_nEditRow = m_nEditColumn = -1;
        // The focus returns to the list only if the editor had it; if the user went to another
        // widget, it stays there.
        if (hadFocus) setFocus();
        post(accept ? &CXListCtrl::WM_XLISTCTRL_EDIT_OK : &CXListCtrl::WM_XLISTCTRL_EDIT_CANCEL, row, column);
        return true;
    }
    // Comes before the test, so the grab is dropped even if the hot-key field turns out not to be
    // visible.
    m_wndHotKey->ReleaseAllHotkeys();
    if (m_wndHotKey->isVisible() && row != -1 && column != -1 && d && d->cellKind == XLC_HOTKEY) {
        const bool hadFocus = m_wndHotKey->hasFocus() || m_wndOK->hasFocus();
        m_wndHotKey->hide();
        m_wndOK->hide();
        if (accept) SetItemText(row, column, m_wndHotKey->GetWindowText2());
        m_nEditRow = m_nEditColumn = -1;
        if (hadFocus) setFocus();
        post(accept ? &CXListCtrl::WM_XLISTCTRL_EDIT_OK : &CXListCtrl::WM_XLISTCTRL_EDIT_CANCEL, row, column);
        return true;
    }
    return false;
}

void CXListCtrl::post(void (CXListCtrl::*signal)(int, int), int row, int column)
{
    // Queued, so handlers run from the event loop after the edit has been wound up and can start
    // another edit or delete the row. With the list as context, the call is dropped if the list is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, signal, row, column] { emit(this->*signal)(row, column); }, Qt::QueuedConnection);
}

bool CXListCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Decides whether Return and Escape are commands for the list or input for the hot-key
        // field.
        const bool grabbed = watched == m_wndHotKey && m_wndHotKey->AreHotkeysGrabbed();
        if (watched == m_wndCombo->view()) {
            // Escape cancels the whole edit, not just the drop-down, and is consumed so that the
            // combo box does not handle it as well.
            if (key == Qt::Key_Escape) {
                EndEditMode(false);
                return true;
            }
            return false; // Return commits the entry: the drop-down ends accepted
        }
        // While the hot-key field holds the keys, Return and Escape are keys for it like any other.
        if (!grabbed && (key == Qt::Key_Return || key == Qt::Key_Enter)) return EndEditMode(true);
        // The result tells Qt whether the key is used up: without an open edit it goes on to its
        // widget.
        if (!grabbed && key == Qt::Key_Escape) return EndEditMode(false);
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the combo box cancels, leaving the edit field accepts. Opening the drop-down
        // also takes the focus and must not count as leaving. Focus moving from the edit field to
        // the list is left to the mouse release.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (watched == m_wndCombo && reason != Qt::PopupFocusReason && !m_wndCombo->view()->isVisible())
            EndEditMode(false);
        else if (watched == m_wndEdit && QApplication::focusWidget() != this)
            EndEditMode(true);
    }
    return QTreeWidget::eventFilter(watched, event);
}

// --- mouse and keyboard --------------------------------------------------------------------------------

void CXListCtrl::mousePressEvent(QMouseEvent* event)
{
    // Remembered for the release, which acts only if the press was on a row.
    m_bPressOnRow = itemAt(event->position().toPoint()) != nullptr;
    if (!m_bPressOnRow) {
        setFocus(Qt::MouseFocusReason); // the selection stays
        return;
    }
    // A right press accepts an open edit before the row is selected; a left press leaves that to
    // the release.
    if (event->button() == Qt::RightButton) EndEditMode(true);
    QTreeWidget::mousePressEvent(event);
}

void CXListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeWidget::mouseReleaseEvent(event);
    // Worked out before the flags are cleared. The second release of a double click does not
    // count, so a double click toggles a check box once.
    const bool click = event->button() == Qt::LeftButton && m_bPressOnRow && !m_bDoubleClick;
    m_bPressOnRow = m_bDoubleClick = false;
    if (!click) return;
    // A click made during an edit ends it and does nothing else; the next click can open another
    // editor.
    if (IsInEditMode())
        EndEditMode(true);
    else
        clickAction(event->position().toPoint());
}

void CXListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!itemAt(event->position().toPoint())) return;
    m_bDoubleClick = true;
    m_bPressOnRow = true;
    QTreeWidget::mouseDoubleClickEvent(event);
}

// Acts on the cell under the mouse: check boxes toggle, other kinds are offered to BeginEditMode.
// Disabled rows do not react.
void CXListCtrl::clickAction(const QPoint& pos)
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item) return;
    const int row = indexOfTopLevelItem(item);
    if (!GetEnabled(row)) return;
    // Gives -1 to the right of the last column, for which cell returns null.
    const int column = m_wndHeader->logicalIndexAt(pos.x());
    const XLISTCTRLDATA* d = cell(row, column);
    if (!d) return;
    if (d->cellKind != XLC_CHECKBOX) {
        BeginEditMode(row, column);
        return;
    }
    SetItemInt(row, column, GetItemInt(row, column) == 0 ? 1 : 0);
    UpdateSubItem(row, column);
    // Sent directly, not queued, with the new value already stored. The header is brought up to
    // date after the handlers have run.
    emit WM_XLISTCTRL_CHECKBOX_CLICKED(row, column);
    updateHeaderCheck(column);
}

void CXListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control) m_bCtrlPressed = true;
    if (event->key() == Qt::Key_A && m_bCtrlPressed) {
        // In single-selection mode the key is swallowed as well, without changing the selection.
        if (!(m_dwStyle & LVS_SINGLESEL)) selectAll();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CXListCtrl::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control) m_bCtrlPressed = false;
    QTreeWidget::keyReleaseEvent(event);
}

void CXListCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The cached colours must be renewed before the repaint, or it would use the old palette.
        loadColors();
        viewport()->update();
    }
    QTreeWidget::changeEvent(event);
}

bool CXListCtrl::viewportEvent(QEvent* event)
{
    // Tips come from the cell records, so the event is answered here in each case and the base
    // class does not show its own.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QTreeWidgetItem* item = m_bToolTips ? itemAt(help->pos()) : nullptr;
        const int row = item ? indexOfTopLevelItem(item) : -1;
        const int column = m_wndHeader->logicalIndexAt(help->pos().x());
        const XLISTCTRLDATA* d = cell(row, column);
        QRect rect;
        if (d && GetSubItemRect(row, column, rect)) {
            // The tip belongs to the label, not the image: with a spacing of 6 and an image 16
            // pixels wide it starts 28 pixels from the cell's left edge.
            int labelLeft = rect.left() + m_wndHeader->GetSpacing();
            if (d->imageIndex >= 0 && d->imageIndex < m_images.size())
                labelLeft += m_images[d->imageIndex].width() + m_wndHeader->GetSpacing();
            if (help->pos().x() >= labelLeft && !d->toolTip.isEmpty()) {
                // The cell rectangle makes Qt hide the tip when the mouse leaves the cell.
                QToolTip::showText(help->globalPos(), d->toolTip, viewport(), rect);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

// --- painting ------------------------------------------------------------------------------------------

QString CXListCtrl::EmptyText()
{
    return QStringLiteral("There are no items to show in this view.");
}

void CXListCtrl::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    // The base class has painted the empty viewport by now; the message goes on top of it,
    // starting 10 pixels down.
    if (topLevelItemCount() != 0) return;
    QPainter p(viewport());
    QRect rect = viewport()->rect();
    rect.setTop(rect.top() + 10);
    p.fillRect(rect, m_clrWindow);
    p.setPen(m_clrWindowText);
    p.setFont(QApplication::font());
    p.drawText(rect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, EmptyText());
}

// Tells how a cell shows the selection: 0 not at all, 1 with its image drawn plainly, 2 with the
// image tinted on the unselected background. It overwrites text and back only where the selection
// changes them, so callers pass in the normal colours.
int CXListCtrl::selectionMode(int row, int column, QColor& text, QColor& back) const
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || !item->isSelected()) return 0;
    // Without the full-row style, only column 0 shows the selection.
    if (column != 0 && !(m_dwExStyle & LVS_EX_FULLROWSELECT)) return 0;
    if (hasFocus()) {
        text = m_clrHighlightText;
        back = m_clrHighlight;
        // With no extended bits set, column 0 gives 2 and the other columns give 1; bit 1 changes
        // the first, bit 2 the second.
        if (column == 0) return m_dwExStyleX & 1 ? 1 : 2;
        return m_dwExStyleX & 2 ? 2 : 1;
    }
    // Without the focus the text keeps its colour, and the background turns grey only if the style
    // asks for it.
    if (m_dwStyle & LVS_SHOWSELALWAYS) back = m_clrBtnFace;
    return column == 0 ? 2 : 1;
}

void CXListCtrl::PaintCell(QPainter* p, int row, int column, const QRect& cellRect) const
{
    p->setRenderHint(QPainter::Antialiasing, false);
    QColor text = m_clrWindowText;
    QColor back = isEnabled() ? m_clrWindow : m_clrBtnFace;
    const XLISTCTRLDATA* d = cell(row, column);
    if (d) {
        // A disabled row turns its text grey, while a disabled control changes the background.
        text = GetEnabled(row) ? d->textColor : m_clrGrayText;
        back = isEnabled() ? d->backColor : m_clrBtnFace;
    }
    QRect rect;
    // The header's rectangle is preferred; the delegate's is the fallback for a cell that does not
    // exist.
    if (!GetSubItemRect(row, column, rect)) rect = cellRect;
    p->setClipRect(rect);
    if (d && d->cellKind == XLC_PROGRESS) {
        // Done before the selection is looked up, so a bar looks the same in selected rows.
        paintProgress(p, row, column, rect, text, back, *d);
        return;
    }
    QColor selText = text, selBack = back;
    const int mode = selectionMode(row, column, selText, selBack);
    if (d && d->cellKind == XLC_CHECKBOX) {
        paintCheckbox(p, row, column, rect, selBack);
        return;
    }
    // A copy, because paintImage moves its left edge past the image to where the text starts.
    QRect textRect = rect;
    paintImage(p, row, column, textRect, back, mode, d);
    paintText(p, column, textRect, selText, selBack, topLevelItem(row)->text(column), d && d->bold);
}

void CXListCtrl::paintImage(
    QPainter* p, int row, int column, QRect& rect, const QColor& back, int mode, const XLISTCTRLDATA* d) const
{
    QColor text, selBack = back;
    selectionMode(row, column, text, selBack);
    // Fills the whole cell, including the spacing at the left that paintText does not reach.
    p->fillRect(rect, selBack);
    QRect r = rect;
    r.setLeft(r.left() + m_wndHeader->GetSpacing());
    rect = r;
    if (!d || d->imageIndex < 0 || d->imageIndex >= m_images.size()) return;
    const QPixmap& image = m_images[d->imageIndex];
    // An image larger than the cell is cropped, not scaled; a smaller one is centred vertically:
    // 16 pixels in a 20-pixel row start 2 pixels down.
    const int w = std::min(image.width(), r.width());
    const int h = std::min(image.height(), r.height());
    const int top = r.top() + (r.height() - h) / 2;
    if (mode == 2) {
        // Puts the plain background back under the tinted image. paintText then fills the
        // remaining part with the selection colour, so the highlight begins at the text.
        p->fillRect(QRect(rect.left() - m_wndHeader->GetSpacing(), rect.top(), rect.width() + m_wndHeader->GetSpacing(),
                        rect.height()),
            back);
        QImage blended = image.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter b(&blended);
        // Colours only where the image has pixels; its transparent parts stay transparent. An
        // alpha of 64 mixes in about a quarter of the highlight.
        b.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        QColor tint = m_clrHighlight;
        tint.setAlpha(64);
        b.fillRect(blended.rect(), tint);
        b.end();
        p->drawImage(QPoint(r.left(), top), blended, QRect(0, 0, w, h));
    } else {
        p->drawPixmap(r.left(), top, image, 0, 0, w, h);
    }
    // Advances by the full image width even if it was cropped; the rectangle can then become
    // empty, in which case paintText draws no text.
    rect.setLeft(r.left() + image.width() + m_wndHeader->GetSpacing());
}

void CXListCtrl::paintText(QPainter* p, int column, const QRect& rect, const QColor& text, const QColor& back,
    const QString& value, bool bold) const
{
    // Comes before the test for an empty text, so that empty cells show the selection too.
    p->fillRect(rect, back);
    if (value.isEmpty() || rect.width() <= 0) return;
    QFont f = font();
    if (bold) f.setWeight(QFont::Bold);
    p->setFont(f);
    p->setPen(text);
    // The cells follow the alignment of their column header.
    const int justify = m_wndHeader->GetItemFormat(column) & CXHeaderCtrl::HDF_JUSTIFYMASK;
    const int align = justify == CXHeaderCtrl::HDF_LEFT ? Qt::AlignLeft
        : justify == CXHeaderCtrl::HDF_CENTER           ? Qt::AlignHCenter
                                                        : Qt::AlignRight;
    p->save();
    // Narrows the cell's clip to the text area, so a long right-aligned or centred text cannot run
    // over the image.
    p->setClipRect(rect, Qt::IntersectClip);
    // Drawn as it stands: no mnemonic, no ellipsis.
    p->drawText(rect, align | Qt::AlignVCenter | Qt::TextSingleLine, value);
    p->restore();
}

void CXListCtrl::paintCheckbox(QPainter* p, int row, int column, const QRect& rect, const QColor& back) const
{
    p->fillRect(rect, back);
    const int L0 = rect.left(), T0 = rect.top(), H = rect.height(), B0 = rect.top() + rect.height();
    // With a row height of 20 this is 19 by 19 pixels, starting 9 pixels in; moving the left edge
    // below leaves a width of 18.
    QRect box = winRect(L0 + 9, T0, L0 + 8 + H, B0 - 1);
    p->fillRect(box, m_clrWindow);
    box.setLeft(box.left() + 1);
    // A sunken edge: shadow and dark shadow above and left, highlight and light below and right.
    const QPalette pal = palette();
    // r and b are exclusive. The dark lines stop one pixel short of them, which leaves the corners
    // to the light ones; the second ring repeats this one pixel further in.
    const int l = box.left(), t = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
    p->setPen(pal.color(QPalette::Dark));
    hline(p, l, r - 1, t);
    vline(p, l, t, b - 1);
    p->setPen(pal.color(QPalette::Light));
    hline(p, l, r, b - 1);
    vline(p, r - 1, t, b);
    p->setPen(pal.color(QPalette::Shadow));
    hline(p, l + 1, r - 2, t + 1);
    vline(p, l + 1, t + 1, b - 2);
    p->setPen(pal.color(QPalette::Midlight));
    hline(p, l + 1, r - 1, b - 2);
    vline(p, r - 2, t + 1, b - 1);
    if (GetItemInt(row, column) == 0) return;
    p->setPen(GetEnabled(row) ? QColor(Qt::black) : m_clrGrayText);
    const int L = box.left(), T = box.top();
    // The tick is seven vertical strokes of three pixels, from right to left with its lowest point
    // at L + 5. The offsets are fixed and do not grow with the row.
    const QPoint strokes[7] = {
        {L + 9, T + 3}, {L + 8, T + 4}, {L + 7, T + 5}, {L + 6, T + 6}, {L + 5, T + 7}, {L + 4, T + 6}, {L + 3, T + 5}};
    for (const QPoint& s : strokes) vline(p, s.x(), s.y(), s.y() + 3);
}

void CXListCtrl::paintProgress(QPainter* p, int row, int column, const QRect& rect, const QColor& text,
    const QColor& back, const XLISTCTRLDATA& data) const
{
    // Here r and b are the pixel column and row of the frame itself, not exclusive edges, so the
    // bottom line runs to r + 1 to include the corner.
    const int l = rect.left() + 1, r = rect.left() + rect.width() - 2, t = rect.top(),
              b = rect.top() + rect.height() - 1;
    p->setPen(m_clrBtnShadow);
    hline(p, l, r + 1, b);
    hline(p, l, r, t);
    vline(p, l, t, b);
    vline(p, r, t, b);
    p->fillRect(winRect(l + 1, t + 1, r, b), QColor(0xE0, 0xE0, 0xE0));
    p->setPen(Qt::black);
    hline(p, l + 1, r, t + 1);
    vline(p, l + 1, t + 1, b);
    const int v = GetItemInt(row, column);
    // Zero leaves an empty frame without a label.
    if (v == 0) return;
    // The bar stays inside its frame whatever the value; the text still shows the value.
    const int shown = std::clamp(v, 0, 100);
    // For a cell at 0 with a width of 103, l is 1 and r is 101: 50 gives 3 + 98 * 50 / 100 = 52,
    // and 100 gives 101, right up to the frame.
    const int barRight = l + 2 + (r - l - 2) * shown / 100;
    p->fillRect(winRect(l + 2, t + 2, barRight, b), m_clrHighlight);
    if (!data.showProgressText) return;
    const QString format = data.progressFormat.isEmpty() ? QStringLiteral("%d%%") : data.progressFormat;
    // Takes v and not the clamped number, so 150 shows a full bar with the true value.
    const QString label = TemplateText::expand(format, QVariantList {v});
    // The label is drawn twice in this same rectangle, so the two halves line up: over the bar in
    // the background colour, beyond it in the text colour.
    const QRect textRect = winRect(l + 1, t + 2, r - 1, b - 1);
    p->setFont(font());
    p->save();
    p->setClipRect(winRect(l + 2, t + 2, barRight, b), Qt::IntersectClip);
    p->setPen(back);
    p->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
    // The first clip has to be undone here, as an intersecting clip can only shrink and the second
    // half would stay invisible.
    p->restore();
    p->save();
    p->setClipRect(winRect(barRight + 1, t + 2, r, b), Qt::IntersectClip);
    p->setPen(text);
    p->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
    p->restore();
}
