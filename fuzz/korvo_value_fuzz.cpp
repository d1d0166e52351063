// Recorder property values from hostile configuration files: every row must unpack and pack any text
// with any separators, and a packed value must read back as itself within the row's part.
#include "base/ComException.h"
#include "cards/CKorvoProperties.h"

#include "FuzzText.h"

#include <QList>
#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using fuzztext::decode;

quint32 word(const uint8_t* data, size_t size, size_t at)
{
    quint32 value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | (at + i < size ? data[at + i] : 0u);
    return value;
}

// Whole characters only: a lone half of a pair could join a neighbour once put into a text.
bool wellFormed(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return false;
    }
    return true;
}

bool holdsSeparator(const QString& value, const QString& separators)
{
    const QList<uint> seps = separators.toUcs4();
    for (uint c : value.toUcs4())
        if (seps.contains(c)) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11) return 0;
    const int index = int((data[0] | (data[1] << 8)) % (CKorvoProperties::s_NumProperties + 1));
    const CKorvoProperty& row = CKorvoProperties::s_Properties[index];
    const bool wide = data[2] & 1;
    const quint32 iniValue = word(data, size, 3);
    const quint32 propertyValue = word(data, size, 7);
    data += 11;
    size -= 11;

    // The rest splits at the first two 0xFF bytes into text, separators and value.
    const uint8_t* cut1 = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
    const size_t len1 = cut1 ? size_t(cut1 - data) : size;
    const uint8_t* rest = cut1 ? cut1 + 1 : data + size;
    const size_t restSize = size_t(data + size - rest);
    const uint8_t* cut2 = static_cast<const uint8_t*>(std::memchr(rest, 0xFF, restSize));
    const size_t len2 = cut2 ? size_t(cut2 - rest) : restSize;
    const uint8_t* last = cut2 ? cut2 + 1 : rest + restSize;
    const QString text = decode(data, len1, wide);
    const QString separators = decode(rest, len2, wide);
    const QString value = decode(last, size_t(data + size - last), wide);

    // Numbers: the masked part reads back as the value cut to the mask.
    const quint32 mask = quint32(row.Field());
    const quint32 expected = mask == 0 ? 0u : propertyValue & (mask >> std::countr_zero(mask));
    const quint32 packed = row.PackNumeric(propertyValue, iniValue);
    if (row.UnpackNumeric(packed) != expected) __builtin_trap();
    if (mask == 0 && packed != iniValue) __builtin_trap();
    if ((packed & ~mask) != (iniValue & ~mask)) __builtin_trap();

    const quint32 packedText = row.PackNumeric(propertyValue, text);
    if (row.UnpackNumeric(packedText) != expected) __builtin_trap();
    try {
        const qint32 unpacked = row.UnpackNumeric(text);
        qint32 parsed = 0;
        if (CKorvoProperty::ParseLong(text, parsed) && quint32(unpacked) != row.UnpackNumeric(quint32(parsed)))
            __builtin_trap();
    } catch (CComException* e) {
        // Only a default that is no number may fail, and only when the text holds none.
        qint32 parsed = 0;
        if (CKorvoProperty::ParseLong(text, parsed)) __builtin_trap();
        e->Delete();
    }

    // Texts: a replaced segment reads back as the value.
    const QString segment = row.UnpackString(text, separators);
    if (segment.size() > text.size()) __builtin_trap();
    const QString repacked = row.PackString(value, text, separators);
    if (repacked != text && wellFormed(value) && !holdsSeparator(value, separators)) {
        if (row.UnpackString(repacked, separators) != value) __builtin_trap();
    }
    // Putting a segment back where it came from changes nothing.
    if (row.PackString(segment, text, separators) != text) __builtin_trap();
    return 0;
}
