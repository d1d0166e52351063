#pragma once
// The two sides of a drag that another window runs over a tree: the drag's owner implements the source
// and asks the tree (the target) at every mouse move whether the item under the cursor takes the drop.
// Points are in screen coordinates.
#include <QPoint>

class QTreeWidgetItem;
using HTREEITEM = QTreeWidgetItem*;

class IScrivoDragSource
{
public:
    // True when the dragged data may be dropped on the item.
    virtual bool CanDrop(HTREEITEM item) = 0;

protected:
    ~IScrivoDragSource() = default;
};

class IScrivoDropTarget
{
public:
    virtual bool HitTest(const QPoint& pt) = 0;
    virtual bool DropHere(const QPoint& pt) = 0;
    virtual bool BeginDrag(IScrivoDragSource* source) = 0;
    virtual void EndDrag() = 0;

protected:
    ~IScrivoDropTarget() = default;
};
