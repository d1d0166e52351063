/*
 * Holds a dictation header in memory and converts it to and from file blocks. Block 1 is the base
 * class; blocks 2 to 6, the two message texts and the blocks kept as they were read sit in
 * Private. Read and ReadEncrypted share ReadBody, which sorts blocks by their tags and then
 * decodes the texts between blocks 2 and 3. Write and WriteEncrypted share WriteBody, whose output
 * order and number of blocks must agree with GetHeaderBlockCount, because block 1 stores that
 * count. The status, date, priority and name accessors work on the same block bytes, so a change
 * reaches the file only with the next write.
 */
#include "dictfile/container/CDssHeader.h"
#include "dictfile/container/CDssHeaderPrivate.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/IFileEncryptor.h"
#include "dictfile/IMmcHeaderImage.h"
#include "base/Gs1CheckDigit.h"
#include "platform/TextCodec.h"

#include <cstdlib>
#include <cstring>

using namespace DssHeader;

CDssHeader::CDssHeader()
    : m_d(std::make_unique<Private>())
{
    // 0xFF marks the area as blank: ReadBody treats only bytes below 0x80 as content worth writing
    // back.
    std::memset(m_d->area, 0xFF, AREA_SIZE);
    // Block 1 and the other blocks come reset from their own constructors.
    ResetStatus();
}

// Makes its own Private, so the two headers share no state afterwards. The extent, the raw
// encrypted blocks and the area bytes are not taken over; the area starts blank again.
CDssHeader::CDssHeader(const CDssHeader& other)
    : CDssHeader1(other)
    , m_d(std::make_unique<Private>())
{
    m_d->h2 = other.m_d->h2;
    m_d->msgAuthor = other.m_d->msgAuthor;
    m_d->msgTypist = other.m_d->msgTypist;
    m_d->h3 = other.m_d->h3;
    m_d->h4 = other.m_d->h4;
    m_d->h5 = other.m_d->h5;
    m_d->h6 = other.m_d->h6;
    m_d->extra = other.m_d->extra;
    m_d->hasBlock3 = other.m_d->hasBlock3;
    m_d->extendedMarks = other.m_d->extendedMarks;
    std::memset(m_d->area, 0xFF, AREA_SIZE);
}

CDssHeader::~CDssHeader() = default;

CDssHeader& CDssHeader::operator=(const CDssHeader& other)
{
    if (this != &other) CopyAll(other);
    return *this;
}

// Block 1 is copied member by member because it belongs to the base class, the rest through
// Private. The target keeps its own extent, area and raw blocks. A field added to Private has to
// be added here and in the copy constructor, or copies lose it.
void CDssHeader::CopyAll(const CDssHeader& o)
{
    m_defaultTypist = o.m_defaultTypist;
    m_present = o.m_present;
    m_blockNo = o.m_blockNo;
    std::memcpy(m_data, o.m_data, BLOCK_SIZE);
    m_d->h2 = o.m_d->h2;
    m_d->msgAuthor = o.m_d->msgAuthor;
    m_d->msgTypist = o.m_d->msgTypist;
    m_d->h3 = o.m_d->h3;
    m_d->h4 = o.m_d->h4;
    m_d->h5 = o.m_d->h5;
    m_d->h6 = o.m_d->h6;
    m_d->hasBlock3 = o.m_d->hasBlock3;
    m_d->extra = o.m_d->extra;
    m_d->extendedMarks = o.m_d->extendedMarks;
}

// Copies as much of src as mode asks for. The COPY_ALL modes replace everything and then drop the
// marks, renew the UUID, or both; the other two overwrite single fields and leave the rest of this
// header alone. Copying onto itself and an unknown mode change nothing.
void CDssHeader::CopyFrom(const CDssHeader& src, int mode)
{
    if (this == &src) return;
    switch (mode) {
    case COPY_ALL: *this = src; return;
    case COPY_ALL_NO_MARKS:
        *this = src;
        ClearMarkSlots();
        return;
    case COPY_ALL_NEW_UUID:
        *this = src;
        // Renewed after the assignment, which would otherwise bring back the UUID of src.
        m_d->h3.RenewUuid();
        return;
    case COPY_ALL_NO_MARKS_NEW_UUID:
        *this = src;
        ClearMarkSlots();
        m_d->h3.RenewUuid();
        return;
    case COPY_ROUTING: {
        SetU8(OFS_WRITE_PROTECTION, src.GetU8(OFS_WRITE_PROTECTION));
        SetU32(OFS_JOB_NUMBER, src.GetU32(OFS_JOB_NUMBER));
        m_d->h2.SetU16(CDssHeader2::OFS_ACCESS_LEVEL, src.m_d->h2.GetU16(CDssHeader2::OFS_ACCESS_LEVEL));
        m_d->h2.SetU16(CDssHeader2::OFS_MAX_PRIORITY, src.m_d->h2.GetU16(CDssHeader2::OFS_MAX_PRIORITY));
        m_d->h2.SetU16(CDssHeader2::OFS_CARRIED_WORD, src.m_d->h2.GetU16(CDssHeader2::OFS_CARRIED_WORD));
        // The 18 bytes are marker, length and 16 data bytes, the layout SetNibbleField writes.
        // They are moved as one piece, so length and data cannot come from different headers.
        // Without a block 2 in src the field is blanked with 0xFF, which GetNibbleField reads as
        // empty.
        uint8_t pwd[18];
        if (src.m_d->h2.IsPresent())
            std::memcpy(pwd, src.m_d->h2.Data() + CDssHeader2::OFS_PWD_MARKER, sizeof pwd);
        else
            std::memset(pwd, 0xFF, sizeof pwd);
        m_d->h2.SetRaw(CDssHeader2::OFS_PWD_MARKER, pwd, sizeof pwd);
        m_d->msgAuthor = src.m_d->msgAuthor;
        m_d->msgTypist = src.m_d->msgTypist;
        QDateTime termin;
        // Only a date and time that parse are copied; otherwise the target keeps the termin it
        // had.
        if (src.GetTerminTime(&termin)) {
            m_d->h2.SetText(CDssHeader2::OFS_TERMIN_DATE, 6, src.m_d->h2.GetTerminDateText());
            m_d->h2.SetText(CDssHeader2::OFS_TERMIN_TIME, 6, src.m_d->h2.GetTerminTimeText());
        }
        [[fallthrough]];
    }
    case COPY_BASIC:
        SetAuthor(src.GetAuthor());
        SetTypist(src.GetTypist());
        SetU8(OFS_PRIORITY, src.GetU8(OFS_PRIORITY));
        m_d->h2.SetTheme(src.m_d->h2.GetTheme());
        m_d->h2.SetWorkType(src.m_d->h2.GetWorkType());
        m_d->h2.SetGroup(src.m_d->h2.GetGroup());
        m_d->h2.SetNoRef(src.m_d->h2.GetNoRef());
        return;
    default: return;
    }
}

