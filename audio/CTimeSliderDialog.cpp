/*
 * Wraps a CPosSlider with time, mark and free-text displays, selection buttons and a button that
 * switches between elapsed and remaining time. Calls from the player go through to the slider,
 * which holds position, range, selection and marks, and are followed by a refresh of the texts.
 * The dialog is also the slider's receiver: it applies what the slider reports and passes it to
 * m_receiver under its own name. UpdateUI is the full refresh; UpdatePosAndRangeString is the
 * short one, used for position and range once the user has scrolled. The slider exists from
 * construction, the other controls only once the window is built, so lookups by id are checked for
 * null.
 */
#include "audio/CTimeSliderDialog.h"

#include "audio/AudioServices.h"
#include "controls/CButtonEx.h"
#include "controls/ResUtils.h"
#include "controls/SubclassDlgItem.h"
#include "dictfile/DictationMarks.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageFormat.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

namespace {

// The resource strings of the cache, by their place in it.
constexpr std::array<unsigned, 9> kStringIds {1107, 1105, 1106, 1104, 1114, 1110, 1111, 1112, 1113};
// The values are indexes into kStringIds, so both lists need the same order: S_ELAPSED is 7 and
// leads to 1112, S_REMAIN is 8 and leads to 1113.
enum StringIndex {
    S_TIME,
    S_INFO_TIP,
    S_INFO_EDIT,
    S_NO_INFO,
    S_POS_SEL,
    S_POS_RANGE,
    S_LABEL_POS_RANGE,
    S_ELAPSED,
    S_REMAIN
};

// Needs a widget that is not null. A type not listed here answers with its window title.
QString windowText(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    return w->windowTitle();
}

// Tests the types in the same order as windowText, so SetWindowTextEx compares the very property
// that is written here.
void setWindowText(QWidget* w, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else
        w->setWindowTitle(text);
}

void sound(unsigned type)
{
    // Two checks are needed: the service may not be registered, and a registered one may hold no
    // function. Either case falls through to the plain beep.
    if (const audio::InfoBeep* beep = platform::ServiceRoot::get<audio::InfoBeep>(); beep && *beep)
        return (*beep)(type);
    Utils::BeepSignal(type);
}

} // namespace

CTimeSliderDialog::CTimeSliderDialog()
{
    // The slider object lives from the start, so the player may drive the dialog before its window exists.
    m_slider = new CPosSlider(this);
    m_slider->hide();
    // Routes the slider's reports to the IPosSlider_ methods at the end of the file.
    m_slider->m_receiver = this;
}

CTimeSliderDialog::~CTimeSliderDialog() = default;

CTimeSliderDialog* CTimeSliderDialog::NewDialog(
    bool deleteOnDestroy, bool createNow, QWidget* placeholder, bool manageState)
{
    auto* dialog = new CTimeSliderDialog;
    // Both flags are set before Create, so they already hold while the window is built. With
    // createNow false the window waits for a later call of Create.
    dialog->m_bAutoDelete = deleteOnDestroy;
    dialog->m_bManageState = manageState;
    if (createNow) dialog->Create(placeholder);
    return dialog;
}

bool CTimeSliderDialog::Create(QWidget* placeholder)
{
    return CChildDialog::Create(placeholder, 0, IDD);
}

QWidget* CTimeSliderDialog::control(int id) const
{
    return platform::dialogControl<QWidget>(controlsParent(), id);
}

