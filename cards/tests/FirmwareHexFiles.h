#pragma once
// Firmware files in Intel HEX made by the tests: records with their checksums, a first record that
// carries the firmware number and versions as digits.
#include <QByteArray>
#include <QString>

namespace fwtest {

inline QByteArray record(int type, int address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char((address >> 8) & 0xFF));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    unsigned sum = 0;
    for (char c : bytes) sum += quint8(c);
    bytes.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + bytes.toHex().toUpper() + "\r\n";
}

// A record whose data characters (positions 9 on) are the given digits: each pair of digits is one
// data byte written as two hex digits.
inline QByteArray digitRecord(const QByteArray& digits)
{
    return record(0, 0, QByteArray::fromHex(digits));
}

// A whole firmware file: the version record (number, build 0012, 1.5, loader 1.2), some data, the end.
inline QByteArray firmware(int number, const QByteArray& tail = {})
{
    QByteArray text = digitRecord(QString::asprintf("%04d00120105010200000000", number).toLatin1());
    text += record(4, 0, QByteArray::fromHex("0800"));
    text += record(0, 0x10, QByteArray(16, '\x5A'));
    text += record(1, 0, {});
    return text + tail;
}

} // namespace fwtest
