#pragma once
// Crash-safe bookkeeping of the run block. A process that adds to the run block records its share in a
// member file it keeps locked for its life; a holder killed before it counted itself out leaves an unlocked
// file behind, and the next process that touches the block takes that share back out.
// All calls expect the caller to hold the guard of the shared blocks.
#include "base/VessikRunState.h"

#include <QString>

#include <memory>

struct RunBlockShare
{
    quint8 transferRunning = 0;
    quint8 transferParallel = 0;
    quint8 dictationParallel = 0;
    quint32 dictationCount = 0;
    bool empty() const { return !transferRunning && !transferParallel && !dictationParallel && !dictationCount; }
};

class RunBlockMember
{
public:
    RunBlockMember();
    ~RunBlockMember();
    RunBlockMember(const RunBlockMember&) = delete;
    RunBlockMember& operator=(const RunBlockMember&) = delete;

    // Records what this process has added; an empty share removes the member file.
    bool setShare(const RunBlockShare& share);
    const RunBlockShare& share() const { return m_share; }

    // Takes the shares of members that ended without counting themselves out back out of state.
    // Returns true when state changed.
    static bool reapDead(VessikRunState& state);
    // The folder of the member files, made if missing (made: whether this call made it).
    static QString folder(bool* made = nullptr);

private:
    void leave();

    RunBlockShare m_share;
    QString m_path;
    int m_fd = -1;
};