bool CTimeSliderDialog::OnInitDialog(bool callBase)
{
    QWidget* form = controlsParent();
    // The object name carries the control id as a number; TipText and OnEnableSubWindow read it
    // back from there.
    if (SubclassDlgItem(m_slider, IDC_SLIDER, form)) m_slider->setObjectName(QString::number(IDC_SLIDER));
    m_slider->show();
    // The null check keeps a second run from building another button. m_remain is set only once
    // the button has taken its place in the form; otherwise the new object is deleted.
    if (!m_remain && control(IDC_REMAIN)) {
        auto* remain = new CButtonEx;
        if (SubclassDlgItem(remain, IDC_REMAIN, form)) {
            remain->setObjectName(QString::number(IDC_REMAIN));
            m_remain = remain;
        } else {
            delete remain;
        }
    }
    CChildDialog::OnInitDialog(callBase);
    if (m_remain) {
        m_remain->InitTexts(IDC_REMAIN, {1112, 0, 0, 0, 1113, 0, 0, 0});
        connect(m_remain, &QAbstractButton::clicked, this, &CTimeSliderDialog::OnRunRemain);
    }
    // A control that is missing or is no button is passed over, since the cast then gives null.
    const auto onClick = [this](int id, void (CTimeSliderDialog::*handler)()) {
        if (auto* button = qobject_cast<QAbstractButton*>(control(id)))
            connect(button, &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_SEL_START, &CTimeSliderDialog::OnSelStart);
    onClick(IDC_SEL_END, &CTimeSliderDialog::OnSelEnd);
    onClick(IDC_SEL_CLEAR, &CTimeSliderDialog::OnClearSelection);
    connect(m_slider, &QAbstractSlider::actionTriggered, this, &CTimeSliderDialog::OnSliderAction);
    connect(m_slider, &QAbstractSlider::sliderReleased, this, &CTimeSliderDialog::OnSliderReleased);
    // Tips are built when they are shown.
    installEventFilter(this);
    // Tooltip events arrive at the child under the mouse, so a filter on the dialog alone would
    // not see them.
    for (QWidget* child : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->installEventFilter(this);
    // Marks, range, position, selection and free text set before this point are cleared here. The
    // select mode and the remaining-time setting stay.
    ResetAll();
    return true;
}

// --- IPosSlider ---------------------------------------------------------------------------------------

void CTimeSliderDialog::SetPos(unsigned long position, bool redraw)
{
    m_slider->SetPos(position, redraw);
    // Without redraw only the slider changes; the texts and the position used by the tips keep
    // their old values until the next refresh.
    if (!redraw) return;
    if (m_scrolled)
        UpdatePosAndRangeString(position, m_slider->GetRange());
    else
        UpdateUI(-1);
}

unsigned long CTimeSliderDialog::GetPos(bool fromControl) const
{
    return m_slider->GetPos(fromControl);
}

void CTimeSliderDialog::SetRange(unsigned long range, bool redraw)
{
    m_slider->SetRange(range, redraw);
    if (range == 0) {
        // No lookup can produce this pair, because a mark has an index of 0 or more. The next
        // check that has marks to look at therefore counts as a segment change.
        m_lastWasInfo = true;
        m_lastSegment = -1;
    }
    if (!redraw) return;
    if (m_scrolled)
        UpdatePosAndRangeString(m_slider->GetPos(), range);
    else
        UpdateUI(-1);
}

unsigned long CTimeSliderDialog::GetRange() const
{
    return m_slider->GetRange();
}

void CTimeSliderDialog::SetSelection(long start, long end, bool notify, bool redraw)
{
    // When selecting is not allowed, any request turns into clearing the selection.
    if (CanSelect())
        m_slider->SetSelection(start, end, notify, redraw);
    else
        m_slider->SetSelection(-1, -1, notify, redraw);
    // The receiver gets the values read back from the slider, which may differ from the arguments.
    if (notify && m_receiver)
        m_receiver->IPosSlider_OnSelChanged(*this, m_slider->GetSelectionStart(), m_slider->GetSelectionEnd());
    if (redraw) UpdateUI(-1);
}

void CTimeSliderDialog::SetSelectionStart(unsigned long position, bool notify, bool redraw)
{
    // A refused start clears both ends, so no half-set selection is left.
    if (CanSelect())
        m_slider->SetSelectionStart(position, notify, redraw);
    else
        m_slider->SetSelection(-1, -1, notify, redraw);
    if (notify && m_receiver)
        m_receiver->IPosSlider_OnSelChanged(*this, m_slider->GetSelectionStart(), m_slider->GetSelectionEnd());
    if (redraw) UpdateUI(-1);
}

void CTimeSliderDialog::SetSelectionEnd(unsigned long position, bool notify, bool redraw)
{
    // Same rule as for the start: a refused end clears the whole selection.
    if (CanSelect())
        m_slider->SetSelectionEnd(position, notify, redraw);
    else
        m_slider->SetSelection(-1, -1, notify, redraw);
    if (notify && m_receiver)
        m_receiver->IPosSlider_OnSelChanged(*this, m_slider->GetSelectionStart(), m_slider->GetSelectionEnd());
    if (redraw) UpdateUI(-1);
}

long CTimeSliderDialog::GetSelectionStart() const
{
    return m_slider->GetSelectionStart();
}

long CTimeSliderDialog::GetSelectionEnd() const
{
    return m_slider->GetSelectionEnd();
}

void CTimeSliderDialog::GetSelection(int& start, int& end) const
{
    m_slider->GetSelection(start, end);
}

bool CTimeSliderDialog::IsSelection() const
{
    return m_slider->IsSelection();
}

// The slider keeps the pointer without copying, so the list has to outlive its use here. Pass null
// before deleting it.
void CTimeSliderDialog::SetInfos(const CDssInfos* infos)
{
    m_slider->SetInfos(infos);
    UpdateUI(-1);
}

bool CTimeSliderDialog::HasInfos() const
{
    return m_slider->HasInfos();
}

long CTimeSliderDialog::GetInfo(unsigned long position) const
{
    return m_slider->GetInfo(position);
}

long CTimeSliderDialog::GetNonInfo(unsigned long position) const
{
    return m_slider->GetNonInfo(position);
}

unsigned long CTimeSliderDialog::GetNumInfos() const
{
    return m_slider->GetNumInfos();
}

// --- Settings -----------------------------------------------------------------------------------------

void CTimeSliderDialog::SetInfoReplacement(const QString& text)
{
    // Text that is not empty takes the place of the mark display and its tip, whatever the
    // position; empty text brings the mark display back.
    m_infoReplacement = text;
    UpdateUI(-1);
}

void CTimeSliderDialog::SetShowRemainTime(bool remaining)
{
    // An unchanged setting returns early, so the receiver is told about real switches only.
    if (remaining == m_showRemain) return;
    m_showRemain = remaining;
    if (m_receiver) m_receiver->ITimeSlider_OnRestZeit(*this, remaining);
    UpdateUI(-1);
}

// Enabling also switches the display to remaining time at once, and disabling returns it to
// elapsed time.
void CTimeSliderDialog::EnableShowRemainTime(bool enable)
{
    m_remainEnabled = enable;
    SetShowRemainTime(enable);
}

void CTimeSliderDialog::SetSelectMode(SELECT_MODE mode, bool redraw)
{
    if (mode == m_selectMode) return;
    m_selectMode = mode;
    if (!CanSelect()) {
        // Clears the selection while telling the receiver, before the slider's selecting is
        // switched off.
        SetSelection(-1, -1, true, redraw);
        m_slider->EnableSelection(false, redraw);
    } else {
        m_slider->EnableSelection(true, redraw);
    }
    UpdateUI(-1);
}

void CTimeSliderDialog::SetFreeText(const QString& text, const QString& tip)
{
    // Stored before the comparison, so a new tip takes effect even when the text stays the same.
    // It needs no refresh, as tips are built when shown.
    m_freeTextTip = tip;
    if (text == m_freeText) return;
    m_freeText = text;
    UpdateUI(-1);
}

bool CTimeSliderDialog::EnableWindow(bool enable)
{
    for (int id : {IDC_SEL_START, IDC_SEL_CLEAR, IDC_SEL_END, IDC_SLIDER, IDC_REMAIN})
        if (QWidget* w = control(id)) w->setEnabled(enable);
    // While m_record is set, these three displays are left in the state they have.
    if (!m_record)
        for (int id : {IDC_TIME, IDC_INFO, IDC_FREE_TEXT})
            if (QWidget* w = control(id)) w->setEnabled(enable);
    return true;
}

void CTimeSliderDialog::OnEnableSubWindow(QWidget* subWindow)
{
    // A name that is not a number gives 0 and ends in the default case, which enables the control.
    switch (subWindow->objectName().toInt()) {
    case IDC_REMAIN: subWindow->setEnabled(m_remainEnabled); break;
    case IDC_SEL_CLEAR: subWindow->setEnabled(IsSelection()); break;
    case IDC_SEL_START:
    // With a range of 0 there is no position that a selection could start or end at.
    case IDC_SEL_END: subWindow->setEnabled(GetRange() != 0); break;
    default: subWindow->setEnabled(true); break;
    }
}

void CTimeSliderDialog::ResetAll()
{
    // The marks go first, so the refreshes set off by the following calls no longer look anything
    // up in the old list.
    SetInfos(nullptr);
    SetRange(0, true);
    SetPos(0, true);
    SetSelection(-1, -1, true, true);
    SetFreeText(QString(), QString());
}

// Empties the cache; CachedString loads each text again at its next use. Texts already on display
// stay until a refresh replaces them.
int CTimeSliderDialog::Reload()
{
    for (QString& s : m_strings) s.clear();
    if (m_remain) m_remain->Reload();
    return 1;
}

// --- Texts --------------------------------------------------------------------------------------------

const QString& CTimeSliderDialog::CachedString(int index) const
{
    // An empty entry counts as not loaded yet. The returned reference points into the cache, so a
    // later Reload empties the text behind it.
    QString& s = m_strings[size_t(index)];
    if (s.isEmpty()) s = ResUtils::LoadString(kStringIds[size_t(index)]);
    return s;
}

// Turns milliseconds into hours, minutes and seconds. Unless absolute is set, the remaining-time
// setting turns the value into the distance to the end of the range: 4000 in a range of 10000
// gives 6000.
QString CTimeSliderDialog::FormatTime(unsigned long ms, bool absolute) const
{
    unsigned long v = ms;
    if (!absolute && m_showRemain) {
        // A position past a range not yet updated shows no time left rather than wrapping round.
        const unsigned long range = GetRange();
        v = range > ms ? range - ms : 0;
    }
    // Rounds to the nearest second before splitting, with an exact half going down: 1500 gives 1
    // second, 1501 gives 2. Rounding first lets the carry through, so 59501 becomes one minute and
    // not 60 seconds.
    v += 499;
    const qulonglong hours = v / 3600000, minutes = (v / 60000) % 60, seconds = (v / 1000) % 60;
    return platform::formatMessage(CachedString(S_TIME), {hours, minutes, seconds});
}

QString CTimeSliderDialog::FormatInfo(long index, bool toolTipForm) const
{
    if (!m_infoReplacement.isEmpty()) return m_infoReplacement;
    // A negative index means that the position lies in no mark.
    if (index < 0) return CachedString(S_NO_INFO);
    // The index counts from 0 and is shown from 1, so index 0 of three marks is given as 1 and 3.
    return platform::formatMessage(
        CachedString(toolTipForm ? S_INFO_TIP : S_INFO_EDIT), {qlonglong(index) + 1, qulonglong(GetNumInfos())});
}

QString CTimeSliderDialog::FormatCurrentInfo() const
{
    return FormatInfo(m_slider->GetInfo(m_slider->GetPos()), false);
}

QString CTimeSliderDialog::FormatPosAndRange(long position, long range, bool longForm) const
{
    // A negative position or range stands for the slider's current value.
    const unsigned long pos = position < 0 ? m_slider->GetPos() : (unsigned long)position;
    const unsigned long len = range < 0 ? GetRange() : (unsigned long)range;
    // The length is formatted as absolute, the position by the remaining-time setting: 20000 of
    // 60000 then gives 40 seconds and one minute. FormatTime subtracts from the slider's range,
    // not from the range passed in.
    if (!longForm)
        return platform::formatMessage(CachedString(S_POS_RANGE), {FormatTime(pos, false), FormatTime(len, true)});
    const QString& label = CachedString(m_showRemain ? S_REMAIN : S_ELAPSED);
    return platform::formatMessage(
        CachedString(S_LABEL_POS_RANGE), {label, FormatTime(pos, false), FormatTime(len, true)});
}

QString CTimeSliderDialog::FormatPosAndSelection(unsigned long position, long start, long end, bool longForm) const
{
    const QString posText
        = longForm ? FormatPosAndRange(long(position), long(GetRange()), false) : FormatTime(position, false);
    // A negative start means no selection. Otherwise both ends follow the remaining-time setting
    // too: 10000 to 20000 in a range of 60000 reads as 50 and 40 seconds.
    if (start < 0) return posText;
    return platform::formatMessage(CachedString(S_POS_SEL),
        {posText, FormatTime((unsigned long)start, false), FormatTime((unsigned long)end, false)});
}

void CTimeSliderDialog::SetWindowTextEx(QWidget* window, const QString& text, bool show, bool enable)
{
    // Equal text ends the call, which saves a repaint during frequent position updates. Visibility
    // and enabling are then left as they are as well.
    if (!window || windowText(window) == text) return;
    setWindowText(window, text);
    if (show) window->setVisible(!text.isEmpty());
    if (enable) window->setEnabled(!text.isEmpty());
    window->update();
}

QString CTimeSliderDialog::CutText(const QString& text, int length)
{
    if (text.size() <= length) return text;
    int n = length;
    // Length counts UTF-16 units. If the cut would fall inside a surrogate pair, its first half is
    // dropped too: with length 3 and a pair at places 2 and 3, two units remain.
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

// Picks the tip by the id in the object name. The dialog, its form and disabled controls give an
// empty text, which eventFilter takes as no tip.
QString CTimeSliderDialog::TipText(QWidget* tool) const
{
    if (!tool || tool == this || tool == controlsParent() || !tool->isEnabled()) return QString();
    QString text;
    switch (tool->objectName().toInt()) {
    // Uses the position last written to the time display, so tip and display agree.
    case IDC_SLIDER: text = FormatPosAndSelection(m_shownPos, GetSelectionStart(), GetSelectionEnd(), true); break;
    case IDC_INFO: text = FormatInfo(m_slider->GetInfo(m_slider->GetPos()), true); break;
    case IDC_FREE_TEXT: text = m_freeTextTip.isEmpty() ? m_freeText : m_freeTextTip; break;
    case IDC_SEL_START:
        text = IsSelection() ? FormatTime((unsigned long)GetSelectionStart(), false) : ResUtils::LoadString(1120);
        break;
    case IDC_SEL_END:
        text = IsSelection() ? FormatTime((unsigned long)GetSelectionEnd(), false) : ResUtils::LoadString(1120);
        break;
    case IDC_SEL_CLEAR: text = ResUtils::LoadString(33065); break;
    default: text = FormatPosAndRange(long(m_shownPos), long(m_shownRange), true); break;
    }
    return CutText(text, kTipLength);
}

bool CTimeSliderDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const QString text = TipText(widget);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, widget, QRect(), 3000);
        // The event ends here even without a text, so Qt does not go on to show a tip of its own.
        return true;
    }
    return CChildDialog::eventFilter(watched, event);
}

