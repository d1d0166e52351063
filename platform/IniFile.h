#pragma once
// INI files with the semantics of Windows' private-profile functions: section and key names ignore
// case and are trimmed, the first matching section and the first matching key win, values are trimmed
// and lose one pair of surrounding quotes, lines beginning with ";" are comments, a key that is
// changed keeps its line and a new key goes after the last line of its section.
//
// One object parses its file once and keeps a hash index of it; every call checks (one stat) whether
// another process replaced the file and parses again only then. Every change is a read-modify-write
// under a lock file beside the INI file ("<file>.lck"), written to a temporary file and renamed over
// the old one, so concurrent writers lose nothing and nobody ever reads half a file.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class SharedTextFile;

class IniFile
{
public:
    // Utf8: the system's own files, written in UTF-8; a file that is not valid UTF-8 is read as
    // Windows-1252 (and written back as UTF-8). Windows1252: files read by recorders.
    enum class Encoding { Utf8, Windows1252 };

    explicit IniFile(const QString& path, Encoding encoding = Encoding::Utf8);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // A process-wide engine for the path, so that callers that read one key at a time still parse
    // the file once.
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

    // Reading. A missing file reads as empty.
    std::optional<QString> value(const QString& section, const QString& key);
    QString string(const QString& section, const QString& key, const QString& defaultValue);
    // Leading decimal number of the value (with sign; wraps like a 32-bit integer); 0 when the value
    // does not start with one; the default when the key is missing or its value empty.
    int integer(const QString& section, const QString& key, int defaultValue);
    bool hasSection(const QString& section);
    QStringList sectionNames();
    QStringList keys(const QString& section);
    // The section's "key=value" lines as they stand (trimmed), without comments and blank lines.
    QStringList sectionLines(const QString& section);

    // Writing. False when the input is refused (see validSection/validKey/validValue), or the lock or
    // the write failed; errorString() tells which.
    bool setValue(const QString& section, const QString& key, const QString& value);
    bool removeKey(const QString& section, const QString& key);
    bool removeSection(const QString& section);
    // Replaces the keys of the section by the given "key=value" lines (creates it when missing).
    bool writeSection(const QString& section, const QStringList& lines);

    QString errorString() const;

    // Names and values that cannot be written without changing the file's structure.
    static bool validSection(const QString& section); // no CR, LF, NUL or "]"
    static bool validKey(const QString& key); // not empty; no CR, LF, NUL or "="; not starting with "[" or ";"
    static bool validValue(const QString& value); // no CR, LF or NUL

    // Parses bytes without a file (for tests and the fuzzer); the same reader as for files.
    static std::unique_ptr<IniFile> fromBytes(const QByteArray& data, Encoding encoding = Encoding::Utf8);

private:
    struct Entry
    {
        QString key; // as written, trimmed
        qsizetype lineStart; // all offsets relative to the section's body start
        qsizetype lineEnd; // end of the line's text (before CR LF)
        qsizetype lineNext; // start of the next line
        qsizetype eq; // offset of "=", -1 when the line has none
        qsizetype valueStart; // trimmed value
        qsizetype valueEnd;
    };
    struct Section
    {
        QString name;
        qsizetype start; // header line
        qsizetype bodyStart; // first line after the header
        qsizetype end; // next section's header, or the end of the file
        qsizetype contentEnd; // relative: after the last non-blank line of the body
        std::vector<Entry> entries;
        QHash<QString, int> keyIndex; // folded key -> first entry
    };

    explicit IniFile(Encoding encoding);
    bool refresh();
    void parse(const QByteArray& fileData);
    void parseBody(Section& s);
    void rebuildIndex();
    int findSection(const QString& section) const;
    const Entry* findEntry(const Section& s, const QString& key) const;
    QString decode(qsizetype from, qsizetype to) const;
    QByteArray encode(const QString& text) const;
    QByteArray eolPrefixAt(qsizetype pos) const;
    void splice(int section, qsizetype from, qsizetype to, const QByteArray& with);
    void appendSection(const QString& name, const QByteArray& body);
    QString entryValue(const Section& s, const Entry& e) const;
    bool modify(const std::function<bool()>& change);

    QString m_path;
    Encoding m_encoding;
    std::unique_ptr<SharedTextFile> m_file;
    mutable QMutex m_mutex;
    QByteArray m_raw; // the file in its written encoding
    QByteArray m_eol;
    qsizetype m_textStart = 0; // after a byte-order mark
    std::vector<Section> m_sections;
    QHash<QString, int> m_sectionIndex; // folded name -> first section
    QString m_error;
    int m_pins = 0;
};

} // namespace platform
