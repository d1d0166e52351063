/*
 * Computes where dialog controls go when the client area changes size. record notes once which
 * edges of the common bounding box each control touches and how far that box lies from the client
 * edges. layout then works from these records for each new size, so rounding errors don't add up
 * over many resizes. applyMinimumSize stands apart and limits the window rectangle during a drag.
 */
#include "controls/ResizeLayout.h"

#include <algorithm>
#include <cmath>

namespace ResizeLayout {

Recorded record(const std::vector<Rect>& controls, QSize client)
{
    Recorded rec;
    rec.initialClient = client;
    Rect box;
    bool first = true;
    for (const Rect& r : controls) {
        // An empty rectangle must not stretch the bounding box, but it still gets a record below,
        // so the records keep the order and number of the input.
        if (r.width() <= 0 || r.height() <= 0) {
            continue;
        }
        if (first) {
            box = r;
            first = false;
        } else {
            box.left = std::min(box.left, r.left);
            box.top = std::min(box.top, r.top);
            box.right = std::max(box.right, r.right);
            box.bottom = std::max(box.bottom, r.bottom);
        }
    }
    for (const Rect& r : controls) {
        ControlInfo info;
        info.initial = r;
        info.right = r.right == box.right;
        info.left = r.left == box.left;
        info.top = r.top == box.top;
        info.bottom = r.bottom == box.bottom;
        rec.controls.push_back(info);
    }
    // With a 300x200 client and a box from 10,10 to 290,190, all four margins are 10.
    rec.margins = {box.left, box.top, client.width() - box.right, client.height() - box.bottom};
    return rec;
}

Rect scaleRect(const Rect& r, QSize newSize, QSize oldSize)
{
    // A zero old size would lead to a division by zero, so the rectangle is returned unscaled.
    if (newSize == oldSize || oldSize.width() == 0 || oldSize.height() == 0) return r;
    const double fx = double(newSize.width()) / oldSize.width();
    const double fy = double(newSize.height()) / oldSize.height();
    // The constant just under one half sends exact halves down: 5 scaled from 200 to 300 is 7.5
    // and gives 7. The inner max keeps the upper limit from falling below 0, as std::clamp
    // requires.
    auto sx = [&](int v) { return std::clamp(int(v * fx + 0.49999999), 0, std::max(0, newSize.width())); };
    auto sy = [&](int v) { return std::clamp(int(v * fy + 0.49999999), 0, std::max(0, newSize.height())); };
    return {sx(r.left), sy(r.top), sx(r.right), sy(r.bottom)};
}

void adjustIcon(Rect& rect, const Rect& initial)
{
    rect.left = rect.right - initial.width();
    rect.bottom = rect.top + initial.height();
}

std::vector<Rect> layout(const std::vector<Control>& controls, const Rect& margins, QSize initialClient, int cx, int cy)
{
    std::vector<Rect> out;
    out.reserve(controls.size());
    const Rect area {margins.left, margins.top, cx - margins.right, cy - margins.bottom};
    Rect prevInitial {0, 0, 0, 0};
    int prevRight = -1;
    int prevBottom = -1;
    for (const Control& c : controls) {
        const Rect& orig = c.info.initial;
        const int w = orig.width();
        const int h = orig.height();
        Rect r = scaleRect(orig, QSize(cx, cy), initialClient);
        // A control in a row or column keeps its offset from the one before it.
        if (!c.group && (orig.top == prevInitial.top || orig.left == prevInitial.left)) {
            // If the control before went from a right edge of 90 to 120 and this one started at
            // 100, the gap of 10 is kept and left becomes 130.
            r.left = prevRight + (orig.left - prevInitial.right);
            r.top = prevBottom + (orig.top - prevInitial.bottom);
        }
        // Both sides must be small: an 80x100 control is not kept at its size by this test.
        const bool keep = (w < kKeepSizeWidth && h < kKeepSizeHeight) || c.noChangeSize;
        // A control that touches both the left and the right edge stretches even when keep is set.
        if (c.info.left) {
            r.left = area.left;
            if (keep && !c.info.right) r.right = area.left + w;
        }
        if (c.info.right) {
            r.right = area.right;
            // With a client width of 400 and a right margin of 10, an 80-wide button anchored
            // right runs from 310 to 390.
            if (keep && !c.info.left) r.left = area.right - w;
        }
        if (!c.info.left && !c.info.right && keep) r.right = r.left + w;
        if (c.info.top) {
            r.top = area.top;
            if (keep && !c.info.bottom) r.bottom = area.top + h;
        }
        if (c.info.bottom) {
            r.bottom = area.bottom;
            if (keep && !c.info.top) r.top = area.bottom - h;
        }
        if (!c.info.top && !c.info.bottom && keep) r.bottom = r.top + h;
        prevInitial = orig;
        // Taken before the icon adjustment, so the next control chains to the laid-out edges, not
        // to the icon's reduced rectangle.
        prevRight = r.right;
        prevBottom = r.bottom;
        if (c.isIcon) adjustIcon(r, orig);
        out.push_back(r);
    }
    return out;
}

void applyMinimumSize(int side, Rect& proposed, QSize minimum)
{
    const int width = proposed.width();
    const int height = proposed.height();
    // Only an edge being dragged moves. With a minimum of 200, dragging the left edge to 150 while
    // right is 300 puts left back at 100; a drag of the top edge alone leaves the width as
    // proposed.
    if (width < minimum.width()) {
        if (side == SideLeft || side == SideTopLeft || side == SideBottomLeft)
            proposed.left = proposed.right - minimum.width();
        else if (side == SideRight || side == SideTopRight || side == SideBottomRight)
            proposed.right = proposed.left + minimum.width();
    }
    if (height < minimum.height()) {
        if (side == SideTop || side == SideTopLeft || side == SideTopRight)
            proposed.top = proposed.bottom - minimum.height();
        else if (side == SideBottom || side == SideBottomLeft || side == SideBottomRight)
            proposed.bottom = proposed.top + minimum.height();
    }
}

} // namespace ResizeLayout
