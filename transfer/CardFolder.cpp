/*
 * Names a default card folder and lays one out; running the layout again on a finished folder
 * succeeds, since mkpath accepts folders already there.
 */
#include "transfer/CardFolder.h"

#include "platform/DurableFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace CardFolder {

QString DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vessikon/Card");
}

bool MakeLayout(const QString& root)
{
    // An empty root is refused first: it would become "/DSS" at the top of the file system.
    if (root.isEmpty() || !QDir().mkpath(root + QStringLiteral("/DSS"))
        || !QDir().mkpath(root + QStringLiteral("/SYSTEM")))
        return false;
    QDir system(root + QStringLiteral("/SYSTEM"));
    // A card's file names are matched without case: "hvconf.ini" counts.
    if (!system.entryList({QStringLiteral("hvconf.ini")}, QDir::Files).isEmpty()) return true;
    return platform::PublishNewFile(system.filePath(QStringLiteral("HVConf.ini")), "[DEVICE]\r\n")
        != platform::Publish::Failed;
}

} // namespace CardFolder
