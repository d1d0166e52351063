#include "base/MailAddress.h"

namespace Utils {

bool IsPlainMailAddress(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty()) return false;
    for (QChar c : a) {
        // The header reader turns line breaks into blanks, so no blank either.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace()) return false;
        if (c == u',' || c == u';' || c == u'<' || c == u'>') return false;
    }
    return true;
}

} // namespace Utils
