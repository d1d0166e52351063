#pragma once
// One coded frame: its type and a pointer to its first byte inside a loaded audio block. It does not own
// the bytes; it is valid while its block stays loaded. CDssFrameStorable keeps a copy that outlives it.
#include "DssAudioTypes.h"

#include <cstdint>

class CDssFrameStorable;

class CDssFrame
{
public:
    CDssFrame() = default;
    CDssFrame(int type, const uint8_t* data)
        : m_type(type)
        , m_data(data)
    { }
    explicit CDssFrame(const CDssFrameStorable& storable);
    CDssFrame(const CDssFrame&) = default;
    CDssFrame& operator=(const CDssFrame&) = default;
    virtual ~CDssFrame() = default;

    // Points at p with the given type; answers p plus the frame's size (p for a type without frames).
    const uint8_t* SetData(const uint8_t* p, int type);
    int GetType() const { return m_type; }
    const uint8_t* GetData() const { return m_data; }
    // Size by type and selector bit; 0 without data or for a type without frames.
    int GetSize() const { return m_data ? DssAudio::FrameSize(m_type, m_data[0]) : 0; }

private:
    int m_type = DssAudio::NO_TYPE;
    const uint8_t* m_data = nullptr;
};

class CDssFrameStorable
{
public:
    CDssFrameStorable() = default;
    explicit CDssFrameStorable(const CDssFrame& frame);
    virtual ~CDssFrameStorable() = default;
    int GetType() const { return m_type; }
    const uint8_t* GetData() const { return m_bytes; }

private:
    int m_type = DssAudio::NO_TYPE;
    uint8_t m_bytes[DssAudio::MAX_FRAME_BYTES] = {};
};
