/*
 * Two lists on the same QTreeWidget base; each destructor calls OnDestroy itself, while the
 * CListBase2 part and its tree widget still exist.
 */
#include "controls/CListCtrl2.h"

CListCtrl2::CListCtrl2(const QString& name, const QString* special, const QString* iniSpecial, QWidget* parent)
    : CListBase2<QTreeWidget>(name, special, iniSpecial, parent)
{ }

CListCtrl2::~CListCtrl2()
{
    OnDestroy();
}

CListView2::CListView2(const QString& name, const QString* special, const QString* iniSpecial, QWidget* parent)
    : CListBase2<QTreeWidget>(name, special, iniSpecial, parent)
{ }

CListView2::~CListView2()
{
    OnDestroy();
}