// ResetStatus comes last: it writes into the freshly reset block 1, and the count it stores
// depends on which of the other blocks are still present.
void CDssHeader::Reset()
{
    CDssHeader1::Reset();
    m_d->h2.Reset();
    m_d->h3.Reset();
    m_d->h4.Reset();
    m_d->h5.Reset();
    m_d->h6.Reset();
    m_d->msgAuthor.clear();
    m_d->msgTypist.clear();
    ResetStatus();
}

void CDssHeader::ResetStatus()
{
    SetStatus(STATUS_RECORDING, false);
    // Stored directly, without the shift of the mark slots that GetData makes when the count
    // changes.
    m_data[OFS_BLOCK_COUNT] = uint8_t(GetHeaderBlockCount());
    m_present = true;
}

// Brings the stored block count up to date before handing out block 1. When the header grew or
// shrank, the mark slots are shifted by the same number of blocks: from 5 to 6 blocks the shift is
// 1, from 6 to 5 it is -1.
void CDssHeader::GetData(uint8_t* dst)
{
    const int count = GetHeaderBlockCount();
    const int old = GetU8(OFS_BLOCK_COUNT);
    if (count != old) {
        SetU8(OFS_BLOCK_COUNT, uint8_t(count));
        ShiftMarkSlots(count - old);
    }
    std::memcpy(dst, m_data, BLOCK_SIZE);
}

