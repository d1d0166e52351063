#pragma once
// New files written beside their name, flushed, then published in one step, so that no half file (nor, after
// a power cut, an empty one) ever carries the name.
#include <QByteArray>
#include <QString>

namespace platform {

enum class Publish { Done, Exists, Failed };

// Publishes the bytes under path only if nothing has that name (a link of a flushed file, never a
// replace); Exists when something had. mode: the new file's permissions (before the umask).
Publish PublishNewFile(const QString& path, const QByteArray& bytes, unsigned mode = 0666);

} // namespace platform
