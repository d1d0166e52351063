#pragma once
// What the dictation dialogs need of higher libraries, as slots of the service root.
#include "controls/CListBase2.h"
#include "platform/ServiceRoot.h"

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

namespace DictDialogs {

// Folder kinds of a card.
enum CardFolderKind { CardRoot = 0, CardDss = 1, CardMp3 = 2, CardSystem = 3 };

// The path of a card folder on a drive (a mount point), unchecked. The recorders-and-cards library
// installs CMMCContainer::_GetMMCDir (with both flags false); stand-in: "<drive>/DSS", "/MP3", "/SYSTEM".
using CardFolder = platform::ServiceFunction<struct CardFolderTag, QString(const QString& drive, int kind)>;
QString GetCardFolder(const QString& drive, int kind);

} // namespace DictDialogs
