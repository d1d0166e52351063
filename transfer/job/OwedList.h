#pragma once
// Work a run owes files it handled, kept on the disk until it is done, so that a kill or power cut leaves
// it to the next run:
// - the conversions of a card road: a dictation is converted only once its source has left the card (or
//   got its mark), and the slice's wave files land together at its end; no later run takes their sources
//   again, so what a slice is about to convert is kept from before its sources go until its conversions
//   have landed;
// - the deletes of the mail half: a mailed source goes only after the other mails of its run, and its mark
//   keeps every later scan from it; what was mailed is kept from its mail's acceptance until it is gone
//   (or, copying, until it has its mark).
#include "base/CFiles.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class OwedList
{
public:
    // One file the work waits on (a copy whose conversion waits for its source to go; a mailed source),
    // as it was then (its size and modification time), so that a file changed or put under its name since
    // is left alone.
    struct Item
    {
        int entry = 0;
        QString source, target;
        qint64 size = 0, mtimeNs = 0;
    };

    // path: the file that keeps them (readable by its owner alone: it names dictations and folders); kind:
    // the first line that tells a list of this kind.
    OwedList(QString path, QByteArray kind);

    // Adds the copies that arrived (those whose target is no longer there are left out); on the disk
    // when it answers true.
    bool announce(int entry, const CFiles& sources, const CFiles& targets);
    // Adds the files as the items give them.
    bool announce(const std::vector<Item>& items);
    // The owed copies of entry to convert now. left tells for each item whether its source left (true:
    // converted now), is still to be taken by the entry's road (false: no longer owed), or cannot be
    // told now (nullopt: kept, as for a card that is out). A copy changed since it arrived is not owed.
    // changed: receives the files there but no longer as they were (no longer owed either).
    CFiles take(int entry, const std::function<std::optional<bool>(const Item&)>& left, CFiles* changed = nullptr);
    // Of what announce or take handed out, these stay owed: their work failed, and a later run tries again.
    void keep(const CFiles& targets);
    // What announce or take handed out is done with: the conversions landed (or were tried).
    void settle();

private:
    std::vector<Item> read() const;
    bool write(const std::vector<Item>& items) const;

    QString m_path;
    QByteArray m_kind;
    std::vector<std::pair<int, QString>> m_pending; // entry and target of what settle takes off
};
