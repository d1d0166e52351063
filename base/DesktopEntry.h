#pragma once
// Desktop entries (the XDG way programs are named and started): the default program of a MIME type, the
// entry's file and values, and a start of its Exec line with a document put in as exactly one argument,
// so no shell ever sees a file name.
#include <QString>
#include <QStringList>

namespace DesktopEntry {

// $XDG_DATA_HOME followed by $XDG_DATA_DIRS (with their defaults).
QStringList dataDirs();
// The file of a desktop entry id ("a-b.desktop" may also lie in a/b.desktop); empty when there is none.
QString findFile(const QString& id);
// The value of a key in the [Desktop Entry] group with its string escapes resolved; empty when absent.
QString value(const QString& file, const QString& key);
// The shown name of an entry id; empty when the entry cannot be found.
QString name(const QString& id);
// The desktop's default entry id for a MIME type (xdg-mime query default); empty when there is none.
QString defaultFor(const QString& mimeType);

// An Exec line split as the desktop entry rules say: blanks separate, double quotes group and inside them a
// backslash keeps the next of " ` $ \. Empty for an empty line or an unterminated quote.
QStringList splitExec(const QString& exec);
// The arguments of an Exec line with target as one argument in place of its first file or URL field code
// (appended when the line has none); the other field codes go. Empty when the line cannot be read.
QStringList execArguments(const QString& exec, const QString& target);
// Starts the entry's program without a shell, target as one argument; the process id, 0 when it did not start.
qint64 start(const QString& id, const QString& target);

} // namespace DesktopEntry