// Number of blocks between block 2 and block 3. Raw encrypted blocks are counted as they are,
// since their texts are unknown. Otherwise both texts plus their two NULs are rounded up to whole
// blocks: two empty texts need 1 block, texts totalling BLOCK_SIZE - 2 still fit in 1, and one
// character more makes it 2.
int CDssHeader::GetMessageBlockCount() const
{
    if (!m_d->h2.IsPresent() || m_d->extent != 0) return 0;
    if (!m_d->rawMessages.empty()) return int(m_d->rawMessages.size());
    const int a = qMin<int>(int(m_d->msgAuthor.size()), MAX_MESSAGE_TEXT);
    const int t = qMin<int>(int(m_d->msgTypist.size()), MAX_MESSAGE_TEXT);
    return (a + t + 2 + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

// Counts exactly what WriteBody puts out, in the same order. Without block 2 only block 1 counts,
// and an extent of 1 or 2 cuts the header off there. Example: empty message texts, block 3 and one
// block of data rows give 2 + 1 + 1 + 1 = 5.
int CDssHeader::GetHeaderBlockCount() const
{
    if (!m_d->h2.IsPresent()) return 1;
    if (m_d->extent == 1 || m_d->extent == 2) return m_d->extent;
    int n = 2 + GetMessageBlockCount();
    if (m_d->h3.IsPresent()) ++n;
    if (m_d->h4.IsPresent()) n += m_d->rawDataRows.empty() ? m_d->h4.GetBlockCount() : int(m_d->rawDataRows.size());
    if (m_d->h5.IsPresent()) ++n;
    if (m_d->h6.IsPresent()) ++n;
    n += int(m_d->extra.size());
    return n;
}

bool CDssHeader::ReadMessageTexts(const char* bytes, qsizetype size)
{
    // Author's text, NUL, typist's text, NUL; a missing NUL ends the text at the end of the bytes.
    const auto* end1 = static_cast<const char*>(std::memchr(bytes, '\0', size_t(size)));
    // For the bytes "AB", NUL, "C", NUL the author's size is 2, the typist's text starts at offset
    // 3 and its size is 1. Without the first NUL the typist pointer stays at the end with size 0,
    // so that text becomes empty.
    const qsizetype authorSize = end1 ? end1 - bytes : size;
    qsizetype typistSize = 0;
    const char* typist = bytes + size;
    if (end1) {
        typist = end1 + 1;
        const auto* end2 = static_cast<const char*>(std::memchr(typist, '\0', size_t(bytes + size - typist)));
        typistSize = end2 ? end2 - typist : bytes + size - typist;
    }
    m_d->msgAuthor = platform::fromWindows1252(bytes, authorSize);
    m_d->msgTypist = platform::fromWindows1252(typist, typistSize);
    return true;
}

// Lays out both texts the way ReadMessageTexts takes them apart. The buffer starts as zeros, so
// the NUL after each text is already there and only the characters are copied. The limit of
// MAX_MESSAGE_TEXT must be the one used in GetMessageBlockCount, which sizes the buffer.
QByteArray CDssHeader::MessageBuffer(int blocks) const
{
    QByteArray buf(qsizetype(blocks) * BLOCK_SIZE, '\0');
    const QByteArray a = platform::toWindows1252(m_d->msgAuthor.left(MAX_MESSAGE_TEXT));
    const QByteArray t = platform::toWindows1252(m_d->msgTypist.left(MAX_MESSAGE_TEXT));
    if (a.size() + t.size() + 2 <= buf.size()) {
        std::memcpy(buf.data(), a.constData(), size_t(a.size()));
        std::memcpy(buf.data() + a.size() + 1, t.constData(), size_t(t.size()));
    }
    return buf;
}

// Drops what an earlier read left behind before the blocks are sorted again; the kept blocks are
// appended to their maps, so old entries would mix with the new ones.
int CDssHeader::Read(CBlockFile& file, int& blockNo, bool, const QString& password)
{
    m_d->extra.clear();
    m_d->rawMessages.clear();
    m_d->rawDataRows.clear();
    m_d->areaFlag = false;
    m_d->h4.DiscardPendingParts();
    return ReadBody(file, blockNo, nullptr, password);
}

int CDssHeader::ReadEncrypted(CBlockFile& file, int& blockNo, bool, const IFileEncryptor& encryptor)
{
    m_d->extra.clear();
    m_d->h4.DiscardPendingParts();
    return ReadBody(file, blockNo, &encryptor, QString());
}

// Reads block 1, then as many further blocks as its count says, then the message texts. With an
// encryptor the further blocks are decrypted while being read. The first failure is returned at
// once, leaving the header partly filled.
int CDssHeader::ReadBody(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, const QString& password)
{
    int err = ReadHeader1(file, blockNo);
    if (err != 0) return err;
    // Can only be decided after block 1 is in, as the "enc" mark is in it. An encrypted header
    // read with neither encryptor nor password keeps its message and data row blocks unchanged, so
    // that Write can put them back without knowing their content.
    const bool raw = !encryptor && IsEncrypted() && password.isEmpty();
    if (IsTypeMarkValid() && m_present) {
        std::memcpy(m_d->area, m_data + OFS_AREA, AREA_SIZE);
        m_d->areaFlag = false;
        // One byte below 0x80 is enough for WriteBody to write the area back over block 1; bytes
        // from 0x80 up, such as a blank 0xFF, do not count.
        for (int i = 0; i < AREA_SIZE; ++i) {
            if (m_d->area[i] < 0x80) {
                m_d->areaFlag = true;
                break;
            }
        }
    }
    // The count includes block 1, which is why the loop starts at 1; a count of 0 or 1 reads no
    // further block.
    const int count = GetU8(OFS_BLOCK_COUNT);
    int b2 = -1, b3 = -1;
    CDssBlockBase block;
    // A copy of a block that the header keeps as it is.
    auto kept = [](const uint8_t* d, int no) {
        CDssBlockBase b;
        b.SetData(d, no, true);
        return b;
    };
    // ReadHeader1 has reset every block: the first copy of a block is taken as it is, a later one replaces it.
    bool seen[7] = {};
    // Both are set anew in each round and used by take through its reference capture, so they must
    // stay declared before it.
    const uint8_t* d = nullptr;
    int no = 0;
    auto take = [&](CDssBlockBase& target, int kind) {
        if (seen[kind])
            target.ResetSetData(d, no, true);
        else
            target.SetData(d, no, true);
        seen[kind] = true;
    };
    for (int i = 1; i < count; ++i) {
        // Remembered before the read moves blockNo on, because the block's own number is needed
        // below.
        no = blockNo;
        // A plain block is taken straight from the cluster into the block it belongs to.
        if (encryptor) {
            err = block.ReadDecrypt(file, blockNo, *encryptor);
            d = block.Data();
        } else {
            err = file.LoadBlock(blockNo, false, &d);
            if (err == 0) ++blockNo;
        }
        if (err != 0) return err;
        if (CDssHeader2::CheckTag(d)) {
            take(m_d->h2, 2);
            b2 = no;
        } else if (CDssHeader3::CheckTag(d)) {
            // Blocks without a known tag collect in extra until a tagged block from 3 to 6 empties
            // it again, so only those behind the last tagged block survive. Example: message texts
            // at i = 2 and 3 put the second block into extra, and block 3 at i = 4 throws it out.
            take(m_d->h3, 3);
            m_d->hasBlock3 = true;
            m_d->extra.clear();
            b3 = no;
        } else if (CDssHeader4::CheckTag(d)) {
            take(m_d->h4, 4);
            if (raw) m_d->rawDataRows.emplace(int(m_d->rawDataRows.size()), kept(d, no));
            m_d->extra.clear();
        } else if (CDssHeader5::CheckTag(d)) {
            take(m_d->h5, 5);
            m_d->extra.clear();
        } else if (CDssHeader6::CheckTag(d)) {
            take(m_d->h6, 6);
            m_d->extra.clear();
        } else if (GetLicenseeNumber() == 1 && i >= 3) {
            m_d->extra.emplace(int(m_d->extra.size()), kept(d, no));
        }
    }
    // Without block 3 nothing separates the message blocks from extra ones, so none are kept.
    if (b3 < 0) m_d->extra.clear();

    if (b2 > 0) {
        // The texts fill everything from behind block 2 up to block 3, or up to the end of the
        // header when there is no block 3. With block 2 at 1 and block 3 at 4, first is 2 and n is
        // 2.
        const int first = b2 + 1;
        const int n = (b3 > 0 ? b3 : count) - first;
        if (GetLicenseeNumber() == 1 && n > 0) {
            const int64_t at = int64_t(first) * BLOCK_SIZE;
            const int64_t size = int64_t(n) * BLOCK_SIZE;
            // Cached bytes are the stored ones, so they can be used only when nothing has to be
            // decrypted or kept raw.
            const uint8_t* cached = encryptor || raw ? nullptr : file.CachedAt(at, size);
            if (raw) {
                int no = first;
                for (int k = 0; k < n; ++k) {
                    err = block.ReadBlock(file, no);
                    if (err != 0) return err;
                    m_d->rawMessages.emplace(k, block);
                }
            } else if (cached) {
                ReadMessageTexts(reinterpret_cast<const char*>(cached), size);
            } else {
                QByteArray bytes(size, '\0');
                const int64_t got = file.ReadAt(at, bytes.data(), bytes.size());
                if (got < 0) return Dss::DSS_READ_FAILED;
                // A file that ends early yields fewer bytes; cutting the buffer keeps the missing
                // part from being read as text.
                bytes.truncate(qsizetype(got));
                if (encryptor) {
                    // Only whole blocks are decrypted; a shorter rest at the end stays as it was
                    // read.
                    for (qsizetype off = 0; off + BLOCK_SIZE <= bytes.size(); off += BLOCK_SIZE) {
                        uint8_t plain[BLOCK_SIZE];
                        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + off);
                        // The output starts as a copy of the input, so a byte that DecryptBlock
                        // does not set keeps its stored value.
                        std::memcpy(plain, p, BLOCK_SIZE);
                        encryptor->DecryptBlock(p, plain, 0);
                        std::memcpy(p, plain, BLOCK_SIZE);
                    }
                }
                ReadMessageTexts(bytes.constData(), bytes.size());
            }
        }
    }
    return Dss::DSS_OK;
}

int CDssHeader::Write(CBlockFile& file, int& blockNo, bool dataRowFlag)
{
    return WriteBody(file, blockNo, nullptr, dataRowFlag);
}

int CDssHeader::WriteEncrypted(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor, bool dataRowFlag)
{
    // Written from the texts and the table, never from raw copies.
    m_d->rawMessages.clear();
    // Has to happen before WriteBody, which counts the header first: raw copies would otherwise
    // decide both the count and the bytes written.
    m_d->rawDataRows.clear();
    return WriteBody(file, blockNo, &encryptor, dataRowFlag);
}

// Writes the blocks in header order. Blocks 2, 3 and 5 and the extra blocks go out without the
// encryptor; with one given, the message texts, the data rows and block 6 are encrypted. On an
// error the blocks already written stay in the file.
int CDssHeader::WriteBody(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, bool dataRowFlag)
{
    // The count is one byte: a larger header cannot be described and is not written.
    if (GetHeaderBlockCount() > 255) return Dss::DSS_WRITE_FAILED;
    int err = CDssHeader1::WriteBlock(file, blockNo);
    if (err != 0) return err;
    // The area lies inside block 1, so it has to follow the block or be overwritten by it. The
    // offset is counted from the start of the file, which means block 1 must be the first block
    // there.
    if (m_d->areaFlag) {
        if (file.Seek(OFS_AREA) != OFS_AREA) return Dss::DSS_SEEK_FAILED;
        if (!file.Write(m_d->area, AREA_SIZE)) return Dss::DSS_WRITE_FAILED;
    }
    if (!m_d->h2.IsPresent() || m_d->extent == 1) return Dss::DSS_OK;
    err = m_d->h2.WriteBlock(file, blockNo);
    if (err != 0) return err;
    if (m_d->extent == 2) return Dss::DSS_OK;

    if (m_d->rawMessages.empty()) {
        const int n = GetMessageBlockCount();
        QByteArray buf = MessageBuffer(n);
        if (encryptor) {
            for (qsizetype off = 0; off < buf.size(); off += BLOCK_SIZE) {
                auto* p = reinterpret_cast<uint8_t*>(buf.data() + off);
                uint8_t out[BLOCK_SIZE];
                std::memcpy(out, p, BLOCK_SIZE);
                encryptor->EncryptBlock(p, out, 0);
                std::memcpy(p, out, BLOCK_SIZE);
            }
        }
        // The texts bypass the block classes, so the position is worked out from blockNo here and
        // blockNo is moved on by hand; the next block would otherwise land on top of the texts.
        const int64_t pos = int64_t(blockNo) * BLOCK_SIZE;
        if (file.Seek(pos) != pos) return Dss::DSS_SEEK_FAILED;
        if (!file.Write(buf.constData(), buf.size())) return Dss::DSS_WRITE_FAILED;
        blockNo += n;
    } else {
        // The map is ordered by the position each block had when read, so the blocks return in the
        // same order. It is emptied only once all of them are written.
        for (auto& [key, block] : m_d->rawMessages) {
            err = block.WriteBlock(file, blockNo);
            if (err != 0) return err;
        }
        m_d->rawMessages.clear();
    }

    if (m_d->h3.IsPresent()) {
        err = m_d->h3.WriteBlock(file, blockNo);
        if (err != 0) return err;
    }
    const QString theme = m_d->h2.GetTheme();
    if (dataRowFlag && !theme.isEmpty() && m_d->h4.GetRowCount() < 1) {
        m_d->h4.Reset();
        m_d->h4.AddRow(QStringLiteral("ID"), theme);
    }
    if (m_d->h4.IsPresent()) {
        if (m_d->rawDataRows.empty()) {
            err = encryptor ? m_d->h4.WriteEncryptChecked(file, blockNo, *encryptor)
                            : m_d->h4.WriteBlock(file, blockNo);
        } else {
            for (auto& [key, block] : m_d->rawDataRows) {
                err = block.WriteBlock(file, blockNo);
                if (err != 0) break;
            }
        }
        m_d->rawDataRows.clear();
        if (err != 0) return err;
    }
    if (m_d->h5.IsPresent()) {
        err = m_d->h5.WriteBlock(file, blockNo);
        if (err != 0) return err;
    }
    if (m_d->h6.IsPresent()) {
        err = encryptor ? m_d->h6.WriteEncryptChecked(file, blockNo, *encryptor) : m_d->h6.WriteBlock(file, blockNo);
        if (err != 0) return err;
    }
    if (GetLicenseeNumber() == 1) {
        for (auto& [key, block] : m_d->extra) {
            err = block.WriteBlock(file, blockNo);
            if (err != 0) return err;
        }
    }
    return Dss::DSS_OK;
}

// ---- status ----

namespace {
// One status with its flag and counter words as they are before inversion. The header stores both
// inverted, so a blank 0xFFFF means that no bit is set. Status 400 has f = 4 and c = 4, which is
// stored as 0xFFFB twice.
struct StatusWords
{
    int status;
    uint16_t f, c;
};
constexpr StatusWords kStatusWords[] = {
    {0, 1, 1}, {50, 1, 2}, {100, 1, 4}, {200, 1, 8}, {250, 8, 2}, {300, 4, 1}, {350, 4, 2}, {400, 4, 4}, {500, 4, 8}};
} // namespace

// Undoes the inversion and looks at flag 4 first, then 8, then 1, so the more advanced stage wins
// when several are set. The counter is compared by size: with flag 4, c = 2 gives 350 and c = 6
// gives 400. Flag 8 means 250 whatever the counter says.
int CDssHeader::GetStatus() const
{
    const uint16_t f = uint16_t(~GetU16(OFS_STATUS_FLAGS));
    const uint16_t c = uint16_t(~GetU16(OFS_STATUS_COUNTER));
    if (f & 4) return c >= 8 ? 500 : c >= 4 ? 400 : c >= 2 ? 350 : 300;
    if (f & 8) return 250;
    if (f & 1) return c >= 8 ? 200 : c >= 4 ? 100 : c >= 2 ? 50 : 0;
    return STATUS_NONE;
}

bool CDssHeader::CheckStatusValue(int value)
{
    for (const auto& w : kStatusWords)
        if (w.status == value) return true;
    return false;
}

// Date and time are six characters each, without a NUL. Each is written only when it differs from
// what the block holds.
void CDssHeader::StampDateTime(CDssBlockBase& block, int dateOffset, int timeOffset, const char* date, const char* time)
{
    if (!block.FieldEquals(dateOffset, date, 6)) block.SetRaw(dateOffset, date, 6);
    if (!block.FieldEquals(timeOffset, time, 6)) block.SetRaw(timeOffset, time, 6);
}

// Moves the header to status and stamps the dates that go with it. Returns the status in force
// afterwards, so a caller sees a refusal by getting the old one back.
int CDssHeader::SetStatus(int status, bool force)
{
    const int current = GetStatus();
    char d[7], t[7];
    NowStamp(d, t);
    if (FieldIsEmpty(OFS_CREATION_DATE, 6)) StampDateTime(*this, OFS_CREATION_DATE, OFS_CREATION_TIME, d, t);
    // Fills in a missing finished date for a header already past recording. Like the creation date
    // above, it is set even if the requested status is then refused.
    if (current >= 50 && current <= 500 && FieldIsEmpty(OFS_FINISHED_DATE, 6))
        StampDateTime(*this, OFS_FINISHED_DATE, OFS_FINISHED_TIME, d, t);
    if (!CheckStatusValue(status)) return current;
    // Without force the status does not go down: a request for 200 at 400 returns 400. The
    // exception is 250, which may follow 400 but, by the next line, not 500, even with force.
    if (!force && current != STATUS_NONE && status < current && status != 250) return current;
    if (status == 250 && current == 500) return current;
    for (const auto& w : kStatusWords) {
        if (w.status == status) {
            SetU16(OFS_STATUS_FLAGS, uint16_t(~w.f));
            SetU16(OFS_STATUS_COUNTER, uint16_t(~w.c));
        }
    }
    if (status == 0) return 0;
    // Below 100 each step renews the finished date, so going from 50 to 100 stamps it again, while
    // going from 100 to 200 keeps it.
    if (current < 100 || FieldIsEmpty(OFS_FINISHED_DATE, 6))
        StampDateTime(*this, OFS_FINISHED_DATE, OFS_FINISHED_TIME, d, t);
    if (status >= 200 && status <= 300)
        StampDateTime(m_d->h2, CDssHeader2::OFS_RECEIVED_DATE, CDssHeader2::OFS_RECEIVED_TIME, d, t);
    // The transcribed date follows each accepted change from 350 on until 500 is reached; setting
    // 500 again keeps the date unless it is empty.
    if (status >= 350 && (current < 500 || m_d->h2.FieldIsEmpty(CDssHeader2::OFS_TRANSCRIBED_DATE, 6)))
        StampDateTime(m_d->h2, CDssHeader2::OFS_TRANSCRIBED_DATE, CDssHeader2::OFS_TRANSCRIBED_TIME, d, t);
    return status;
}

// ---- properties ----

int CDssHeader::GetPriority() const
{
    const uint8_t raw = GetU8(OFS_PRIORITY);
    // Stored upside down: raw 0 is priority 16 and raw 15 is priority 1. A value above 16, such as
    // a blank 0xFF, reads as the middle priority 8.
    return raw <= 16 ? 16 - raw : 8;
}

void CDssHeader::SetPriority(int priority)
{
    // Clamped to 1 to 16 first, so the byte stays within 0 to 15; a priority of 20 is stored as 0,
    // like 16.
    SetU8(OFS_PRIORITY, uint8_t(16 - qBound(1, priority, 16)));
}

int CDssHeader::GetMaxPriority() const
{
    const uint16_t raw = m_d->h2.GetU16(CDssHeader2::OFS_MAX_PRIORITY);
    // Same scale as GetPriority, but in a 16-bit word, where a blank 0xFFFF gives 8.
    return raw <= 16 ? 16 - raw : 8;
}

void CDssHeader::SetMaxPriority(int priority)
{
    m_d->h2.SetU16(CDssHeader2::OFS_MAX_PRIORITY, uint16_t(16 - qBound(1, priority, 16)));
}

bool CDssHeader::GetCreationTime(QDateTime* out) const
{
    return TextToTime(GetCreationDateText(), GetCreationTimeText(), 0, out);
}

bool CDssHeader::GetRecordFinishedTime(QDateTime* out) const
{
    return TextToTime(GetRecordFinishedDateText(), GetRecordFinishedTimeText(), 0, out);
}

bool CDssHeader::GetTerminTime(QDateTime* out) const
{
    return TextToTime(m_d->h2.GetTerminDateText(), m_d->h2.GetTerminTimeText(), 0, out);
}

bool CDssHeader::GetTranscriptionFinishedTime(QDateTime* out) const
{
    return TextToTime(m_d->h2.GetTranscriptionFinishedDateText(), m_d->h2.GetTranscriptionFinishedTimeText(), 0, out);
}

bool CDssHeader::GetReceivedTime(QDateTime* out) const
{
    return TextToTime(m_d->h2.GetReceivedDate(), m_d->h2.GetReceivedTime(), 0, out);
}

void CDssHeader::SetTerminTime(const QDateTime& time)
{
    m_d->h2.SetText(CDssHeader2::OFS_TERMIN_DATE, 6, DateToText(time));
    m_d->h2.SetText(CDssHeader2::OFS_TERMIN_TIME, 6, TimeToText(time));
}

void CDssHeader::SetSelection(int32_t startMs, int32_t endMs)
{
    m_d->h3.SetU32(CDssHeader3::OFS_SEL_START, uint32_t(startMs));
    m_d->h3.SetU32(CDssHeader3::OFS_SEL_END, uint32_t(endMs));
}

// Takes hours, minutes and seconds from the text by position: "000530" gives "05:30", or
// "00:05:30" with withHours. Hours above 0 are shown in either case. Parts that are not numbers
// count as 0, and a part out of range, such as 75 seconds, gives an empty string.
QString CDssHeader::GetLength(bool withHours) const
{
    const QByteArray text = GetLengthText().toLatin1();
    const int seconds = std::atoi(text.right(2).constData());
    const int minutes = std::atoi(text.mid(2, 2).constData());
    const int hours = std::atoi(text.left(2).constData());
    if (seconds < 0 || seconds > 59 || minutes < 0 || minutes > 59 || hours < 0 || hours > 99) return QString();
    char buf[32];
    if (hours > 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hours, minutes, seconds);
    else if (withHours)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 0, minutes, seconds);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d", minutes, seconds);
    return QString::fromLatin1(buf);
}

