#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform {
// A path as the bytes the system calls take.
inline QByteArray pathBytes(const QString& path)
{
    return QFile::encodeName(path);
}
} // namespace platform