// --- Refresh ------------------------------------------------------------------------------------------

void CTimeSliderDialog::UpdateUI(long position)
{
    unsigned long pos;
    // Only a position above 0 is written to the slider. With 0 or a negative value, such as the
    // usual -1, the slider's own position is shown.
    if (position > 0) {
        pos = (unsigned long)position;
        m_slider->SetPos(pos, true);
    } else {
        pos = m_slider->GetPos();
    }
    UpdatePosAndRangeString(pos, m_slider->GetRange());
    SetWindowTextEx(control(IDC_INFO), FormatCurrentInfo(), false, true);
    if (m_remain) m_remain->ChangeBlink(m_showRemain ? 1 : 0);
    for (int id : {IDC_SEL_START, IDC_SEL_END, IDC_SEL_CLEAR})
        if (QWidget* w = control(id)) w->setVisible(CanSelect());
    SetWindowTextEx(control(IDC_FREE_TEXT), m_freeText, false, true);
    // Follows the text updates, because SetWindowTextEx may have changed the enabled state of the
    // displays.
    EnableWindow(IsWindowEnabled());
    OnRecalcLayout();
}

void CTimeSliderDialog::UpdatePosAndRangeString(unsigned long position, unsigned long range)
{
    // Kept for TipText, which may run long after this refresh.
    m_shownPos = position;
    m_shownRange = range;
    // While m_record is set the time is absolute, even if remaining time is switched on.
    SetWindowTextEx(control(IDC_TIME), FormatTime(position, m_record), false, true);
    CheckForSegmentChange(position);
}

