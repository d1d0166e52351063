#include "transfer/job/CTransferJob.h"

#include "base/AskUser.h"
#include "base/FileOpResult.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CFileOpProgressDlg.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DictationHeader.h"
#include "history/CCollaborationClient.h"
#include "history/HistoryRecorder.h"

CTransferJob::CTransferJob(CVessikonData& settings, CCollaborationClient* client, TransferJobHost host)
    : m_data(settings)
    , m_client(client)
    , m_host(std::move(host))
{ }

CTransferJob::~CTransferJob()
{
    EndProgress();
}

void CTransferJob::ShowProgress()
{
    // Shown once the run has lasted a moment, as a file operation's progress is: a run of a few files would
    // only flash it.
    if (!m_pProgress && m_data.IsShowProgress())
        m_pProgress = CProgressDlg::StartProgressDlg(true, true, CFileOpProgressDlg::kShowAfterMs);
}

void CTransferJob::EndProgress()
{
    if (!m_pProgress) return;
    m_pProgress->EndProgressDlg(0);
    m_pProgress.reset();
}

FileJob CTransferJob::RunJob(
    FileJob::Operation operation, const CFiles& sources, const CFiles& targets, FileJobOptions options, int status)
{
    FileJob job;
    job.operation = operation;
    job.sources = sources;
    job.targets = targets;
    job.status = status;
    // Every job of a run is checked and observed by the dictations' histories; the run shows its own
    // progress. Its card checks would only ask for the run that makes them.
    job.options = options | FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::History
        | FileJobOption::QuietCardChecks;
    job.names = &m_folderNames;
    return job;
}

void CTransferJob::ShowJobResult(const FileJobResult& result)
{
    CMMCContainerEx::TellUser(result, AskUser::Get());
}

void CTransferJob::TellUnwritten(HistoryRecorder& road)
{
    FileJobResult told;
    told.unwrittenHistories = road.takeUnwritten();
    if (!told.unwrittenHistories.isEmpty()) ShowJobResult(told);
}

std::vector<int> CTransferJob::CopyEach(const CFiles& from, CFiles& to, const CopyHow& how)
{
    // Unique names, cleared attributes, status 200; the run's protocol observes the copy where the caller
    // attaches it: its lines name the files the run took, not the private copies.
    FileJobOptions options = FileJobOption::UniqueNames | FileJobOption::ClearAttributes
        | FileJobOption::SkipProtectionTest | FileJobOption::TakeArrivedCopies;
    options.setFlag(FileJobOption::KeepSourceMarks, how.keepSourceMarks);
    options.setFlag(FileJobOption::TakeArrivedCopies, how.takeArrived);
    options.setFlag(FileJobOption::IntoExistingFolders, how.intoExistingFolders);
    options.setFlag(FileJobOption::ComparedOnward, how.comparedOnward);
    options.setFlag(FileJobOption::HoldOriginals, how.holdOriginals);
    options.setFlag(FileJobOption::CarryCopies, how.carryCopies);
    FileJob job
        = RunJob(FileJob::Copy, from, to, options, how.keepStatus ? FileJob::StatusUnchanged : CDssHeader::STATUS_200);
    if (how.originals) job.originals = *how.originals;
    if (how.opened) job.opened = *how.opened;
    job.options.setFlag(FileJobOption::History, how.record);
    job.attach(how.protocol);
    job.attach(how.beside);
    FileJobResult done = m_client->Run(job);
    ShowJobResult(done);
    std::vector<int> result(from.size(), FOR_FAILED);
    if (done.pairs.size() == from.size()) {
        for (size_t i = 0; i < from.size(); ++i) {
            result[i] = done.pairs[i].result;
            if (to.size() == from.size()) to[i] = done.pairs[i].finalTarget;
        }
    }
    if (how.outcomes) *how.outcomes = std::move(done.pairs);
    return result;
}
