/*
 * Shows a position, a selection and marks on a slider whose Qt range stays fixed. Position and
 * selection are kept in outer units, 0 to m_range, and converted to inner units for the thumb and
 * the band, so both are derived again when the range changes. Mouse points go the other way
 * through WindowXToPos. A right press moves the position, the release opens the menu, and the
 * chosen selection command changes the selection and then tells the receiver; the plain setters
 * report nothing.
 */
#include "audio/CPosSlider.h"

#include "controls/ResUtils.h"
#include "dictfile/DictationMarks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace PosSliderMath {

namespace {
long clampToLong(__int128 v)
{
    return long(std::clamp<__int128>(v, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()));
}
long clampToLong(double v)
{
    // Beyond these bounds the conversion to an integer would be undefined.
    if (std::isnan(v)) return 0;
    return long(std::clamp(v, -9.0e18, 9.0e18));
}
} // namespace

// Negative values pass unchanged, so that -1 still means no selection after the conversion. The
// product is formed in 128 bits, since a large position times kInnerMax could overflow a long.
long OuterToSlider(long value, unsigned long range)
{
    if (value < 0) return value;
    if (range == 0) return 0;
    return clampToLong(__int128(value) * kInnerMax / __int128(range));
}

// Both conversions cut off the fraction, so going to the slider and back can give a slightly
// smaller value; the exact position is kept apart in m_pos.
long SliderToOuter(long value, unsigned long range)
{
    if (value < 0) return value;
    return clampToLong(__int128(value) * __int128(range) / kInnerMax);
}

long PosToWindowX(unsigned long position, unsigned long range, int left, int width)
{
    if (range == 0 || width <= 0) return left;
    // Position 50 of 200 in a channel at x 10, 100 wide: 25 + 10 + 0.49999, cut to 35. An exact
    // half rounds down.
    return clampToLong(std::trunc(double(position) / double(range) * width + left + 0.49999));
}

long WindowXToPos(long x, unsigned long range, int left, int width)
{
    if (range == 0 || width <= 0) return 0;
    const double v = std::trunc(double(x - left) * double(range) / width + 0.49999);
    // Points beside the channel give 0 or the range, never a negative position, so callers may
    // cast the result to unsigned.
    return clampToLong(std::clamp(v, 0.0, double(range)));
}

} // namespace PosSliderMath

CPosSlider::CPosSlider(QWidget* parent)
    : CSlider(parent)
{
    setOrientation(Qt::Horizontal);
    // Right-button events belong to the slider: they move the position and open its own menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    PreSubclassWindow();
}

CPosSlider::~CPosSlider() = default;

void CPosSlider::PreSubclassWindow()
{
    setOrientation(Qt::Horizontal);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setRange(0, int(m_InnerMax));
    setTickInterval(kTickEvery);
    setTickPosition(QSlider::TicksBelow);
    m_tbSelStart = m_tbSelEnd = -1;
    setValue(0);
}

// The selection is set with force because its outer values may stay the same while their inner
// ones change: 100 to 200 covers a quarter to half of the slider at range 400, an eighth to a
// quarter at 800.
void CPosSlider::SetRange(unsigned long range, bool redraw)
{
    if (range == m_range) return;
    m_range = range;
    if (m_pos > range) m_pos = range;
    const long limit = long(std::min<unsigned long>(range, std::numeric_limits<long>::max()));
    if (m_selStart > limit) m_selStart = limit;
    if (m_selEnd > limit) m_selEnd = limit;
    // Also at range 0, so that thumb and band do not stay where the old range put them.
    _SetSelection(m_selStart, m_selEnd, true, false);
    _SetPos(m_pos, redraw);
    if (redraw) update();
}

