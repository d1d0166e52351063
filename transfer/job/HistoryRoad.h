#pragma once
// What of a transfer's history road is the transfer's own: the history's recorder (history/HistoryRecorder)
// writes and settles the records; the transfer names each file's road across its runs.
#include "history/CCollaborationClient.h"

#include <QString>

namespace HistoryRoad {
// Names one file's road across runs. A card's file names come again with every new recording; its
// header's UUID, length and status do not.
QString idOf(const QString& source, const CCollaborationClient::CDescrRecord& head);
} // namespace HistoryRoad
