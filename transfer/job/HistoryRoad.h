#pragma once
// What of a transfer's history road is the transfer's own: the history's recorder (history/HistoryRecorder)
// writes and settles the records; the transfer names each file's road across its runs.
#include "history/CCollaborationClient.h"

#include <QString>

namespace HistoryRoad {
// Names one file's road across runs. A card's file names come again with every new recording; its
// header's UUID, length and status come again too when a dictation carried once is put back unchanged
// (sent back to its author): its modification time (0: not known) tells that road from the first.
QString idOf(const QString& source, const CCollaborationClient::CDescrRecord& head, qint64 modifiedNs = 0);
} // namespace HistoryRoad
