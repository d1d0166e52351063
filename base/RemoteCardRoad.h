#pragma once
// The card route of a file-operation job (CFileFnc): in a remote session, copies onto or off the user's
// memory card go through the card-access module, in throttled blocks (sendBlocks), each copy created under a
// free name (createCardTarget) and, with verification, read back and compared by its checksum
// (arrivedWhole); deletes on the card go through the module too. Moves onto or off the card are the caller's
// copy and delete. The pairs are then settled as the local road settles them (LocalRoad::settleAll).
#include "base/CFileFnc.h"

#include <QCryptographicHash>

#include <memory>

namespace cfilefnc {

class RemoteCardRoad
{
public:
    explicit RemoteCardRoad(CFileFnc& job)
        : m_job(job)
    { }
    // Runs the pairs through the module; false when this route does not take them (deletes of local files).
    bool run();

private:
    int cardCopy(int index, IFileAccess& from, IFileAccess& to, bool upload);
    int createCardTarget(int index, IFileAccess& to, QString& target, std::unique_ptr<IFileWriter>& writer);
    // Sends the source's blocks at the session's bandwidth; sent, when given, takes their checksum.
    int sendBlocks(IFileReader& reader, IFileWriter& writer, bool upload, QCryptographicHash* sent);
    static bool arrivedWhole(IFileAccess& to, const QString& target, const QByteArray& sent);

    CFileFnc& m_job;
};

} // namespace cfilefnc
