#pragma once
// The run block "HalvornVessikon": 8 bytes in shared memory in which the transfer program and the dictation
// programs count each other.
#include <QtGlobal>

#include <cstring>

struct VessikRunState
{
    static constexpr const char* kName = "HalvornVessikon";
    static constexpr unsigned kSize = 8;

    quint8 transferRunning = 0; // 0: transfer programs running (0 or 1)
    quint8 transferParallel = 0; // 1: transfer programs that agreed to run beside a dictation program
    quint8 dictationParallel = 0; // 2: counted dictation programs that let the transfer run beside them
    quint8 unused = 0; // 3: stays 0
    quint32 dictationCount = 0; // 4..7: counted dictation programs, little-endian

    static VessikRunState fromBytes(const unsigned char* b)
    {
        VessikRunState s;
        s.transferRunning = b[0];
        s.transferParallel = b[1];
        s.dictationParallel = b[2];
        s.unused = b[3];
        s.dictationCount = quint32(b[4]) | quint32(b[5]) << 8 | quint32(b[6]) << 16 | quint32(b[7]) << 24;
        return s;
    }
    void toBytes(unsigned char* b) const
    {
        b[0] = transferRunning;
        b[1] = transferParallel;
        b[2] = dictationParallel;
        b[3] = unused;
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(dictationCount >> (8 * i));
    }
    // Some dictation program runs.
    bool dictationRunning() const { return dictationCount != 0; }
    // Every running dictation program lets the transfer run beside it.
    bool allowParallel() const { return dictationCount == dictationParallel; }
};
