#pragma once
// The protocol list that CDProtocolList shows, implemented by the dictation history library.
#include "controls/CListBase2.h"

#include <QString>
#include <QTreeWidget>

// The protocol list of file operations that CDProtocolList shows. The dictation history library's
// CGObjList implements it; the dialog keeps a pointer and does not own it.
class IProtocolList
{
public:
    virtual ~IProtocolList() = default;
    // Empties the list, makes its columns when it has none, and adds one row per entry with the small
    // image 0 when the entry's status reads "ok", else 1. A protocol that cannot be read leaves it empty.
    virtual void fillListCtrl(CListBase2<QTreeWidget>& list, int unused) = 0;
};
