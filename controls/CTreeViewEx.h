#pragma once
// The custom-drawn drop-target tree that is a frame's view: a bordered tree filling its pane.
#include "controls/CTreeBaseEx.h"

class CTreeViewEx : public CTreeBaseEx<QTreeWidget>
{
public:
    explicit CTreeViewEx(QWidget* parent = nullptr);
    ~CTreeViewEx() override;
};
