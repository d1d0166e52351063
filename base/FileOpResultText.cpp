#include "base/FileOpResultText.h"

#include "base/FileOpResult.h"

#include <cerrno>
#include <cstring>

namespace {

int errnoOf(int code)
{
    switch (code) {
    case FOR_FILE_NOT_FOUND:
    case FOR_PATH_NOT_FOUND: return ENOENT;
    case FOR_ACCESS_DENIED: return EACCES;
    case FOR_WRITE_PROTECTED: return EROFS;
    case FOR_WRITE_FAULT:
    case FOR_READ_FAULT:
    case FOR_FAILED: return EIO;
    case FOR_IN_USE: return EBUSY;
    case FOR_DISK_FULL: return ENOSPC;
    case FOR_ALREADY_EXISTS: return EEXIST;
    case FOR_CANCELLED: return ECANCELED;
    case FOR_INVALID_FILES: return EINVAL;
    case FOR_FILENAME_TOO_LONG: return ENAMETOOLONG;
    default: return 0;
    }
}

} // namespace

QString FileOpResultText(int code)
{
    // Not a fault of the medium: another program wrote the file meanwhile.
    if (code == FOR_SOURCE_CHANGED) return QStringLiteral("changed while it was being transferred");
    if (code == FOR_HISTORY_UNWRITTEN) return QStringLiteral("its history could not be written");
    const int err = errnoOf(code);
    if (err == 0) return QString::number(code);
    char buffer[256] = {};
    // The GNU form returns its text, which need not be the buffer.
    const char* text = ::strerror_r(err, buffer, sizeof(buffer));
    return QString::fromLocal8Bit(text ? text : buffer);
}
