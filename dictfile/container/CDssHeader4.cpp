/*
 * Keeps a small table of keys and values as comma-separated text spread over one or more tagged
 * blocks. Incoming blocks are collected by SetData and joined when the last part arrives; the text
 * is parsed only when Lines is first called. The table methods all go through Lines, so they never
 * see text that is still unparsed. Writing turns the lines back into quoted text and cuts it into
 * numbered parts. The block buffer is reused for each part, so the lines, not the buffer, hold the
 * content.
 */
#include "dictfile/container/CDssHeader4.h"
#include "dictfile/container/DssErrors.h"
#include "platform/TextCodec.h"

#include <cstring>

CDssHeader4::CDssHeader4()
    : CDssTaggedBlock(TAG, 4)
{
    CDssHeader4::Reset();
}

// Parts collected so far are not copied; a sequence that is still being read can be finished only
// in the source object.
CDssHeader4::CDssHeader4(const CDssHeader4& other)
    : CDssTaggedBlock(other)
    , m_lines(other.m_lines)
    , m_unparsed(other.m_unparsed)
    , m_parsePending(other.m_parsePending)
{ }

CDssHeader4& CDssHeader4::operator=(const CDssHeader4& other)
{
    if (this != &other) {
        // The block part as for any block, without taking it as a part of a sequence.
        m_present = true;
        m_blockNo = other.m_blockNo;
        std::memcpy(m_data, other.m_data, BLOCK_SIZE);
        m_lines = other.m_lines;
        m_unparsed = other.m_unparsed;
        m_parsePending = other.m_parsePending;
        m_expectedParts = 0;
    }
    return *this;
}

void CDssHeader4::Reset()
{
    ClearTagged(-1);
    m_lines.clear();
    m_unparsed.clear();
    m_parsePending = false;
    // Zero lets the next block read set the number of parts. The count stays after a finished
    // sequence, so call this before reading another one.
    m_expectedParts = 0;
}

bool CDssHeader4::SetData(const uint8_t* src, int blockNo, bool check)
{
    CDssBlockBase::SetData(src, blockNo, check);
    if (!CheckTag()) return false;
    if (m_expectedParts == 0) {
        // Byte 17 is the number of parts and byte 16 the number of this part, counted from 1. The
        // count is held between 1 and MAX_PARTS, and later blocks are measured against the first
        // one's value.
        uint8_t n = m_data[17];
        if (n > MAX_PARTS) n = MAX_PARTS;
        if (n == 0) n = 1;
        m_expectedParts = n;
    }
    const int part = m_data[16];
    // A part number out of range adds no text, but the block still counts as accepted because its
    // tag is right.
    if (part == 0 || part == 0xFF || part > m_expectedParts) return true;
    int len = 0;
    while (len < PART_SIZE && m_data[18 + len] != 0x00 && m_data[18 + len] != 0xFF) ++len;
    while (m_parts.size() < part) m_parts.append(QString());
    m_parts[part - 1] = platform::fromWindows1252(reinterpret_cast<const char*>(m_data + 18), len);
    // The highest part closes the sequence, so it has to arrive last. Skipped parts were filled
    // with empty strings above: with part 2 of 3 absent, the text is part 1 followed directly by
    // part 3.
    if (part == m_expectedParts) {
        m_unparsed = m_parts.size() == 1 ? m_parts.first() : m_parts.join(QString());
        m_lines.clear();
        m_parsePending = true;
        m_parts.clear();
    }
    return true;
}

// Parsing is delayed until here, so this const method changes members on its first call after a
// read. A lone key line gets a value line, and a short value line is filled up: keys A,B,C with
// the value 1 give 1 and two empty values. Empty text gives no lines at all.
const std::vector<QStringList>& CDssHeader4::Lines() const
{
    if (m_parsePending) {
        m_lines = Parse(m_unparsed);
        if (m_lines.size() == 1) m_lines.emplace_back();
        if (m_lines.size() >= 2) {
            while (m_lines[1].size() < m_lines[0].size()) m_lines[1].append(QString());
        }
        m_unparsed.clear();
        m_parsePending = false;
    }
    return m_lines;
}

