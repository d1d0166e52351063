#pragma once
// What a field shows for a stored secret: a fixed mask when one is set, never the secret or its length.
#include <QString>

namespace controls {

QString PasswordMask(const QString& password);

} // namespace controls
