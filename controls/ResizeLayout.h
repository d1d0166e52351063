#pragma once
// The anchoring rules of resizable dialogs as pure functions over rectangles. Rectangles are given by
// their edges (right and bottom exclusive), in dialog client coordinates.
#include <QSize>

#include <vector>

namespace ResizeLayout {

struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// One recorded control: its rectangle at initialisation and the edges of the controls' bounding box it lay on.
struct ControlInfo
{
    Rect initial;
    bool right = false;
    bool left = false;
    bool top = false;
    bool bottom = false;
};

// A control as the layout pass sees it: its record and its marks of the moment.
struct Control
{
    ControlInfo info;
    bool group = false; // starts a group: never chained to the control before it
    bool noChangeSize = false; // entered with NoChangeSize
    bool isIcon = false; // OnIsIcon: keeps its size at its new right and top edges
};

struct Recorded
{
    std::vector<ControlInfo> controls;
    Rect margins; // distances from the client edges to the bounding box
    QSize initialClient;
};

// Controls smaller than this in both directions keep their size.
constexpr int kKeepSizeWidth = 140;
constexpr int kKeepSizeHeight = 60;

// Records controls (visible children in z-order) of a client area of the given size.
Recorded record(const std::vector<Rect>& controls, QSize client);

// Scales a rectangle from oldSize to newSize, rounding to nearest and limiting it to the new size.
Rect scaleRect(const Rect& r, QSize newSize, QSize oldSize);

// The default icon adjustment: the initial size at the new right and top edges.
void adjustIcon(Rect& rect, const Rect& initial);

// One layout pass for a client area of cx by cy; always starts from the recorded rectangles.
std::vector<Rect> layout(
    const std::vector<Control>& controls, const Rect& margins, QSize initialClient, int cx, int cy);

// Sides of a sizing drag, with the platform's numbers.
enum Side {
    SideLeft = 1,
    SideRight = 2,
    SideTop = 3,
    SideTopLeft = 4,
    SideTopRight = 5,
    SideBottom = 6,
    SideBottomLeft = 7,
    SideBottomRight = 8
};

// Keeps a proposed window rectangle from becoming smaller than minimum, moving the dragged edge.
void applyMinimumSize(int side, Rect& proposed, QSize minimum);

} // namespace ResizeLayout
