/*
 * Formats a contact for display and thins a mail's attachment map to dictations and .txt files.
 */
#include "base/UtilsFileTypes.h"
#include "mail/MailModules.h"

QString CContact::GetFormatted(int) const
{
    const QString name = m_display.isEmpty() ? m_name : m_display;
    if (name.isEmpty()) return m_address;
    if (m_address.isEmpty()) return name;
    return QStringLiteral("%1 <%2>").arg(name, m_address);
}

void CPostwellIn::InAttachmentMapRestrictDssTxt(CAttachDescrMap& map)
{
    for (auto it = map.begin(); it != map.end();) {
        const QString& name = it.value().name;
        if (Utils::IsDssFileName(name) || name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            ++it;
        else
            it = map.erase(it);
    }
}
