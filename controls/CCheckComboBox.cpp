/*
 * A drop-down list whose items carry check boxes and whose closed field shows the texts of the
 * checked ones, joined by a separator. The check state lives in each item's Qt::UserRole data,
 * where the delegate, GetCheck and RecalcText read it. Clicks and the space key in the open list
 * are caught by eventFilter and go through Toggle to SetCheck, which marks the joined text as
 * stale; the next paint or GetWindowText builds it again.
 */
#include "controls/CCheckComboBox.h"

#include "controls/GuiThread.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

// Paints a list item as a check box followed by its text, and measures it by the box's font.
class CCheckComboBox::ItemDelegate : public QStyledItemDelegate
{
public:
    explicit ItemDelegate(CCheckComboBox* combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics fm(m_combo->font());
        // The row height comes from the combo's font, the same one paint draws with, plus two
        // pixels that paint takes off again around the check box.
        return {QStyledItemDelegate::sizeHint(option, index).width(), fm.height() + fm.leading() + 2};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics fm(m_combo->font());
        const QPalette& pal = option.palette;
        QRect check = option.rect;
        check.setLeft(option.rect.left());
        // QRect's right edge is inclusive, hence the -1. With a font height of 16 and no leading,
        // an item at 0 gets a check area from 0 to 21, 22 pixels wide, and its text starts at 22.
        check.setRight(option.rect.left() + fm.height() + fm.leading() + 6 - 1);
        check.adjust(0, 1, 0, -1);
        QRect text = option.rect;
        text.setLeft(check.right() + 1);

        p->fillRect(check, pal.color(QPalette::Base));
        QStyleOptionButton box;
        box.initFrom(m_combo);
        const int side = qMin(check.height(), m_combo->style()->pixelMetric(QStyle::PM_IndicatorHeight));
        box.rect = QRect(0, 0, side, side);
        box.rect.moveCenter(check.center());
        // This replaces the state copied from the combo, so that its own focus or hover does not
        // show up in each item's box. Any value other than 0 counts as checked.
        box.state = QStyle::State_Enabled | (index.data(Qt::UserRole).toInt() ? QStyle::State_On : QStyle::State_Off);
        m_combo->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, m_combo);

        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(text, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->setFont(m_combo->font());
        const QString label = ' ' + index.data(Qt::DisplayRole).toString();
        p->drawText(text, Qt::AlignVCenter | Qt::TextSingleLine, fm.elidedText(label, Qt::ElideRight, text.width()));
        if (selected && (option.state & QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.initFrom(m_combo);
            focus.rect = text;
            focus.backgroundColor = pal.color(QPalette::Highlight);
            m_combo->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, m_combo);
        }
    }

private:
    CCheckComboBox* m_combo;
};

CCheckComboBox::CCheckComboBox(QWidget* parent)
    : QComboBox(parent)
    , m_strSeparator(DefaultSeparator(QLocale::system()))
{
    setEditable(false);
    setItemDelegate(new ItemDelegate(this));
    // Our filters go in after the popup container's own, so they see the list's events first. They belong
    // to this box alone: a toggle can only ever act on the box whose list it came from.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
}

CCheckComboBox::~CCheckComboBox() = default;

QString CCheckComboBox::DefaultSeparator(const QLocale& locale)
{
    // Linux locales name no list separator: take the one Windows pairs with the decimal point.
    QString separator = locale.decimalPoint() == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
    // A decimal comma gives "; " and any other decimal sign ", ", so the separator cannot be
    // mistaken for the one inside a number.
    separator = separator.trimmed();
    if (separator.isEmpty()) separator = QStringLiteral(";");
    return separator + ' ';
}

bool CCheckComboBox::Create(quint32 style, const QRect& rect, QWidget* parent, int id)
{
    CONTROLS_ASSERT_GUI();
    m_style = (style & ~quint32(0x4 | 0x8)) | CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS;
    m_nID = id;
    setParent(parent);
    // PreSubclassWindow reads the id back from the object name, so the two have to agree.
    setObjectName(QString::number(id));
    setGeometry(rect);
    // setParent hides a widget, so showing it has to come after.
    if (style & 0x10000000u) show();
    return true;
}

void CCheckComboBox::PreSubclassWindow()
{
    m_nID = objectName().toInt();
}

int CCheckComboBox::SetCheck(int index, int check)
{
    if (index < 0 || index >= count()) return CB_ERR;
    // The value is stored as given, not reduced to 0 or 1. No signal goes out from here:
    // selectionChange comes from Toggle, so SetCheck and SelectAll change items silently.
    setItemData(index, check, Qt::UserRole);
    m_bTextUpdated = false;
    update();
    // The open list is a window of its own, so updating the box alone would leave the old check
    // mark in it.
    view()->viewport()->update();
    return 0;
}

int CCheckComboBox::GetCheck(int index) const
{
    if (index < 0 || index >= count()) return CB_ERR;
    return itemData(index, Qt::UserRole).toInt();
}

void CCheckComboBox::SelectAll(bool check)
{
    for (int i = 0; i < count(); ++i) SetCheck(i, check ? 1 : 0);
}

bool CCheckComboBox::SetSeparator(const QString& separator)
{
    // A separator that is too long is refused whole, not cut, and the old one stays.
    if (separator.size() > kMaxSeparator) return false;
    m_strSeparator = separator;
    return true;
}

void CCheckComboBox::RecalcText()
{
    if (m_bTextUpdated) return;
    QString text;
    for (int i = 0; i < count(); ++i) {
        if (!GetCheck(i)) continue;
        // The separator goes in front of each further item: with "Red" and "Blue" checked and ", "
        // between them the result is "Red, Blue". With nothing checked it is empty.
        if (!text.isEmpty()) text += m_strSeparator;
        text += itemText(i);
    }
    m_strText = text;
    m_bTextUpdated = true;
}

QString CCheckComboBox::GetWindowText()
{
    RecalcText();
    return m_strText;
}

void CCheckComboBox::Toggle(int index)
{
    if (index < 0 || index >= count()) return;
    SetCheck(index, GetCheck(index) ? 0 : 1);
    emit selectionChange(index);
}

void CCheckComboBox::paintEvent(QPaintEvent*)
{
    // The selection field is item -1: it shows the joined text, never a chosen item.
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The joined text may be stale after a SetCheck, so it is brought up to date before the style
    // draws it.
    RecalcText();
    opt.currentText = m_strText;
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool CCheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    QAbstractItemView* list = view();
    if (watched == list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            const QPoint pt = mouse->position().toPoint();
            const QModelIndex index = list->indexAt(pt);
            // indexAt alone is not enough: the point must also lie in the item's own rectangle, so
            // a click beside it toggles nothing.
            if (index.isValid() && list->visualRect(index).contains(pt)) {
                list->viewport()->update(list->visualRect(index));
                Toggle(index.row());
            }
            break; // the list still moves its highlight there
        }
        // Qt's popup container would take the release as the choice of an item and close the list.
        // Returning true keeps it from getting there, so several items can be toggled in a row.
        case QEvent::MouseButtonRelease: return true; // the list stays open
        default: break;
        }
    } else if (watched == list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex index = list->currentIndex();
            if (index.isValid()) {
                list->viewport()->update(list->visualRect(index));
                Toggle(index.row());
            }
            // A plain space is used up even when there is no current item, so the list's own
            // handling of that key never runs. With a modifier held it passes on as usual.
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
