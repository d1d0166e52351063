/*
 * Works out which recorder model a firmware file belongs to and reads its versions. Folder and
 * file name give a first definition, partly through a table of special models; the head of the
 * file must then carry the same firmware number before the versions are taken over. The directory
 * scans do this file by file and gather the accepted ones in a map by firmware number. A refused
 * file shows as an object with model number 0, so ask IsValid before using the versions.
 */
#include "cards/CKorvoFirmware.h"

#include "base/SpecialFolders.h"
#include "cards/CMmcFileFind.h"
#include "cards/CardFiles.h"
#include "cards/CardNumbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

// ---- CKorvoFirmwareDefs ----

const CKorvoFirmwareDefs CKorvoFirmwareDefs::s_SpecialFWs[] = {
    {"73214", "Trekka A", "TrekkaA", 5310, 5310},
    {"73239", "Trekka B", "TrekkaB", 5315, 5315},
    {"73562", "Trekka B (DS)", "TrekkaB2", 5320, 5320},
    {"73827", "Trekka C", "TrekkaC", 5321, 5321},
    {"73962", "Trekka D", "TrekkaD", 616, 616},
    {"", "Korvo Alto", "HV5320", 5320, 5320},
    {"", "Korvo Alto X", "HV5321", 5321, 5321},
    {"", "Korvo Lumen", "HV5322", 5322, 5322},
    {"", "Korvo Brio 1", "HV0611", 611, 611},
    {"", "Korvo Brio 2", "HV0616", 616, 616},
    {"", "Korvo Brio 3", "HV0621", 621, 621},
    {"", "Korvo Vela Key", "HV0800", 801, 801},
    {"", "Korvo Vela", "HV0800", 802, 802},
    {"", "Korvo Vela Plus", "HV0800", 803, 803},
    {"", "Korvo Vela Plus Air", "HV0800", 804, 804},
};
// The lookups count rows up to this number, so it changes together with the table: too high reads
// past the last row, too low hides rows.
const int CKorvoFirmwareDefs::s_SpecialFWNum = 15;
const CKorvoFirmwareDefs CKorvoFirmwareDefs::s_InvalidFW;

CKorvoFirmwareDefs::CKorvoFirmwareDefs(
    const char* serNo, const char* uiName, const char* folder, uint32_t number, uint32_t firmwareNumber)
    : m_serNo(QString::fromLatin1(serNo))
    , m_uiName(QString::fromLatin1(uiName))
    , m_folder(QString::fromLatin1(folder))
    , m_number(number)
    , m_firmwareNumber(firmwareNumber ? firmwareNumber : number)
{ }

CKorvoFirmwareDefs::CKorvoFirmwareDefs(const CKorvoFirmwareDefs& def, uint32_t firmwareNumber)
    : CKorvoFirmwareDefs(def)
{
    if (firmwareNumber) m_firmwareNumber = firmwareNumber;
}

CKorvoFirmwareDefs::CKorvoFirmwareDefs(uint32_t number, uint32_t firmwareNumber)
    : m_number(number)
    , m_firmwareNumber(firmwareNumber ? firmwareNumber : number)
{
    if (number == 0) return;
    m_uiName = QString::asprintf("Korvo %.4i", int(number));
    // The folder follows the firmware, not the model: number 616 with firmware 621 gives "Korvo
    // 0616" and "HV0621".
    m_folder = QString::asprintf("HV%.4i", int(m_firmwareNumber));
}

QString CKorvoFirmwareDefs::GetHexFileName(uint32_t firmwareNumber)
{
    return QString::asprintf("hv%.4i.hex", int(firmwareNumber));
}

CKorvoFirmwareDefs CKorvoFirmwareDefs::FWDefByNumberAndSerNo(uint32_t number, QString serial, uint32_t firmwareNumber)
{
    if (serial.size() < 5) return CKorvoFirmwareDefs(number, firmwareNumber);
    // A long serial holds the article number at characters 3 to 7: "0073562123" gives "73562".
    // Serials of 5 to 7 characters are compared whole.
    if (serial.size() > 7) serial = serial.mid(2, 5);
    const uint32_t f = firmwareNumber ? firmwareNumber : number;
    for (int i = 0; i < s_SpecialFWNum; ++i) {
        const CKorvoFirmwareDefs& row = s_SpecialFWs[i];
        // Article number and firmware must both fit, since the row brings its own model number:
        // 73562 with firmware 5320 gives "Trekka B (DS)", with 5321 the generic definition.
        if (!row.m_serNo.isEmpty() && row.m_serNo.compare(serial, Qt::CaseInsensitive) == 0 && row.IsCompatible(f))
            return CKorvoFirmwareDefs(row, f);
    }
    return CKorvoFirmwareDefs(number, f);
}

