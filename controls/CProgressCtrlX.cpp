/*
 * Puts the progress state and drawing of CProgress on screen as a QProgressBar. Setters change the
 * CProgress state and then call update(), so the new look appears at the next paint event, where
 * DrawProgress paints the whole widget. The Qt base class is kept in step through setRange and
 * setValue. While the run timer is active, its ticks call StepIt and so move the bar without help
 * from the owner.
 */
#include "controls/CProgressCtrlX.h"

#include "controls/GuiThread.h"

#include <QPainter>
#include <QTimerEvent>

CProgressCtrlX::CProgressCtrlX(QWidget* parent)
    : QProgressBar(parent)
{
    // Qt no longer clears the background before a paint, so DrawProgress has to cover all of
    // rect().
    setAttribute(Qt::WA_OpaquePaintEvent);
    QProgressBar::setRange(m_nLower, m_nUpper);
    QProgressBar::setValue(m_nPos);
}

void CProgressCtrlX::SetPaintStyle(quint32 style)
{
    CONTROLS_ASSERT_GUI();
    m_paintStyle = style;
    setOrientation((style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    update();
}

void CProgressCtrlX::ModifyPaintStyle(quint32 remove, quint32 add)
{
    // The remove bits go first, so a bit in both masks ends up set: style 6 with remove 2 and add
    // 1 gives 5.
    SetPaintStyle((m_paintStyle & ~remove) | add);
}

quint32 CProgressCtrlX::SetRange32(int lower, int upper)
{
    CONTROLS_ASSERT_GUI();
    // Packed before SetRange overwrites the members. A range of 0 to 500 gives 500 << 16 =
    // 0x01F40000; bounds beyond 16 bits lose their upper bits here, while GetRange returns them
    // whole.
    const quint32 previous = (quint32(m_nLower) & 0xFFFF) | (quint32(m_nUpper) << 16);
    SetRange(lower, upper);
    QProgressBar::setRange(m_nLower, m_nUpper);
    update();
    return previous;
}

int CProgressCtrlX::GetRange(bool lower, std::pair<int, int>* range) const
{
    if (range) *range = {m_nLower, m_nUpper};
    return lower ? m_nLower : m_nUpper;
}

int CProgressCtrlX::SetPosition(int pos)
{
    CONTROLS_ASSERT_GUI();
    const int previous = SetPos(pos);
    update();
    return previous;
}

int CProgressCtrlX::DeltaPos(int amount)
{
    CONTROLS_ASSERT_GUI();
    const int previous = OffsetPos(amount);
    update();
    return previous;
}

int CProgressCtrlX::SetStepSize(int step)
{
    const int previous = SetStep(step);
    update();
    return previous;
}

int CProgressCtrlX::StepIt()
{
    CONTROLS_ASSERT_GUI();
    // The qualified call reaches the base step; a plain StepIt() would call this method again.
    const int previous = CProgress::StepIt();
    update();
    return previous;
}

void CProgressCtrlX::SetBarColor(const QColor& start, const QColor& end)
{
    CONTROLS_ASSERT_GUI();
    SetColors({start.rgb(), (end.isValid() ? end : start).rgb()});
    update();
}

void CProgressCtrlX::SetWindowText(const QString& format)
{
    CONTROLS_ASSERT_GUI();
    SetText(format);
    update();
}

void CProgressCtrlX::SetLabelFontNow(const std::optional<QFont>& font, bool redraw)
{
    SetLabelFont(font);
    // repaint() draws before returning, unlike update(); without redraw the new font waits for the
    // next paint.
    if (redraw) repaint();
}

void CProgressCtrlX::StartRunTimer(int ms)
{
    CONTROLS_ASSERT_GUI();
    m_runTimer.start(ms, this);
}

void CProgressCtrlX::StopRunTimer()
{
    CONTROLS_ASSERT_GUI();
    m_runTimer.stop();
}

QString CProgressCtrlX::text() const
{
    return FormatLabel(m_strText, GetLabelValue());
}

void CProgressCtrlX::OnPosChanged(int newPos)
{
    QProgressBar::setValue(newPos);
}

QColor CProgressCtrlX::FaceColor() const
{
    return palette().color(QPalette::Button);
}

void CProgressCtrlX::paintEvent(QPaintEvent*)
{
    CONTROLS_ASSERT_GUI();
    QPainter p(this);
    DrawProgress(&p, rect());
}

void CProgressCtrlX::timerEvent(QTimerEvent* event)
{
    // Other timer ids belong to the base class and must reach its handler.
    if (event->timerId() == m_runTimer.timerId()) {
        StepIt();
        return;
    }
    QProgressBar::timerEvent(event);
}
