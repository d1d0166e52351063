/*
 * Keeps an edited file as an ordered list of pieces, each a range of the loaded file or, where
 * from is negative, new bytes in memory. replace() cuts pieces at the edges of a change and swaps
 * what lies between; read() puts a range together from the descriptor and memory. Offsets passed
 * in count in the edited text, not in the file. Nothing is written to the file here, and read()
 * relies on the loaded bytes still being at their old offsets.
 */
#include "platform/SharedTextFile.h"

#include "platform/FdIo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace platform {

// ---- a loaded version with changes ----

void TextEdits::reset(qint64 size)
{
    m_pieces.clear();
    // An empty file gets no piece: the list holds no pieces of size zero.
    if (size > 0) m_pieces.push_back({0, size, {}});
    m_size = m_base = size;
}

// Splits the piece that holds at inside it: the index of the piece that starts at at (the count at the end).
size_t TextEdits::split(qint64 at)
{
    qint64 start = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& p = m_pieces[i];
        if (at == start) return i;
        if (at < start + p.size) {
            const qint64 head = at - start;
            // Built before the head is cut, as it copies from p.bytes. Splitting {0, 100} at 40
            // leaves {0, 40} and {40, 60} and returns 1.
            Piece tail {p.from < 0 ? -1 : p.from + head, p.size - head, p.from < 0 ? p.bytes.mid(head) : QByteArray()};
            p.size = head;
            if (p.from < 0) p.bytes.truncate(qsizetype(head));
            // Comes last because the insertion can move the pieces and leave p dangling.
            m_pieces.insert(m_pieces.begin() + qsizetype(i) + 1, std::move(tail));
            return i + 1;
        }
        start += p.size;
    }
    return m_pieces.size();
}

// The range must lie within the current text, as m_size drops by the full length. Replacing 10
// bytes at 40 of 100 with 3 leaves {0, 40}, the new bytes and {50, 50}, size 93.
void TextEdits::replace(qint64 from, qint64 length, const QByteArray& with)
{
    const size_t first = split(from);
    // This cut falls at or after from, so first stays valid. With length 0 both indexes are equal
    // and nothing is erased.
    const size_t last = split(from + length);
    m_pieces.erase(m_pieces.begin() + qsizetype(first), m_pieces.begin() + qsizetype(last));
    m_size += with.size() - length;
    if (with.isEmpty()) return;
    // New bytes next to new bytes join them, so that many small changes keep few pieces.
    if (first > 0 && m_pieces[first - 1].from < 0) {
        Piece& before = m_pieces[first - 1];
        before.bytes += with;
        before.size = before.bytes.size();
        // The erased range may have separated two pieces of new bytes; with the text between them
        // all three become one.
        if (first < m_pieces.size() && m_pieces[first].from < 0) {
            before.bytes += m_pieces[first].bytes;
            before.size = before.bytes.size();
            m_pieces.erase(m_pieces.begin() + qsizetype(first));
        }
    } else if (first < m_pieces.size() && m_pieces[first].from < 0) {
        Piece& after = m_pieces[first];
        after.bytes.prepend(with);
        after.size = after.bytes.size();
    } else {
        m_pieces.insert(m_pieces.begin() + qsizetype(first), Piece {-1, with.size(), with});
    }
}

qint64 TextEdits::read(int fd, char* out, qint64 size, qint64 at) const
{
    qint64 done = 0, start = 0;
    for (const Piece& p : m_pieces) {
        if (done == size) break;
        const qint64 end = start + p.size;
        if (at + done < end) {
            // After the change in the example at replace(), reading 10 bytes at 38 takes 2 from
            // file offset 38, 3 from memory and 5 from file offset 50.
            const qint64 offset = at + done - start, take = std::min(size - done, p.size - offset);
            if (p.from < 0) {
                memcpy(out + done, p.bytes.constData() + offset, size_t(take));
            } else {
                const ssize_t got = FdIo::PreadFull(fd, out + done, size_t(take), off_t(p.from + offset));
                // An error discards what earlier pieces gave; a short read ends the call with the
                // count so far, since going on would leave a gap in out.
                if (got < 0) return -1;
                if (got != take) return done + got;
            }
            done += take;
        }
        start = end;
    }
    return done;
}

} // namespace platform
