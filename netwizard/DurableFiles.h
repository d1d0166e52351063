#pragma once
// New files for the wizard: written beside their name, flushed, then published in one step, so no half
// file ever carries the name.
#include <QByteArray>
#include <QString>

namespace netwizard {

enum class Publish { Done, Exists, Failed };

// Publishes the bytes under path only if nothing has that name (a link of a flushed file, never a
// replace); Exists when something had.
Publish PublishNewFile(const QString& path, const QByteArray& bytes);

} // namespace netwizard
