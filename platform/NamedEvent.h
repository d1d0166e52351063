#pragma once
// A named manual-reset event between the processes of one user: a flag in a shared block that waiters sleep
// on with a futex. A new event starts not signalled.
#include "platform/SharedMemorySegment.h"

#include <QString>

namespace platform {

class NamedEvent
{
public:
    NamedEvent() = default;
    bool open(const QString& name);
    void close() { m_block.close(); }
    bool isOpen() const { return m_block.isOpen(); }

    void set();
    void reset();
    bool isSet() const;
    // Waits until the event is set or timeoutMs passed; true when set.
    bool wait(int timeoutMs) const;

private:
    SharedMemorySegment m_block;
};

} // namespace platform