QString CDssHeader::GetLicensee(int number) const
{
    // 0 asks for the number stored in this header.
    if (number == 0) number = GetLicenseeNumber();
    switch (number) {
    case 1: return QStringLiteral("Halvorn");
    case 2: return QStringLiteral("Ombrelt");
    case 3: return QStringLiteral("Pravlin");
    default: return QStringLiteral("Unknown");
    }
}

QString CDssHeader::GetDocFileName() const
{
    return m_d->h2.GetText(CDssHeader2::OFS_DOCNAME, CDssHeader2::DOCNAME_WIDTH)
        + m_d->h5.GetText(CDssHeader5::OFS_DOCNAME, CDssHeader5::DOCNAME_WIDTH);
}

// The name is split over two blocks: the first DOCNAME_WIDTH characters go to block 2, the rest to
// block 5. The second part is set even when it is empty, because GetDocFileName joins both.
void CDssHeader::SetDocFileName(const QString& name)
{
    m_d->h2.SetText(CDssHeader2::OFS_DOCNAME, CDssHeader2::DOCNAME_WIDTH, name.left(CDssHeader2::DOCNAME_WIDTH));
    m_d->h5.SetText(CDssHeader5::OFS_DOCNAME, CDssHeader5::DOCNAME_WIDTH, name.mid(CDssHeader2::DOCNAME_WIDTH));
}

