/*
 * Builds and destroys the dialog tree, adding nothing to its base.
 */
#include "controls/CTreeCtrlEx.h"

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent)
    : CTreeBaseEx<QTreeWidget>(parent)
{ }

CTreeCtrlEx::~CTreeCtrlEx() = default;
