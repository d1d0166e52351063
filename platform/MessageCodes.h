#pragma once
// Message styles and answer codes, defined once for every library: a style word holds the kind in the
// high half and the buttons (and the default button) in the low half, as the process's message box and the
// GUI bridge read it.
namespace platform {

// Answers of a message box or chooser.
enum Answer : int {
    NoAnswer = 0, // nobody answered (no user, no sink): never taken for a choice
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// Kinds (high half of the style word).
enum MessageKind : long {
    StyleFatal = 0x10000,
    StyleError = 0x20000,
    StyleWarning = 0x40000,
    StyleInformation = 0x80000,
    StyleQuestion = 0x100000,
};

// Buttons and default button (low half).
enum MessageButtons : long {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_DEFBUTTON2 = 0x100,
};

// A kind and its buttons make one style word (two enumerations: the plain | of their values is deprecated).
constexpr long operator|(MessageKind kind, MessageButtons buttons)
{
    return long(kind) | long(buttons);
}

constexpr long StyleWarningYesNo = StyleWarning | MB_YESNO;

} // namespace platform