QString CDssHeader::GetNibbleField() const
{
    if (!m_d->h2.IsPresent()) return QString();
    const uint8_t* d = m_d->h2.Data();
    const int len = d[CDssHeader2::OFS_PWD_LENGTH];
    // The length is checked before the loop because buf holds only 16 bytes; a marker other than 1
    // means that the field is not in use.
    if (d[CDssHeader2::OFS_PWD_MARKER] != 1 || len < 1 || len > 16) return QString();
    uint8_t buf[16];
    for (int i = 0; i < len; ++i) {
        const uint8_t b = d[CDssHeader2::OFS_PWD_DATA + i];
        // Swaps the two halves of the byte, so 0x14 becomes 0x41, "A". The same swap in
        // SetNibbleField turns it back.
        buf[i] = uint8_t((b << 4) | (b >> 4));
    }
    return FieldToString(buf, len);
}

bool CDssHeader::SetNibbleField(const QString& text)
{
    uint8_t field[18];
    std::memset(field, 0xFF, sizeof field);
    if (!text.isEmpty()) {
        const QByteArray b = platform::toWindows1252(text);
        // Refused before anything is written, so the old field stays. The limit applies to encoded
        // bytes.
        if (b.size() > 16) return false;
        field[0] = 1;
        field[1] = uint8_t(b.size());
        for (qsizetype i = 0; i < b.size(); ++i) {
            const uint8_t c = uint8_t(b[i]);
            field[2 + i] = uint8_t((c << 4) | (c >> 4));
        }
    }
    m_d->h2.SetRaw(CDssHeader2::OFS_PWD_MARKER, field, sizeof field);
    return true;
}

