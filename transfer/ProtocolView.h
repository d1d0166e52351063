#pragma once
// The program's protocol as its protocol window shows it: the actions in the program's language, and
// columns that fit the window (long paths shortened in the middle, whole in their tip), so that every
// column stays in sight at any size of the window.
#include "dictfile/DictationDialogs.h"

class CGObjList;

class ProtocolView : public IProtocolList
{
public:
    explicit ProtocolView(CGObjList& list)
        : m_list(list)
    { }
    void fillListCtrl(CListBase2<QTreeWidget>& list, int unused) override;

    // Shares the list's width among its columns: those of short texts keep their width, the paths and the
    // free text share the rest.
    static void FitColumns(QTreeWidget& list);
    // The word for an action code of the protocol file ("MOVE", "COPY" ...) in the program's language.
    static QString ActionText(const QString& code);

private:
    CGObjList& m_list;
};
