/*
 * Turns a recorder's number into the names that belong to it: firmware folder and file, model
 * name, and the number behind an article. The constant tables are scanned linearly up to their
 * zero row. The constructors of CFirmwareFileInfo and CModelInfo use a matching row and otherwise
 * build a generic name from the number. A number that is zero apart from its flag counts as no
 * recorder throughout these classes.
 */
#include "cards/DeviceModels.h"

#include "cards/CFirmwareFileInfo.h"
#include "cards/CFirmwareFileVersion.h"
#include "cards/CModelInfo.h"
#include "cards/CardFiles.h"
#include "cards/SuffixedIdString.h"

namespace DeviceModels {

// Without the top bit each number is the four digits of its file name: 0x14BE is 5310, 0x268 is
// 616.
const FirmwareFileRow s_FirmwareFiles[] = {
    {0x800014BE, "TrekkaA", "hv5310.hex"},
    {0x800014C3, "TrekkaB", "hv5315.hex"},
    {0x800014C8, "TrekkaB2", "hv5320.hex"},
    {0x800014C9, "TrekkaC", "hv5321.hex"},
    {0x80000268, "TrekkaD", "hv0616.hex"},
    {0, "", ""},
};

// The same number can appear with and without the top bit for different models: 5320 is "Korvo
// Alto", 0x800014C8 (also 5320) is "Trekka mB (DS)". Lookups must therefore compare the whole
// number.
const ModelNameRow s_ModelNames[] = {
    {804, "Korvo Vela Plus Air"},
    {803, "Korvo Vela Plus"},
    {802, "Korvo Vela"},
    {801, "Korvo Vela Key"},
    {621, "Korvo Brio 3"},
    {616, "Korvo Brio 2"},
    {611, "Korvo Brio 1"},
    {5322, "Korvo Lumen"},
    {5321, "Korvo Alto X"},
    {5320, "Korvo Alto"},
    {0x800014BE, "Trekka mA"},
    {0x800014C3, "Trekka mB"},
    {0x800014C8, "Trekka mB (DS)"},
    {0x800014C9, "Trekka mC"},
    {0x80000268, "Trekka mD"},
    {0, ""},
};

// The zero row ends the search, so a new row must go above it to be found.
const ArticleRow s_Articles[] = {
    {0x800014BE, "73214"},
    {0x800014C3, "73239"},
    {0x800014C8, "73562"},
    {0x800014C9, "73827"},
    {0x80000268, "73962"},
    {0, ""},
};

// Hands out a reference into the static table, so it stays valid. Callers test row.number for 0 to
// tell a miss from a hit; asking for 0 also yields the terminator.
const FirmwareFileRow& FindFirmwareFile(uint32_t number)
{
    const FirmwareFileRow* r = s_FirmwareFiles;
    while (r->number != 0 && r->number != number) ++r;
    return *r;
}

const ModelNameRow& FindModelName(uint32_t number)
{
    const ModelNameRow* r = s_ModelNames;
    while (r->number != 0 && r->number != number) ++r;
    return *r;
}

uint32_t NumberOfArticle(const QString& text)
{
    if (text.isEmpty()) return 0;
    // Up to five characters are compared as they stand; longer text is taken as a serial number
    // from which the article is extracted first.
    const QString article = text.size() > 5 ? SuffixedIdString(text).GetArticleNumber() : text;
    for (const ArticleRow* r = s_Articles; r->number != 0; ++r)
        if (article.compare(QLatin1String(r->article), Qt::CaseInsensitive) == 0) return r->number;
    return 0;
}

QString InfoFilePath(const QString& root)
{
    return root.isEmpty() ? QString() : CardFiles::Join(root, QStringLiteral("SYSTEM/HvConf.ini"));
}

bool InfoFileExists(const QString& root)
{
    return CardFiles::Access(InfoFilePath(root), 0);
}

} // namespace DeviceModels

namespace {
// The format must hold exactly one int conversion. With "%.4i" the number is padded to four
// digits, so 804 gives "HV0804", and the flag is removed first so that it doesn't distort the
// digits.
QString generic(const char* format, uint32_t number)
{
    return QString::asprintf(format, int(CFirmwareFileInfo::WithoutFlag(number)));
}
} // namespace