// Builds 17 digits from the 12-character serial number, leaving out its sixth character, and
// appends a check digit. Serial "123456789012" gives "03123450070789012". A serial of another
// length or with a non-digit in the parts used gives an empty string.
QString CDssHeader::GetDeviceCode() const
{
    if (m_d->h2.GetDeviceId() == QLatin1String("DSS-Lib")) return QStringLiteral("DSS-Lib");
    const QString s = m_d->h2.GetDeviceSerialNumber();
    if (s.size() != 12) return QString();
    const QString code = QStringLiteral("03") + s.left(5) + QStringLiteral("0070") + s.mid(6, 6);
    int even = 0, odd = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
        (i % 2 == 0 ? even : odd) += c.unicode() - '0';
    }
    // Digits at even indexes weigh 3. In the example above they add up to 19 and the others to 33,
    // so 33 + 57 = 90 and the digit is 0; without the outer remainder it would come out as 10.
    const int check = (10 - (odd + 3 * even) % 10) % 10;
    return code + QString::number(check);
}

// ---- encryption support ----

bool CDssHeader::IsEncrypted() const
{
    return m_present && std::memcmp(m_data + OFS_TYPE_MARK, "enc", 3) == 0;
}

void CDssHeader::SetEncryptedMark(uint16_t version)
{
    SetTypeMark(QStringLiteral("enc"));
    SetU16(OFS_ENCRYPTION_VERSION, version);
}

