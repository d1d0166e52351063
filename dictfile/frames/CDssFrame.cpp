#include "dictfile/frames/CDssFrame.h"

#include <cstring>

CDssFrame::CDssFrame(const CDssFrameStorable& storable)
    : m_type(storable.GetType())
    , m_data(storable.GetData())
{ }

const uint8_t* CDssFrame::SetData(const uint8_t* p, int type)
{
    m_data = p;
    m_type = type;
    if (!p) return p;
    return p + DssAudio::FrameSize(type, p[0]);
}

CDssFrameStorable::CDssFrameStorable(const CDssFrame& frame)
    : m_type(frame.GetType())
{
    // Only the frame's own bytes: the bytes after a short frame at the end of a block need not exist.
    const int size = frame.GetSize();
    if (size > 0) std::memcpy(m_bytes, frame.GetData(), size_t(size));
}
