// The check of firmware files before they go to a recorder.
#include "FirmwareHexFiles.h"

#include "cards/FirmwareHexCheck.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace FirmwareHexCheck;
using fwtest::firmware;
using fwtest::record;

// NumberFromName accepts the prefix and extension in either case and drops the leading zero, so
// hv0611.hex gives 611; -1 stands for a name it refuses.
TEST(FirmwareHexCheck, NamesCarryFourDigits)
{
    EXPECT_EQ(NumberFromName("hv0611.hex"), 611);
    EXPECT_EQ(NumberFromName("HV5320.HEX"), 5320);
    for (const char* bad : {"hv611.hex", "hv06110.hex", "hv0611.bin", "xx0611.hex", "hv06a1.hex", "hv.hex", ""})
        EXPECT_EQ(NumberFromName(bad), -1) << bad;
}

TEST(FirmwareHexCheck, EachFaultIsFound)
{
    const QByteArray good = firmware(611);
    QByteArray badChecksum = good;
    // The character before the first line break is the low checksum digit. For 611 the record ends
    // in C2, so '2' becomes '0': still a hex digit, but the sum no longer fits.
    badChecksum[badChecksum.indexOf("\r\n:") - 1] = badChecksum[badChecksum.indexOf("\r\n:") - 1] == '0' ? '1' : '0';
    QByteArray notHex = good;
    notHex[3] = 'G';
    QByteArray shortRecord = good;
    shortRecord.replace(shortRecord.indexOf("\r\n") - 2, 2, ""); // a byte fewer than its count
    const QByteArray versionRecord = good.left(good.indexOf("\r\n") + 2);
    const struct
    {
        const char* name;
        QByteArray bytes;
        int number;
        Result result;
        int line;
    } cases[] = {
        {"good", good, 611, Ok, 0},
        {"LF only", QByteArray(good).replace("\r\n", "\n"), 611, Ok, 0},
        {"number unchecked", good, -1, Ok, 0},
        {"empty", {}, 611, Empty, 0},
        {"checksum", badChecksum, 611, Checksum, 1},
        {"not hex", notHex, 611, Syntax, 1},
        {"short record", shortRecord, 611, Syntax, 1},
        {"no colon", "0" + good.mid(1), 611, Syntax, 1},
        {"blank line inside", versionRecord + "\r\n" + good.mid(versionRecord.size()), 611, Syntax, 2},
        {"unknown type", versionRecord + record(6, 0, {}) + record(1, 0, {}), 611, RecordType, 2},
        {"end with data", versionRecord + record(1, 0, "\x01"), 611, RecordType, 2},
        {"address length", versionRecord + record(4, 0, "\x01") + record(1, 0, {}), 611, RecordType, 2},
        {"no end", versionRecord, 611, NoEndRecord, 0},
        {"two ends", firmware(611, record(1, 0, {})), 611, AfterEnd, 5},
        {"data after end", firmware(611, "garbage"), 611, AfterEnd, 5},
        {"trailing line ends", firmware(611, "\r\n\r\n"), 611, Ok, 0},
        {"number differs", firmware(616), 611, NumberMismatch, 1},
        {"first record not data", record(4, 0, QByteArray::fromHex("0800")) + good, 611, NoVersion, 1},
        {"first record short", record(0, 0, "\x06\x11") + record(1, 0, {}), 611, NoVersion, 1},
        {"hex beyond the version", fwtest::digitRecord("0611001201050102AB") + record(1, 0, {}), 611, Ok, 0},
        {"number not digits", fwtest::digitRecord("06AB0012010501020000") + record(1, 0, {}), 611, NoVersion, 1},
    };
    for (const auto& c : cases) {
        // The number -1 skips the comparison with the version record, as the case "number
        // unchecked" shows.
        const Report r = CheckBytes(c.bytes, c.number);
        EXPECT_EQ(r.result, c.result) << c.name << ": " << Describe(r.result);
        EXPECT_EQ(r.line, c.line) << c.name;
    }
}

TEST(FirmwareHexCheck, FilesAreCheckedAgainstTheirNames)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("hv0611.hex"), firmware(611));
    testsupport::writeFile(dir.file("hv0616.hex"), firmware(611));
    testsupport::writeFile(dir.file("firmware.hex"), firmware(611));
    EXPECT_TRUE(CheckFile(dir.file("hv0611.hex")).ok());
    EXPECT_EQ(CheckFile(dir.file("hv0616.hex")).result, NumberMismatch);
    EXPECT_EQ(CheckFile(dir.file("firmware.hex")).result, BadName);
    // The name is well formed but there is no such file, so the failure comes from opening it and
    // not from BadName.
    EXPECT_EQ(CheckFile(dir.file("hv0621.hex")).result, Unreadable);
    // The target is a valid file for 611. If the link were followed, the name's 800 would give
    // NumberMismatch in place of Unreadable.
    QFile::link(dir.file("hv0611.hex"), dir.file("hv0800.hex"));
    EXPECT_EQ(CheckFile(dir.file("hv0800.hex")).result, Unreadable); // a link is not followed
}