CKorvoFirmwareDefs CKorvoFirmwareDefs::FWDefByFolder(const QString& path)
{
    if (path.isEmpty()) return s_InvalidFW;
    QString folder = Utils::GetFolderOfPath(path);
    while (folder.endsWith(u'/')) folder.chop(1);
    const QString name = folder.mid(folder.lastIndexOf(u'/') + 1);
    // Table folders come before the number in the name, and the first matching row wins, so the
    // order of rows with the same folder matters.
    for (int i = 0; i < s_SpecialFWNum; ++i)
        if (s_SpecialFWs[i].m_folder.compare(name, Qt::CaseInsensitive) == 0) return s_SpecialFWs[i];
    if (name.size() > 2 && name.startsWith(QLatin1String("HV"), Qt::CaseInsensitive)) {
        const int32_t n = CardNumbers::LeadingInt(QStringView(name).mid(2));
        if (n != 0) return CKorvoFirmwareDefs(uint32_t(n), 0);
    }
    return s_InvalidFW;
}

// Does not look in the table, so the texts are generic: "hv0616.hex" gives "Korvo 0616" and
// "HV0616".
CKorvoFirmwareDefs CKorvoFirmwareDefs::FWDefByHexFile(const QString& path)
{
    if (path.isEmpty()) return s_InvalidFW;
    const QString name = Utils::GetNameWithExtension(path);
    if (name.size() > 5 && name.startsWith(QLatin1String("hv"), Qt::CaseInsensitive)
        && name.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive)) {
        const int32_t n = CardNumbers::LeadingInt(QStringView(name).mid(2, 4));
        if (n != 0) return CKorvoFirmwareDefs(uint32_t(n), 0);
    }
    return s_InvalidFW;
}

// ---- CFirmwareVersion ----

CFirmwareVersion::CFirmwareVersion()
    : m_def(CKorvoFirmwareDefs::s_InvalidFW)
{ }

CFirmwareVersion::CFirmwareVersion(const CKorvoFirmwareDefs& def, uint32_t major, uint32_t minor, uint32_t build,
    uint32_t loaderMajor, uint32_t loaderMinor)
    : m_major(major)
    , m_minor(minor)
    , m_build(build)
    , m_loaderMajor(loaderMajor)
    , m_loaderMinor(loaderMinor)
    , m_def(def)
{ }

void CFirmwareVersion::reset()
{
    m_major = m_minor = m_build = m_loaderMajor = m_loaderMinor = 0;
    m_def = CKorvoFirmwareDefs::s_InvalidFW;
}

// For number and firmware 616, build 7, version 1.2 and loader 1.0 the forms are "0616;7;1.2",
// "0616;7;1.2;1.0" and "0616;7;1.2;1.0;0616"; first wins when both flags are set.
QString CFirmwareVersion::GetVersionString(bool first, bool second) const
{
    if (!IsValid()) return QString();
    const int number = int(GetNumber()), build = int(m_build), major = int(m_major), minor = int(m_minor);
    if (first) return QString::asprintf("%.4i;%i;%i.%i", number, build, major, minor);
    if (second)
        return QString::asprintf(
            "%.4i;%i;%i.%i;%i.%i", number, build, major, minor, int(m_loaderMajor), int(m_loaderMinor));
    return QString::asprintf("%.4i;%i;%i.%i;%i.%i;%.4i", number, build, major, minor, int(m_loaderMajor),
        int(m_loaderMinor), int(GetFirmwareNumber()));
}

QString CFirmwareVersion::GetHumanReadableVersionString() const
{
    if (!IsValid()) return QString();
    return QStringLiteral("%1 (Version %2.%3 Build %4)")
        .arg(m_def.GetUIName())
        .arg(int(m_major))
        .arg(int(m_minor))
        .arg(int(m_build));
}

// ---- CKorvoFirmware ----

CKorvoFirmware::CKorvoFirmware(const QString& path)
{
    Init(path);
}

