/*
 * Hashes a file's path and header values into an id that a later run computes again from equal
 * values.
 */
#include "transfer/job/HistoryRoad.h"

#include <QCryptographicHash>

QString HistoryRoad::idOf(const QString& source, const CCollaborationClient::CDescrRecord& head, qint64 modifiedNs)
{
    QString key = source + u'\n' + head.m_UUID + u'\n' + head.m_DictLength + u'\n' + QString::number(head.m_PreStatus);
    if (modifiedNs != 0) key += u'\n' + QString::number(modifiedNs);
    // Keeps 20 of the 40 hex digits, 80 bits of the hash.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}
