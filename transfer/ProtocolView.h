#pragma once
// The program's protocol as its protocol window shows it: the program by its name, the actions in the
// program's language, and columns that fit the window (the short texts whole, long paths shortened in the
// middle and whole in their tip), so that every column stays in sight at any size of the window.
#include "dictfile/DictationDialogs.h"

#include <QString>

class CGObjList;

class ProtocolView : public IProtocolList
{
public:
    // programName: shown for the lines of this program's own ident; empty: the application's name.
    explicit ProtocolView(CGObjList& list, const QString& programName = QString());
    void fillListCtrl(CListBase2<QTreeWidget>& list, int unused) override;

    // Shares the list's width among its columns: those of short texts keep their width, the paths and the
    // free text share the rest.
    static void FitColumns(QTreeWidget& list);
    // The word for an action code of the protocol file ("MOVE", "COPY" ...) in the program's language.
    static QString ActionText(const QString& code);

private:
    CGObjList& m_list;
    QString m_programName;
};
