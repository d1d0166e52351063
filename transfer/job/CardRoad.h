#pragma once
// The card road: one slice of a source entry's files (a card's, or a user folder's) on its way into the
// destinations, in these steps (CardRoad::run):
//   readRoad          the headers read and new histories made, beside the private copies
//   stageCopies       copies into the entry's private temporary folder (one on the disk for what memory
//                     had no room for)
//   refuseRerouted    a file replaced since the scan stays: its user is not the one it was routed by
//   writeAhead        each file's whole road written into its history, one flush with the copies on
//   refuseGoneDestinations, publishCopies
//                     the copies on into the destinations the entry set out for; what did not happen is
//                     taken back from the histories
//   recordArrivals    protocol lines of what arrived
//   makeBackupCopies  backup copies of what arrived
//   cleanUp           the private copies removed; the sources whose copy is complete and checked deleted
//                     (or marked, when the entry copies)
//   postProcess       conversion and description of what arrived and left its source
#include "base/CFiles.h"
#include "base/CopyEngine.h"
#include "history/CCollaborationClient.h"
#include "history/HistoryRecorder.h"
#include "transfer/job/RunProtocol.h"

#include <QString>

#include <memory>
#include <thread>
#include <vector>

class CTransferJob;
class CVessikonData;

class CardRoad
{
public:
    // sources and targets: the slice's files and their destination folders (targets receives the copies
    // written); tempFolder: the entry's private temporary folder.
    CardRoad(CTransferJob& job, CCollaborationClient& client, CVessikonData& data, const CFiles& sources,
        CFiles& targets, const QString& tempFolder);
    CardRoad(const CardRoad&) = delete;
    CardRoad& operator=(const CardRoad&) = delete;

    // The slice's whole road; error receives a line for each file that stays where it is. opened: the
    // sources as the scan holds them open, for their private copies (closed once those are made).
    void run(int index, int deleteAfter, const CFiles& idents, const CFiles& copies, QString& error,
        std::vector<std::shared_ptr<OpenedSource>> opened = {});

private:
    // The files of the slice on their way: each carries its outcome from the first copy on.
    struct EntryFiles
    {
        EntryFiles(const CFiles& from, CFiles& to, const QString& temp, IOperationLog* protocol)
            : sources(from)
            , targets(to)
            , tempFolder(temp)
            , lines(protocol, from, RunProtocol::Lines::All, to)
        { }
        const CFiles& sources;
        CFiles& targets;
        const QString& tempFolder;
        std::vector<int> result;
        CFiles temps; // the private copies
        std::vector<std::shared_ptr<OpenedSource>> opened; // the sources held open, until the private copies
        // The private copies as their making kept them open, until the copies on (which read them so)
        std::vector<std::shared_ptr<OpenedSource>> carried;
        QString spare; // the folder on the disk for what the one in memory had no room for
        std::vector<bool> done; // whole in its destination
        std::vector<bool> stays; // its source is still there after its delete, or could not be marked
        std::vector<bool> folderGone; // its destination folder was not there for the copy into it
        // Why its description did not land (empty: it did, or none was due); such a source stays until
        // the next run describes its copy.
        std::vector<QString> undescribed;
        std::vector<int> stagedStatus; // the status the private copy's header got (-1: none known)
        // The private copies are not compared where they are made: the copies into the destinations are
        // compared with the sources themselves, their first bytes with what the private copy's header change
        // wrote (no path: compared with the private copy, which was compared with its source already).
        std::vector<CopyOriginal> originals;
        // Each source as its bytes were compared with what arrived: the delete takes only that file, unchanged.
        std::vector<FileSeen> compared;
        // Their companions as the same copies saw them, for the same delete.
        std::vector<std::vector<CompanionSeen>> companions;
        // Each source as its comparison held it open for the delete (none past the descriptors to spare, or
        // when nothing is deleted); closed with the slice at the latest.
        std::vector<std::shared_ptr<HeldOriginal>> held;
        std::unique_ptr<HistoryRecorder> road; // the records of each file's road, written ahead
        bool recorded() const { return road && !road->empty(); }
        CFiles planned; // where each copy into its destination was expected to arrive
        const CFiles* backups = nullptr; // each file's backup folder (empty: none)
        // Each source's record as its header tells (read before the copies), whether it has a history, and
        // the histories made ahead (folder and empty file) while the private copies are made.
        std::vector<CCollaborationClient::CDescrRecord> head;
        std::vector<char> made;
        // Each source as the scan saw it before reading the header its record took without a look at the
        // file (not known: the record looked at it); writeAhead holds it against the file the private copy
        // was made from.
        std::vector<CCollaborationClient::HeaderTeller::Seen> assumed;
        std::vector<QString> madeAhead;
        std::jthread making;
        // The protocol lines of the slice's copies, written once the copies into the destinations are done.
        RunProtocol lines;
        ~EntryFiles();
        size_t size() const { return sources.size(); }
    };

    void readRoad();
    // holdSources: each source stays open for the comparison of its copy on (CopyOriginal::held).
    void stageCopies(bool holdSources);
    // What the private copy of file i was given (its header's status) and what its copy on is compared
    // with, from outcome k of the copy that made it.
    void keepStaged(size_t i, const std::vector<PairOutcome>& outcomes, size_t k);
    // The private copies the folder in memory had no room for, made again in one on the disk.
    void stageOnDisk(bool holdSources);
    // Files that the scan sent to a user's folder by their header, and whose private copy names another
    // user (the file was replaced under its name since the scan), stay for the next run to route.
    void refuseRerouted(int index, const CFiles& idents);
    void writeAhead(const CFiles& idents, int deleteAfter);
    // Records taken from the scan's headers whose source is not the file the private copy was made from
    // are prepared again from the file.
    void checkAssumed();
    // Whether file i's road has a history to go to (one the private copy's new UUID names, when it had none).
    bool roadHistory(size_t i);
    // The records of file i's road: out to the private copy, into its destination, the take-over by its
    // user (ident, when there is one) and, with deleteAfter 1, the delete of the source.
    void addRoad(size_t i, const QString& ident, int deleteAfter);
    // Files whose destination is no longer the folder the entry set out for stay; their records of the
    // copy on are taken back.
    void refuseGoneDestinations();
    // The copies on into the destinations, observed by the history's recorder.
    // holdOriginals: the sources compared stay open for their delete.
    void publishCopies(bool holdOriginals);
    void recordArrivals(int index, QString& error);
    void makeBackupCopies(const CFiles& copies);
    void cleanUp(int index, int deleteAfter, QString& error);
    // Answers the dictations that stay owed (their password not asked for: the program is ending).
    CFiles postProcess(int index);
    // Deletes the sources of the files at finished, and takes back the delete records of those that stay.
    void deleteFinished(const std::vector<size_t>& finished, int index, QString& error);

    CTransferJob& m_job;
    CCollaborationClient* m_client;
    CVessikonData& m_data;
    EntryFiles files;
};