// A negative start, or a disabled selection, means none; a negative end means up to the range.
// With range 100, (30, -1) becomes 30 to 100, (80, 20) becomes 20 to 80 and (80, 150) becomes 80
// to 100. Equal ends stay a selection of length 0.
void CPosSlider::_SetSelection(long start, long end, bool force, bool redraw)
{
    const long limit = long(std::min<unsigned long>(m_range, std::numeric_limits<long>::max()));
    if (start < 0 || !m_selectionEnabled) {
        start = end = -1;
    } else if (end < 0) {
        end = limit;
        start = std::min(start, limit);
    } else {
        start = std::min(start, limit);
        end = std::min(end, limit);
    }
    if (start > end) std::swap(start, end);
    if (start == m_selStart && end == m_selEnd && !force) return;
    m_selStart = start;
    m_selEnd = end;
    if (m_selStart < 0) {
        m_tbSelStart = m_tbSelEnd = -1;
    } else {
        m_tbSelStart = PosSliderMath::OuterToSlider(m_selStart, m_range);
        m_tbSelEnd = PosSliderMath::OuterToSlider(m_selEnd, m_range);
    }
    if (redraw) update();
}

void CPosSlider::SetSelection(long start, long end, bool, bool redraw)
{
    _SetSelection(start, end, false, redraw);
}

// With no selection the new one runs to the end of the range. A start past the present end clears
// the selection instead of swapping the two: with 20 to 50 selected, 60 leaves none.
void CPosSlider::SetSelectionStart(unsigned long position, bool, bool redraw)
{
    const long pos = long(std::min<unsigned long>(position, std::numeric_limits<long>::max()));
    if (!IsSelection())
        _SetSelection(pos, -1, false, redraw);
    else if (pos > m_selEnd)
        _SetSelection(-1, -1, false, redraw);
    else
        _SetSelection(pos, m_selEnd, false, redraw);
}

void CPosSlider::SetSelectionEnd(unsigned long position, bool, bool redraw)
{
    const long pos = long(std::min<unsigned long>(position, std::numeric_limits<long>::max()));
    if (!IsSelection())
        _SetSelection(0, pos, false, redraw);
    else if (pos < m_selStart)
        _SetSelection(-1, -1, false, redraw);
    else
        _SetSelection(m_selStart, pos, false, redraw);
}

void CPosSlider::EnableSelection(bool enable, bool redraw)
{
    if (enable == m_selectionEnabled) return;
    m_selectionEnabled = enable;
    if (!enable) _SetSelection(-1, -1, false, redraw);
}

void CPosSlider::_SetPos(unsigned long position, bool redraw)
{
    m_pos = position;
    // Capped before the cast, because a position above LONG_MAX would turn negative and
    // OuterToSlider would hand it through.
    const long inner = PosSliderMath::OuterToSlider(long(std::min<unsigned long>(position, LONG_MAX)), m_range);
    setValue(int(std::clamp<long>(inner, 0, m_InnerMax)));
    if (redraw) update();
}

void CPosSlider::SetPos(unsigned long position, bool redraw)
{
    _SetPos(position, redraw);
}

// The control's own value moves with the thumb during a drag but is only as fine as the inner
// scale; m_pos is the value last set.
unsigned long CPosSlider::GetPos(bool fromControl) const
{
    if (!fromControl) return m_pos;
    return (unsigned long)std::max(0L, PosSliderMath::SliderToOuter(sliderPosition(), m_range));
}

namespace {
uint32_t toFrame(const CDssInfos& infos, unsigned long position)
{
    return infos.ToIndex(uint32_t(std::min<unsigned long>(position, 0xFFFFFFFEu)));
}
} // namespace

long CPosSlider::GetInfo(unsigned long position) const
{
    if (!m_infos) return -1;
    return m_infos->FindRange(toFrame(*m_infos, position));
}

long CPosSlider::GetNonInfo(unsigned long position) const
{
    if (!m_infos) return -1;
    return m_infos->FindNeighbours(toFrame(*m_infos, position), nullptr, nullptr);
}

unsigned long CPosSlider::GetNumInfos() const
{
    return m_infos ? (unsigned long)m_infos->GetCount() : 0;
}

// Returns the former state the Windows way, true for disabled. A disabled parent also makes
// isEnabled false.
bool CPosSlider::EnableWindow(bool enable)
{
    const bool wasDisabled = !isEnabled();
    setEnabled(enable);
    return wasDisabled;
}

void CPosSlider::Invalidate(bool)
{
    update();
}

QRect CPosSlider::GrooveRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
}

QRect CPosSlider::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

