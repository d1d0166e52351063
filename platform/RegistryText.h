#pragma once
// How the registry store reads the lines of its file: for the store's own sources, not for its callers. A
// logical line is its physical lines, each trimmed, joined while the line so far ends in "\" (dropped).
#include "platform/RegistryStore.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <vector>

namespace platform::regtext {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Span
{
    qsizetype b, e;
};

// One physical line from at, trimmed; *next is after its line end.
inline Span physicalLine(const char* d, qsizetype n, char lineEnd, qsizetype at, qsizetype* next)
{
    const char* nl = static_cast<const char*>(memchr(d + at, lineEnd, size_t(n - at)));
    const qsizetype end = nl ? nl - d : n;
    *next = nl ? end + 1 : n;
    qsizetype b = at, e = end;
    while (b < e && isSpace(d[b])) ++b;
    while (e > b && isSpace(d[e - 1])) --e;
    return {b, e};
}

// One line as an import reads it, without copying: its physical lines, each trimmed, while the line
// so far ends in "\" (dropped) and is no comment; *next is after the last.
void logicalLine(const char* d, qsizetype n, char lineEnd, qsizetype at, qsizetype* next, std::vector<Span>& parts);

// The same line for the index, without keeping what a long line holds beyond its first `keep` bytes: parts
// then cover only its head, *total is the length of all of it. false (parts left unset) for a line that
// drops a "\" from a line holding nothing else, which logicalLine reads.
bool scanLine(const char* d, qsizetype n, char lineEnd, qsizetype at, qsizetype* next, std::vector<Span>& parts,
    qsizetype keep, qsizetype* total);

qsizetype lengthOf(const std::vector<Span>& parts);

// The first `limit` bytes of the line, joined into buf.
void joinLine(const char* d, const std::vector<Span>& parts, qsizetype limit, QByteArray& buf);

// The line end of a text whose first line end, if any, is at firstNl.
QByteArray lineEndOf(const char* d, qsizetype n, qsizetype firstNl);

// A key path with its parts separated by single "\".
QString normalizePath(const QString& key);

// Lines longer than this are joined only as far as their head when they continue onto other lines
// (long "hex:" data, read from the lines themselves).
constexpr qsizetype kJoinWhole = 65536;
constexpr qsizetype kHead = 4096;

// A file up to this size is read whole; a larger one in pieces of this size, where a line longer than that
// is passed over by its physical lines (one physical line longer than that makes the file read whole).
constexpr qsizetype kWindow = 256 * 1024;

// What the index learns beyond readValueLine's answer.
struct IndexRead
{
    bool later = false; // long hex data or text, not checked yet: the line is a value only if its data reads
    bool needParts = false; // parts hold only the line's head, and that did not tell
};

// Reads the value line made of parts (not a key, comment or empty line): its name and, when value is not
// null, its value. false when it is not a line an import reads (the line then stays as it is). For the
// index (index not null), parts may hold only the head of a line of total bytes, and long hex data is left
// unchecked.
bool readValueLine(const char* d, const std::vector<Span>& parts, qsizetype total, QByteArray& buf, QString* name,
    RegistryValue* value, IndexRead* index = nullptr, bool joinAll = false);

} // namespace platform::regtext