void CTimeSliderDialog::CheckForSegmentChange(unsigned long position)
{
    if (GetNumInfos() == 0 || !m_infoBeep) return;
    long index = GetInfo(position);
    const bool isInfo = index >= 0;
    // Outside a mark the gap is looked up instead. Marks and gaps are numbered separately, so flag
    // and index together name a segment: mark 1 and gap 1 are different places.
    if (!isInfo) index = GetNonInfo(position);
    // Staying within the same segment makes no sound; crossing a border in either direction does.
    if (isInfo == m_lastWasInfo && index == m_lastSegment) return;
    sound(kExclamation);
    m_lastWasInfo = isInfo;
    m_lastSegment = index;
}

void CTimeSliderDialog::OnRecalcLayout()
{
    QWidget* form = controlsParent();
    QWidget* start = control(IDC_SEL_START);
    QWidget* remain = control(IDC_REMAIN);
    QWidget* time = control(IDC_TIME);
    QWidget* info = control(IDC_INFO);
    QWidget* freeText = control(IDC_FREE_TEXT);
    // A refresh can come before the form is complete or the slider has moved into it; the layout
    // is then left alone.
    if (!start || !remain || !time || !info || !freeText || m_slider->parentWidget() != form) return;
    const QRect client = form->rect();
    const int h = start->height();
    const bool bottom = m_selectMode == SELECT_BOTTOM || m_selectMode == NOSELECT_BOTTOM;
    // With a client height of 60 and buttons 20 high, the bottom modes put the buttons at 40 and
    // end the area above at 37. The other modes put them at 0 and let the area reach 60.
    const int top = bottom ? client.height() - h : 0;
    const int limit = bottom ? top - 3 : client.height();
    for (int id : {IDC_SEL_START, IDC_SEL_END, IDC_SEL_CLEAR})
        if (QWidget* w = control(id)) w->setGeometry(w->x(), top, w->width(), h);
    // Right edges below are exclusive: a right edge e means x + width == e.
    const int c = client.width() - remain->width();
    // With a client width of 300 and a button 50 wide, c is 250: button and time start there,
    // while the mark display and the slider end at 249.
    remain->move(c, remain->y());
    time->setGeometry(c, time->y(), client.width() - c, std::max(0, limit - time->y()));
    info->move(c - 1 - info->width(), info->y());
    // Reads the x that the move above has just set, so the order matters. The lower limit of 0
    // keeps a narrow window from giving a negative width.
    freeText->setGeometry(freeText->x(), freeText->y(), std::max(0, info->x() - 1 - freeText->x()), freeText->height());
    m_slider->setGeometry(0, m_slider->y(), std::max(0, c - 1), std::max(0, limit - m_slider->y()));
}

