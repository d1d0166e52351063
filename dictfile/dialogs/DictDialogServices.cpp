/*
 * Finds a card's folder through the installed function or, without one, by joining the drive and a
 * fixed name.
 */
#include "dictfile/dialogs/DictDialogServices.h"

namespace DictDialogs {

QString GetCardFolder(const QString& drive, int kind)
{
    if (drive.isEmpty()) return {};
    if (const CardFolder* installed = platform::ServiceRoot::get<CardFolder>(); installed && *installed)
        return (*installed)(drive, kind);
    static const char* const names[] = {"", "DSS", "MP3", "SYSTEM"};
    QString root = drive;
    while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
    // A kind outside 1..3 gives the root: on "/media/card//" kind 1 gives "/media/card/DSS" and
    // kind 0 "/media/card".
    if (kind <= CardRoot || kind > CardSystem) return root;
    return (root == u"/" ? root : root + u'/') + QLatin1String(names[kind]);
}

} // namespace DictDialogs