QString CDssHeader4::QuoteValue(const QString& text)
{
    if (text.isEmpty()) return text;
    QString out;
    out.reserve(text.size() + 2);
    bool needsQuotes = false, trailingSpace = false, seenOther = false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        out.append(c);
        if (u == '\t' || u == '\v' || u == '\f' || u == ' ') {
            // A blank before any other character would be trimmed by Parse, hence the quotes.
            // Blanks inside the text need none: only a run that reaches the end leaves
            // trailingSpace set.
            if (!seenOther) needsQuotes = true;
            trailingSpace = true;
        } else if (u == '\r' || u == '\n' || u == ',' || u == ';') {
            needsQuotes = true;
            trailingSpace = false;
            seenOther = true;
        } else if (u == '"') {
            // The quote is doubled, so a"b becomes "a""b" with the outer pair.
            out.append(c);
            needsQuotes = true;
            trailingSpace = false;
            seenOther = true;
        } else {
            trailingSpace = false;
            seenOther = true;
        }
    }
    if (needsQuotes || trailingSpace) out = QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}

QString CDssHeader4::Serialize() const
{
    QString text;
    const std::vector<QStringList>& lines = Lines();
    for (size_t l = 0; l < lines.size(); ++l) {
        // Separates lines but does not end the last one. Parse drops the carriage return outside
        // quotes and splits at the line feed.
        if (l > 0) text += QLatin1String("\r\n");
        const QStringList& line = lines[l];
        for (int i = 0; i < line.size(); ++i) {
            if (i > 0) text += QLatin1Char(',');
            text += QuoteValue(line[i]);
        }
    }
    return text;
}

// Reads the text in one pass with three states. AfterQuote means that a quote was just met inside
// quotes, and the next character decides whether it closed the value or was the first of a doubled
// pair.
std::vector<QStringList> CDssHeader4::Parse(const QString& text)
{
    enum State { Outside, Inside, AfterQuote } state = Outside;
    std::vector<QStringList> lines;
    QStringList line;
    QString field;
    // Length of the field without its trailing blanks, or -1 when there are none to cut. For "ab
    // ," the blank sets it to 2, and the comma cuts the field back to "ab". Quoted blanks set it
    // to -1 and so are kept.
    int trim = -1;
    auto endField = [&]() {
        if (trim >= 0) field.truncate(trim);
        line.append(field);
        field.clear();
        trim = -1;
        state = Outside;
    };
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == 0xFF) break; // the code page's 0xFF ends the text
        if (u == ' ' || u == '\t' || u == '\v' || u == '\f') {
            if (state == Inside) {
                field.append(c);
                trim = -1;
            } else {
                state = Outside;
                if (!field.isEmpty()) {
                    if (trim == -1) trim = int(field.size());
                    field.append(c);
                }
            }
        } else if (u == '"') {
            if (state == Outside)
                state = Inside;
            else if (state == Inside)
                state = AfterQuote;
            else {
                // Second quote of a pair: one quote goes into the field and the quoted part
                // continues.
                state = Inside;
                field.append(c);
            }
        } else if (u == ',' || u == ';') {
            if (state == Inside)
                field.append(c);
            else
                endField();
        } else if (u == '\n') {
            if (state == Inside)
                field.append(c);
            else {
                endField();
                lines.push_back(line);
                line.clear();
            }
        } else if (u == '\r') {
            if (state == Inside)
                field.append(c);
            else if (state == AfterQuote)
                state = Outside;
        } else {
            if (state == AfterQuote) state = Outside;
            field.append(c);
            trim = -1;
        }
    }
    // An empty last field without a line end is not added, so "1," gives one entry; on the value
    // line, Lines fills the gap.
    if (!field.isEmpty()) {
        if (trim >= 0) field.truncate(trim);
        line.append(field);
    }
    if (!line.isEmpty()) lines.push_back(line);
    return lines;
}

// Counts the quoted bytes, one more per entry and one more per line. For key A and value 1 that is
// 3 + 3 = 6, while the text A, CR, LF, 1 has 4 bytes; the surplus of two comes from the last line,
// which has neither a further comma nor a line end.
int CDssHeader4::GetTextLength() const
{
    if (Lines().empty()) return 0;
    int total = 0;
    for (const QStringList& line : Lines()) {
        int sum = 0;
        for (const QString& e : line) sum += int(platform::toWindows1252(QuoteValue(e)).size()) + 1;
        total += sum + 1;
        if (line.isEmpty()) total += 1;
    }
    return total;
}

int CDssHeader4::GetFreeSpace() const
{
    const int est = GetTextLength();
    // The first row also creates both lines, which cost one byte each in the estimate. Taking 2
    // off here lets AddRow use the same sum for first and later rows.
    return MAX_TEXT - est - (est == 0 ? 2 : 0);
}

