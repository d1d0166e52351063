#include "transfer/job/CTransferJob.h"

void CTransferJob::TransferSource(int) { }

QString CTransferJob::GetSourcePathIfPresent(int) const
{
    return {};
}

void CTransferJob::ReadDeviceSubfolders() { }

void CTransferJob::PostProcessTargets(CFiles&, int) { }

void CTransferJob::DeleteSources(const CFiles&, const int*) { }
