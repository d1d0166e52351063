/*
 * Converts a window placement to and from its 44-byte record; both directions walk the same eleven
 * 32-bit fields in the same order.
 */
#include "controls/WindowPlacement.h"

#include <QtEndian>

QByteArray WindowPlacement::toBytes() const
{
    QByteArray out(kSize, '\0');
    auto* p = reinterpret_cast<uchar*>(out.data());
    const qint32 fields[11] = {qint32(length), qint32(flags), qint32(showCmd), minPosition.x(), minPosition.y(),
        maxPosition.x(), maxPosition.y(), normal.left, normal.top, normal.right, normal.bottom};
    // Field i starts at byte 4 * i: normal.left, with index 7, starts at byte 28.
    for (int i = 0; i < 11; ++i) qToLittleEndian<qint32>(fields[i], p + 4 * i);
    return out;
}

bool WindowPlacement::fromBytes(const QByteArray& data, WindowPlacement& out)
{
    // Checked before anything is written, so a refused record leaves out unchanged.
    if (data.size() != kSize) return false;
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    qint32 f[11];
    for (int i = 0; i < 11; ++i) f[i] = qFromLittleEndian<qint32>(p + 4 * i);
    out.length = quint32(f[0]);
    out.flags = quint32(f[1]);
    out.showCmd = quint32(f[2]);
    out.minPosition = {f[3], f[4]};
    out.maxPosition = {f[5], f[6]};
    out.normal = {f[7], f[8], f[9], f[10]};
    return true;
}
