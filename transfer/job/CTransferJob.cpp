#include "transfer/job/CTransferJob.h"

#include "base/FileOpResult.h"
#include "cards/CMMCContainerEx.h"
#include "controls/CProgressDlg.h"
#include "dictfile/container/CDssHeader.h"
#include "history/CCollaborationClient.h"

namespace {
constexpr CMMCContainerEx::DWORD kCopyFlags = 0x11E;
constexpr CMMCContainerEx::DWORD kNoProgress = CMMCContainerEx::DWORD(-1);
} // namespace

CTransferJob::CTransferJob(CVessikonData& settings, CCollaborationClient* client, TransferJobHost host)
    : m_data(settings)
    , m_client(client)
    , m_host(std::move(host))
{ }

CTransferJob::~CTransferJob()
{
    EndProgress();
}

void CTransferJob::EndProgress()
{
    if (!m_pProgress) return;
    m_pProgress->EndProgressDlg(0);
    m_pProgress = nullptr;
}

std::vector<int> CTransferJob::CopyEach(const CFiles& from, CFiles& to, bool keepSourceMarks)
{
    std::vector<int> result;
    const CMMCContainerEx::DWORD flags
        = kCopyFlags | (keepSourceMarks ? +CMMCContainerEx::DSSACT_KEEP_SOURCE_MARKS : 0);
    m_client->DssAction(
        from, CFileFnc::OP_COPY, to, CDssHeader::tagStatus(CDssHeader::STATUS_200), flags, kNoProgress, &result);
    result.resize(from.size(), FOR_FAILED);
    return result;
}
