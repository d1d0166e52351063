#pragma once
#include "platform/TextBatch.h"
// INI files read as Windows' private-profile functions read them, where files are shared with Windows
// programs: section and key names ignore case and are trimmed, the first matching section and the first
// matching key win, values are trimmed and lose one pair of surrounding quotes, lines beginning with ";"
// are comments, CR LF, LF and a bare CR each end a line, NUL bytes at the end of the file are blank. A
// key that is changed keeps its line and a new key goes after the last line of its section.
//
// One object parses its file once and keeps a compact index of it (offsets into the file's bytes and
// hashes of the folded names); every call checks (one stat) whether another process replaced the file and
// parses again only then. Every change is a read-modify-write under a lock file beside the INI file
// ("<file>.lck"); the new version is written into the lock file and renamed over the old one, so
// concurrent writers lose nothing and nobody ever reads half a file. A Transaction makes many reads and
// changes one such write.
#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {

class SharedTextFile;

class IniFile
{
public:
    // Utf8: the system's own files, in UTF-8: a name or value that is not valid UTF-8 (a line a Windows
    // program wrote in its code page) reads as Windows-1252, and a file mostly in that code page stays in it
    // (new text that the code page cannot hold goes in as UTF-8). Windows1252: files read by recorders; text the
    // code page cannot hold is refused.
    // SharedWithWindows: files that Windows programs read too (the user and group definition files, the
    // network configuration): read as Utf8, and new text goes in in Windows-1252 where it fits, unless the
    // file is in UTF-8 already (a byte-order mark, or most of its lines with other than ASCII). In every
    // encoding lines nobody changes stay byte for byte, and a file in UTF-16 (little-endian with its
    // byte-order mark, as Windows programs write them, or without one, known by its NUL bytes) is read and
    // written in UTF-16 as it was; one that would not read back as it was is not written.
    enum class Encoding { Utf8, Windows1252, SharedWithWindows };

    explicit IniFile(const QString& path, Encoding encoding = Encoding::Utf8);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // A process-wide engine for the path, so that callers that read one key at a time still parse
    // the file once. While anybody holds an engine (a transaction, say), the same one is handed out; Utf8
    // and SharedWithWindows share one, which is SharedWithWindows from its next read or write once anybody
    // asked for that.
    static std::shared_ptr<IniFile> shared(const QString& path, Encoding encoding = Encoding::Utf8);

    // The Windows INI file that "@" sections refer to: "win.ini" in the user's configuration folder.
    static QString windowsIniPath();

    const QString& path() const { return m_path; }

    // While a Pin lives, reads through this object use the version that was current when it began:
    // one check for a loop over many keys instead of one per key.
    class Pin
    {
    public:
        explicit Pin(IniFile& ini);
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

    private:
        IniFile& m_ini;
    };

    using Transaction = StoreTransaction<IniFile>;
    friend class StoreTransaction<IniFile>;

    // Reading. A missing file reads as empty.
    std::optional<QString> value(const QString& section, const QString& key);
    QString string(const QString& section, const QString& key, const QString& defaultValue);
    // Leading decimal number of the value (with sign; wraps like a 32-bit integer); 0 when the value
    // does not start with one; the default when the key is missing or its value empty.
    int integer(const QString& section, const QString& key, int defaultValue);
    bool hasSection(const QString& section);
    QStringList sectionNames();
    // As many as sectionNames() lists, without decoding them.
    qsizetype sectionCount();
    // The keys of the section's "key=value" lines (a line without "=" is no key here).
    QStringList keys(const QString& section);
    // The section's lines as they stand (trimmed), without comments and blank lines; lines without "="
    // included.
    QStringList sectionLines(const QString& section);

    // Writing. False when the input is refused (see validSection/validKey/validValue), or the lock or
    // the write failed; errorString() tells which. Inside a transaction on this thread a change joins it.
    bool setValue(const QString& section, const QString& key, const QString& value);
    bool removeKey(const QString& section, const QString& key);
    bool removeSection(const QString& section);
    // Removes the section of each name (the first of its name, as removeSection) in one pass over the
    // file: removing thousands of sections one by one costs a pass over the rest of the file per section.
    bool removeSections(const QStringList& sections);
    // Replaces the keys of the section by the given "key=value" lines (creates it when missing); a line the
    // section already holds keeps its bytes.
    bool writeSection(const QString& section, const QStringList& lines);
    // The line end that new lines take in this file ("\r\n" in a new one).
    QByteArray lineEnd();
    // A new section from its body as it goes into the file: "key=value" lines in UTF-8, each ended by
    // lineEnd(); for writers of many sections, whose text is then built once. False, nothing changed,
    // when the section is there, the file keeps Windows-1252 text, or the body is not such lines: the
    // caller then writes it by writeSection.
    bool appendSectionText(const QString& section, const QByteArray& body);

    QString errorString() const;

    // Changes that append to the file go into it in place (SharedTextFile::setAppendInPlace): for logs
    // whose readers go by a count.
    void setAppendInPlace(bool on);
    // The transactions' writes go into batch, whose owner flushes them, until it is given nullptr (see
    // SharedTextFile::flushInto); for the one thread inside a transaction.
    void flushInto(FlushBatch* batch);

