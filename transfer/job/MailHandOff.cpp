#include "transfer/job/CTransferJob.h"

void CTransferJob::MailHalf(const QString&, int, int, int, const QString&) { }

void CTransferJob::ReportMailResult(const QString&, const int*) { }
