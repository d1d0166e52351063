/*
 * Moves values between dialog controls and variables, one direction per pass: from controls to
 * variables when m_bSaveAndValidate is true, the other way when it is false. UpdateData creates
 * the CDataExchange and runs DoDataExchange, which is where the DDX and DDV routines are meant to
 * be called. The DDX routines record the control they work on, and the DDV routines rely on that
 * record, so a DDV call belongs directly after the DDX call for the same control. A rejected entry
 * is reported to the user, then Fail focuses the recorded control and leaves the pass by an
 * exception.
 */
#include "controls/CDataExchange.h"

#include "controls/ResUtils.h"
#include "controls/SubclassDlgItem.h"
#include "platform/GuiBridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

#include <cmath>
#include <limits>

namespace {

// Message ids of the exchange's own texts in the language module, with the texts used without one.
enum : unsigned {
    kParseInt = 0xF110,
    kParseReal = 0xF111,
    kParseIntRange = 0xF112,
    kParseRealRange = 0xF113,
    kParseStringSize = 0xF114,
    kParseRadioButton = 0xF115,
    kParseUInt = 0xF117,
};

QString builtIn(unsigned id)
{
    switch (id) {
    case kParseInt: return QStringLiteral("Please enter an integer.");
    case kParseReal: return QStringLiteral("Please enter a number.");
    case kParseIntRange: return QStringLiteral("Please enter an integer between %1 and %2.");
    case kParseRealRange: return QStringLiteral("Please enter a number between %1 and %2.");
    case kParseStringSize: return QStringLiteral("Please enter no more than %1 characters.");
    case kParseRadioButton: return QStringLiteral("Please select a button.");
    case kParseUInt: return QStringLiteral("Please enter a positive integer.");
    default: return QString();
    }
}

// Tells the user through the GUI bridge; %1 and %2 take the inserts.
void prompt(unsigned id, const QString& first = QString(), const QString& second = QString())
{
    bool found = false;
    QString text = ResUtils::LoadString(id, &found);
    if (!found) text = builtIn(id);
    // The second replacement also runs over the first insert; that does no harm as the inserts are
    // plain numbers.
    text.replace(QLatin1String("%1"), first).replace(QLatin1String("%2"), second);
    platform::Prompt p;
    p.source = QStringLiteral("CDataExchange");
    p.kind = QStringLiteral("warning");
    p.caption = QApplication::applicationDisplayName();
    p.text = text;
    p.buttons = {1};
    // The callback shows the text as a message box and returns 1, the only button the prompt
    // offers.
    platform::GuiBridge::ask(p, [&p] {
        QApplication::beep();
        QMessageBox::warning(QApplication::activeWindow(), p.caption, p.text);
        return 1;
    });
}

QString controlText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    // Widgets of other kinds are read through a property named "text", which yields an empty
    // string when it is absent.
    return w->property("text").toString();
}

void setControlText(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->setText(text);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->setPlainText(text);
    if (auto* e = qobject_cast<QTextEdit*>(w)) return e->setPlainText(text);
    // On a box that is not editable Qt selects the item with this text and changes nothing when
    // there is none.
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->setCurrentText(text);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->setText(text);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->setText(text);
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->setTitle(text);
    w->setProperty("text", text);
}

bool isEdit(QWidget* w)
{
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return true;
    auto* c = qobject_cast<QComboBox*>(w);
    return c && c->isEditable();
}

// Never returns null: a control of the wrong type ends in Fail, which throws. Callers therefore
// use the result unchecked.
template<class T> T* typedControl(CDataExchange* pDX, int idc, bool edit = false)
{
    QWidget* w = edit ? pDX->PrepareEditCtrl(idc) : pDX->PrepareCtrl(idc);
    auto* typed = qobject_cast<T*>(w);
    if (!typed) {
        qWarning("data exchange: control %d is no %s", idc, T::staticMetaObject.className());
        pDX->Fail();
    }
    return typed;
}

