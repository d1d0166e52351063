// The INI reader and the registry file reader on hostile bytes: every query must be answerable.
#include "platform/IniFile.h"
#include "platform/RegistryStore.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (auto encoding : {platform::IniFile::Encoding::Utf8, platform::IniFile::Encoding::Windows1252}) {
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
    }
    platform::RegistryStore reg(QStringLiteral("/nonexistent/fuzz.reg"), platform::RegistryStore::Root::CurrentUser);
    reg.parseText(bytes);
    // What the writer makes of it must read back the same.
    const QByteArray text = reg.toText();
    platform::RegistryStore again(QStringLiteral("/nonexistent/fuzz2.reg"), platform::RegistryStore::Root::CurrentUser);
    again.parseText(text);
    if (again.toText() != text) __builtin_trap();
    return 0;
}
