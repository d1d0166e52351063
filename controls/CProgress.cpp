/*
 * Tracks the position of a progress bar and paints its background, gradient bar and label. SetPos
 * and OffsetPos first offer the change to AdvanceRun, which handles it in running mode; otherwise
 * UpdatePos clamps and stores it, subject to OnPosChanging. DrawProgress scales position and tail
 * to pixels along the track, draws the gradient between them and passes the same two offsets to
 * DrawLabel.
 */
#include "controls/CProgress.h"

#include "base/TemplateText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>

CProgress::CProgress()
{
    const QPalette palette = QApplication::palette();
    m_clrBk = palette.color(QPalette::Button);
    m_clrTextOnBar = palette.color(QPalette::HighlightedText);
    m_clrTextOnBk = palette.color(QPalette::ButtonText);
    const QRgb caption = palette.color(QPalette::Highlight).rgb();
    SetColors({caption, caption});
}

CProgress::~CProgress() = default;

QColor CProgress::FaceColor() const
{
    return QApplication::palette().color(QPalette::Button);
}

void CProgress::SetRange(int lower, int upper)
{
    m_nLower = std::min(lower, upper);
    m_nUpper = std::max(lower, upper);
    // Brings the position into the new range: at 80, SetRange(0, 50) moves it to 50 unless
    // OnPosChanging refuses.
    UpdatePos(m_nPos);
}

// force overrides a refusal by OnPosChanging, which is still called; an unchanged position returns
// before either hook runs.
void CProgress::UpdatePos(int pos, bool force)
{
    pos = std::clamp(pos, m_nLower, m_nUpper);
    if (pos == m_nPos) return;
    if (OnPosChanging(m_nPos, pos) || force) {
        m_nPos = pos;
        OnPosChanged(pos);
    }
}

bool CProgress::OnPosChanging(int, int)
{
    return true;
}

void CProgress::OnPosChanged(int) { }

int CProgress::SetPos(int pos)
{
    const int previous = m_nPos;
    if (!AdvanceRun(pos, false)) UpdatePos(pos);
    return previous;
}

int CProgress::OffsetPos(int amount)
{
    const int previous = m_nPos;
    if (!AdvanceRun(amount, true)) UpdatePos(m_nPos + amount);
    return previous;
}

int CProgress::SetStep(int step)
{
    const int previous = m_nStep;
    m_nStep = step;
    return previous;
}

QColor CProgress::SetBkColor(const QColor& color)
{
    const QColor previous = m_clrBk;
    m_clrBk = color;
    return previous;
}

bool CProgress::SetRgn(const std::optional<QRegion>& shape)
{
    m_rgnShape = shape;
    return true;
}

bool CProgress::AdvanceRun(int amount, bool offset)
{
    if (!(GetPaintStyle() & PBSX_RUNNING)) return false;
    const int run = m_nRunLength;
    int head;
    if (offset) {
        head = m_nPos;
        // The position stops at the upper end while the bar is still leaving, so the true head is
        // rebuilt from the tail. With range 0 to 100, run 40 and tail 70 the head is 110, and a
        // step of 10 gives head 120 and tail 80.
        if (head == m_nUpper && head - m_nTail < run) head = m_nTail + run;
        // Only the size of the step counts; PBSX_REVERSED sets the direction.
        head += std::abs(amount);
    } else {
        head = amount;
    }
    // Beyond upper plus run the whole bar has left the track. The direction bit is toggled and the
    // excess carried over: in a range of 0 to 100 with run 40, head 150 becomes 10, and the tail
    // is held at the lower end.
    if (head > m_nUpper + run) {
        ModifyPaintStyle(GetPaintStyle() & PBSX_REVERSED, ~GetPaintStyle() & PBSX_REVERSED);
        head = std::min(m_nUpper + run, head + m_nLower - run - m_nUpper);
    }
    m_nTail = std::max(head - run, m_nLower);
    UpdatePos(head);
    return true;
}

QRect CProgress::TrackRect(const QRect& rect, quint32 style, int a, int b) const
{
    const bool reversed = style & PBSX_REVERSED;
    if (style & PBS_VERTICAL) return CGradient::PartRect(rect, reversed ? TopToBottom : BottomToTop, a, b);
    return CGradient::PartRect(rect, reversed ? RightToLeft : LeftToRight, a, b);
}