int CDssHeader4::GetBlockCount() const
{
    const int est = GetTextLength();
    // Rounds up, and the two surplus bytes count as well: a text of exactly PART_SIZE bytes takes
    // two blocks, the second without text.
    int n = (est + PART_SIZE - 1) / PART_SIZE;
    if (n < 1) n = 1;
    if (n > MAX_PARTS) n = MAX_PARTS;
    return n;
}

int CDssHeader4::GetColumnCount(int line) const
{
    // -1 means that the line does not exist, whereas 0 is a line without entries.
    if (line < 0 || line >= int(Lines().size())) return -1;
    return int(Lines()[size_t(line)].size());
}

bool CDssHeader4::GetKey(int i, QString& out) const
{
    const std::vector<QStringList>& lines = Lines();
    if (!lines.empty() && i >= 0 && i < lines[0].size()) {
        out = lines[0][i];
        return true;
    }
    out.clear();
    return false;
}

bool CDssHeader4::GetValue(int i, QString& out) const
{
    const std::vector<QStringList>& lines = Lines();
    if (lines.size() > 1 && i >= 0 && i < lines[1].size()) {
        out = lines[1][i];
        return true;
    }
    out.clear();
    return false;
}

bool CDssHeader4::GetRow(int i, QString& key, QString& value) const
{
    const std::vector<QStringList>& lines = Lines();
    if (lines.size() > 1 && i >= 0 && i < lines[0].size() && i < lines[1].size()) {
        key = lines[0][i];
        value = lines[1][i];
        return true;
    }
    key.clear();
    value.clear();
    return false;
}

// False has two meanings: nothing was added, because an entry was empty or the room too small, or
// the row was added with a shortened entry. Callers that must tell them apart have to compare the
// column count. The strings are taken by value, so the cutting does not reach the caller's own.
bool CDssHeader4::AddRow(QString key, QString value)
{
    bool whole = true;
    auto shorten = [&](QString& s) {
        int len = int(platform::toWindows1252(QuoteValue(s)).size());
        if (len > MAX_ENTRY) {
            s.chop(len - MAX_ENTRY);
            whole = false;
            len = int(platform::toWindows1252(QuoteValue(s)).size());
            // Cutting may leave a form that still exceeds the limit (doubled quotes); cut on.
            while (len > MAX_ENTRY && !s.isEmpty()) {
                s.chop(1);
                len = int(platform::toWindows1252(QuoteValue(s)).size());
            }
        }
        return len;
    };
    const int klen = shorten(key);
    const int vlen = shorten(value);
    if (klen == 0 || vlen == 0) return false;
    if (GetFreeSpace() - klen - vlen - 2 < 0) return false;
    // Pending text has to be parsed before m_lines is changed directly; a later parse would
    // replace the new row.
    Lines();
    while (m_lines.size() < 2) m_lines.emplace_back();
    m_lines[0].append(key);
    m_lines[1].append(value);
    MarkPresent();
    return whole;
}

int CDssHeader4::WriteSequence(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor)
{
    if (blockNo < 4) return Dss::DSS_SEEK_FAILED;
    const QByteArray text = platform::toWindows1252(Serialize());
    const int n = GetBlockCount();
    int err = 0;
    for (int i = 1; i <= n; ++i) {
        MarkPresent();
        // Fills everything behind the tag with 0xFF, the byte at which SetData stops reading, so
        // the rest of a shorter part is not taken as text.
        std::memset(m_data + 16, 0xFF, BLOCK_SIZE - 16);
        PutTag();
        m_data[16] = uint8_t(i);
        m_data[17] = uint8_t(n);
        const qsizetype from = qsizetype(i - 1) * PART_SIZE;
        // The last block may lie wholly beyond the text, since the count comes from the slightly
        // larger estimate; it then stays filled with 0xFF and reads back as an empty part.
        if (from < text.size()) {
            const qsizetype len = qMin<qsizetype>(PART_SIZE, text.size() - from);
            std::memcpy(m_data + 18, text.constData() + from, size_t(len));
        }
        // The qualified names are needed: a plain WriteBlock call would reach the override below
        // and come back here without end.
        err = encryptor ? CDssBlockBase::WriteEncrypt(file, blockNo, *encryptor)
                        : CDssBlockBase::WriteBlock(file, blockNo);
        // Stops at the first failure; parts written before it remain in the file.
        if (err != 0) return err;
    }
    return err;
}

int CDssHeader4::WriteBlock(CBlockFile& file, int& blockNo)
{
    return WriteSequence(file, blockNo, nullptr);
}

int CDssHeader4::WriteEncryptChecked(CBlockFile& file, int& blockNo, const IFileEncryptor& encryptor)
{
    return WriteSequence(file, blockNo, &encryptor);
}