// The thumb's centre cannot reach the ends of the groove. With a groove from 0, 200 wide, and a
// thumb of 10, it travels from 5 to 195, so mouse and mark positions are measured over 190 pixels.
QRect CPosSlider::GetRealChannelRect() const
{
    QRect channel = GrooveRect();
    const int half = ThumbRect().width() / 2;
    // Exclusive right edge, as the conversions count it; a slider narrower than its thumb has width 0.
    const int left = channel.x() + half;
    const int right = std::max(left, channel.x() + channel.width() - half);
    return QRect(left, channel.y(), right - left, channel.height());
}

long CPosSlider::PosToWindowX(unsigned long position) const
{
    const QRect r = GetRealChannelRect();
    return PosSliderMath::PosToWindowX(position, m_range, r.x(), r.width());
}

long CPosSlider::WindowXToPos(long x) const
{
    const QRect r = GetRealChannelRect();
    return PosSliderMath::WindowXToPos(x, m_range, r.x(), r.width());
}

void CPosSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // Channel and ticks first, then the selection band on the channel, then the thumb over it.
    opt.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks) opt.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    if (m_tbSelStart >= 0) {
        const QRect channel = GetRealChannelRect();
        const QRect groove = GrooveRect();
        const auto x = [&](long inner) { return channel.x() + int(double(inner) * channel.width() / m_InnerMax); };
        const int x1 = x(m_tbSelStart);
        // At least one pixel, so that a selection of length 0 stays visible.
        const int x2 = std::max(x(m_tbSelEnd), x1 + 1);
        const int cy = groove.center().y();
        painter.fillRect(QRect(x1, cy - 2, x2 - x1, 5), palette().color(QPalette::Highlight));
    }
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    _PaintExtra(painter);
}

void CPosSlider::_PaintExtra(QPainter& painter)
{
    if (!isEnabled() || !isVisible() || !m_infos || m_infos->GetCount() < 1 || m_range == 0) return;
    const QRect thumb = ThumbRect();
    const int bottom = std::min(height(), thumb.y() + thumb.height() + 4);
    const auto clampPos = [](int64_t v) { return (unsigned long)std::max<int64_t>(v, 0); };
    for (int i = 0; i < m_infos->GetCount(); ++i) {
        const CDssInfos::CInfo info = m_infos->GetAt(i);
        const long x1 = PosToWindowX(clampPos(m_infos->ToSamples(info.start, false)));
        long x2 = PosToWindowX(clampPos(m_infos->ToSamples(info.end, true)));
        if (x2 <= x1 + 1) x2 = x1 + 2;
        painter.fillRect(QRect(int(x1), bottom - 2, int(x2 - x1), 2), QColor(kMarkColor));
    }
}

void CPosSlider::mousePressEvent(QMouseEvent* event)
{
    m_lastModifiers = event->modifiers();
    // A right press is not passed on to CSlider, which gets the other buttons; it moves the
    // position before the release opens the menu.
    if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->position().toPoint());
        event->accept();
        return;
    }
    CSlider::mousePressEvent(event);
}

void CPosSlider::mouseMoveEvent(QMouseEvent* event)
{
    m_lastModifiers = event->modifiers();
    CSlider::mouseMoveEvent(event);
}

void CPosSlider::mouseReleaseEvent(QMouseEvent* event)
{
    m_lastModifiers = event->modifiers();
    if (event->button() == Qt::RightButton) OnRButtonUp(event->position().toPoint());
    CSlider::mouseReleaseEvent(event);
}

void CPosSlider::OnRButtonDown(const QPoint& point)
{
    const long pos = WindowXToPos(point.x());
    if ((unsigned long)pos == m_pos) return;
    SetPos((unsigned long)pos, true);
    if (m_receiver) m_receiver->IPosSlider_OnPosChange(*this, (unsigned long)pos);
}