// ---- CFirmwareFileInfo ----

CFirmwareFileInfo::CFirmwareFileInfo(uint32_t number)
{
    if (WithoutFlag(number) == 0) return;
    const DeviceModels::FirmwareFileRow& row = DeviceModels::FindFirmwareFile(number);
    if (row.number != 0) {
        m_number = row.number;
        m_folder = QString::fromLatin1(row.folder);
        m_file = QString::fromLatin1(row.file);
        return;
    }
    // The number is stored with its flag, although the generic names don't show it.
    m_number = number;
    m_folder = generic("HV%.4i", number);
    m_file = generic("hv%.4i.hex", number);
}

// Given names win, and only empty ones are filled in. The table is not consulted here, so an empty
// folder for 0x800014BE becomes "HV5310", not "TrekkaA".
CFirmwareFileInfo::CFirmwareFileInfo(uint32_t number, const QString& folder, const QString& file)
    : m_number(number)
    , m_folder(folder)
    , m_file(file)
{
    if (WithoutFlag(number) == 0) {
        CFirmwareFileInfo::Clear();
        return;
    }
    if (m_folder.isEmpty()) m_folder = generic("HV%.4i", number);
    if (m_file.isEmpty()) m_file = generic("hv%.4i.hex", number);
}

void CFirmwareFileInfo::Clear()
{
    m_number = 0;
    m_folder.clear();
    m_file.clear();
}

// ---- CFirmwareFileVersion ----

CFirmwareFileVersion::CFirmwareFileVersion(
    uint32_t number, uint32_t build, uint32_t softwareVersion, uint32_t loaderVersion)
    : CFirmwareFileInfo(number)
    , m_build(build & 0xFFFF)
    , m_software(softwareVersion)
    , m_loader(loaderVersion)
{ }

// Packs each version as major in the high and minor in the low 16 bits: 3 and 12 give 0x0003000C.
// The masks keep an oversized part from spilling into the other half.
CFirmwareFileVersion::CFirmwareFileVersion(
    uint32_t number, uint32_t major, uint32_t minor, uint32_t build, uint32_t loaderMajor, uint32_t loaderMinor)
    : CFirmwareFileVersion(number, build, ((major & 0xFFFF) << 16) | (minor & 0xFFFF),
        ((loaderMajor & 0xFFFF) << 16) | (loaderMinor & 0xFFFF))
{ }

void CFirmwareFileVersion::Clear()
{
    CFirmwareFileInfo::Clear();
    m_build = m_software = m_reserved = m_loader = 0;
}

// ---- CModelInfo ----

CModelInfo::CModelInfo(uint32_t number)
{
    if (CFirmwareFileInfo::WithoutFlag(number) == 0) return;
    const DeviceModels::ModelNameRow& row = DeviceModels::FindModelName(number);
    if (row.number != 0) {
        m_number = row.number;
        m_name = QString::fromLatin1(row.name);
        return;
    }
    m_number = number;
    m_name = generic("Korvo %.4i", number);
}

CModelInfo::CModelInfo(uint32_t number, const QString& name)
    : m_number(number)
    , m_name(name)
{
    if (CFirmwareFileInfo::WithoutFlag(number) == 0) {
        CModelInfo::Clear();
        return;
    }
    if (m_name.isEmpty()) m_name = generic("Korvo %.4i", number);
}

// A known article overrides the number: 5310 with article "73214" gives "Trekka mA", whereas 5310
// alone would be "Korvo 5310". Without a usable number the result is empty, whatever the article
// says.
CModelInfo CModelInfo::FromArticle(uint32_t number, const QString& article)
{
    if (CFirmwareFileInfo::WithoutFlag(number) == 0) return CModelInfo();
    const uint32_t n = DeviceModels::NumberOfArticle(article);
    return CModelInfo(CFirmwareFileInfo::WithoutFlag(n) != 0 ? n : number);
}

// The flag is ignored, so 0x80000268 (616) falls in the range just as plain 616 does.
bool CModelInfo::CannotUpdateAlone() const
{
    const uint32_t n = CFirmwareFileInfo::WithoutFlag(m_number);
    return n >= 600 && n <= 621;
}

void CModelInfo::Clear()
{
    m_number = 0;
    m_name.clear();
}