// Integers: the whole text (blanks around it allowed) must be one number of the type.
template<class T> void exchangeInteger(CDataExchange* pDX, int idc, T& value, unsigned failId)
{
    QWidget* w = pDX->PrepareEditCtrl(idc);
    if (!pDX->m_bSaveAndValidate) {
        setControlText(w, QString::number(value));
        return;
    }
    const QString text = controlText(w).trimmed();
    bool ok = false;
    if constexpr (std::is_signed_v<T>) {
        // Parsing in 64 bits and then comparing with the type's limits catches overflow:
        // 3000000000 parses, but is refused for a 32-bit int. The variable is written only after
        // both tests pass.
        const qlonglong v = QLocale::c().toLongLong(text, &ok);
        ok = ok && v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
        if (ok) value = T(v);
    } else {
        const qulonglong v = QLocale::c().toULongLong(text, &ok);
        // A leading minus is refused separately, so even "-0" does not count as an unsigned
        // number.
        ok = ok && !text.startsWith(QLatin1Char('-')) && v <= std::numeric_limits<T>::max();
        if (ok) value = T(v);
    }
    if (!ok) {
        prompt(failId);
        pDX->Fail();
    }
}

} // namespace

// Reads the control id from the object name, where ids are kept as decimal text; a null control or
// any other name gives 0, except for the two button names handled here.
int DlgCtrlId(const QWidget* control)
{
    if (!control) return 0;
    const QString name = control->objectName();
    if (name == QLatin1String("IDOK")) return DlgId::IDOK;
    if (name == QLatin1String("IDCANCEL")) return DlgId::IDCANCEL;
    bool ok = false;
    const int id = name.toInt(&ok);
    return ok ? id : 0;
}

QWidget* GetDlgItem(const QWidget* window, int id)
{
    if (!window) return nullptr;
    // The search covers all descendants, so controls inside a nested form are found too. The
    // numeric name wins over the names IDOK and IDCANCEL.
    if (QWidget* w = window->findChild<QWidget*>(QString::number(id))) return w;
    if (id == DlgId::IDOK) return window->findChild<QWidget*>(QStringLiteral("IDOK"));
    if (id == DlgId::IDCANCEL) return window->findChild<QWidget*>(QStringLiteral("IDCANCEL"));
    return nullptr;
}

CDataExchange::CDataExchange(QWidget* dlgWnd, bool saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate)
    , m_pDlgWnd(dlgWnd)
{ }

QWidget* CDataExchange::PrepareCtrl(int idc)
{
    QWidget* w = GetDlgItem(m_pDlgWnd, idc);
    if (!w) {
        qWarning("data exchange: no control with id %d", idc);
        // Forgets the previous control, so that nothing later takes it for the one that failed.
        m_hWndLastControl = nullptr;
        throw Failure();
    }
    m_hWndLastControl = w;
    m_bEditLastControl = false;
    return w;
}

QWidget* CDataExchange::PrepareEditCtrl(int idc)
{
    QWidget* w = PrepareCtrl(idc);
    // Must follow PrepareCtrl, which clears the flag.
    m_bEditLastControl = isEdit(w);
    return w;
}

// Never returns. Focus moves only in a saving pass, and an edit control gets its whole text
// selected so that typing replaces the rejected entry.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate && m_hWndLastControl) {
        QWidget* w = m_hWndLastControl;
        w->setFocus(Qt::OtherFocusReason);
        if (m_bEditLastControl) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->selectAll();
            else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
                e->selectAll();
            else if (auto* e = qobject_cast<QTextEdit*>(w))
                e->selectAll();
            else if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit())
                c->lineEdit()->selectAll();
        }
    }
    throw Failure();
}

bool CDataExchangeWnd::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(m_pDataExchangeWnd, saveAndValidate);
    const bool wasIn = m_bInUpdateData;
    m_bInUpdateData = true;
    bool ok = false;
    // The pass stops at the first failure. Variables stored by earlier DDX calls keep their new
    // values, as nothing is rolled back.
    try {
        DoDataExchange(&dx);
        ok = true;
    } catch (const CUserException&) {
        ok = false;
    }
    // Puts back the earlier value instead of false, so a nested UpdateData leaves the outer pass
    // still marked as running.
    m_bInUpdateData = wasIn;
    return ok;
}