void CPosSlider::OnRButtonUp(const QPoint& point)
{
    m_popup.reset();
    m_ptRButtonUp = point;
    // The menu is a member because popup returns at once and the choice arrives later through
    // triggered. The receiver may put its own items in first, or return false to suppress the
    // menu.
    m_popup = std::make_unique<QMenu>(this);
    if (m_receiver && !m_receiver->IPosSlider_OnInitContextMenu(*this, *m_popup)) {
        m_popup.reset();
        return;
    }
    const auto add = [this](unsigned id, unsigned textId) {
        QAction* action = m_popup->addAction(ResUtils::LoadString(textId));
        action->setData(id);
    };
    if (m_selectionEnabled && m_range > 0) {
        if (m_infos && m_infos->GetCount() > 0) {
            const bool inMark = GetInfo((unsigned long)WindowXToPos(point.x())) >= 0;
            add(ID_SELECT_SECTION, inMark ? 1060 : 1061);
        }
        add(ID_SELECT_ALL, 1062);
        add(ID_SEL_START, 1063);
        add(ID_SEL_END, 1064);
        if (IsSelection()) add(ID_SELECT_NONE, 1065);
    }
    // Serves the receiver's items too; their action data must hold the id, which OnCommand hands
    // back when it is none of its own.
    connect(m_popup.get(), &QMenu::triggered, this, [this](QAction* action) { OnCommand(action->data().toUInt()); });
    if (!m_popup->isEmpty()) m_popup->popup(mapToGlobal(point));
}

void CPosSlider::OnCommand(unsigned id)
{
    switch (id) {
    case ID_SELECT_SECTION: OnSelectSection(); break;
    case ID_SELECT_ALL: OnSelectAll(); break;
    case ID_SEL_START: OnSelStart(); break;
    case ID_SEL_END: OnSelEnd(); break;
    case ID_SELECT_NONE: OnSelectNone(); break;
    default: OnContextMenuID(id); break;
    }
}

// The setters do not call this, so a receiver that sets the selection itself gets no echo.
void CPosSlider::ReportSelection(long start, long end)
{
    if (m_receiver) m_receiver->IPosSlider_OnSelChanged(*this, start, end);
}

void CPosSlider::OnSelectAll()
{
    const long range = long(std::min<unsigned long>(m_range, LONG_MAX));
    SetSelection(0, range, true, true);
    ReportSelection(0, range);
}

void CPosSlider::OnSelStart()
{
    // With 20 to 80 selected, position 80 would leave a length of 0, so the selection is cleared;
    // 30 gives 30 to 80, and 90 is cleared by SetSelectionStart.
    if (long(m_pos) == m_selEnd)
        SetSelection(-1, -1, true, true);
    else
        SetSelectionStart(m_pos, true, true);
    ReportSelection(m_selStart, m_selEnd);
}

void CPosSlider::OnSelEnd()
{
    if (long(m_pos) == m_selStart)
        SetSelection(-1, -1, true, true);
    else
        SetSelectionEnd(m_pos, true, true);
    ReportSelection(m_selStart, m_selEnd);
}

void CPosSlider::OnSelectNone()
{
    SetSelection(-1, -1, true, true);
    ReportSelection(-1, -1);
}

void CPosSlider::OnSelectSection()
{
    if (!m_infos) return;
    // Uses the point of the right click, not m_pos, which may have moved on while the menu was
    // open.
    const long pos = WindowXToPos(m_ptRButtonUp.x());
    if (pos == 0) return;
    bool isMark = false;
    const CDssInfos::CInfo section = m_infos->SelectSection(toFrame(*m_infos, (unsigned long)pos), &isMark);
    const int64_t start = m_infos->ToSamples(section.start, false);
    int64_t end = m_infos->ToSamples(section.end, true);
    const int64_t range = int64_t(std::min<unsigned long>(m_range, LONG_MAX));
    if (end > range) end = range;
    // A section beyond the range ends up reversed: 1200 to 1500 at range 1000 becomes 1200 to
    // 1000. _SetSelection would make that an empty selection at 1000, so it is cleared here.
    if (end >= start)
        SetSelection(long(start), long(end), true, true);
    else
        SetSelection(-1, -1, true, true);
    ReportSelection(m_selStart, m_selEnd);
}

void CPosSlider::OnContextMenuID(unsigned id)
{
    if (m_receiver) m_receiver->IPosSlider_OnContextMenu(*this, id);
}
