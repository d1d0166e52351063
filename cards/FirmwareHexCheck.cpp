/*
 * Decides whether a firmware file is well-formed Intel HEX that belongs to its name. CheckFile
 * takes the expected number from the name, reads the file into memory and passes the bytes to
 * CheckBytes, which does no file access and can be used alone. CheckBytes walks the records in
 * order and returns at the first fault, so a Report describes one problem even if more follow.
 */
#include "cards/FirmwareHexCheck.h"

#include "base/UniqueFd.h"
#include "platform/FdIo.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FirmwareHexCheck {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The data length each record type allows; -1 for any.
int lengthForType(int type)
{
    switch (type) {
    case 0: return -1; // data
    case 1: return 0; // end of file
    case 2: return 2; // extended segment address
    case 3: return 4; // start segment address
    case 4: return 2; // extended linear address
    case 5: return 4; // start linear address
    default: return -2; // unknown
    }
}

// Where the version reader finds its fields: positions 9 to 24 of the first line.
constexpr int kVersionStart = 9;
// Exclusive end. Positions 0 to 8 hold ":", count, address and type, so the data starts at 9.
constexpr int kVersionEnd = 25;

} // namespace

// The length test comes first and makes the fixed indexes 2 to 5 valid: "hv0616.hex" gives 616.
// Comparing with '0' and '9' also turns away digits of other scripts, which QChar::isDigit would
// accept.
int NumberFromName(const QString& fileName)
{
    if (fileName.size() != 10) return -1;
    if (!fileName.startsWith(QLatin1String("hv"), Qt::CaseInsensitive)) return -1;
    if (!fileName.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive)) return -1;
    int n = 0;
    for (int i = 2; i < 6; ++i) {
        const QChar c = fileName[i];
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

Report CheckBytes(const QByteArray& bytes, int expectedNumber)
{
    const char* p = bytes.constData();
    const qsizetype size = bytes.size();
    if (size == 0) return {Empty, 0};
    qsizetype pos = 0;
    int line = 0;
    bool ended = false;
    while (pos < size) {
        if (ended) {
            // Only line ends may follow the end record.
            for (; pos < size; ++pos)
                if (p[pos] != '\r' && p[pos] != '\n') return {AfterEnd, line + 1};
            break;
        }
        ++line;
        // The bytes are scanned in place, without copying lines. A blank line before the end
        // record has length 0 and is reported as Syntax.
        qsizetype end = pos;
        while (end < size && p[end] != '\r' && p[end] != '\n') ++end;
        const qsizetype len = end - pos;
        const char* r = p + pos;
        // ":" + count(2) + address(4) + type(2) + checksum(2) at least, and whole bytes.
        if (len < 11 || r[0] != ':' || (len - 1) % 2 != 0) return {Syntax, line};
        const int nbytes = int((len - 1) / 2);
        // The sum includes the checksum byte, which is chosen to bring the low byte to zero. For
        // ":00000001FF" there are 5 bytes, count 0 and type 1, and 0x01 + 0xFF = 0x100 passes.
        unsigned sum = 0;
        int count = 0, type = 0;
        for (int i = 0; i < nbytes; ++i) {
            const int hi = hexValue(r[1 + 2 * i]);
            const int lo = hexValue(r[2 + 2 * i]);
            if (hi < 0 || lo < 0) return {Syntax, line};
            const int v = hi * 16 + lo;
            if (i == 0) count = v;
            if (i == 3) type = v;
            sum += unsigned(v);
        }
        // The 5 are the bytes around the data: count, two of address, type and checksum.
        if (nbytes != count + 5) return {Syntax, line};
        if ((sum & 0xFF) != 0) return {Checksum, line};
        // -2 refuses the type outright, -1 accepts any count, and other values must match the
        // count exactly.
        const int need = lengthForType(type);
        if (need == -2 || (need >= 0 && count != need)) return {RecordType, line};
        if (line == 1) {
            if (type != 0 || len < kVersionEnd) return {NoVersion, line};
            for (int i = kVersionStart; i < kVersionEnd; ++i)
                if (!isDigit(r[i])) return {NoVersion, line};
            // The number is read from the hex text itself, not from decoded values: data bytes 53
            // 10 mean 5310.
            const int number = (r[9] - '0') * 1000 + (r[10] - '0') * 100 + (r[11] - '0') * 10 + (r[12] - '0');
            if (expectedNumber >= 0 && number != expectedNumber) return {NumberMismatch, line};
        }
        if (type == 1) ended = true;
        // One line end: CR LF, LF or CR.
        pos = end;
        // CR LF has to be consumed as one line end; otherwise the LF would start an empty line and
        // fail as Syntax.
        if (pos < size && p[pos] == '\r') ++pos;
        if (pos < size && p[pos] == '\n') ++pos;
    }
    if (!ended) return {NoEndRecord, 0};
    return {Ok, 0};
}

// The name is judged before the file is opened, so a badly named file gives BadName even if it
// doesn't exist. Without a slash lastIndexOf returns -1, and the whole path is taken as the name.
Report CheckFile(const QString& path)
{
    const int number = NumberFromName(path.mid(path.lastIndexOf(u'/') + 1));
    if (number < 0) return {BadName, 0};
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return {Unreadable, 0};
    struct stat st
    { };
    // Asking the open descriptor rather than the path ensures that the file examined is the one
    // read. The size limit must be tested before the buffer is allocated from st_size.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return {Unreadable, 0};
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    const ssize_t got = FdIo::ReadFull(fd.get(), bytes.data(), size_t(bytes.size()));
    if (got < 0) return {Unreadable, 0};
    // A file that grew while read is read to its end as it stood when opened; one that shrank is short.
    if (got != bytes.size()) return {Unreadable, 0};
    // Probes for one byte beyond the size seen at opening; getting one means the file has grown
    // and the buffer holds only part of it.
    char extra;
    if (::read(fd.get(), &extra, 1) > 0) return {Unreadable, 0}; // still being written
    return CheckBytes(bytes, number);
}

const char* Describe(Result result)
{
    switch (result) {
    case Ok: return "valid";
    case Unreadable: return "cannot be read";
    case BadName: return "name is not hv<four digits>.hex";
    case Empty: return "empty";
    case Syntax: return "not Intel HEX";
    case Checksum: return "record checksum wrong";
    case RecordType: return "unknown record type or wrong record length";
    case NoEndRecord: return "no end record";
    case AfterEnd: return "data after the end record";
    case NoVersion: return "first record carries no firmware number and version";
    case NumberMismatch: return "firmware number differs from the file name";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new Result lacks a text.
    return "";
}

} // namespace FirmwareHexCheck
