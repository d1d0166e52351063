#pragma once
// The transfer program's side of the run block "HalvornVessikon": byte 0 (transfer programs running) and
// byte 1 (transfer programs whose user agreed to run beside dictation programs). What this process adds is
// recorded through RunBlockMember, so a killed program's share is taken back out by the next one that
// touches the block and never blocks a later start.
#include "base/CSharedMemory.h"
#include "base/RunBlockMember.h"
#include "base/VessikRunState.h"

#include <functional>
#include <optional>

class CRunBlock
{
public:
    CRunBlock() = default;
    ~CRunBlock();
    CRunBlock(const CRunBlock&) = delete;
    CRunBlock& operator=(const CRunBlock&) = delete;

    // Creates or opens the block and claims byte 0; false when another transfer program holds it or the
    // block cannot be made.
    bool CheckSingleRun();
    bool Exists() const { return m_block.Created(); }
    // Reads the block (dead members' shares taken out); nothing when it does not exist or cannot be read.
    std::optional<VessikRunState> Read();
    // Byte 1 up or down by this program's agreement; false when the block does not exist.
    bool AdjustAgreedCount(bool up);
    // Gives back byte 0 and this program's agreement.
    void Release();

private:
    // Under the block's lock: reads, reaps, lets change adjust block and share, writes back.
    std::optional<VessikRunState> change(const std::function<void(VessikRunState&, RunBlockShare&)>& fn);

    CSharedMemory m_block;
    RunBlockMember m_member;
};
