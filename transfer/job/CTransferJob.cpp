#include "transfer/job/CTransferJob.h"

#include "controls/CProgressDlg.h"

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
