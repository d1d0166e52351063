/*
 * Finds the file of a module, takes the version section out of its ELF image and turns the text
 * lines in it into strings, one translation and the fixed numbers. Opening by address first
 * resolves the file name, so both ways end in the same load step. That step sets the members only
 * once the translation has parsed, and the reader counts as open while it holds a translation. The
 * getters then work from those members without touching the file again.
 */
#include "base/VersionInfoReader.h"

#include "base/TemplateText.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QWidget>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

// The version block of every module that links this library.
__attribute__((used, retain, section(".zuruzi_version"))) static const char zuruziVersionBlock[]
    = "ZURUZI-VERSION-BLOCK\n"
      "Module=0\n"
      "Translation=0409 04b0\n"
      "CompanyName=Halvorn Systems GmbH\n"
      "LegalCopyright=Copyright © 2026 Halvorn Systems GmbH\n"
      "ProductName=Zuruzi\n"
      "ProductVersion=" ZURUZI_VERSION_STRING "\n"
      "FileVersion=" ZURUZI_VERSION_STRING "\n"
      "Version=" ZURUZI_VB_STR(ZURUZI_VERSION_MAJOR) "." ZURUZI_VB_STR(ZURUZI_VERSION_MINOR) "." ZURUZI_VB_STR(
          ZURUZI_VERSION_PATCH) ".0\n";

