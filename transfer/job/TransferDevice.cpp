#include "transfer/job/CTransferJob.h"

void CTransferJob::TransferDevice(const QString&) { }
