#pragma once
// Texts the harnesses make from their input bytes.
#include <QChar>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzztext {

// Text from bytes: pairs as UTF-16 units (lone surrogates included) or one byte a character.
inline QString decode(const uint8_t* data, size_t size, bool wide)
{
    if (!wide) return QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2) text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return text;
}

} // namespace fuzztext