    // Names and values that cannot be written without changing the file's structure.
    static bool validSection(const QString& section); // not blank; no CR, LF, NUL or "]"
    static bool validKey(const QString& key); // not blank; no CR, LF, NUL or "="; not starting with "[" or ";"
    static bool validValue(const QString& value); // no CR, LF or NUL

    // Parses bytes without a file (for tests and the fuzzer); the same reader as for files. Writes to
    // such an engine change only its bytes.
    static std::unique_ptr<IniFile> fromBytes(const QByteArray& data, Encoding encoding = Encoding::Utf8);
    // The file's bytes as this engine holds them (after a write: as written).
    QByteArray bytes();

    // Files above this size are not read (and not written).
    static constexpr qsizetype kMaxFileSize = qsizetype(1) << 30;

private:
    // The index holds offsets, not text: a section is its header's offset, its body's offset, its first
    // entry and the hash of its folded name; an entry (a line that is neither blank nor a comment) is
    // its offset in the body and the hash of its folded key.
    struct Section
    {
        quint32 start;
        quint32 bodyStart;
        quint32 firstEntry;
        quint32 hash;
    };
    struct Entry
    {
        quint32 line; // relative to the section's body
        quint32 hash;
    };
    // One line taken apart; absolute offsets.
    struct Line
    {
        qsizetype start = 0, textEnd = 0, next = 0; // textEnd: before the line end; next: the next line
        qsizetype a = 0, b = 0; // the trimmed text
        qsizetype eq = -1; // "=", -1 when none
        qsizetype keyA = 0, keyB = 0, valueA = 0, valueB = 0; // trimmed
    };

    explicit IniFile(Encoding encoding);
    void takeUpSharing();
    bool refresh();
    void parse(const QByteArray& fileData);
    void indexBody(qsizetype bodyStart, qsizetype end, std::vector<Entry>& out) const;
    void reindexSection(int si);
    void rebuildSectionTable();
    void insertSectionSlot(int si);
    Line lineAt(qsizetype start, qsizetype limit) const;
    qsizetype sectionEnd(int si) const;
    quint32 entryCount(int si) const;
    qsizetype contentEnd(int si) const;
    int findSection(const QString& section) const;
    int findEntry(int si, const QString& key) const; // index into m_entries, -1 when missing
    quint32 hashBytes(qsizetype from, qsizetype to) const;
    bool equalsFolded(qsizetype from, qsizetype to, QStringView folded) const;
    QString decode(qsizetype from, qsizetype to) const;
    QByteArray encode(const QString& text) const;
    bool lacksCharacters(const QString& text); // true, with the error set, when encode would put "?"
    QByteArray eolPrefixAt(qsizetype pos) const;
    QString lineValue(const Line& l) const;
    bool splice(int section, qsizetype from, qsizetype to, const QByteArray& with);
    bool appendSection(const QString& name, const QByteArray& body);
    bool appendEntry(int section, const QByteArray& line);
    bool replaceInLine(int section, int entry, qsizetype from, qsizetype to, const QByteArray& with);
    void shiftSectionsAfter(int section, qsizetype delta, qint32 entriesAdded);
    void removeEntryLine(int section, int entry);
    bool fits(qsizetype growth);

    // Runs a change inside the open transaction of this thread, or in a transaction of its own.
    bool change(const std::function<bool()>& edit);
    bool beginTransaction();
    bool endTransaction(bool commit);

    QString m_path;
    Encoding m_encoding;
    std::unique_ptr<SharedTextFile> m_file;
    mutable QRecursiveMutex m_mutex;
    QByteArray m_raw; // the file in its written encoding
    QByteArray m_eol;
    bool m_in1252 = false; // new text is written in Windows-1252
    bool m_utf16 = false; // the file is in UTF-16, held in m_raw as UTF-8
    bool m_utf16Mark = false; // ... with a byte-order mark (written back so)
    bool m_utf16Unwritable = false; // in UTF-16 that would not read back as it was
    Encoding m_readAs = Encoding::Utf8; // how m_raw reads
    std::atomic<bool> m_askedSharedWithWindows {false}; // by a caller of shared(), see takeUpSharing
    qsizetype m_textStart = 0; // after a byte-order mark
    qsizetype m_textEnd = 0; // before NUL bytes at the end
    bool m_tooLarge = false;
    std::vector<Section> m_sections;
    std::vector<Entry> m_entries;
    std::vector<quint32> m_sectionSlots; // open addressing: section index + 1, 0 free
    // Key tables of large sections, built when first searched.
    mutable std::unordered_map<int, std::vector<quint32>> m_keySlots;
    QString m_error;
    int m_pins = 0;

    // The open transaction (of the thread that holds m_mutex).
    TextBatch m_batch;
};

// A batch of reads and changes of one INI file: the lock file is taken when it begins, and commit()
// replaces the file once. While it is open, the IniFile's own functions called on this thread read its
// pending changes and join it; other threads wait for it to end. abort(), or ending without commit(),
// leaves the file as it was. A transaction opened inside another joins the outer one; abandoning it
// makes the outer commit fail.
//
//     IniFile::Transaction t(IniFile::shared(path));
//     if (!t.isActive()) return fail(t.errorString());
//     const int next = t->integer("Counter", "Next", 1);
//     t->setValue("Counter", "Next", QString::number(next + 1));
//     if (!t.commit()) return fail(t.errorString());

} // namespace platform