namespace {

constexpr char kSectionName[] = ".zuruzi_version";
constexpr char kMagic[] = "ZURUZI-VERSION-BLOCK\n";

// One body serves 32-bit and 64-bit files, which differ only in the header types. An empty result
// means either a header that does not fit the file or a file without the section.
template<typename Ehdr, typename Shdr> QByteArray sectionOf(QFile& f, const Ehdr& eh)
{
    const qint64 size = f.size();
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return {};
    const qint64 tableSize = qint64(eh.e_shnum) * sizeof(Shdr);
    if (qint64(eh.e_shoff) > size || tableSize > size - qint64(eh.e_shoff)) return {};
    if (!f.seek(qint64(eh.e_shoff))) return {};
    const QByteArray table = f.read(tableSize);
    if (table.size() != tableSize) return {};
    auto header = [&](int i) {
        Shdr sh;
        // Copied rather than cast, because an entry in the byte buffer need not be aligned for
        // Shdr.
        std::memcpy(&sh, table.constData() + qsizetype(i) * sizeof(Shdr), sizeof(Shdr));
        return sh;
    };
    // len is compared with what remains behind off, so the sum of both, which could wrap, is never
    // formed: with a size of 1000 and off 900, a len of 101 is refused. Ranges above 16 MiB are
    // refused too.
    auto readRange = [&](quint64 off, quint64 len) -> QByteArray {
        if (off > quint64(size) || len > quint64(size) - off || len > (16u << 20) || !f.seek(qint64(off))) return {};
        return f.read(qint64(len));
    };
    const Shdr names = header(eh.e_shstrndx);
    const QByteArray strtab = readRange(names.sh_offset, names.sh_size);
    for (int i = 0; i < eh.e_shnum; ++i) {
        const Shdr sh = header(i);
        if (sh.sh_type != SHT_PROGBITS || sh.sh_name >= quint64(strtab.size())) continue;
        // QByteArray keeps a null behind its data, so the comparison ends even if the last name in
        // the table is unterminated.
        if (qstrcmp(strtab.constData() + sh.sh_name, kSectionName) == 0) return readRange(sh.sh_offset, sh.sh_size);
    }
    return {};
}

// The version section of an ELF file; empty when the file has none.
QByteArray readVersionSection(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray ident = f.read(EI_NIDENT);
    // Only little-endian files pass, since the headers are copied into structures without swapping
    // bytes. The seek back to 0 is needed because the ELF header begins with the identification
    // bytes just read.
    if (ident.size() != EI_NIDENT || std::memcmp(ident.constData(), ELFMAG, SELFMAG) != 0
        || ident[EI_DATA] != ELFDATA2LSB || !f.seek(0))
        return {};
    if (ident[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr eh;
        if (f.read(reinterpret_cast<char*>(&eh), sizeof eh) != sizeof eh) return {};
        return sectionOf<Elf64_Ehdr, Elf64_Shdr>(f, eh);
    }
    if (ident[EI_CLASS] == ELFCLASS32) {
        Elf32_Ehdr eh;
        if (f.read(reinterpret_cast<char*>(&eh), sizeof eh) != sizeof eh) return {};
        return sectionOf<Elf32_Ehdr, Elf32_Shdr>(f, eh);
    }
    return {};
}

int mainProgramCallback(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<ElfW(Addr)*>(data) = info->dlpi_addr; // the first entry is the program itself
    // A nonzero result ends the walk, so later entries cannot overwrite the address.
    return 1;
}

// Gives the default internal name: "libfoo.so.1" becomes "foo" and "base_tests" stays as it is.
// The position and length tests keep names such as ".so" or "lib" from becoming empty.
QString moduleBaseName(const QString& fileName)
{
    QString name = QFileInfo(fileName).fileName();
    const qsizetype so = name.indexOf(QLatin1String(".so"));
    if (so > 0) name.truncate(so);
    if (name.startsWith(QLatin1String("lib")) && name.size() > 3) name.remove(0, 3);
    return name;
}

} // namespace

// The array must keep the declaration order, because callers address the fields by number: index 2
// is the high half of the file version, index 5 the low half of the product version.
quint32 FixedFileInfo::field(int index) const
{
    const quint32 all[FieldCount]
        = {dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS,
            dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype, dwFileDateMS, dwFileDateLS};
    return index >= 0 && index < FieldCount ? all[index] : 0;
}

VersionInfoReader::VersionInfoReader(ModuleHandle module)
{
    // During construction this runs the Open of this class, not an override. A failure shows only
    // in IsOpen().
    Open(module);
}

QString VersionInfoReader::ModuleFileName(ModuleHandle module)
{
    if (module) {
        Dl_info info {};
        if (dladdr(module, &info) == 0) return {};
        ElfW(Addr) mainBase = 0;
        dl_iterate_phdr(mainProgramCallback, &mainBase);
        // For the program itself dladdr may give the name it was started with, which can be
        // relative. An equal load address or an empty name therefore leads to the link in /proc
        // below, as a null module does.
        const bool isProgram
            = reinterpret_cast<ElfW(Addr)>(info.dli_fbase) == mainBase || !info.dli_fname || !*info.dli_fname;
        if (!isProgram) return QFile::decodeName(info.dli_fname);
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

bool VersionInfoReader::Open(ModuleHandle module)
{
    const QString name = ModuleFileName(module);
    if (name.isEmpty()) {
        // The other Open, which closes first, is not reached here, so old data has to be dropped
        // on this path too.
        Close();
        return false;
    }
    return Open(name);
}

bool VersionInfoReader::Open(const QString& fileName)
{
    Close();
    if (fileName.isEmpty()) return false;
    return load(readVersionSection(fileName), fileName);
}

void VersionInfoReader::Close()
{
    m_fixed = FixedFileInfo();
    m_translations.clear();
    m_strings.clear();
    m_defaultTranslation = 0;
}

bool VersionInfoReader::load(const QByteArray& section, const QString& fileName)
{
    // The section holds the library's block and maybe the module's own; the module's names win.
    std::map<QString, QString> base, own;
    // The blocks are null-terminated arrays placed in one section. Splitting at the nulls
    // separates them, and empty pieces from padding fail the magic test.
    for (const QByteArray& raw : section.split('\0')) {
        if (!raw.startsWith(kMagic)) continue;
        std::map<QString, QString> block;
        // sizeof counts the terminating null, hence the minus one. Only the first '=' splits a
        // line, so a value may contain more of them.
        for (const QByteArray& line : raw.mid(int(sizeof kMagic) - 1).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0) block[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
        }
        // A block without a Module line gets an empty one here and counts as the library's.
        auto& target = block[QStringLiteral("Module")] == QLatin1String("1") ? own : base;
        for (auto& [k, v] : block) target[k] = v;
    }
    for (auto& [k, v] : own) base[k] = v;
    // Erased after the merge, since the module's own block brings the key along again.
    base.erase(QStringLiteral("Module"));

    // "0409 04b0" gives language 0x0409 and code page 0x04b0. A missing half reads as an empty
    // text, fails the conversion and leaves the reader closed.
    const QStringList tr = base[QStringLiteral("Translation")].split(u' ', Qt::SkipEmptyParts);
    bool okLang = false, okCp = false;
    const quint16 lang = tr.value(0).toUShort(&okLang, 16);
    const quint16 cp = tr.value(1).toUShort(&okCp, 16);
    if (!okLang || !okCp) {
        Close();
        return false;
    }
    m_translations = {Translation {lang, cp}};
    base.erase(QStringLiteral("Translation"));

    const QStringList v = base[QStringLiteral("Version")].split(u'.');
    base.erase(QStringLiteral("Version"));
    quint32 n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < v.size(); ++i) n[i] = v[i].toUInt() & 0xFFFF;
    m_fixed.dwFileVersionMS = m_fixed.dwProductVersionMS = (n[0] << 16) | n[1];
    m_fixed.dwFileVersionLS = m_fixed.dwProductVersionLS = (n[2] << 16) | n[3];
    m_fixed.dwFileType = base[QStringLiteral("FileType")].toUInt();
    base.erase(QStringLiteral("FileType"));
    if (base[QStringLiteral("InternalName")].isEmpty()) base[QStringLiteral("InternalName")] = moduleBaseName(fileName);
    if (base[QStringLiteral("OriginalFilename")].isEmpty())
        base[QStringLiteral("OriginalFilename")] = QFileInfo(fileName).fileName();
    m_strings = std::move(base);
    return true;
}

// The strings are not kept per translation; the index is only checked against the list, which
// holds one entry at most. A name present with an empty value still succeeds.
bool VersionInfoReader::GetString(QString& value, const QString& name, int translation) const
{
    value.clear();
    if (!IsOpen() || name.isEmpty()) return false;
    if (translation < 0) translation = m_defaultTranslation;
    if (translation >= m_translations.size()) return false;
    const auto it = m_strings.find(name);
    if (it == m_strings.end()) return false;
    value = it->second;
    return true;
}

bool VersionInfoReader::GetProductVersion(QString& value, int translation, bool dotted, int count) const
{
    if (!GetString(value, QStringLiteral("ProductVersion"), translation)) return false;
    if (dotted) {
        QString out;
        int parts = 1;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u',') {
                // parts numbers the part being copied, so the loop stops at the comma that would
                // open one too many: "2, 1, 0, 5" with count 2 gives "2.1".
                if (count > 0 && parts == count) break;
                ++parts;
                out += u'.';
                while (i + 1 < value.size() && value[i + 1].isSpace()) ++i;
            } else {
                out += value[i];
            }
        }
        value = out;
    }
    return true;
}

bool VersionInfoReader::ExpandWindowText(QWidget* window, int translation, const QStringList& valueNames) const
{
    if (!window) return false;
    const char* property = "windowTitle";
    if (qobject_cast<QLabel*>(window) || qobject_cast<QAbstractButton*>(window) || qobject_cast<QLineEdit*>(window))
        property = "text";
    const QString text = window->property(property).toString();
    if (text.isEmpty()) return false;
    qsizetype next = 0;
    // Each call hands out the next named value. A value that is not found still uses up its turn
    // and gives an empty text, so later values do not shift to the wrong conversion.
    const QString result = TemplateText::expand(text, [&]() -> QVariant {
        QString value;
        if (next < valueNames.size()) GetString(value, valueNames[next++], translation);
        return value;
    });
    return window->setProperty(property, result);
}

// For example, 0x00020001 and 5 with " V%d.%d.%04d.%04d" give " V2.1.0000.0005".
QString VersionInfoReader::FormatVersion(quint32 ms, quint32 ls, const QString& format)
{
    return TemplateText::expand(format, QVariantList {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF});
}