void CProgress::DrawProgress(QPainter* painter, const QRect& rect) const
{
    if (!painter) return;
    painter->save();
    // Filled before the clip is set, so what lies outside the shape shows the face colour.
    painter->fillRect(rect, FaceColor());
    if (m_rgnShape) {
        painter->setClipRegion(m_rgnShape->translated(rect.topLeft()));
        if (m_clrBk.isValid()) painter->fillRect(rect, m_clrBk);
    }
    // Possible when an override of OnPosChanging refused the clamping in SetRange.
    if (m_nPos < m_nLower || m_nPos > m_nUpper) {
        painter->restore();
        return;
    }
    const quint32 style = GetPaintStyle();
    const int length = (style & PBS_VERTICAL) ? rect.height() : rect.width();
    // 64 bits, because upper minus lower and the product with the pixel length can exceed an int.
    const qint64 range = qint64(m_nUpper) - m_nLower;
    // A range of zero width shows an empty track.
    const int barFar = range ? int((qint64(m_nPos) - m_nLower) * length / range) : 0;
    const int barNear = range && (style & PBSX_RUNNING) ? int((qint64(m_nTail) - m_nLower) * length / range) : 0;
    // With PBSX_SPAN_BAR the gradient spans the bar alone, else the whole track, of which only the
    // bar's part is drawn. The offsets passed to Draw count from the span's start: a bar from 60
    // to 120 is drawn as 0 to 60 in the first case.
    const int spanStart = (style & PBSX_SPAN_BAR) ? barNear : 0;
    const int spanEnd = (style & PBSX_SPAN_BAR) ? barFar : length;
    const bool reversed = style & PBSX_REVERSED;
    CGradient gradient(*this);
    gradient.setDirection(
        (style & PBS_VERTICAL) ? (reversed ? TopToBottom : BottomToTop) : (reversed ? RightToLeft : LeftToRight));
    if (barFar > barNear)
        gradient.Draw(painter, TrackRect(rect, style, spanStart, spanEnd), barNear - spanStart, barFar - spanStart);
    DrawLabel(painter, rect, length, barNear, barFar);
    painter->restore();
}

double CProgress::GetLabelValue() const
{
    const quint32 show = GetPaintStyle() & (PBSX_SHOW_PERCENT | PBSX_SHOW_POSITION);
    if (show == PBSX_SHOW_PERCENT) {
        const qint64 range = qint64(m_nUpper) - m_nLower;
        return range ? double(qint64(m_nPos) - m_nLower) * 100.0 / double(range) : 0.0;
    }
    if (show == PBSX_SHOW_POSITION) return m_nPos;
    return 0;
}

QString CProgress::FormatLabel(const QString& format, double value) const
{
    QString f = format;
    if (f.isEmpty()) {
        const quint32 show = GetPaintStyle() & (PBSX_SHOW_PERCENT | PBSX_SHOW_POSITION);
        if (show == PBSX_SHOW_PERCENT)
            f = QStringLiteral("%d%%");
        else if (show == PBSX_SHOW_POSITION)
            f = QStringLiteral("%d");
        else
            return {};
    }
    // The cast truncates: position 2 in a range of 0 to 3 is 66.67 percent and is passed on as 66.
    return TemplateText::expand(f, QVariantList {qint64(value)});
}

void CProgress::DrawLabel(QPainter* painter, const QRect& rect, int trackLength, int barNear, int barFar) const
{
    const QString label = FormatLabel(m_strText, GetLabelValue());
    if (label.isEmpty()) return;
    const quint32 style = GetPaintStyle();
    painter->save();
    if (m_hFont) painter->setFont(*m_hFont);
    const QFontMetrics metrics(painter->font());
    const int cx = metrics.horizontalAdvance(label), cy = metrics.height();
    const QRect track = TrackRect(rect, style, 0, trackLength);
    const QRect bar = TrackRect(rect, style, barNear, barFar);
    QRect ref = rect;
    if (style & PBSX_TEXT_IN_BAR) {
        const int along = (style & PBS_VERTICAL) ? bar.height() : bar.width();
        const int extentAlong = (style & PBS_VERTICAL) ? cy : cx;
        if (along < extentAlong) {
            painter->restore();
            return;
        }
        ref = bar;
    }
    const int left = ref.left(), top = ref.top(), right = ref.left() + ref.width(), bottom = ref.top() + ref.height();
    // The shifts are halved below: u = 0 centres the label, a left or right bit moves it to that
    // edge, and both together cancel out. With left 0, width 200 and cx 40, the left bit gives u =
    // -160, anchor 20 and text from 0. d starts at cy because the anchor marks the text's bottom.
    int u = 0, d = cy;
    if (style & PBSX_TEXT_LEFT) u += left + cx - right;
    if (style & PBSX_TEXT_RIGHT) u += right - left - cx;
    if (style & PBSX_TEXT_TOP) d += top + cy - bottom;
    if (style & PBSX_TEXT_BOTTOM) d += bottom - top - cy;
    const QPoint anchor(left + (right - left + u) / 2, top + (bottom - top + d) / 2);
    const QRect textRect(anchor.x() - cx / 2, anchor.y() - cy, cx, cy);
    if (style & PBSX_TEXT_IN_BAR) {
        DrawClippedLabel(painter, bar, textRect, label, m_clrTextOnBar);
    } else {
        DrawClippedLabel(painter, track, textRect, label, m_clrTextOnBk);
        // Draws the label again over the bar, so it changes colour at the bar's edge.
        if (m_clrTextOnBar != m_clrTextOnBk) DrawClippedLabel(painter, bar, textRect, label, m_clrTextOnBar);
    }
    painter->restore();
}

void CProgress::DrawClippedLabel(
    QPainter* painter, const QRect& clip, const QRect& textRect, const QString& label, const QColor& colour) const
{
    if (clip.isEmpty()) return;
    painter->save();
    // Intersecting keeps the shape clip set by DrawProgress.
    painter->setClipRect(clip, Qt::IntersectClip);
    painter->setPen(colour);
    painter->drawText(textRect, Qt::AlignCenter | Qt::TextDontClip, label);
    painter->restore();
}
