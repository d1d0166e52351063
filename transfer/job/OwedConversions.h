#pragma once
// The conversions a card road owes. A dictation is converted only once its source has left the card (or
// got its mark), and the slice's wave files land together at its end: a kill or power cut in between
// would leave its copies in the inbox unconverted for good, as no later run takes their sources again.
// So what a slice is about to convert is kept on the disk from before its sources go until its
// conversions have landed, and the next run of the entry converts what is still owed.
#include "base/CFiles.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class OwedConversions
{
public:
    // One copy whose conversion waits for its source to go: the copy as it arrived (its size and
    // modification time), so that a file changed or put under its name since is left alone.
    struct Item
    {
        int entry = 0;
        QString source, target;
        qint64 size = 0, mtimeNs = 0;
    };

    // path: the file that keeps them (readable by its owner alone: it names dictations and folders).
    explicit OwedConversions(QString path);

    // Adds the copies that arrived (those whose target is no longer there are left out); on the disk
    // when it answers true.
    bool announce(int entry, const CFiles& sources, const CFiles& targets);
    // The owed copies of entry to convert now. left tells for each item whether its source left (true:
    // converted now), is still to be taken by the entry's road (false: no longer owed), or cannot be
    // told now (nullopt: kept, as for a card that is out). A copy changed since it arrived is not owed.
    CFiles take(int entry, const std::function<std::optional<bool>(const Item&)>& left);
    // What announce or take handed out is done with: the conversions landed (or were tried).
    void settle();

private:
    std::vector<Item> read() const;
    bool write(const std::vector<Item>& items) const;

    QString m_path;
    std::vector<std::pair<int, QString>> m_pending; // entry and target of what settle takes off
};
