// Instruction-mark slots of the header: a short form in blocks 1 and 2 (slots 0..15), a wide table in
// block 1 (slots 0..31), a long form in block 3 (slots 0..15) and an extension in block 5 (16..31).
#include "dictfile/container/CDssHeader.h"
#include "dictfile/container/CDssHeaderPrivate.h"
#include "dictfile/container/DssFramePosition.h"

#include <cstdlib>
#include <cstring>

using namespace DssHeader;

namespace {
// Four 0xFF bytes read as a number, which is why filling a slot with 0xFF empties it.
constexpr uint32_t NONE32 = 0xFFFFFFFFu;
constexpr int SHORT_POS = CDssHeader1::OFS_MARKS_SHORT; // block 1, 3 bytes a slot
constexpr int WIDE = CDssHeader1::OFS_MARKS_WIDE; // block 1, 6 bytes a slot
// Two 16-bit values: the block count, then the signed frame count.
constexpr int SHORT_LEN = CDssHeader2::OFS_MARK_LENGTHS; // block 2, 4 bytes a slot
// Slot layout: block at +0, frame at +4, first frame number at +5, length in blocks at +9, length
// in frames at +13, last frame number at +14.
constexpr int LONG = CDssHeader3::OFS_MARKS_LONG; // block 3, 18 bytes a slot
// Slot layout: first frame number at +0, length in blocks at +4, length in frames at +8, last
// frame number at +9. The block and frame of the position are not here but in the wide table.
constexpr int EXT = CDssHeader5::OFS_MARKS_EXT; // block 5, 13 bytes a slot

int shortPos(int i)
{
    return SHORT_POS + 3 * i;
}
int wide(int i)
{
    return WIDE + 6 * i;
}
int shortLen(int i)
{
    return SHORT_LEN + 4 * i;
}
int longForm(int i)
{
    return LONG + 18 * i;
}
// Takes slots 16..31 only. Slot 31 starts at 18 + 13 * 15 = 213 and ends at 225, right before the
// licensee field at 226.
int ext(int i)
{
    return EXT + 13 * (i - 16);
}
const uint8_t kEmpty[18]
    = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
} // namespace

// The sizes are slots times slot width: 16 * 3, 32 * 6, 16 * 4, 16 * 18 and 16 * 13. The buffer
// has the size of the largest, 288.
void CDssHeader::ClearMarkSlots()
{
    uint8_t empty[288];
    std::memset(empty, 0xFF, sizeof empty);
    SetRaw(SHORT_POS, empty, 48);
    SetRaw(WIDE, empty, 192);
    m_d->h2.SetRaw(SHORT_LEN, empty, 64);
    m_d->h3.SetRaw(LONG, empty, 288);
    m_d->h5.SetRaw(EXT, empty, 208);
}

// Empties the short form alone, position and length together, so that the getters fall through to
// the long form. The slot must be below 16.
void CDssHeader::ClearShortMarkSlot(int i)
{
    SetRaw(shortPos(i), kEmpty, 3);
    m_d->h2.SetRaw(shortLen(i), kEmpty, 4);
}

// Empties every form of one slot. Blocks 2, 3 and 5 are touched only when present, while the wide
// entry in block 1 is cleared in either case. The extended-marks flag is not refreshed here.
void CDssHeader::ClearMarkSlot(int i)
{
    if (i < 0 || i >= MARK_SLOTS) return;
    if (i < 16) {
        SetRaw(shortPos(i), kEmpty, 3);
        if (m_d->h2.IsPresent()) m_d->h2.SetRaw(shortLen(i), kEmpty, 4);
        if (m_d->h3.IsPresent()) m_d->h3.SetRaw(longForm(i), kEmpty, 18);
    } else if (m_d->h5.IsPresent()) {
        m_d->h5.SetRaw(ext(i), kEmpty, 13);
    }
    SetRaw(wide(i), kEmpty, 6);
}

// Returns the stored frame numbers without computing them from the position. Only the first
// decides the result, so last can still be NONE32 when this returns true.
bool CDssHeader::GetMarkFrameNumbers(int i, uint32_t& first, uint32_t& last) const
{
    first = last = NONE32;
    if (i < 0 || i >= MARK_SLOTS) return false;
    if (i < 16) {
        first = m_d->h3.GetU32(longForm(i) + 5);
        last = m_d->h3.GetU32(longForm(i) + 14);
    } else {
        first = m_d->h5.GetU32(ext(i));
        last = m_d->h5.GetU32(ext(i) + 9);
    }
    return first != NONE32;
}

