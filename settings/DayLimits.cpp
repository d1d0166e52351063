/*
 * Keeps two day limits in step between the global record, the dialog's controls and their spin
 * boxes. Load fills the checks and fields from the record, Exchange moves them between members and
 * dialog and applies the rule between the limits, and Store writes them back. Days are read
 * through FieldValue, so the rule, the display and the record see the same numbers.
 */
#include "settings/DayLimits.h"

#include "base/CGErrBox.h"
#include "users/CGGlobalData.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QSpinBox>

namespace settings {

namespace {

// The watched widget is the parent, so Qt deletes the filter with it; whatever fn captures must
// live as long.
class FocusLost : public QObject
{
public:
    FocusLost(QWidget* widget, std::function<void()> fn)
        : QObject(widget)
        , m_fn(std::move(fn))
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut && watched == parent()) m_fn();
        // False passes the event on, so the widget still handles its own loss of focus.
        return false;
    }

private:
    std::function<void()> m_fn;
};

} // namespace

void SetUpNumberField(CNumberEdit& edit, unsigned lower, unsigned upper, unsigned limit, qint64 value)
{
    edit.SetFormat(kUnsignedDecimal);
    edit.SetRange(CNumberValue(quint32(lower)), CNumberValue(quint32(upper)));
    edit.SetLimitText(limit);
    // A negative value becomes 0 before the cast; -1 would otherwise turn into 4294967295.
    edit.SetValue(CNumberValue(quint32(value < 0 ? 0 : value)));
}

int FieldValue(const CNumberEdit& edit)
{
    return int(edit.GetValue(true).AsUInt());
}

void LinkUpDown(QWidget* dialog, int upDownId, CNumberEdit& edit)
{
    auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(dialog, upDownId));
    // An id that is missing or belongs to no spin box leaves the field unlinked, without an error.
    if (!spin) return;
    QObject::connect(spin, &QSpinBox::valueChanged, &edit, [&edit](int value) {
        // Writes only on a difference, so a field that already has this number keeps its text as
        // typed.
        if (FieldValue(edit) != value) edit.SetValue(CNumberValue(quint32(value)));
    });
    QObject::connect(&edit, &QLineEdit::textChanged, spin, [&edit, spin] {
        // Without the blocker, following the text would emit valueChanged and run the handler
        // above while the user is typing.
        const QSignalBlocker block(spin);
        spin->setValue(FieldValue(edit));
    });
    const QSignalBlocker block(spin);
    spin->setValue(FieldValue(edit));
}

void OnFocusLost(QWidget* widget, std::function<void()> fn)
{
    // A null widget is accepted: no filter is made and fn is never called.
    if (widget) widget->installEventFilter(new FocusLost(widget, std::move(fn)));
}

DayLimits::DayLimits(int checked)
    : m_CheckNoPrio(checked)
    , m_CheckWithPrio(checked)
{ }

void DayLimits::Exchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_NOPRIO_CHECK, m_CheckNoPrio);
    DDX_Check(pDX, IDC_WITHPRIO_CHECK, m_CheckWithPrio);
    DDX_Control(pDX, IDC_NOPRIO_DAYS, m_NoPrioDays);
    DDX_Control(pDX, IDC_WITHPRIO_DAYS, m_WithPrioDays);
    // The rule reads the checks and both fields, so it follows their exchange. With 5 days without
    // priority and 7 with it, 5 < 7 warns and fails; 7 and 7 passes.
    if (pDX->m_bSaveAndValidate && m_CheckNoPrio && m_CheckWithPrio) {
        RefreshShown();
        if (m_DaysShown < FieldValue(m_WithPrioDays)) {
            pDX->PrepareEditCtrl(IDC_NOPRIO_DAYS);
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, kWarning);
            pDX->Fail();
        }
    }
    DDX_Text(pDX, IDC_DAYS_SHOWN, m_DaysShown);
}

void DayLimits::Attach(QWidget* dialog)
{
    m_NoPrioGroup.Attach(dialog, int(kMinDays), int(kMaxDays));
    m_WithPrioGroup.Attach(dialog, int(kMinDays), int(kMaxDays));
    LinkUpDown(dialog, 2688, m_NoPrioDays);
    LinkUpDown(dialog, 2689, m_WithPrioDays);
}

void DayLimits::Load(const CGGlobalData& global)
{
    SetUpNumberField(m_NoPrioDays, kMinDays, kMaxDays, 2, global.m_NoPrioDays);
    m_CheckNoPrio = global.m_CheckNoPrio ? 1 : 0;
    SetUpNumberField(m_WithPrioDays, kMinDays, kMaxDays, 2, global.m_WithPrioDays);
    m_CheckWithPrio = global.m_CheckWithPrio ? 1 : 0;
    // Must follow the set-up of the field, because the display is read from the field and not from
    // the record.
    RefreshShown();
}

void DayLimits::Store(CGGlobalData& global)
{
    global.m_CheckNoPrio = m_CheckNoPrio ? 1 : 0;
    global.m_CheckWithPrio = m_CheckWithPrio ? 1 : 0;
    global.m_NoPrioDays = FieldValue(m_NoPrioDays);
    global.m_WithPrioDays = FieldValue(m_WithPrioDays);
    m_DaysShown = global.m_NoPrioDays;
}

void DayLimits::Enable(bool enable)
{
    m_NoPrioGroup.Enable(enable);
    m_WithPrioGroup.Enable(enable);
}

void DayLimits::UpdateFromChecks()
{
    m_NoPrioGroup.UpdateFromCheck();
    m_WithPrioGroup.UpdateFromCheck();
}

} // namespace settings