void DDX_Text(CDataExchange* pDX, int idc, QString& value)
{
    QWidget* w = pDX->PrepareEditCtrl(idc);
    if (pDX->m_bSaveAndValidate)
        value = controlText(w);
    else
        setControlText(w, value);
}

void DDX_Text(CDataExchange* pDX, int idc, int& value)
{
    exchangeInteger(pDX, idc, value, kParseInt);
}

void DDX_Text(CDataExchange* pDX, int idc, unsigned& value)
{
    exchangeInteger(pDX, idc, value, kParseUInt);
}

void DDX_Text(CDataExchange* pDX, int idc, long& value)
{
    exchangeInteger(pDX, idc, value, kParseInt);
}

void DDX_Text(CDataExchange* pDX, int idc, double& value)
{
    QWidget* w = pDX->PrepareEditCtrl(idc);
    if (!pDX->m_bSaveAndValidate) {
        // Fifteen significant digits keep rounding noise out of the box: 0.1 shows as 0.1 and not
        // as 0.10000000000000001.
        setControlText(w, QString::number(value, 'g', 15));
        return;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(controlText(w).trimmed(), &ok);
    // Qt also parses "inf" and "nan" as numbers; they are refused here.
    if (!ok || !std::isfinite(v)) {
        prompt(kParseReal);
        pDX->Fail();
    }
    value = v;
}

void DDX_Check(CDataExchange* pDX, int idc, int& value)
{
    auto* b = typedControl<QAbstractButton>(pDX, idc);
    auto* check = qobject_cast<QCheckBox*>(b);
    if (pDX->m_bSaveAndValidate) {
        // A check box gives 0, 1 or 2 for unticked, ticked and partly ticked; any other button
        // gives only 0 or 1.
        if (check)
            value = check->checkState() == Qt::Checked ? 1 : check->checkState() == Qt::PartiallyChecked ? 2 : 0;
        else
            value = b->isChecked() ? 1 : 0;
        return;
    }
    // A value out of range is also reset in the caller's variable, not just on screen.
    if (value < 0 || value > 2) {
        qWarning("data exchange: check box %d given %d, cleared", idc, value);
        value = 0;
    }
    if (check && value == 2) {
        check->setTristate(true);
        check->setCheckState(Qt::PartiallyChecked);
    } else {
        // A button that is no check box cannot show 2 and ends up unchecked.
        b->setChecked(value == 1);
    }
}

// Collects the radio buttons that belong together, beginning with first. A QButtonGroup decides
// when there is one; otherwise the siblings are walked in child order up to the next widget marked
// "group". For children A (marked), B, a text box, C, D (marked), starting at A gives A, B and C
// when these are radio buttons. The order matters, because DDX_Radio uses the position as the
// value.
QList<QAbstractButton*> RadioGroupButtons(QWidget* first)
{
    QList<QAbstractButton*> buttons;
    auto* start = qobject_cast<QAbstractButton*>(first);
    if (!start) return buttons;
    if (QButtonGroup* group = start->group()) {
        const QList<QAbstractButton*> all = group->buttons();
        const qsizetype at = all.indexOf(start);
        return at < 0 ? all : all.mid(at);
    }
    QWidget* parent = start->parentWidget();
    if (!parent) return {start};
    bool inGroup = false;
    for (QObject* child : parent->children()) {
        auto* radio = qobject_cast<QRadioButton*>(child);
        // The start is tested first because it usually carries the "group" mark itself and must
        // not end its own run.
        if (child == start) {
            inGroup = true;
        } else if (inGroup && child->isWidgetType() && child->property("group").toBool()) {
            break;
        }
        if (inGroup && radio) buttons.append(radio);
    }
    return buttons;
}

void DDX_Radio(CDataExchange* pDX, int idc, int& value)
{
    QWidget* first = pDX->PrepareCtrl(idc);
    const QList<QAbstractButton*> buttons = RadioGroupButtons(first);
    if (buttons.isEmpty()) {
        qWarning("data exchange: control %d starts no radio group", idc);
        pDX->Fail();
    }
    if (pDX->m_bSaveAndValidate) {
        // Stays -1 when no button of the group is checked.
        value = -1;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                value = int(i);
                break;
            }
        }
        return;
    }
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QAbstractButton* b = buttons[i];
        // With three buttons and value 1, the first is cleared, the second checked and the third
        // cleared. A value outside the group, such as -1, matches none and clears them all.
        const bool on = i == value;
        if (on) {
            b->setChecked(true);
            continue;
        }
        // Exclusive buttons cannot be cleared one by one: lift the rule for the moment.
        QButtonGroup* group = b->group();
        const bool groupExclusive = group && group->exclusive();
        const bool autoExclusive = b->autoExclusive();
        // Both kinds of exclusivity are lifted, since either would keep the checked button
        // checked, and each gets its former state back afterwards.
        if (groupExclusive) group->setExclusive(false);
        b->setAutoExclusive(false);
        b->setChecked(false);
        b->setAutoExclusive(autoExclusive);
        if (groupExclusive) group->setExclusive(true);
    }
}

