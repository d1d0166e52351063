#pragma once
// The recorder road: the files of another maker's recorder on their way into the NONHVS destination, in these
// steps (RecorderRoad::run):
//   planDeviceRoad     each file's road written ahead into its history (at the first copy's beforeVisible)
//   backUpDeviceFiles  backup copies (with backups on); a file whose backup is not whole stays untouched
//   copyDeviceFiles    the copies into the destination, from the backups or from the recorder
//   deleteDeviceFiles  (delete mode 1) only the files whose own copy is whole leave the recorder
// What then does not happen is taken back from the histories by the recorder's watch of each job.
#include "base/CFiles.h"
#include "base/CopyEngine.h"
#include "history/HistoryRecorder.h"

#include <optional>
#include <vector>

class CTransferJob;
class CCollaborationClient;

class RecorderRoad
{
public:
    // sources: the recorder's files; targets, parallel to them, their destination folders (receives the
    // copies written).
    RecorderRoad(CTransferJob& job, CCollaborationClient& client, const CFiles& sources, CFiles& targets);
    RecorderRoad(const RecorderRoad&) = delete;
    RecorderRoad& operator=(const RecorderRoad&) = delete;

    // The whole road (copies: the backup copies' paths, parallel to the sources, none when backups are
    // off); false when a copy failed. stays receives a line for each file that stays on the recorder, with
    // why (a quit is no reason to tell).
    bool run(CFiles& copies, const CFiles& idents, int deleteMode, const int* index, QString* stays = nullptr);

private:
    // The files on their road: where each one's copy comes from (the recorder or its backup), whether it
    // goes on, and what arrived.
    struct DeviceFiles
    {
        const CFiles& sources;
        CFiles& targets;
        HistoryRecorder& road;
        std::vector<bool> take;
        CFiles from;
        CFiles doneSources;
        std::vector<size_t> doneAt;
        bool ok = true;
        // Each recorder file as the copy that read it compared it: its delete takes it only as it was then.
        std::vector<FileSeen> seen {};
        // Its companions as that copy saw them: the delete takes only those, unchanged.
        std::vector<std::vector<CompanionSeen>> companions {};
    };

    // The plan of each recorder file's road (backup copy, copy into its target, take-over, delete), which
    // the history's recorder writes ahead of the copies.
    void planDeviceRoad(HistoryRecorder& road, const CFiles& sources, const CFiles& copies, const CFiles& targets,
        const CFiles& idents, int deleteMode);
    void backUpDeviceFiles(CFiles& copies);
    bool copyDeviceFiles(const int* index);
    void deleteDeviceFiles();
    // A file that stays on the recorder, with why.
    void tellStays(const QString& line);

    CTransferJob& m_job;
    CCollaborationClient* m_client;
    QString* m_stays = nullptr;
    HistoryRecorder m_road;
    DeviceFiles files;
    // Taken once copies arrived: a quit then waits until their sources have left the recorder.
    std::optional<CopyEngine::StopHold> m_finishing;
};