// Tries the short form, then the long one, then the wide table, and takes the first that is
// filled. Slots from 16 up have only the wide table to look in.
bool CDssHeader::GetMarkPosition(int i, DssFramePosition& out) const
{
    out = DssFramePosition();
    if (i < 0 || i >= MARK_SLOTS) return false;
    if (i < 16) {
        const uint16_t block = GetU16(shortPos(i));
        if (block != 0xFFFF) {
            out.block = block;
            out.frame = GetU8(shortPos(i) + 2);
            return true;
        }
        const uint32_t longBlock = m_d->h3.GetU32(longForm(i));
        if (longBlock != NONE32) {
            out.block = longBlock;
            out.frame = m_d->h3.GetU8(longForm(i) + 4);
            return true;
        }
    }
    const uint32_t w = GetU32(wide(i));
    if (w != NONE32) {
        out.block = w;
        out.frame = uint8_t(GetU16(wide(i) + 4) & 0xFF);
        return true;
    }
    return false;
}

// The frame count is signed and is added to the start frame. A mark from block 10, frame 40 to
// block 11, frame 5 inclusive has 1 block and 5 - 40 + 1 = -34 frames.
bool CDssHeader::GetMarkLength(int i, DssMarkLength& out) const
{
    out = DssMarkLength();
    if (i < 0 || i >= MARK_SLOTS) return false;
    if (i < 16) {
        const uint16_t blocks = m_d->h2.GetU16(shortLen(i));
        const int16_t frames = int16_t(m_d->h2.GetU16(shortLen(i) + 2));
        // Zero blocks with no positive frame count is no usable length, so the long form is asked
        // next.
        if (blocks != 0xFFFF && (blocks != 0 || frames > 0)) {
            out.blocks = blocks;
            out.frames = int8_t(uint8_t(frames & 0xFF));
            return true;
        }
        const uint32_t longBlocks = m_d->h3.GetU32(longForm(i) + 9);
        if (longBlocks != NONE32) {
            out.blocks = longBlocks;
            out.frames = int8_t(m_d->h3.GetU8(longForm(i) + 13));
            return true;
        }
        return false;
    }
    const uint32_t blocks = m_d->h5.GetU32(ext(i) + 4);
    const int8_t frames = int8_t(m_d->h5.GetU8(ext(i) + 8));
    if (blocks != NONE32 && (blocks != 0 || frames > 0)) {
        out.blocks = blocks;
        out.frames = frames;
        return true;
    }
    return false;
}

// Writes a position in every form that the slot has. Block 0xFFFF and above cannot go into the
// short form, where 0xFFFF means empty; the short slot is then cleared so that GetMarkPosition
// finds the long form and not an old value.
void CDssHeader::SetMarkPosition(int i, const DssFramePosition& p)
{
    if (i < 0 || i >= MARK_SLOTS || p.block == NONE32) return;
    if (i < 16) {
        if (p.block < 0xFFFF) {
            SetU16(shortPos(i), uint16_t(p.block));
            SetU8(shortPos(i) + 2, p.frame);
        } else {
            ClearShortMarkSlot(i);
        }
        m_d->h3.SetU32(longForm(i), p.block);
        m_d->h3.SetU8(longForm(i) + 4, p.frame);
        m_d->h3.SetU32(longForm(i) + 5, p.frameNumber);
    } else {
        m_d->h5.SetU32(ext(i), p.frameNumber);
    }
    SetU32(wide(i), p.block);
    SetU16(wide(i) + 4, p.frame);
    UpdateExtendedMarksFlag();
}

// Call it after SetMarkPosition, because the short length is stored only beside a filled short
// position. Frame counts from -57 to 57 are accepted; a refused length leaves the slot as it was.
void CDssHeader::SetMarkLength(int i, const DssMarkLength& l)
{
    const int8_t frames = int8_t(l.frames);
    // The range is tested on the value before the cast: 300 would become 44 as an int8_t and pass
    // the last test.
    if (i < 0 || i >= MARK_SLOTS || l.blocks == NONE32 || l.frames < -128 || l.frames > 127
        || std::abs(int(frames)) >= 58)
        return;
    if (i < 16) {
        if (l.blocks < 0xFFFF) {
            if (GetU16(shortPos(i)) != 0xFFFF) {
                m_d->h2.SetU16(shortLen(i), uint16_t(l.blocks));
                m_d->h2.SetU16(shortLen(i) + 2, uint16_t(int16_t(frames)));
            }
        } else {
            // A length too large for 16 bits takes the short position out with it, so both are
            // read from the long form.
            ClearShortMarkSlot(i);
        }
        m_d->h3.SetU32(longForm(i) + 9, l.blocks);
        m_d->h3.SetU8(longForm(i) + 13, uint8_t(frames));
        m_d->h3.SetU32(longForm(i) + 14, l.lastFrameNumber);
    } else {
        m_d->h5.SetU32(ext(i) + 4, l.blocks);
        m_d->h5.SetU8(ext(i) + 8, uint8_t(frames));
        m_d->h5.SetU32(ext(i) + 9, l.lastFrameNumber);
    }
}

