/*
 * Encodes registry values as typed bytes and decodes them again: the makers set type and data
 * together, while the readers look at the data alone, not at the type. Text is UTF-8 closed by a
 * null and numbers are little-endian. Short or unterminated data gives a shortened result or 0
 * instead of an error.
 */
#include "platform/RegistryStore.h"

#include <QtEndian>

namespace platform {

RegistryValue RegistryValue::fromString(const QString& text, quint32 type)
{
    RegistryValue v;
    v.type = type;
    v.data = text.toUtf8();
    v.data.append('\0');
    return v;
}

// Each text gets its own null and one more closes the list: {"a", "bc"} becomes a, 0, b, c, 0, 0.
RegistryValue RegistryValue::fromStringList(const QStringList& texts)
{
    RegistryValue v;
    v.type = RegMultiSz;
    for (const QString& t : texts) {
        v.data += t.toUtf8();
        v.data.append('\0');
    }
    v.data.append('\0');
    return v;
}

RegistryValue RegistryValue::fromDword(quint32 value)
{
    RegistryValue v;
    v.type = RegDword;
    v.data.resize(4);
    qToLittleEndian(value, v.data.data());
    return v;
}

RegistryValue RegistryValue::fromQword(quint64 value)
{
    RegistryValue v;
    v.type = RegQword;
    v.data.resize(8);
    qToLittleEndian(value, v.data.data());
    return v;
}

RegistryValue RegistryValue::fromBinary(const QByteArray& bytes)
{
    RegistryValue v;
    v.type = RegBinary;
    v.data = bytes;
    return v;
}

QString RegistryValue::toString() const
{
    const qsizetype nul = data.indexOf('\0');
    return QString::fromUtf8(data.constData(), nul < 0 ? data.size() : nul);
}

// Stops at the first empty entry or at the end of the data, so a last string without its null
// still counts.
QStringList RegistryValue::toStringList() const
{
    QStringList out;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype nul = data.indexOf('\0', pos);
        if (nul < 0) nul = data.size();
        if (nul == pos) break;
        out.append(QString::fromUtf8(data.constData() + pos, nul - pos));
        pos = nul + 1;
    }
    return out;
}

quint32 RegistryValue::toDword() const
{
    return data.size() >= 4 ? qFromLittleEndian<quint32>(data.constData()) : 0;
}

// Four to seven bytes are read as a 32-bit number; fewer give 0.
quint64 RegistryValue::toQword() const
{
    return data.size() >= 8 ? qFromLittleEndian<quint64>(data.constData()) : toDword();
}

} // namespace platform
