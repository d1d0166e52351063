// Stored keyboard shortcuts are texts that other programs' settings may hold: both parsers must take any
// text, give a value in the hot-key form, and the first form must read its own texts back.
#include "controls/CHotKeyCtrl2.h"

#include "FuzzText.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using fuzztext::decode;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const QString text = decode(data + 1, size - 1, data[0] & 1);

    const CHotKeyCtrl2::DWORD value = CHotKeyCtrl2::String2Hotkey(text);
    if (value > 0xFFFF) std::abort();
    // A value read from a text reads back from its own text, up to the extended-key flag.
    const CHotKeyCtrl2::DWORD again = CHotKeyCtrl2::String2Hotkey(CHotKeyCtrl2::Hotkey2String(value));
    if ((value & 0xFF) && (again & 0xF7FF) != (value & 0xF7FF)) std::abort();

    const CHotKeyCtrl2::DWORD value2 = CHotKeyCtrl2::String2Hotkey2(text);
    if (value2 && CHotKeyCtrl2::String2Hotkey2(CHotKeyCtrl2::Hotkey2String2(value2 & 0xFFFF)) != (value2 & 0xFFFF))
        std::abort();
    return 0;
}
