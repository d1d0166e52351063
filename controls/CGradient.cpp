/*
 * Turns colours and their percentage shares into solid bands and paints them. CalcElements splits
 * the length among the colour pairs, CalcSegment steps the colour within one pair, and Draw places
 * the bands through PartRect. Interpolation needs one share fewer than there are colours;
 * otherwise the first colour fills the part.
 */
#include "controls/CGradient.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

CGradient::CGradient() = default;
CGradient::~CGradient() = default;

void CGradient::SetColors(const QList<QRgb>& colors)
{
    m_arrColors = colors;
    m_arrShares.clear();
    const qsizetype n = colors.size();
    for (qsizetype i = 1; i < n; ++i) m_arrShares.append(100.0 / double(n - 1));
}

void CGradient::AddColor(QRgb color)
{
    m_arrColors.append(color);
    if (m_arrColors.size() < 2) return;
    const qsizetype before = m_arrShares.size();
    // 100 / before is the mean of shares that add up to 100, so the new colour gets an average
    // part: [50, 50] gains 50, and Normalize makes each 33.3.
    m_arrShares.append(before ? 100.0 / double(before) : 100.0);
    Normalize();
}

void CGradient::ClearCache()
{
    m_arrShares.clear();
}

void CGradient::Normalize()
{
    double sum = 0;
    for (double s : m_arrShares) sum += s;
    if (sum <= 0) return;
    for (double& s : m_arrShares) s = s * 100.0 / sum;
}

QRect CGradient::PartRect(const QRect& rect, int direction, int a, int b)
{
    const int left = rect.left(), top = rect.top();
    // One past the last pixel, unlike QRect::right(); the reversed directions measure a and b back
    // from here.
    const int right = left + rect.width(), bottom = top + rect.height();
    switch (direction) {
    case RightToLeft: return QRect(right - b, top, b - a, rect.height());
    case TopToBottom: return QRect(left, top + a, rect.width(), b - a);
    case BottomToTop: return QRect(left, bottom - b, rect.width(), b - a);
    default: return QRect(left + a, top, b - a, rect.height());
    }
}

void CGradient::Draw(QPainter* painter, const QRect& rect, int from, int to) const
{
    if (!painter || m_arrColors.isEmpty()) return;
    const int length = (m_nDirection == TopToBottom || m_nDirection == BottomToTop) ? rect.height() : rect.width();
    if (to == -1) to = length;
    const QPaintDevice* device = painter->device();
    if (device && device->depth() < 8) {
        painter->fillRect(PartRect(rect, m_nDirection, from, to), QColor::fromRgb(m_arrColors.first()));
        return;
    }
    int at = from;
    for (const CGradElement& band : CalcElements(length, from, to)) {
        painter->fillRect(PartRect(rect, m_nDirection, at, at + band.length), QColor::fromRgb(band.color));
        at += band.length;
    }
}

QList<CGradElement> CGradient::CalcElements(int length, int from, int to, unsigned limit) const
{
    QList<CGradElement> out;
    if (to == -1) to = length;
    if (m_arrColors.isEmpty() || to <= from) return out;
    // One colour, or shares that no longer fit the colours: the first colour over the whole part.
    if (m_arrColors.size() == 1 || m_arrShares.size() != m_arrColors.size() - 1) {
        out.append({m_arrColors.first(), to - from});
        return out;
    }
    const qsizetype n = m_arrShares.size();
    // The step limit is split evenly among the segments: 100 steps over 3 segments give 33 each.
    const unsigned stepLimit = limit / unsigned(n);
    double sum = 0;
    int previousEnd = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sum += m_arrShares[i];
        const int start = previousEnd;
        // Ends come from the running sum, so rounding does not pile up, and the last one is
        // exactly length: 10 pixels in three equal shares end at 3, 6 and 10.
        const int end = i == n - 1 ? length : int(double(length) * sum * 0.01);
        previousEnd = end;
        if (end < from) continue;
        // The segment gets its full length and a clipped part relative to its start, so a partial
        // paint shows the same colours as a full one.
        CalcSegment(out, m_arrColors[i], m_arrColors[i + 1], end - start, std::max(start, from) - start,
            std::min(to, end) - start, stepLimit);
        if (to <= end) break;
    }
    return out;
}

void CGradient::CalcSegment(
    QList<CGradElement>& out, QRgb first, QRgb second, int length, int from, int to, unsigned limit) const
{
    if (to == -1) to = length;
    if (length <= 0) return;
    const int dr = qRed(second) - qRed(first), dg = qGreen(second) - qGreen(first), db = qBlue(second) - qBlue(first);
    // The steps are bounded by the largest channel difference, the limit and the pixels, but are
    // at least one, so equal colours make a single band.
    long steps = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
    steps = std::min<long>(steps, long(std::min<unsigned>(limit, 0x7FFFFFFF)));
    steps = std::min<long>(steps, length);
    steps = std::max<long>(steps, 1);
    const float incR = float(dr) / float(steps), incG = float(dg) / float(steps), incB = float(db) / float(steps);
    const float stepLength = float(length) / float(steps);
    auto part = [](int base, float inc, long i) { return ((int(float(base) + float(i) * inc) % 256) + 256) % 256; };
    for (long i = 0; i < steps; ++i) {
        const int s0 = int(float(i) * stepLength);
        // Black to (4, 4, 4) over 10 pixels takes 4 steps of 2.5 pixels, which gives bands of 2,
        // 3, 2 and 3.
        const int s1 = i == steps - 1 ? length : int(float(i + 1) * stepLength);
        if (s1 < from) continue;
        const int a = std::max(s0, from), b = std::min(s1, to);
        if (b > a)
            out.append(
                {qRgb(part(qRed(first), incR, i), part(qGreen(first), incG, i), part(qBlue(first), incB, i)), b - a});
        if (s1 >= to) break;
    }
}