// --- User actions -------------------------------------------------------------------------------------

void CTimeSliderDialog::OnSliderAction(int action)
{
    m_scrolled = true;
    const unsigned long p = m_slider->GetPos(true);
    if (action == QAbstractSlider::SliderSingleStepAdd) {
        if (m_receiver) m_receiver->IPosSlider_OnPosChange(*this, p + (unsigned long)m_slider->tickInterval());
    } else if (action == QAbstractSlider::SliderMove && m_slider->isSliderDown()) {
        // Shift counts if it was down at the slider's last mouse event or is down now.
        const bool shift = (m_slider->lastMouseModifiers() | QGuiApplication::keyboardModifiers()) & Qt::ShiftModifier;
        if (shift) {
            // The first move with Shift sets the anchor, and later moves select from there to the
            // thumb. If Shift is pressed only after the drag has begun, the anchor is still -1 and
            // nothing is selected.
            if (m_dragStart) {
                m_selAnchor = long(p);
                SetSelection(long(p), long(p), true, true);
            } else if (m_selAnchor >= 0) {
                SetSelection(m_selAnchor, long(p), true, true);
            }
        }
        // A move during a drag is reported as a change in progress, with m_dragStart true for the
        // first one only. The final position follows in OnSliderReleased.
        if (m_receiver) m_receiver->ITimeSlider_OnPosInChange(*this, p, m_dragStart);
        m_dragStart = false;
    } else {
        if (m_receiver) m_receiver->IPosSlider_OnPosChange(*this, p);
    }
    UpdateUI(long(p));
}