// Moves the marks by delta blocks, as when the header grows or shrinks before the audio. For slots
// 0..15 the first filled form, in the order short, long, wide, is the source from which the others
// are rewritten, so a delta of 0 still brings the forms into line. Stored frame numbers stay,
// since they do not count blocks.
void CDssHeader::ShiftMarkSlots(int32_t delta)
{
    for (int i = 0; i < 16; ++i) {
        const uint16_t p = GetU16(shortPos(i));
        const uint32_t longBlock = m_d->h3.GetU32(longForm(i));
        const uint32_t w = GetU32(wide(i));
        if (p != 0xFFFF) {
            // Unsigned addition wraps, so a negative delta subtracts: 12 plus uint32_t(-2) gives
            // 10.
            const uint32_t nb = uint32_t(p) + uint32_t(delta);
            const uint8_t frame = GetU8(shortPos(i) + 2);
            const uint16_t lenBlocks = m_d->h2.GetU16(shortLen(i));
            const uint16_t lenFrames = m_d->h2.GetU16(shortLen(i) + 2);
            const bool lenEmpty = lenBlocks == 0xFFFF && lenFrames == 0xFFFF;
            // The long form receives position and length before the short slot may be cleared
            // below; otherwise the length would be lost when the block number outgrows 16 bits.
            m_d->h3.SetU32(longForm(i), nb);
            m_d->h3.SetU8(longForm(i) + 4, frame);
            m_d->h3.SetU32(longForm(i) + 9, lenEmpty ? NONE32 : uint32_t(lenBlocks));
            m_d->h3.SetU8(longForm(i) + 13, lenEmpty ? 0xFF : uint8_t(lenFrames & 0xFF));
            SetU32(wide(i), nb);
            SetU16(wide(i) + 4, frame);
            if (nb < 0xFFFF) {
                SetU16(shortPos(i), uint16_t(nb));
                SetU8(shortPos(i) + 2, frame);
            } else {
                ClearShortMarkSlot(i);
            }
        } else if (longBlock != NONE32) {
            const uint32_t nb = longBlock + uint32_t(delta);
            const uint8_t frame = m_d->h3.GetU8(longForm(i) + 4);
            m_d->h3.SetU32(longForm(i), nb);
            if (nb < 0xFFFF) {
                SetU16(shortPos(i), uint16_t(nb));
                SetU8(shortPos(i) + 2, frame);
                m_d->h2.SetU16(shortLen(i), uint16_t(m_d->h3.GetU32(longForm(i) + 9) & 0xFFFF));
                // The sign is extended from 8 to 16 bits: 0xDE, which is -34, becomes 0xFFDE.
                m_d->h2.SetU16(shortLen(i) + 2, uint16_t(int16_t(int8_t(m_d->h3.GetU8(longForm(i) + 13)))));
            } else {
                ClearShortMarkSlot(i);
            }
            SetU32(wide(i), nb);
            SetU16(wide(i) + 4, frame);
        } else if (w != NONE32) {
            const uint32_t nb = w + uint32_t(delta);
            const uint16_t wframe = GetU16(wide(i) + 4);
            const uint8_t frame = uint8_t(wframe & 0xFF);
            m_d->h3.SetU32(longForm(i), nb);
            m_d->h3.SetU8(longForm(i) + 4, frame);
            // The wide table has no length, so the long form gets one of a single frame, the same
            // default that CDssInfos::LoadFromHeader uses.
            m_d->h3.SetU32(longForm(i) + 9, 0);
            m_d->h3.SetU8(longForm(i) + 13, 1);
            if (nb < 0xFFFF) {
                SetU16(shortPos(i), uint16_t(nb));
                SetU8(shortPos(i) + 2, frame);
            } else {
                ClearShortMarkSlot(i);
            }
            SetU32(wide(i), nb);
            SetU16(wide(i) + 4, wframe);
        }
    }
    // Slots 16..31 keep their position only in the wide table, which counts the header blocks as well:
    // they move too, so that they keep pointing at their audio.
    if (delta == 0) return;
    for (int i = 16; i < MARK_SLOTS; ++i) {
        const uint32_t w = GetU32(wide(i));
        if (w != NONE32) SetU32(wide(i), w + uint32_t(delta));
    }
}

// Testing slot 16 is enough for slots filled from 0 upwards, as CDssInfos::SaveToHeader does: it
// is in use once there are more than 16 marks.
bool CDssHeader::UpdateExtendedMarksFlag()
{
    m_d->extendedMarks = GetU32(wide(16)) != NONE32;
    return m_d->extendedMarks;
}
