#pragma once
// The two day limits of the global record that the inbox supervision and the network options share: the
// check boxes with their days fields (dictations without priority 2682/2684, with priority 2683/2685),
// their control groups, the second display of the no-priority days (2675) and the rule between them.
#include "base/DlgControlGroup.h"
#include "controls/CDataExchange.h"
#include "controls/CNumberEdit.h"

#include <QObject>

#include <functional>

class CGGlobalData;

namespace settings {

// Unsigned decimal digits, backspace allowed.
inline constexpr quint32 kUnsignedDecimal = CNumberEdit::kBackspace | CNumberEdit::kDecimal;

// Sets up a number field: unsigned decimal, the range, the character limit and the value.
void SetUpNumberField(CNumberEdit& edit, unsigned lower, unsigned upper, unsigned limit, qint64 value);
// The field's value clamped to its range.
int FieldValue(const CNumberEdit& edit);
// Lets the spin box with this id step the field, and follow it.
void LinkUpDown(QWidget* dialog, int upDownId, CNumberEdit& edit);
// Calls fn whenever the widget loses the focus; the filter lives as long as the widget.
void OnFocusLost(QWidget* widget, std::function<void()> fn);

class DayLimits
{
public:
    enum : int {
        IDC_NOPRIO_CHECK = 2682,
        IDC_WITHPRIO_CHECK = 2683,
        IDC_NOPRIO_DAYS = 2684,
        IDC_WITHPRIO_DAYS = 2685,
        IDC_DAYS_SHOWN = 2675,
    };
    static constexpr unsigned kMinDays = 1;
    static constexpr unsigned kMaxDays = 99;
    static constexpr unsigned kWarning = 11010;

    explicit DayLimits(int checked);

    // The checks, the fields as controls and the display; reading back with both limits on runs the rule:
    // the no-priority days (clamped) become the display and may not be fewer than the priority days
    // (clamped), else warning 11010 and the exchange fails.
    void Exchange(CDataExchange* pDX);
    // Binds the groups to the window; each up-down control gets 1 to 99.
    void Attach(QWidget* dialog);
    // The record's limits into the checks and the fields, and the display; the caller exchanges.
    void Load(const CGGlobalData& global);
    // The checks and the clamped days into the record; the display takes the stored no-priority days.
    void Store(CGGlobalData& global);
    void Enable(bool enable);
    // Re-applies each group's check box to its field and up-down control.
    void UpdateFromChecks();
    // The display from field 2684, clamped.
    void RefreshShown() { m_DaysShown = FieldValue(m_NoPrioDays); }

    int m_CheckNoPrio;
    int m_CheckWithPrio;
    int m_DaysShown = 0;
    DlgControlGroup m_NoPrioGroup {IDC_NOPRIO_CHECK, IDC_NOPRIO_DAYS, 2686, 2688};
    DlgControlGroup m_WithPrioGroup {IDC_WITHPRIO_CHECK, IDC_WITHPRIO_DAYS, 2687, 2689};
    CNumberEdit m_NoPrioDays {kUnsignedDecimal, 2, true};
    CNumberEdit m_WithPrioDays {kUnsignedDecimal, 2, true};
};

} // namespace settings
