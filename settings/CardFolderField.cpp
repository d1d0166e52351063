#include "settings/CMMCDirDlgUIBase.h"

namespace settings {

QString CardFolderField(const QString& root)
{
    if (root.isEmpty()) return root;
    const bool clientDrive = root.size() <= 3 && root.size() >= 2 && root[0].isLetter() && root[1] == u':';
    if (clientDrive) return root.left(2) + u'/';
    QString field = root;
    while (field.size() > 1 && (field.endsWith(u'/') || field.endsWith(u'\\'))) field.chop(1);
    return field;
}

} // namespace settings
