#pragma once
// What a file operation's result code means, in words for the user: the system's text of the error
// ("No space left on device"), in the language of the process's locale.
#include <QString>

// The text of a FileOpResult code; a code without a system error of its own is named by its number.
QString FileOpResultText(int code);
