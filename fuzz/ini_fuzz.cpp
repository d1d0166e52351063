// The INI reader and the registry file reader on hostile bytes: every query must be answerable, and
// after changes the index must be the one a fresh parse of the changed bytes gives.
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

// Traps in every build, unlike assert, which NDEBUG removes, so a broken rule stops the run as a
// crash the fuzzer records.
void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// Compares names in order and then each value. The lists are checked first, so walking only the
// names of a also covers those of b.
void sameView(platform::IniFile& a, platform::IniFile& b)
{
    const QStringList sections = a.sectionNames();
    check(sections == b.sectionNames());
    for (const QString& section : sections) {
        check(a.keys(section) == b.keys(section));
        check(a.sectionLines(section) == b.sectionLines(section));
        for (const QString& key : a.keys(section)) check(a.value(section, key) == b.value(section, key));
    }
}

// Recurses from key through its subkeys. At depth 9 the values are still compared but the subkeys
// no longer, which bounds the recursion on deeply nested input.
void sameView(platform::RegistryStore& a, platform::RegistryStore& b, const QString& key, int depth)
{
    check(a.valueNames(key) == b.valueNames(key));
    for (const QString& name : a.valueNames(key)) check(a.value(key, name) == b.value(key, name));
    if (depth > 8) return;
    const QStringList subKeys = a.subKeys(key);
    check(subKeys == b.subKeys(key));
    // The root is the empty path, so its children are passed without a leading backslash; deeper
    // ones become parent\child.
    for (const QString& sub : subKeys) sameView(a, b, key.isEmpty() ? sub : key + u'\\' + sub, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (auto encoding : {platform::IniFile::Encoding::Utf8, platform::IniFile::Encoding::Windows1252,
             platform::IniFile::Encoding::SharedWithWindows}) {
        auto ini = platform::IniFile::fromBytes(bytes, encoding);
        const QStringList sections = ini->sectionNames();
        for (const QString& section : sections) {
            for (const QString& key : ini->keys(section)) {
                (void)ini->value(section, key);
                (void)ini->integer(section, key, 0x7FFFFFFF);
            }
            (void)ini->sectionLines(section);
        }
        (void)ini->value(QStringLiteral("a"), QStringLiteral("b"));

        // Changes in memory: set a key of the first section, add one, remove one, add a section.
        const QString first = sections.isEmpty() ? QStringLiteral("S") : sections.first();
        // Taken before the edits, so first and last below name keys of the input, not the added
        // fuzz key.
        const QStringList keys = ini->keys(first);
        // A section name parsed from hostile bytes may fail this test; the edits inside it are
        // then skipped, while adding a section below still runs.
        if (platform::IniFile::validSection(first)) {
            ini->setValue(first, QStringLiteral("fuzz"), QStringLiteral("1"));
            if (!keys.isEmpty() && platform::IniFile::validKey(keys.first())) {
                ini->setValue(first, keys.first(), QStringLiteral("changed"));
                check(ini->value(first, keys.first()) == QStringLiteral("changed"));
            }
            // With one key, last would be the key just changed, so removal needs two.
            if (keys.size() > 1) ini->removeKey(first, keys.last());
        }
        check(ini->setValue(QStringLiteral("Fuzz New"), QStringLiteral("k"), QStringLiteral("v")));
        if (sections.size() > 1) ini->removeSection(sections.at(1));
        // The same encoding must be used again, or non-ASCII names and values could differ without
        // any index error.
        auto fresh = platform::IniFile::fromBytes(ini->bytes(), encoding);
        sameView(*ini, *fresh);
    }

    platform::RegistryStore reg(QString(), platform::RegistryStore::Root::CurrentUser);
    reg.parseText(bytes);
    const QStringList top = reg.subKeys(QString());
    // Input with a NUL byte skips the edits but still goes through the reparse at the end.
    if (!bytes.contains('\0')) {
        // Adding a key only appends (to a file that is more than blanks).
        check(reg.setValue(QStringLiteral("Fuzz\\New"), QStringLiteral("v"), platform::RegistryValue::fromDword(7)));
        // Has to come before the edits below, which may change text inside the original bytes.
        check(bytes.trimmed().isEmpty() || reg.toText().startsWith(bytes));
        // Written as Fuzz\New and v, read as fuzz\new and V: lookup must ignore case.
        check(reg.value(QStringLiteral("fuzz\\new"), QStringLiteral("V")) == platform::RegistryValue::fromDword(7));
        if (!top.isEmpty() && platform::RegistryStore::validKeyPath(top.first())) {
            const QStringList names = reg.valueNames(top.first());
            check(reg.setValue(top.first(), QStringLiteral("x"), platform::RegistryValue::fromString("y")));
            // The names were listed before x was set, so the first one exists and its deletion
            // must succeed.
            if (!names.isEmpty()) check(reg.deleteValue(top.first(), names.first()));
            if (top.size() > 1) reg.deleteKey(top.at(1));
        }
    }
    platform::RegistryStore again(QString(), platform::RegistryStore::Root::CurrentUser);
    again.parseText(reg.toText());
    sameView(reg, again, QString(), 0);
    return 0;
}
