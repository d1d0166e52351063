/*
 * Passes reads and updates of the shared block through change, which holds the lock from read to
 * write-back and keeps this process's recorded share in step with the block's bytes.
 * CheckSingleRun must come first, since it creates the block and the other methods do nothing
 * without it. The destructor gives the share back.
 */
#include "transfer/CRunBlock.h"

CRunBlock::~CRunBlock()
{
    Release();
}

std::optional<VessikRunState> CRunBlock::change(const std::function<void(VessikRunState&, RunBlockShare&)>& fn)
{
    if (!m_block.Created()) return std::nullopt;
    unsigned char b[VessikRunState::kSize];
    m_block.Lock();
    unsigned long got = 0;
    if (!m_block.Read(b, sizeof(b), &got, 0) || got != sizeof(b)) {
        m_block.Unlock();
        return std::nullopt;
    }
    VessikRunState s = VessikRunState::fromBytes(b);
    // Runs before fn, so that CheckSingleRun finds byte 0 free after its holder was killed; a
    // plain Read can therefore write too.
    bool dirty = RunBlockMember::reapDead(s);
    RunBlockShare share = m_member.share();
    if (fn) {
        fn(s, share);
        dirty = true;
    }
    if (dirty) {
        s.toBytes(b);
        m_block.Write(b, sizeof(b), nullptr, 0);
        m_member.setShare(share);
    }
    m_block.Unlock();
    return s;
}

bool CRunBlock::CheckSingleRun()
{
    try {
        if (!m_block.Created() && !m_block.Create(VessikRunState::kSize, QString::fromLatin1(VessikRunState::kName), 0))
            return false;
    } catch (const CMemoryException&) {
        return false;
    }
    // Stays false also when change fails before it calls the lambda.
    bool claimed = false;
    change([&](VessikRunState& s, RunBlockShare& share) {
        if (s.transferRunning != 0) return;
        s.transferRunning = 1;
        share.transferRunning = 1;
        claimed = true;
    });
    return claimed;
}

std::optional<VessikRunState> CRunBlock::Read()
{
    return change(nullptr);
}

bool CRunBlock::AdjustAgreedCount(bool up)
{
    return change([up](VessikRunState& s, RunBlockShare& share) {
        if (up) {
            // At 255 neither count moves, so the byte cannot wrap to 0 and the share holds only
            // what was added.
            if (s.transferParallel != 255) {
                ++s.transferParallel;
                ++share.transferParallel;
            }
        } else if (s.transferParallel != 0) {
            --s.transferParallel;
            if (share.transferParallel) --share.transferParallel;
        }
    }).has_value();
}

void CRunBlock::Release()
{
    if (!m_block.Created() || m_member.share().empty()) return;
    change([](VessikRunState& s, RunBlockShare& share) {
        // Clamped at 0: 3 less 1 leaves 2, while 1 less 2 gives 0 instead of wrapping to 255.
        s.transferRunning
            = s.transferRunning > share.transferRunning ? quint8(s.transferRunning - share.transferRunning) : 0;
        s.transferParallel
            = s.transferParallel > share.transferParallel ? quint8(s.transferParallel - share.transferParallel) : 0;
        share.transferRunning = 0;
        share.transferParallel = 0;
    });
}
