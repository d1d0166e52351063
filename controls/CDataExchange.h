#pragma once
// Dialog data exchange: members of a dialog or page are moved into its template's controls (found by
// their ids, the object names) and back, with checks on the way back. A failed check tells the user,
// puts the focus on the control and makes UpdateData answer false, so the dialog or page stays.
#include "base/CUserException.h"
#include "platform/MessageCodes.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;

namespace DlgId {
// The standard answers are those of every box (platform/MessageCodes.h).
using platform::IDCANCEL;
using platform::IDOK;
enum : int { ID_APPLY_NOW = 0x3021, ID_HELP = 0xE146 };
} // namespace DlgId

// The id of a control: its object name as a number ("IDOK" and "IDCANCEL" for the standard buttons);
// 0 when it has none.
int DlgCtrlId(const QWidget* control);
// The control with this id inside window; null when there is none.
QWidget* GetDlgItem(const QWidget* window, int id);

class CDataExchange
{
public:
    // Thrown by Fail; UpdateData catches it.
    class Failure : public CUserException
    {
    public:
        Failure()
            : CUserException("data exchange failed")
        { }
    };

    CDataExchange(QWidget* dlgWnd, bool saveAndValidate);

    // The control with this id, remembered for a later Fail; a missing control fails the exchange.
    QWidget* PrepareCtrl(int idc);
    QWidget* PrepareEditCtrl(int idc);
    // Puts the focus on the last prepared control (its text selected when it is an edit) and throws.
    [[noreturn]] void Fail();

    bool m_bSaveAndValidate;
    QWidget* m_pDlgWnd;
    QPointer<QWidget> m_hWndLastControl;
    bool m_bEditLastControl = false;
};

// Mix-in of the windows whose members are exchanged with their controls.
class CDataExchangeWnd
{
public:
    explicit CDataExchangeWnd(QWidget* window)
        : m_pDataExchangeWnd(window)
    { }
    virtual ~CDataExchangeWnd() = default;

    // Runs DoDataExchange in one direction: true loads the members from the controls and checks them,
    // false writes the members into the controls. False when a check failed.
    bool UpdateData(bool saveAndValidate = true);
    // True while UpdateData runs, so change handlers can tell the exchange from the user.
    bool IsInUpdateData() const { return m_bInUpdateData; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX) { Q_UNUSED(pDX); }

private:
    QWidget* m_pDataExchangeWnd;
    bool m_bInUpdateData = false;
};

// Texts: edits, labels, buttons, group boxes and combo boxes. Numbers are written and read in the
// "C" locale; a text that is no number of the member's type fails.
void DDX_Text(CDataExchange* pDX, int idc, QString& value);
void DDX_Text(CDataExchange* pDX, int idc, int& value);
void DDX_Text(CDataExchange* pDX, int idc, unsigned& value);
void DDX_Text(CDataExchange* pDX, int idc, long& value);
void DDX_Text(CDataExchange* pDX, int idc, double& value);
// Check boxes: 0 clear, 1 checked, 2 undetermined.
void DDX_Check(CDataExchange* pDX, int idc, int& value);
// The radio group that starts with idc: the index of the checked button, -1 for none. The group is the
// button's QButtonGroup, or else the radio buttons beside it from idc up to the next one whose dynamic
// property "group" is set.
void DDX_Radio(CDataExchange* pDX, int idc, int& value);
// Combo boxes: the selected index (-1 none); the text (loading selects the first item that starts with it,
// ignoring case, or the exact item for the Exact form; an editable box takes any text).
void DDX_CBIndex(CDataExchange* pDX, int idc, int& index);
void DDX_CBString(CDataExchange* pDX, int idc, QString& value);
void DDX_CBStringExact(CDataExchange* pDX, int idc, QString& value);
// List boxes (QListWidget): the selected row, the selected item's text.
void DDX_LBIndex(CDataExchange* pDX, int idc, int& index);
void DDX_LBString(CDataExchange* pDX, int idc, QString& value);
void DDX_LBStringExact(CDataExchange* pDX, int idc, QString& value);
// Date pickers (QDateEdit, QDateTimeEdit): the date; a null date is the "none" state, kept as the control's
// minimum date and shown empty. A date on or before that minimum lowers the minimum, so it stays a date.
void DDX_DateTimeCtrl(CDataExchange* pDX, int idc, QDate& value);
// Puts a control object in place of the template's control once (SubclassDlgItem).
void DDX_Control(CDataExchange* pDX, int idc, QWidget& control);

// Checks on the way back, on the control prepared last. DDV_MaxChars also limits a line edit when loading.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minVal, unsigned maxVal);
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal);

// The radio buttons of the group that starts with first (see DDX_Radio).
QList<QAbstractButton*> RadioGroupButtons(QWidget* first);