// Tests the password against the salt and check bytes in block 1, using the encryption version
// stored there. If block 1 is not present, both stay filled with 0xFF.
bool CDssHeader::CheckPassword(const QString& password) const
{
    uint8_t salt[IFileEncryptor::SALT_SIZE], check[IFileEncryptor::CHECK_SIZE];
    std::memset(salt, 0xFF, sizeof salt);
    std::memset(check, 0xFF, sizeof check);
    if (m_present) {
        std::memcpy(salt, m_data + OFS_SALT, sizeof salt);
        std::memcpy(check, m_data + OFS_CHECK, sizeof check);
    }
    return FileEncryptor::Create()->CheckPassword(
        platform::toWindows1252(password), salt, check, GetEncryptionVersion());
}

// ---- card hand-over ----

bool CDssHeader::ExportBlocksToCardDll(const QString& cardPath)
{
    IMmcHeaderImage* access = MmcHeaderImage::Get();
    if (!access) return false;
    uint8_t image[IMmcHeaderImage::IMAGE_SIZE];
    std::memcpy(image, m_data, BLOCK_SIZE);
    std::memcpy(image + BLOCK_SIZE, m_d->h2.Data(), BLOCK_SIZE);
    std::memcpy(image + 2 * BLOCK_SIZE, m_d->h3.Data(), BLOCK_SIZE);
    access->WriteHeaderImage(cardPath, image);
    return true;
}

bool CDssHeader::ImportBlocksFromCardDll(const QString& cardPath)
{
    IMmcHeaderImage* access = MmcHeaderImage::Get();
    if (!access) return false;
    uint8_t image[IMmcHeaderImage::IMAGE_SIZE];
    // Bytes that the card access does not fill in arrive as 0xFF, the blank value, and not as
    // random memory.
    std::memset(image, 0xFF, sizeof image);
    access->ReadHeaderImage(cardPath, image);
    std::memcpy(m_data, image, BLOCK_SIZE);
    std::memcpy(m_d->h2.Data(), image + BLOCK_SIZE, BLOCK_SIZE);
    std::memcpy(m_d->h3.Data(), image + 2 * BLOCK_SIZE, BLOCK_SIZE);
    return true;
}

