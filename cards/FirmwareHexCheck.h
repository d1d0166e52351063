#pragma once
// The check a firmware file passes before it goes to a recorder, which flashes whatever it finds on its
// card: the whole file is Intel HEX (":" count, address, type, data, checksum per line, hex digits only),
// every record's checksum holds, every record type is known (00-05) with the length its type needs, there
// is exactly one end record and nothing but line ends after it, and the first record is a data record
// whose first characters carry, as decimal digits, the firmware number of the file's name "hv%.4i.hex".
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace FirmwareHexCheck {

enum Result {
    Ok = 0,
    Unreadable, // cannot be opened or read, or is no regular file, or is too large
    BadName, // the name is not "hv" with four digits and ".hex"
    Empty,
    Syntax, // a line that is not ":" and an even number of hex digits of the record's length
    Checksum,
    RecordType, // unknown type, or a length the type does not allow
    NoEndRecord,
    AfterEnd, // anything but line ends after the end record
    NoVersion, // the first record is no data record carrying the number and versions as digits
    NumberMismatch, // the number in the first record is not the name's
};

struct Report
{
    Result result = Ok;
    int line = 0; // 1-based line of the fault; 0 when it concerns the whole file
    bool ok() const { return result == Ok; }
};

// Firmware files are small; anything larger is refused unread.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

// The firmware number a file name carries: "hv" (any case), exactly four decimal digits, ".hex" (any
// case); -1 otherwise.
int NumberFromName(const QString& fileName);

// Checks the bytes of a firmware file whose name carries expectedNumber (-1: the first record's number
// is not compared).
Report CheckBytes(const QByteArray& bytes, int expectedNumber);

// Reads the file whole (not following a link) and checks it against its own name.
Report CheckFile(const QString& path);

// A short English description of a result, for details texts and test messages.
const char* Describe(Result result);

} // namespace FirmwareHexCheck
