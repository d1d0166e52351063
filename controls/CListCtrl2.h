#pragma once
// The report list of dialogs: it takes a template control's place (SubclassDlgItem).
#include "controls/CListBase2.h"
#include "controls/SubclassDlgItem.h"

class CListCtrl2 : public CListBase2<QTreeWidget>, public CSubclassWnd
{
public:
    explicit CListCtrl2(const QString& name, const QString* special = nullptr, const QString* iniSpecial = nullptr,
        QWidget* parent = nullptr);
    ~CListCtrl2() override;
};

// The report list that is a frame's view.
class CListView2 : public CListBase2<QTreeWidget>
{
public:
    explicit CListView2(const QString& name, const QString* special = nullptr, const QString* iniSpecial = nullptr,
        QWidget* parent = nullptr);
    ~CListView2() override;
};
