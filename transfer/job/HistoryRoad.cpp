#include "transfer/job/HistoryRoad.h"

#include <QCryptographicHash>

QString HistoryRoad::idOf(const QString& source, const CCollaborationClient::CDescrRecord& head)
{
    const QString key
        = source + u'\n' + head.m_UUID + u'\n' + head.m_DictLength + u'\n' + QString::number(head.m_PreStatus);
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}
