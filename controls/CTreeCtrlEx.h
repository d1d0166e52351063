#pragma once
// The custom-drawn drop-target tree of dialogs: it takes a template control's place (SubclassDlgItem).
#include "controls/CTreeBaseEx.h"
#include "controls/SubclassDlgItem.h"

class CTreeCtrlEx : public CTreeBaseEx<QTreeWidget>, public CSubclassWnd
{
public:
    explicit CTreeCtrlEx(QWidget* parent = nullptr);
    ~CTreeCtrlEx() override;
};
