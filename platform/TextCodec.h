#pragma once
// Text in the 8-bit code page of the recorders (Windows-1252) and the system's own text files
// (UTF-8, with Windows-1252 as the fallback for files from older workstations).
#include <QByteArray>
#include <QString>

namespace platform {

// One byte per character; characters outside the code page become '?'.
QByteArray toWindows1252(const QString& text);
QString fromWindows1252(const char* data, qsizetype size);
// The index of the first character that the code page lacks (toWindows1252 would write '?'); -1 when
// every character has its byte.
qsizetype firstOutsideWindows1252(const QString& text);
inline QString fromWindows1252(const QByteArray& data)
{
    return fromWindows1252(data.constData(), data.size());
}

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(const QByteArray& data);
bool isValidUtf8(const char* data, qsizetype size);

// UTF-8 when the bytes are valid UTF-8 (a leading byte-order mark is dropped); otherwise line by line,
// each line that is valid UTF-8 as UTF-8 and the others as Windows-1252 (files that other workstations'
// programs wrote in their code page, and lines they added to ours).
QString decodeText(const QByteArray& data);
// One name, value or line: UTF-8 when valid, Windows-1252 otherwise.
QString decodeField(const char* data, qsizetype size);
// The text in a file's encoding: Windows-1252 where the file is in that code page and the text reads back
// as it was (decodeField); UTF-8 otherwise, so nothing is lost.
QByteArray encodeLike(const QString& text, bool windows1252);

// True when text holds CR, LF or NUL: such a text cannot be one line of a settings file.
bool hasLineBreakOrNul(QStringView text);

// Reads a whole text file with decodeText; ok is false when the file cannot be read.
QString readTextFile(const QString& path, bool* ok = nullptr);

} // namespace platform
