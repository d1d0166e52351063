#pragma once
#include "platform/SharedTextFile.h"
#include "platform/TextBatch.h"
// The registry: one file per root in the text format of registry export files ("REGEDIT4", a
// "[HKEY_...\key]" line per key, then "name"="text", "name"=dword:0000001a, "name"=hex(7):..).
// Key and value names ignore case. Every change is a read-modify-write under a lock file and an atomic
// replace of the file, so programs writing at once lose nothing and a reader never sees half a file.
// A change edits the text: comments, lines it cannot read and keys of the other root stay as they are.
// A file holding NUL bytes (a UTF-16 export) is not written at all. A Transaction makes many reads and
// changes one write.
//
// Where the roots live:
//   current user:  $ZURUZI_REGISTRY_USER, else $XDG_CONFIG_HOME/Halvorn Systems GmbH/registry.reg
//   local machine: $ZURUZI_REGISTRY_MACHINE, else /etc/xdg/Halvorn Systems GmbH/registry.reg
#include <QByteArray>
#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Registry value types, numbered as on Windows.
enum RegistryType : quint32 {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
    RegQword = 11,
};

// A value in the byte layout that Windows programs expect: texts in UTF-8 with a terminating zero,
// multi-strings as zero-terminated texts followed by an empty one, numbers little-endian.
struct RegistryValue
{
    quint32 type = RegNone;
    QByteArray data;

    static RegistryValue fromString(const QString& text, quint32 type = RegSz);
    static RegistryValue fromStringList(const QStringList& texts);
    static RegistryValue fromDword(quint32 value);
    static RegistryValue fromQword(quint64 value);
    static RegistryValue fromBinary(const QByteArray& bytes);

    QString toString() const; // text up to the first zero
    QStringList toStringList() const; // texts of a multi-string
    quint32 toDword() const; // first 4 bytes (0 when shorter)
    quint64 toQword() const;
    bool operator==(const RegistryValue&) const = default;
};

class RegistryStore
{
public:
    enum class Root { CurrentUser, LocalMachine };

    // An empty path: a store in memory only (for tests and the fuzzer).
    RegistryStore(const QString& path, Root root);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The process's store of a root at the path the environment names now.
    static std::shared_ptr<RegistryStore> instance(Root root);
    static QString defaultPath(Root root);
    static QString rootName(Root root); // "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"

    const QString& path() const { return m_path; }
    Root root() const { return m_root; }

    // Key paths are relative to the root, parts separated by "\"; "" is the root itself.
    bool keyExists(const QString& key);
    QStringList subKeys(const QString& key);
    QStringList valueNames(const QString& key);
    std::optional<RegistryValue> value(const QString& key, const QString& name);

    bool createKey(const QString& key);
    // Sets a value, creating the key and its parents.
    bool setValue(const QString& key, const QString& name, const RegistryValue& value);
    // True also when the value was not there; false when the key is missing or the write failed.
    bool deleteValue(const QString& key, const QString& name);
    // Removes the key with all its subkeys; false when it did not exist.
    bool deleteKey(const QString& key);

    QString errorString() const;

    using Transaction = StoreTransaction<RegistryStore>;
    friend class StoreTransaction<RegistryStore>;

    // Key paths and value names that the file format cannot carry (line breaks, NUL).
    static bool validKeyPath(const QString& key);
    static bool validValueName(const QString& name);

    // How many long lines this process took from the index cache instead of reading them (for tests).
    static quint64 linesFromCache();

    // The text the store holds: parseText replaces it (without writing), toText gives it (for tests
    // and the fuzzer).
    void parseText(const QByteArray& text);
    QByteArray toText() const;

private:
    // The index of the text: every readable value line of the root's keys, with its place (the value is
    // read from the line when asked for). Long data (hex or text) is checked only when its name is asked for.
    struct Value
    {
        QString name;
        qsizetype start; // the line (with its continuation lines)
        qsizetype next;
        bool unchecked = false; // whether its data reads is not known yet
        bool broken = false; // checked: its data does not read
    };
    struct Block // a "[key]" line and the lines up to the next "[" line
    {
        qsizetype start;
        qsizetype contentEnd; // after its last line that is not blank
        qsizetype end;
    };
    struct Key
    {
        QString path;
        std::vector<Block> blocks; // none for a key that is only implied by its subkeys
        std::vector<Value> values; // every readable value line, also those a first one hides
        QHash<QString, int> valueIndex; // folded name -> the last line of the name (see valueAt)
    };

    // A line longer than the index joins, as the index last found it (start and next are its place in the
    // text as it stands): an index of the text after a change passes over the lines the change left alone.
    struct LongLine
    {
        qsizetype start;
        qsizetype next;
        bool value; // a value line of that name (as readValueLine tells without the value)
        QString name;
        bool unchecked;
        bool broken;
    };

    struct Indexer;
    bool refresh();
    void loadVersion(const QByteArray& data);
    void reindex();
    bool indexPieces(bool load);
    bool loadCachedLines();
    void saveCachedLines() const;
    const LongLine* knownLine(qsizetype start, size_t& cursor) const;
    qsizetype textSize() const;
    QByteArray textMid(qsizetype from, qsizetype size) const;
    bool blankText() const;
    void splice(qsizetype from, qsizetype to, const QByteArray& with);
    QByteArray lineOf(const Value& v) const;
    std::optional<RegistryValue> readValue(const Value& v) const;
    bool reads(Value& v) const;
    int valueAt(Key& k, const QString& folded) const;
    int findKey(const QString& key) const;
    int addKey(const QString& key);
    int ensureBlock(const QString& key);
    bool writable();
    QByteArray valueLine(const QString& name, const RegistryValue& value) const;
    QByteArray lineBreaksBefore(qsizetype pos) const;
    void edit(qsizetype from, qsizetype to, const QByteArray& with);
    void replaceLine(int ki, int vi, const QString& name, const QByteArray& line);

    bool change(const std::function<bool()>& edit);
    bool beginTransaction();
    bool endTransaction(bool commit);

    QString m_path;
    Root m_root;
    std::unique_ptr<SharedTextFile> m_file;
    mutable QRecursiveMutex m_mutex;
    QByteArray m_raw;
    // A large file is indexed as it is read, in pieces, and not kept: m_raw is then empty, the text is the
    // loaded version with the changes made since (m_edits), and lines are read from the loaded version's
    // descriptor when asked for. A write copies its unchanged ranges in the kernel.
    bool m_onDisk = false;
    TextEdits m_edits;
    bool m_hasNul = false; // of the loaded version, when m_onDisk
    mutable std::vector<LongLine> m_longLines; // by start
    QByteArray m_eol = "\n";
    std::vector<Key> m_keys;
    QHash<QString, int> m_keyIndex; // folded path -> index
    QString m_error;

    TextBatch m_batch;
};

// A batch of reads and changes of one registry file under one lock and one replace of the file; the
// same contract as IniFile::Transaction (reads see its changes, the store's own functions called on
// this thread join it, nothing is written without commit()).
//
//     RegistryStore::Transaction t(RegistryStore::instance(RegistryStore::Root::CurrentUser));
//     if (!t.isActive()) return fail(t.errorString());
//     const auto count = t->value("Software\\A", "Count").value_or(RegistryValue::fromDword(0));
//     t->setValue("Software\\A", "Count", RegistryValue::fromDword(count.toDword() + 1));
//     t->deleteValue("Software\\A", "Old");
//     if (!t.commit()) return fail(t.errorString());

} // namespace platform
