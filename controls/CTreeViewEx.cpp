/*
 * Gives the tree view a one-pixel box frame at construction.
 */
#include "controls/CTreeViewEx.h"

CTreeViewEx::CTreeViewEx(QWidget* parent)
    : CTreeBaseEx<QTreeWidget>(parent)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
}

CTreeViewEx::~CTreeViewEx() = default;
