/*
 * Cleans and checks the path of an inbox folder, and asks the user before creating one that does
 * not exist. BrowseInboxFolder sends the chosen folder through AcceptInboxFolder, so browsed and
 * typed paths obey the same rules. Empty text is refused silently, a relative path with a warning.
 */
#include "settings/InboxFolder.h"

#include "base/CGErrBox.h"
#include "base/UtilsFolders.h"
#include "base/UtilsStrings.h"
#include "dictfile/DictationChoosers.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"

#include <QDir>
#include <QFileInfo>

namespace settings {

bool AcceptInboxFolder(QString& path)
{
    path = path.trimmed();
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))) path.chop(1);
    if (path.isEmpty()) return false;
    CGErrBox& box = CGErrBox::GetErrBox();
    if (!QDir::isAbsolutePath(path)) {
        box.ErrBox(platform::StyleWarning, IDS_INBOX_NOT_ABSOLUTE, {path});
        return false;
    }
    if (QFileInfo(path).isDir()) return true;
    if (box.ErrBox(platform::StyleWarningYesNo, IDS_CREATE_FOLDER, {path}) != platform::IDYES) return false;
    // The folder is looked up again after the creation, so a success code without a folder to show
    // for it still counts as a failure.
    if (Utils::CreateDirectoryRecursive(QFile::encodeName(path).constData(), false) != 0 || !QFileInfo(path).isDir()) {
        box.ErrBox(platform::StyleWarning, IDS_CREATE_FAILED, {path});
        return false;
    }
    return true;
}

QString BrowseInboxFolder(const QString& start)
{
    QString chosen, relative;
    if (dictfile::ChooseFolder(Utils::LoadStringA(IDS_BROWSE_INBOX), start, QString(), chosen, relative, true)
        != platform::IDOK)
        return QString();
    return AcceptInboxFolder(chosen) ? chosen : QString();
}

} // namespace settings