// An unknown folder leaves the decision to the file name. A known one needs a file name with the
// same firmware number and then gives the result, with its own model name: "TrekkaB2/hv5320.hex"
// is "Trekka B (DS)", while "TrekkaB2/hv5321.hex" is invalid.
CKorvoFirmwareDefs CKorvoFirmware::GuessFirmwareDef(const QString& path)
{
    if (path.isEmpty()) return CKorvoFirmwareDefs::s_InvalidFW;
    const CKorvoFirmwareDefs d = CKorvoFirmwareDefs::FWDefByFolder(path);
    const CKorvoFirmwareDefs h = CKorvoFirmwareDefs::FWDefByHexFile(path);
    if (!d.IsValid()) return h;
    if (d.IsCompatible(h)) return d;
    return CKorvoFirmwareDefs::s_InvalidFW;
}

// The old state goes first and the new definition is set only after the head is checked, so each
// failure leaves an invalid object with an empty path.
bool CKorvoFirmware::Init(const QString& path)
{
    reset();
    m_path.clear();
    const CKorvoFirmwareDefs def = GuessFirmwareDef(path);
    if (!def.IsValid()) return false;
    // A firmware file is a regular file; a link is not followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting for a writer
    // when the name is a FIFO.
    if (fd < 0) return false;
    char head[HEAD_BYTES];
    qsizetype got = 0;
    while (got < HEAD_BYTES) {
        const ssize_t n = ::read(fd, head + got, size_t(HEAD_BYTES - got));
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    // The version fields end at position 25: a shorter head has no version.
    if (got < HEAD_MINIMUM) return false;
    const QByteArrayView h(head, got);
    // An Intel HEX record starts with a colon and 8 digits, so its data begins at position 9. Data
    // digits "5320001201050200" read as firmware 5320, build 12, version 1.5 and loader 2.0.
    // sliced needs the whole range to exist, which the minimum length has ensured.
    auto field = [&](int pos, int len) { return uint32_t(CardNumbers::LeadingInt(h.sliced(pos, len))); };
    if (!def.IsCompatible(field(9, 4))) return false;
    m_def = def;
    m_path = path;
    m_build = field(13, 4);
    m_major = field(17, 2);
    m_minor = field(19, 2);
    m_loaderMajor = field(21, 2);
    m_loaderMinor = field(23, 2);
    return true;
}

int CKorvoFirmware::ScanDirForFirmwares(const QString& folder, Map& map)
{
    CMmcFileFind ff;
    bool more = ff.FindFile(CardFiles::Join(folder, QStringLiteral("hv*.hex")));
    while (more) {
        // The answer tells whether another file follows, so the current one is handled even when
        // it is false.
        more = ff.FindNextFile();
        if (ff.IsDirectory() || QFileInfo(ff.GetFilePath()).isSymLink()) continue;
        CKorvoFirmware fw(ff.GetFilePath());
        // The map holds plain CFirmwareVersion objects, so this copy drops the path of the file.
        if (fw.IsValid()) map[fw.GetFirmwareNumber()] = fw;
    }
    return int(map.size());
}

// The folder's own files come first, then the subfolders by name; for equal firmware numbers the
// last one read stays. Leaving out links keeps the recursion from running in a circle.
int CKorvoFirmware::ScanForAllFirmwares(const QString& folder, Map& map)
{
    ScanDirForFirmwares(folder, map);
    const QStringList subs
        = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QString& sub : subs) ScanForAllFirmwares(CardFiles::Join(folder, sub), map);
    return int(map.size());
}

QString CKorvoFirmware::ScanForAllFirmwares(const QString& folder, bool readable)
{
    Map map;
    if (ScanForAllFirmwares(folder, map) == 0) return QString();
    QStringList texts;
    for (const auto& [number, version] : map)
        texts << (readable ? version.GetHumanReadableVersionString() : version.GetVersionString(false, false));
    return texts.join(QStringLiteral(", "));
}

// Looks in the folder itself, not below it; a number not found gives an invalid version.
CFirmwareVersion CKorvoFirmware::GetFirmware(const QString& folder, uint32_t firmwareNumber)
{
    Map map;
    ScanDirForFirmwares(folder, map);
    const auto it = map.find(firmwareNumber);
    return it == map.end() ? CFirmwareVersion() : it->second;
}