void CTimeSliderDialog::OnSliderReleased()
{
    m_scrolled = true;
    const unsigned long p = m_slider->GetPos(true);
    if (m_receiver) m_receiver->IPosSlider_OnPosChange(*this, p);
    // Prepares the next drag: its first move counts as a start again, and the old anchor cannot
    // extend a new selection.
    m_dragStart = true;
    m_selAnchor = -1;
    UpdateUI(long(p));
}

void CTimeSliderDialog::OnSelStart()
{
    m_slider->OnSelStart();
}

void CTimeSliderDialog::OnSelEnd()
{
    m_slider->OnSelEnd();
}

void CTimeSliderDialog::OnClearSelection()
{
    SetSelection(-1, -1, true, true);
}

void CTimeSliderDialog::OnRunRemain()
{
    SetShowRemainTime(!m_showRemain);
    // The position has not changed, but the receiver is told it again after the switch.
    if (m_receiver) m_receiver->IPosSlider_OnPosChange(*this, m_slider->GetPos());
}

// --- The slider's reports -----------------------------------------------------------------------------

bool CTimeSliderDialog::IPosSlider_OnInitContextMenu(const IPosSlider&, QMenu& popup)
{
    // The receiver sees the dialog as sender, not the inner slider. Without a receiver the answer
    // is true.
    return m_receiver ? m_receiver->IPosSlider_OnInitContextMenu(*this, popup) : true;
}

bool CTimeSliderDialog::IPosSlider_OnContextMenu(const IPosSlider&, unsigned long id)
{
    return m_receiver ? m_receiver->IPosSlider_OnContextMenu(*this, id) : true;
}

bool CTimeSliderDialog::IPosSlider_OnPosChange(const IPosSlider&, unsigned long position)
{
    // The dialog updates itself first, so a receiver that asks it for the position already gets
    // the new one. The receiver's answer is not used.
    SetPos(position, true);
    if (m_receiver) m_receiver->IPosSlider_OnPosChange(*this, position);
    return true;
}

bool CTimeSliderDialog::IPosSlider_OnSelChanged(const IPosSlider&, long start, long end)
{
    // SetSelection tells the receiver because notify is true, so no further call is needed here.
    // It also applies the rule that a selection which is not allowed is cleared.
    SetSelection(start, end, true, true);
    return true;
}