// Puts the same 17 digits together as GetDeviceCode but leaves the check digit to the shared
// helper, whose negative result becomes an empty string.
QString CDssHeader::GetMessagingSystem() const
{
    if (m_d->h2.GetDeviceId() == QLatin1String("DSS-Lib")) return QStringLiteral("DSS-Lib");
    const QString serial = m_d->h2.GetDeviceSerialNumber();
    if (serial.size() != 12) return QString();
    const QString data = QStringLiteral("03") + serial.left(5) + QStringLiteral("0070") + serial.mid(6, 6);
    const int check = Utils::Gs1CheckDigit(data);
    return check < 0 ? QString() : data + QChar(char16_t(u'0' + check));
}

// ---- fields kept beyond block 1 ----

void CDssHeader::SetHeaderExtent(int extent)
{
    m_d->extent = extent;
}

int CDssHeader::GetHeaderExtent() const
{
    return m_d->extent;
}

void CDssHeader::SetBlockLimit(int limit)
{
    m_d->extent = limit;
}

CDssHeader2& CDssHeader::Block2()
{
    return m_d->h2;
}

const CDssHeader2& CDssHeader::Block2() const
{
    return m_d->h2;
}

CDssHeader3& CDssHeader::Block3()
{
    return m_d->h3;
}

const CDssHeader3& CDssHeader::Block3() const
{
    return m_d->h3;
}

CDssHeader4& CDssHeader::DataRows()
{
    return m_d->h4;
}

const CDssHeader4& CDssHeader::DataRows() const
{
    return m_d->h4;
}

CDssHeader5& CDssHeader::Block5()
{
    return m_d->h5;
}

const CDssHeader5& CDssHeader::Block5() const
{
    return m_d->h5;
}

CDssHeader6& CDssHeader::Block6()
{
    return m_d->h6;
}

const CDssHeader6& CDssHeader::Block6() const
{
    return m_d->h6;
}

// Tells that a read met a block 3, or that the copied header had; it is kept apart from the
// presence of the block itself.
bool CDssHeader::HasBlock3() const
{
    return m_d->hasBlock3;
}

int CDssHeader::GetExtraBlockCount() const
{
    return int(m_d->extra.size());
}

uint16_t CDssHeader::GetAccessLevel() const
{
    return m_d->h2.GetU16(CDssHeader2::OFS_ACCESS_LEVEL);
}

void CDssHeader::SetAccessLevel(uint16_t level)
{
    m_d->h2.SetU16(CDssHeader2::OFS_ACCESS_LEVEL, level);
}

const QString& CDssHeader::GetMsgAuthor() const
{
    return m_d->msgAuthor;
}

const QString& CDssHeader::GetMsgTypist() const
{
    return m_d->msgTypist;
}

void CDssHeader::SetMsgAuthor(const QString& text)
{
    m_d->msgAuthor = text;
}

void CDssHeader::SetMsgTypist(const QString& text)
{
    m_d->msgTypist = text;
}

// The position is stored unsigned and read back signed, so four 0xFF bytes mean -1. The selection
// limits work the same way.
int32_t CDssHeader::GetLastPosition() const
{
    return int32_t(m_d->h3.GetU32(CDssHeader3::OFS_LAST_POSITION));
}

int32_t CDssHeader::GetSelectionStart() const
{
    return int32_t(m_d->h3.GetU32(CDssHeader3::OFS_SEL_START));
}

int32_t CDssHeader::GetSelectionEnd() const
{
    return int32_t(m_d->h3.GetU32(CDssHeader3::OFS_SEL_END));
}

void CDssHeader::SetLastPosition(int32_t ms)
{
    m_d->h3.SetU32(CDssHeader3::OFS_LAST_POSITION, uint32_t(ms));
}

uint32_t CDssHeader::GetFrameCount() const
{
    return m_d->h3.GetU32(CDssHeader3::OFS_FRAME_COUNT);
}

void CDssHeader::SetFrameCount(uint32_t n)
{
    m_d->h3.SetU32(CDssHeader3::OFS_FRAME_COUNT, n);
}

int CDssHeader::GetAudioType() const
{
    return m_d->h5.GetU8(CDssHeader5::OFS_AUDIO_TYPE);
}

void CDssHeader::SetAudioType(int type)
{
    // Only the low byte is kept, so types must lie within 0 to 255.
    m_d->h5.SetU8(CDssHeader5::OFS_AUDIO_TYPE, uint8_t(type));
}

int32_t CDssHeader::GetSourceLicensee() const
{
    return int32_t(m_d->h5.GetU32(CDssHeader5::OFS_SOURCE_LICENSEE));
}

void CDssHeader::SetSourceLicensee(int32_t n)
{
    m_d->h5.SetU32(CDssHeader5::OFS_SOURCE_LICENSEE, uint32_t(n));
}

int32_t CDssHeader::GetMessagingFlags() const
{
    return int32_t(m_d->h5.GetU32(CDssHeader5::OFS_MSG_FLAGS));
}

void CDssHeader::SetMessagingFlags(int32_t f)
{
    m_d->h5.SetU32(CDssHeader5::OFS_MSG_FLAGS, uint32_t(f));
}

int32_t CDssHeader::GetMessagingConfirmationFlags() const
{
    return int32_t(m_d->h5.GetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS));
}

void CDssHeader::SetMessagingConfirmationFlags(int32_t f)
{
    m_d->h5.SetU32(CDssHeader5::OFS_MSG_CONFIRM_FLAGS, uint32_t(f));
}

bool CDssHeader::GetExtendedMarksFlag() const
{
    return m_d->extendedMarks;
}
