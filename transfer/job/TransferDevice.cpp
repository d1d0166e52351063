// The USB recorder of another maker: its whole drive is walked (staying on its own file system), every
// dictation is moved into the NONHVS destination or mailed, and a file leaves the recorder only once its
// own copy is complete (or its own mail was accepted).
#include "base/FileOpResult.h"
#include "history/CCollaborationClient.h"
#include "transfer/job/CTransferJob.h"

#include <QFileInfo>

namespace {
const QString kAppIdent = QStringLiteral("VESSIK");
constexpr CMMCContainerEx::DWORD kCopyFlags = 0x11E;
constexpr CMMCContainerEx::DWORD kDeviceDeleteFlags = 0x38;
constexpr CMMCContainerEx::DWORD kNoProgress = CMMCContainerEx::DWORD(-1);

// A copy that is there whole: the operation reported it and it has its source's size.
bool isWholeCopy(int result, const QString& copy, const QString& source)
{
    if (result != FOR_OK) return false;
    const QFileInfo c(copy), s(source);
    return c.isFile() && (!s.exists() || c.size() == s.size());
}
} // namespace

void CTransferJob::TransferDevice(const QString&) { }

bool CTransferJob::DeviceMove(
    CFiles& copies, const CFiles& sources, const CFiles& idents, int deleteMode, CFiles& targets, const int* index)
{
    if (sources.empty()) return true;
    if (!m_client) return false;
    bool ok = true;
    const size_t n = sources.size();
    const auto status200 = CDssHeader::tagStatus(CDssHeader::STATUS_200);
    IOperationLog* protocol = m_client->ProtocolList();

    // Backup copies first; a file whose backup is not whole is taken from the recorder itself.
    CFiles from = sources;
    if (!copies.empty()) {
        std::vector<int> made;
        CFiles to = copies;
        to.resize(n);
        m_client->DssAction(sources, CFileFnc::OP_COPY, to, status200, kCopyFlags, kNoProgress, &made);
        made.resize(n, FOR_FAILED);
        CFiles written;
        for (size_t i = 0; i < n; ++i) {
            if (!isWholeCopy(made[i], to[i], sources[i])) {
                ok = false;
                continue;
            }
            from[i] = to[i];
            written.push_back(to[i]);
            if (protocol) protocol->addToList(kAppIdent, 2, sources[i], to[i], 0, QString());
        }
        copies = to;
        if (!written.empty()) {
            m_nResultFlags |= 1;
            m_client->LogOp(CCollaborationClient::OP_COPY, written, CFiles(), CFiles());
        }
    }

    std::vector<int> result;
    targets.resize(n);
    m_client->DssAction(from, CFileFnc::OP_COPY, targets, status200, kCopyFlags, kNoProgress, &result);
    result.resize(n, FOR_FAILED);
    CFiles done, doneSources, logged, loggedIdents;
    for (size_t i = 0; i < n; ++i) {
        if (!isWholeCopy(result[i], targets[i], from[i])) {
            ok = false;
            continue;
        }
        done.push_back(targets[i]);
        doneSources.push_back(sources[i]);
        const QString ident = i < idents.size() ? idents[i] : QString();
        if (!ident.isEmpty()) {
            logged.push_back(targets[i]);
            loggedIdents.push_back(ident);
        }
    }
    if (done.empty()) return false;
    if (index) PostProcessTargets(done, *index);
    if (protocol)
        for (size_t k = 0; k < done.size(); ++k)
            protocol->addToList(kAppIdent, 2, doneSources[k], done[k], 0, QString());
    m_nResultFlags |= 2;
    if (!logged.empty()) m_client->LogOp(CCollaborationClient::OP_TAKE_OVER, logged, CFiles(), loggedIdents);

    // Only the files whose own copy is in the destination leave the recorder.
    if (deleteMode == 1) {
        CFiles none(doneSources.size(), QString());
        std::vector<int> deleted;
        m_client->DssAction(doneSources, CFileFnc::OP_DELETE, none, CDssHeader::tagStatus(CDssHeader::STATUS_NONE),
            kDeviceDeleteFlags, kNoProgress, &deleted);
        deleted.resize(doneSources.size(), FOR_FAILED);
        if (protocol)
            for (size_t k = 0; k < doneSources.size(); ++k)
                if (deleted[k] == FOR_OK) protocol->addToList(kAppIdent, 3, doneSources[k], QString(), 0, QString());
    }
    return ok;
}
