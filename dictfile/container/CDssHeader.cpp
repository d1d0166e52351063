#include "dictfile/container/CDssHeader.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/IFileEncryptor.h"
#include "dictfile/IMmcHeaderImage.h"
#include "base/Gs1CheckDigit.h"
#include "platform/TextCodec.h"

#include <cstdlib>
#include <cstring>

using namespace DssHeader;

CDssHeader::CDssHeader()
{
    std::memset(m_area, 0xFF, AREA_SIZE);
    // Block 1 and the other blocks come reset from their own constructors.
    ResetStatus();
}

CDssHeader::CDssHeader(const CDssHeader& other)
    : CDssHeader1(other)
    , m_h2(other.m_h2)
    , m_msgAuthor(other.m_msgAuthor)
    , m_msgTypist(other.m_msgTypist)
    , m_h3(other.m_h3)
    , m_h4(other.m_h4)
    , m_h5(other.m_h5)
    , m_h6(other.m_h6)
    , m_extra(other.m_extra)
    , m_hasBlock3(other.m_hasBlock3)
    , m_extendedMarks(other.m_extendedMarks)
{
    std::memset(m_area, 0xFF, AREA_SIZE);
}

CDssHeader& CDssHeader::operator=(const CDssHeader& other)
{
    if (this != &other) CopyAll(other);
    return *this;
}

void CDssHeader::CopyAll(const CDssHeader& o)
{
    m_defaultTypist = o.m_defaultTypist;
    m_present = o.m_present;
    m_blockNo = o.m_blockNo;
    std::memcpy(m_data, o.m_data, BLOCK_SIZE);
    m_h2 = o.m_h2;
    m_msgAuthor = o.m_msgAuthor;
    m_msgTypist = o.m_msgTypist;
    m_h3 = o.m_h3;
    m_h4 = o.m_h4;
    m_h5 = o.m_h5;
    m_h6 = o.m_h6;
    m_hasBlock3 = o.m_hasBlock3;
    m_extra = o.m_extra;
    m_extendedMarks = o.m_extendedMarks;
}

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
        m_h3.RenewUuid();
        return;
    case COPY_ALL_NO_MARKS_NEW_UUID:
        *this = src;
        ClearMarkSlots();
        m_h3.RenewUuid();
        return;
    case COPY_ROUTING: {
        SetU8(OFS_WRITE_PROTECTION, src.GetU8(OFS_WRITE_PROTECTION));
        SetU32(OFS_JOB_NUMBER, src.GetU32(OFS_JOB_NUMBER));
        m_h2.SetU16(CDssHeader2::OFS_ACCESS_LEVEL, src.m_h2.GetU16(CDssHeader2::OFS_ACCESS_LEVEL));
        m_h2.SetU16(CDssHeader2::OFS_MAX_PRIORITY, src.m_h2.GetU16(CDssHeader2::OFS_MAX_PRIORITY));
        m_h2.SetU16(CDssHeader2::OFS_CARRIED_WORD, src.m_h2.GetU16(CDssHeader2::OFS_CARRIED_WORD));
        uint8_t pwd[18];
        if (src.m_h2.IsPresent())
            std::memcpy(pwd, src.m_h2.Data() + CDssHeader2::OFS_PWD_MARKER, sizeof pwd);
        else
            std::memset(pwd, 0xFF, sizeof pwd);
        m_h2.SetRaw(CDssHeader2::OFS_PWD_MARKER, pwd, sizeof pwd);
        m_msgAuthor = src.m_msgAuthor;
        m_msgTypist = src.m_msgTypist;
        QDateTime termin;
        if (src.GetTerminTime(&termin)) {
            m_h2.SetText(CDssHeader2::OFS_TERMIN_DATE, 6, src.m_h2.GetTerminDateText());
            m_h2.SetText(CDssHeader2::OFS_TERMIN_TIME, 6, src.m_h2.GetTerminTimeText());
        }
        [[fallthrough]];
    }
    case COPY_BASIC:
        SetAuthor(src.GetAuthor());
        SetTypist(src.GetTypist());
        SetU8(OFS_PRIORITY, src.GetU8(OFS_PRIORITY));
        m_h2.SetTheme(src.m_h2.GetTheme());
        m_h2.SetWorkType(src.m_h2.GetWorkType());
        m_h2.SetGroup(src.m_h2.GetGroup());
        m_h2.SetNoRef(src.m_h2.GetNoRef());
        return;
    default: return;
    }
}