void DDX_CBIndex(CDataExchange* pDX, int idc, int& index)
{
    auto* c = typedControl<QComboBox>(pDX, idc);
    if (pDX->m_bSaveAndValidate)
        index = c->currentIndex();
    else
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

namespace {

void exchangeComboText(CDataExchange* pDX, int idc, QString& value, bool exact)
{
    auto* c = typedControl<QComboBox>(pDX, idc, true);
    if (pDX->m_bSaveAndValidate) {
        value = c->currentText();
        return;
    }
    int found = -1;
    // The first match in index order wins, ignoring case: without exact, "ber" picks "Berlin" if
    // it stands before "Bern".
    for (int i = 0; i < c->count() && found < 0; ++i) {
        const QString item = c->itemText(i);
        if (exact ? item.compare(value, Qt::CaseInsensitive) == 0 : item.startsWith(value, Qt::CaseInsensitive))
            found = i;
    }
    // Every text starts with the empty string, so item 0 would have matched; an empty value has to
    // clear the box instead.
    if (value.isEmpty() && !exact) found = -1;
    if (found >= 0)
        c->setCurrentIndex(found);
    else if (c->isEditable())
        c->setEditText(value);
    else if (value.isEmpty())
        c->setCurrentIndex(-1);
}

void exchangeListText(CDataExchange* pDX, int idc, QString& value, bool exact)
{
    auto* l = typedControl<QListWidget>(pDX, idc);
    if (pDX->m_bSaveAndValidate) {
        QListWidgetItem* item = l->currentItem();
        // The current item counts only while it is selected, as a list can have a current row
        // without a selection.
        value = item && item->isSelected() ? item->text() : QString();
        return;
    }
    int found = -1;
    // An empty value never matches here, not even an empty item in exact mode, so it clears the
    // list.
    for (int i = 0; i < l->count() && found < 0 && !value.isEmpty(); ++i) {
        const QString item = l->item(i)->text();
        if (exact ? item.compare(value, Qt::CaseInsensitive) == 0 : item.startsWith(value, Qt::CaseInsensitive))
            found = i;
    }
    if (found >= 0) {
        l->setCurrentRow(found);
    } else {
        // Unlike the combo box, the list loses its selection whenever the text is not found.
        l->clearSelection();
        l->setCurrentRow(-1);
    }
}

} // namespace

void DDX_CBString(CDataExchange* pDX, int idc, QString& value)
{
    exchangeComboText(pDX, idc, value, false);
}

void DDX_CBStringExact(CDataExchange* pDX, int idc, QString& value)
{
    exchangeComboText(pDX, idc, value, true);
}

void DDX_LBIndex(CDataExchange* pDX, int idc, int& index)
{
    auto* l = typedControl<QListWidget>(pDX, idc);
    if (pDX->m_bSaveAndValidate) {
        QListWidgetItem* item = l->currentItem();
        index = item && item->isSelected() ? l->currentRow() : -1;
        return;
    }
    if (index >= 0 && index < l->count()) {
        l->setCurrentRow(index);
    } else {
        l->clearSelection();
        l->setCurrentRow(-1);
    }
}

void DDX_LBString(CDataExchange* pDX, int idc, QString& value)
{
    exchangeListText(pDX, idc, value, false);
}

void DDX_LBStringExact(CDataExchange* pDX, int idc, QString& value)
{
    exchangeListText(pDX, idc, value, true);
}

void DDX_DateTimeCtrl(CDataExchange* pDX, int idc, QDate& value)
{
    auto* edit = typedControl<QDateTimeEdit>(pDX, idc);
    // Qt shows the special-value text only when it is not empty: a blank is the empty "none" text.
    if (edit->specialValueText().isEmpty()) edit->setSpecialValueText(QStringLiteral(" "));
    if (pDX->m_bSaveAndValidate) {
        const QDate date = edit->date();
        // The minimum date stands for "no date": it reads back as an invalid QDate, and an invalid
        // value is shown by setting the minimum.
        value = date == edit->minimumDate() ? QDate() : date;
        return;
    }
    if (!value.isValid()) {
        edit->setDate(edit->minimumDate());
        return;
    }
    // A real date on or before the minimum would be clamped or read back as none, so the minimum
    // moves to the day before it: for day 90 with a minimum of day 100, it becomes day 89.
    if (value <= edit->minimumDate()) edit->setMinimumDate(value.addDays(-1));
    edit->setDate(value);
}

void DDX_Control(CDataExchange* pDX, int idc, QWidget& control)
{
    // DoDataExchange runs for every pass, but a control is attached once; when it already has a
    // parent and this id, it is only recorded as the last control.
    const bool attached = control.parentWidget() && DlgCtrlId(&control) == idc;
    if (attached) {
        pDX->m_hWndLastControl = &control;
        pDX->m_bEditLastControl = false;
        return;
    }
    if (!SubclassDlgItem(&control, idc, pDX->m_pDlgWnd)) {
        qWarning("data exchange: no control with id %d to attach", idc);
        // Thrown directly instead of through Fail, because no control was found that could take
        // the focus.
        throw CDataExchange::Failure();
    }
    pDX->m_hWndLastControl = &control;
    pDX->m_bEditLastControl = false;
}

void DDV_MaxChars(CDataExchange* pDX, const QString& value, int maxChars)
{
    if (!pDX->m_bSaveAndValidate) {
        // While loading, the limit goes to the line edit itself. Qt cuts a longer text already in
        // the box, but the variable stays as it is.
        if (auto* e = qobject_cast<QLineEdit*>(pDX->m_hWndLastControl.data())) e->setMaxLength(maxChars);
        return;
    }
    // The length counts UTF-16 units, so a character outside the basic plane counts as two.
    if (value.size() > maxChars) {
        prompt(kParseStringSize, QString::number(maxChars));
        pDX->Fail();
    }
}

namespace {
template<class T> void minMax(CDataExchange* pDX, T value, T minVal, T maxVal, unsigned failId)
{
    if (!pDX->m_bSaveAndValidate) return;
    // Both bounds are allowed: for 1 to 10, the values 1 and 10 pass and 11 is refused. When the
    // check follows its DDX call, the variable already holds the refused value.
    if (value < minVal || value > maxVal) {
        if constexpr (std::is_floating_point_v<T>)
            prompt(failId, QString::number(minVal, 'g', 15), QString::number(maxVal, 'g', 15));
        else
            prompt(failId, QString::number(minVal), QString::number(maxVal));
        pDX->Fail();
    }
}
} // namespace

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    minMax(pDX, value, minVal, maxVal, kParseIntRange);
}

void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minVal, unsigned maxVal)
{
    minMax(pDX, value, minVal, maxVal, kParseIntRange);
}

void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal)
{
    minMax(pDX, value, minVal, maxVal, kParseIntRange);
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal)
{
    // NaN compares false with both bounds and would slip through minMax, so it is refused
    // beforehand with the same message.
    if (pDX->m_bSaveAndValidate && std::isnan(value)) {
        prompt(kParseRealRange, QString::number(minVal, 'g', 15), QString::number(maxVal, 'g', 15));
        pDX->Fail();
    }
    minMax(pDX, value, minVal, maxVal, kParseRealRange);
}
