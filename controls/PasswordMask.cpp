/*
 * Gives eight mask characters for a non-empty password, otherwise an empty string.
 */
#include "controls/PasswordMask.h"

namespace controls {

QString PasswordMask(const QString& password)
{
    return password.isEmpty() ? QString() : QString(8, QChar(0x25CF));
}

} // namespace controls