void CDssHeader::Reset()
{
    CDssHeader1::Reset();
    m_h2.Reset();
    m_h3.Reset();
    m_h4.Reset();
    m_h5.Reset();
    m_h6.Reset();
    m_msgAuthor.clear();
    m_msgTypist.clear();
    ResetStatus();
}

void CDssHeader::ResetStatus()
{
    SetStatus(STATUS_RECORDING, false);
    m_data[OFS_BLOCK_COUNT] = uint8_t(GetHeaderBlockCount());
    m_present = true;
}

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

int CDssHeader::GetMessageBlockCount() const
{
    if (!m_h2.IsPresent() || m_extent != 0) return 0;
    if (!m_rawMessages.empty()) return int(m_rawMessages.size());
    const int a = qMin<int>(int(m_msgAuthor.size()), MAX_MESSAGE_TEXT);
    const int t = qMin<int>(int(m_msgTypist.size()), MAX_MESSAGE_TEXT);
    return (a + t + 2 + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

int CDssHeader::GetHeaderBlockCount() const
{
    if (!m_h2.IsPresent()) return 1;
    if (m_extent == 1 || m_extent == 2) return m_extent;
    int n = 2 + GetMessageBlockCount();
    if (m_h3.IsPresent()) ++n;
    if (m_h4.IsPresent()) n += m_rawDataRows.empty() ? m_h4.GetBlockCount() : int(m_rawDataRows.size());
    if (m_h5.IsPresent()) ++n;
    if (m_h6.IsPresent()) ++n;
    n += int(m_extra.size());
    return n;
}

bool CDssHeader::ReadMessageTexts(const char* bytes, qsizetype size)
{
    // Author's text, NUL, typist's text, NUL; a missing NUL ends the text at the end of the bytes.
    const auto* end1 = static_cast<const char*>(std::memchr(bytes, '\0', size_t(size)));
    const qsizetype authorSize = end1 ? end1 - bytes : size;
    qsizetype typistSize = 0;
    const char* typist = bytes + size;
    if (end1) {
        typist = end1 + 1;
        const auto* end2 = static_cast<const char*>(std::memchr(typist, '\0', size_t(bytes + size - typist)));
        typistSize = end2 ? end2 - typist : bytes + size - typist;
    }
    m_msgAuthor = platform::fromWindows1252(bytes, authorSize);
    m_msgTypist = platform::fromWindows1252(typist, typistSize);
    return true;
}

QByteArray CDssHeader::MessageBuffer(int blocks) const
{
    QByteArray buf(qsizetype(blocks) * BLOCK_SIZE, '\0');
    const QByteArray a = platform::toWindows1252(m_msgAuthor.left(MAX_MESSAGE_TEXT));
    const QByteArray t = platform::toWindows1252(m_msgTypist.left(MAX_MESSAGE_TEXT));
    if (a.size() + t.size() + 2 <= buf.size()) {
        std::memcpy(buf.data(), a.constData(), size_t(a.size()));
        std::memcpy(buf.data() + a.size() + 1, t.constData(), size_t(t.size()));
    }
    return buf;
}

int CDssHeader::Read(CBlockFile& file, int& blockNo, bool, const QString& password)
{
    m_extra.clear();
    m_rawMessages.clear();
    m_rawDataRows.clear();
    m_areaFlag = false;
    m_h4.DiscardPendingParts();
    return ReadBody(file, blockNo, nullptr, password);
}

int CDssHeader::ReadEncrypted(CBlockFile& file, int& blockNo, bool, const IFileEncryptor& encryptor)
{
    m_extra.clear();
    m_h4.DiscardPendingParts();
    return ReadBody(file, blockNo, &encryptor, QString());
}

int CDssHeader::ReadBody(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, const QString& password)
{
    int err = ReadHeader1(file, blockNo);
    if (err != 0) return err;
    const bool raw = !encryptor && IsEncrypted() && password.isEmpty();
    if (IsTypeMarkValid() && m_present) {
        std::memcpy(m_area, m_data + OFS_AREA, AREA_SIZE);
        m_areaFlag = false;
        for (int i = 0; i < AREA_SIZE; ++i) {
            if (m_area[i] < 0x80) {
                m_areaFlag = true;
                break;
            }
        }
    }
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
            take(m_h2, 2);
            b2 = no;
        } else if (CDssHeader3::CheckTag(d)) {
            take(m_h3, 3);
            m_hasBlock3 = true;
            m_extra.clear();
            b3 = no;
        } else if (CDssHeader4::CheckTag(d)) {
            take(m_h4, 4);
            if (raw) m_rawDataRows.emplace(int(m_rawDataRows.size()), kept(d, no));
            m_extra.clear();
        } else if (CDssHeader5::CheckTag(d)) {
            take(m_h5, 5);
            m_extra.clear();
        } else if (CDssHeader6::CheckTag(d)) {
            take(m_h6, 6);
            m_extra.clear();
        } else if (GetLicenseeNumber() == 1 && i >= 3) {
            m_extra.emplace(int(m_extra.size()), kept(d, no));
        }
    }
    if (b3 < 0) m_extra.clear();

    if (b2 > 0) {
        const int first = b2 + 1;
        const int n = (b3 > 0 ? b3 : count) - first;
        if (GetLicenseeNumber() == 1 && n > 0) {
            const int64_t at = int64_t(first) * BLOCK_SIZE;
            const int64_t size = int64_t(n) * BLOCK_SIZE;
            const uint8_t* cached = encryptor || raw ? nullptr : file.CachedAt(at, size);
            if (raw) {
                int no = first;
                for (int k = 0; k < n; ++k) {
                    err = block.ReadBlock(file, no);
                    if (err != 0) return err;
                    m_rawMessages.emplace(k, block);
                }
            } else if (cached) {
                ReadMessageTexts(reinterpret_cast<const char*>(cached), size);
            } else {
                QByteArray bytes(size, '\0');
                const int64_t got = file.ReadAt(at, bytes.data(), bytes.size());
                if (got < 0) return Dss::DSS_READ_FAILED;
                bytes.truncate(qsizetype(got));
                if (encryptor) {
                    for (qsizetype off = 0; off + BLOCK_SIZE <= bytes.size(); off += BLOCK_SIZE) {
                        uint8_t plain[BLOCK_SIZE];
                        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + off);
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
    m_rawMessages.clear();
    m_rawDataRows.clear();
    return WriteBody(file, blockNo, &encryptor, dataRowFlag);
}

int CDssHeader::WriteBody(CBlockFile& file, int& blockNo, const IFileEncryptor* encryptor, bool dataRowFlag)
{
    // The count is one byte: a larger header cannot be described and is not written.
    if (GetHeaderBlockCount() > 255) return Dss::DSS_WRITE_FAILED;
    int err = CDssHeader1::WriteBlock(file, blockNo);
    if (err != 0) return err;
    if (m_areaFlag) {
        if (file.Seek(OFS_AREA) != OFS_AREA) return Dss::DSS_SEEK_FAILED;
        if (!file.Write(m_area, AREA_SIZE)) return Dss::DSS_WRITE_FAILED;
    }
    if (!m_h2.IsPresent() || m_extent == 1) return Dss::DSS_OK;
    err = m_h2.WriteBlock(file, blockNo);
    if (err != 0) return err;
    if (m_extent == 2) return Dss::DSS_OK;

    if (m_rawMessages.empty()) {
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
        const int64_t pos = int64_t(blockNo) * BLOCK_SIZE;
        if (file.Seek(pos) != pos) return Dss::DSS_SEEK_FAILED;
        if (!file.Write(buf.constData(), buf.size())) return Dss::DSS_WRITE_FAILED;
        blockNo += n;
    } else {
        for (auto& [key, block] : m_rawMessages) {
            err = block.WriteBlock(file, blockNo);
            if (err != 0) return err;
        }
        m_rawMessages.clear();
    }

    if (m_h3.IsPresent()) {
        err = m_h3.WriteBlock(file, blockNo);
        if (err != 0) return err;
    }
    const QString theme = m_h2.GetTheme();
    if (dataRowFlag && !theme.isEmpty() && m_h4.GetRowCount() < 1) {
        m_h4.Reset();
        m_h4.AddRow(QStringLiteral("ID"), theme);
    }
    if (m_h4.IsPresent()) {
        if (m_rawDataRows.empty()) {
            err = encryptor ? m_h4.WriteEncryptChecked(file, blockNo, *encryptor) : m_h4.WriteBlock(file, blockNo);
        } else {
            for (auto& [key, block] : m_rawDataRows) {
                err = block.WriteBlock(file, blockNo);
                if (err != 0) break;
            }
        }
        m_rawDataRows.clear();
        if (err != 0) return err;
    }
    if (m_h5.IsPresent()) {
        err = m_h5.WriteBlock(file, blockNo);
        if (err != 0) return err;
    }
    if (m_h6.IsPresent()) {
        err = encryptor ? m_h6.WriteEncryptChecked(file, blockNo, *encryptor) : m_h6.WriteBlock(file, blockNo);
        if (err != 0) return err;
    }
    if (GetLicenseeNumber() == 1) {
        for (auto& [key, block] : m_extra) {
            err = block.WriteBlock(file, blockNo);
            if (err != 0) return err;
        }
    }
    return Dss::DSS_OK;
}

// ---- status ----

namespace {
struct StatusWords
{
    int status;
    uint16_t f, c;
};
constexpr StatusWords kStatusWords[] = {
    {0, 1, 1}, {50, 1, 2}, {100, 1, 4}, {200, 1, 8}, {250, 8, 2}, {300, 4, 1}, {350, 4, 2}, {400, 4, 4}, {500, 4, 8}};
} // namespace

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

void CDssHeader::StampDateTime(CDssBlockBase& block, int dateOffset, int timeOffset, const char* date, const char* time)
{
    if (!block.FieldEquals(dateOffset, date, 6)) block.SetRaw(dateOffset, date, 6);
    if (!block.FieldEquals(timeOffset, time, 6)) block.SetRaw(timeOffset, time, 6);
}

int CDssHeader::SetStatus(int status, bool force)
{
    const int current = GetStatus();
    char d[7], t[7];
    NowStamp(d, t);
    if (FieldIsEmpty(OFS_CREATION_DATE, 6)) StampDateTime(*this, OFS_CREATION_DATE, OFS_CREATION_TIME, d, t);
    if (current >= 50 && current <= 500 && FieldIsEmpty(OFS_FINISHED_DATE, 6))
        StampDateTime(*this, OFS_FINISHED_DATE, OFS_FINISHED_TIME, d, t);
    if (!CheckStatusValue(status)) return current;
    if (!force && current != STATUS_NONE && status < current && status != 250) return current;
    if (status == 250 && current == 500) return current;
    for (const auto& w : kStatusWords) {
        if (w.status == status) {
            SetU16(OFS_STATUS_FLAGS, uint16_t(~w.f));
            SetU16(OFS_STATUS_COUNTER, uint16_t(~w.c));
        }
    }
    if (status == 0) return 0;
    if (current < 100 || FieldIsEmpty(OFS_FINISHED_DATE, 6))
        StampDateTime(*this, OFS_FINISHED_DATE, OFS_FINISHED_TIME, d, t);
    if (status >= 200 && status <= 300)
        StampDateTime(m_h2, CDssHeader2::OFS_RECEIVED_DATE, CDssHeader2::OFS_RECEIVED_TIME, d, t);
    if (status >= 350 && (current < 500 || m_h2.FieldIsEmpty(CDssHeader2::OFS_TRANSCRIBED_DATE, 6)))
        StampDateTime(m_h2, CDssHeader2::OFS_TRANSCRIBED_DATE, CDssHeader2::OFS_TRANSCRIBED_TIME, d, t);
    return status;
}

// ---- properties ----

int CDssHeader::GetPriority() const
{
    const uint8_t raw = GetU8(OFS_PRIORITY);
    return raw <= 16 ? 16 - raw : 8;
}

void CDssHeader::SetPriority(int priority)
{
    SetU8(OFS_PRIORITY, uint8_t(16 - qBound(1, priority, 16)));
}

int CDssHeader::GetMaxPriority() const
{
    const uint16_t raw = m_h2.GetU16(CDssHeader2::OFS_MAX_PRIORITY);
    return raw <= 16 ? 16 - raw : 8;
}

void CDssHeader::SetMaxPriority(int priority)
{
    m_h2.SetU16(CDssHeader2::OFS_MAX_PRIORITY, uint16_t(16 - qBound(1, priority, 16)));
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
    return TextToTime(m_h2.GetTerminDateText(), m_h2.GetTerminTimeText(), 0, out);
}

bool CDssHeader::GetTranscriptionFinishedTime(QDateTime* out) const
{
    return TextToTime(m_h2.GetTranscriptionFinishedDateText(), m_h2.GetTranscriptionFinishedTimeText(), 0, out);
}

bool CDssHeader::GetReceivedTime(QDateTime* out) const
{
    return TextToTime(m_h2.GetReceivedDate(), m_h2.GetReceivedTime(), 0, out);
}

void CDssHeader::SetTerminTime(const QDateTime& time)
{
    m_h2.SetText(CDssHeader2::OFS_TERMIN_DATE, 6, DateToText(time));
    m_h2.SetText(CDssHeader2::OFS_TERMIN_TIME, 6, TimeToText(time));
}

void CDssHeader::SetSelection(int32_t startMs, int32_t endMs)
{
    m_h3.SetU32(CDssHeader3::OFS_SEL_START, uint32_t(startMs));
    m_h3.SetU32(CDssHeader3::OFS_SEL_END, uint32_t(endMs));
}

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
    return m_h2.GetText(CDssHeader2::OFS_DOCNAME, CDssHeader2::DOCNAME_WIDTH)
        + m_h5.GetText(CDssHeader5::OFS_DOCNAME, CDssHeader5::DOCNAME_WIDTH);
}

void CDssHeader::SetDocFileName(const QString& name)
{
    m_h2.SetText(CDssHeader2::OFS_DOCNAME, CDssHeader2::DOCNAME_WIDTH, name.left(CDssHeader2::DOCNAME_WIDTH));
    m_h5.SetText(CDssHeader5::OFS_DOCNAME, CDssHeader5::DOCNAME_WIDTH, name.mid(CDssHeader2::DOCNAME_WIDTH));
}

QString CDssHeader::GetNibbleField() const
{
    if (!m_h2.IsPresent()) return QString();
    const uint8_t* d = m_h2.Data();
    const int len = d[CDssHeader2::OFS_PWD_LENGTH];
    if (d[CDssHeader2::OFS_PWD_MARKER] != 1 || len < 1 || len > 16) return QString();
    uint8_t buf[16];
    for (int i = 0; i < len; ++i) {
        const uint8_t b = d[CDssHeader2::OFS_PWD_DATA + i];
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
        if (b.size() > 16) return false;
        field[0] = 1;
        field[1] = uint8_t(b.size());
        for (qsizetype i = 0; i < b.size(); ++i) {
            const uint8_t c = uint8_t(b[i]);
            field[2 + i] = uint8_t((c << 4) | (c >> 4));
        }
    }
    m_h2.SetRaw(CDssHeader2::OFS_PWD_MARKER, field, sizeof field);
    return true;
}

QString CDssHeader::GetDeviceCode() const
{
    if (m_h2.GetDeviceId() == QLatin1String("DSS-Lib")) return QStringLiteral("DSS-Lib");
    const QString s = m_h2.GetDeviceSerialNumber();
    if (s.size() != 12) return QString();
    const QString code = QStringLiteral("03") + s.left(5) + QStringLiteral("0070") + s.mid(6, 6);
    int even = 0, odd = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
        (i % 2 == 0 ? even : odd) += c.unicode() - '0';
    }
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
    std::memcpy(image + BLOCK_SIZE, m_h2.Data(), BLOCK_SIZE);
    std::memcpy(image + 2 * BLOCK_SIZE, m_h3.Data(), BLOCK_SIZE);
    access->WriteHeaderImage(cardPath, image);
    return true;
}

bool CDssHeader::ImportBlocksFromCardDll(const QString& cardPath)
{
    IMmcHeaderImage* access = MmcHeaderImage::Get();
    if (!access) return false;
    uint8_t image[IMmcHeaderImage::IMAGE_SIZE];
    std::memset(image, 0xFF, sizeof image);
    access->ReadHeaderImage(cardPath, image);
    std::memcpy(m_data, image, BLOCK_SIZE);
    std::memcpy(m_h2.Data(), image + BLOCK_SIZE, BLOCK_SIZE);
    std::memcpy(m_h3.Data(), image + 2 * BLOCK_SIZE, BLOCK_SIZE);
    return true;
}

QString CDssHeader::GetMessagingSystem() const
{
    if (m_h2.GetDeviceId() == QLatin1String("DSS-Lib")) return QStringLiteral("DSS-Lib");
    const QString serial = m_h2.GetDeviceSerialNumber();
    if (serial.size() != 12) return QString();
    const QString data = QStringLiteral("03") + serial.left(5) + QStringLiteral("0070") + serial.mid(6, 6);
    const int check = Utils::Gs1CheckDigit(data);
    return check < 0 ? QString() : data + QChar(char16_t(u'0' + check));
}
