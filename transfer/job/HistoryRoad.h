#pragma once
// The records of a run's files on their road from a card or recorder into their inboxes, written into
// the dictations' histories ahead of the operations they tell, each with an id that names it across runs:
// a run killed on the way and the next one write each record once. What then does not happen is taken
// back; a copy that took another name than the one planned is recorded under the name it took, or, where
// an earlier run's copy is there and was changed since, as a copy of this run's own.
#include "history/CCollaborationClient.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class HistoryRoad
{
public:
    using Record = CCollaborationClient::CDescrRecord;
    // The steps of a file's road that its history records, in their order: the copy out of the source
    // (into a private folder or a backup), the copy on into the inbox, the take-over by its user, the
    // source's delete.
    enum Step : int { CopyOut, CopyIn, TakeOver, Gone };

    explicit HistoryRoad(size_t files = 0);
    // The name a copy of from into target takes when nothing is in its way (target: a folder or a file).
    static QString PlannedName(const QString& target, const QString& from);
    bool empty() const { return m_steps.empty(); }
    bool has(size_t i) const { return i < m_at.size() && m_at[i] >= 0; }

    // Starts file i's road from head, its source's record as the header told before the run touched it
    // (its history named).
    void start(size_t i, const QString& source, const Record& head);
    // Adds step's record to the road started last; ident, when given, names the user instead of the
    // head's.
    void add(CCollaborationClient::tagOperations op, Step step, const QString& pre, int preStatus, const QString& post,
        int postStatus, const QString& ident = QString());
    // Writes every record: one transaction per history, in the caller's flush batch.
    void write(CCollaborationClient& client, QStringList* unwritten);

    // File i's records from step on tell what did not happen: they are taken back.
    void didNotHappen(size_t i, Step from);
    // File i's copy took the name final instead of planned: its records name it. With status >= 0 the
    // copy carries that status, which its records tell as well. Where planned holds this dictation as an
    // earlier run copied it there (its records were in the history before this run's), that copy happened
    // and stays told: this run's steps from redone on are its own and get ids of their own; the delete,
    // which happens once, keeps its id and moves behind them.
    void arrivedAs(size_t i, const QString& planned, const QString& final, int status = -1, Step redone = CopyOut);
    // Writes what didNotHappen and arrivedAs gathered, flushed before it answers.
    void settle(CCollaborationClient& client, QStringList* unwritten);

private:
    // What a road's records share, taken from its head; the records themselves are made only to be
    // written, a few roads at a time, so that a slice holds its roads in this smaller form.
    struct Road
    {
        QString uuid, logFile, ident, dictLength, comment, id;
        QDateTime time;
        uint32_t first = 0; // its first step in m_steps
        uint32_t count = 0;
        uint8_t held = 0; // the steps whose records the history held before this run wrote them
        uint8_t againFrom = 0;
        QString again; // the id of this run's own steps from againFrom on (a copy made again)
    };
    struct StepRecord
    {
        QString pre, post, ident;
        int preStatus = 0, postStatus = 0;
        CCollaborationClient::tagOperations op = CCollaborationClient::OP_NONE;
        Step step = CopyOut;
    };
    Record record(const Road& road, const StepRecord& s) const;
    static QString idOf(const Road& road, Step step);
    // Whether planned holds the copy of road's dictation that an earlier run recorded (final: where this
    // run's copy went instead).
    static bool earlierCopyAt(
        const Road& road, const std::vector<StepRecord>& steps, const QString& planned, const QString& final);
    void dropEmptyRoad();

    std::vector<Road> m_roads;
    std::vector<StepRecord> m_steps;
    std::vector<int> m_at; // per file: its road (-1: none)
    int m_file = -1; // the road started last
    std::vector<std::pair<QString, QStringList>> m_back;
    std::vector<std::pair<QString, QStringList>> m_toEnd; // taken back where they are last, then written again
    std::vector<Record> m_renamed;
};
