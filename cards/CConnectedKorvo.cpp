/*
 * Identifies a recorder from the "DEVICE" section of a configuration file, whose version text
 * reads number;build;major.minor;loaderMajor.loaderMinor, with an optional firmware number at the
 * end. CConnectedKorvo keeps the serials and the version as plain text and rereads them through
 * Check, which tests for the file first and reads the serial before the version, because the
 * firmware definition is looked up with it. CDeviceInfo reads the same fields but rejects the file
 * when the serial, model or version does not hold up, and its constructor then clears it.
 * CDriveDeviceInfo adds the root, so that the file can be looked for again later.
 */
#include "cards/CConnectedKorvo.h"

#include "cards/CDeviceInfo.h"
#include "cards/CDriveDeviceInfo.h"
#include "cards/CardFiles.h"
#include "cards/CardNumbers.h"
#include "cards/DeviceModels.h"

#include <QList>

namespace {
const QString kDevice = QStringLiteral("DEVICE");
const QString kConfig = QStringLiteral("SYSTEM/HVConf.ini");

// QChar::isDigit would also accept the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The first parts of a ";" list, as the list reader splits it (empty parts kept, none after a
// trailing separator); a long list costs no more than the parts asked for.
QList<QStringView> firstParts(QStringView text, int wanted)
{
    // The parts are views into the text, which must outlive them unchanged. "a;;b;" gives "a", ""
    // and "b"; an empty text gives no parts.
    QList<QStringView> parts;
    qsizetype pos = 0;
    while (parts.size() < wanted && pos < text.size()) {
        const qsizetype semi = text.indexOf(u';', pos);
        if (semi < 0) {
            parts << text.mid(pos);
            break;
        }
        parts << text.mid(pos, semi - pos);
        pos = semi + 1;
    }
    return parts;
}
} // namespace

std::atomic<int> CConnectedKorvo::m_bIsNonHVSKorvo {0};

CConnectedKorvo::CConnectedKorvo(const QString& root)
    : m_root(root)
{
    // Without a root the object stays empty and no file is touched. With one, the file path is
    // kept even when the recorder is offline, so a later Check can still find it.
    if (root.isEmpty()) return;
    m_deviceFile = CardFiles::Join(root, kConfig);
    Check();
}

bool CConnectedKorvo::IsOnline(const QString& root)
{
    // Cleared before the test for an empty root, so a call with no root clears it as well.
    m_bIsNonHVSKorvo = 0;
    if (root.isEmpty()) return false;
    return CardFiles::Access(CardFiles::Join(root, kConfig), 0);
}

bool CConnectedKorvo::IsOnline() const
{
    return !m_deviceFile.isEmpty() && IsOnline(m_root);
}

CFirmwareVersion CConnectedKorvo::GetFirmwareVersion(const QString& root)
{
    // The conversion to the return type keeps the version part only; the serials and paths are
    // dropped with the temporary object.
    return CConnectedKorvo(root);
}

// Old values are cleared first, so an offline recorder leaves nothing stale behind. True means
// only that the file was there: a version that cannot be parsed does not change the result.
bool CConnectedKorvo::Check()
{
    reset();
    m_rawVersion.clear();
    m_pcb.clear();
    m_serial.clear();
    if (!IsOnline()) return false;
    m_serial
        = CardFiles::ProfileString(m_deviceFile, kDevice, QStringLiteral("SERIALBARCODE"), QString(), SERIAL_BUFFER);
    m_pcb = CardFiles::ProfileString(m_deviceFile, kDevice, QStringLiteral("SERIALPCB"), QString(), SERIAL_BUFFER);
    InitFirmwareVersion();
    return true;
}

// "1234;56;2.10;1.3" gives number 1234, build 56, version 2.10 and loader 1.3. When parsing fails,
// m_rawVersion still holds the text that was read.
bool CConnectedKorvo::InitFirmwareVersion()
{
    reset();
    if (m_deviceFile.isEmpty() || !IsOnline()) return false;
    m_rawVersion
        = CardFiles::ProfileString(m_deviceFile, kDevice, QStringLiteral("VERSION"), QString(), VERSION_BUFFER);
    if (m_rawVersion.isEmpty()) return false;
    QList<QStringView> parts = firstParts(m_rawVersion, 5);
    if (parts.size() < 4) return false;
    // Without a fifth part the first number also serves as the firmware number, 1234 in the
    // example above.
    if (parts.size() == 4) parts << parts[0];
    const uint32_t number = uint32_t(CardNumbers::LeadingInt(parts[0]));
    if (number == 0) return false;
    const uint32_t firmware = uint32_t(CardNumbers::LeadingInt(parts[4]));
    const CKorvoFirmwareDefs def = CKorvoFirmwareDefs::FWDefByNumberAndSerNo(number, m_serial, firmware);
    if (!def.IsValid()) return false;
    m_def = def;
    m_build = uint32_t(CardNumbers::LeadingInt(parts[1]));
    if (!MajorMinor(parts[2].toString(), m_major, m_minor)
        || !MajorMinor(parts[3].toString(), m_loaderMajor, m_loaderMinor)) {
        // The definition and build are already stored at this point, so a bad version pair must
        // not leave them half filled.
        reset();
        return false;
    }
    return true;
}

// Splits at the first dot and reads each side as a whole number: "2.10" gives 2 and 10, so it is a
// later version than "2.9".
bool CConnectedKorvo::MajorMinor(const QString& text, uint32_t& major, uint32_t& minor)
{
    major = minor = 0;
    if (text.size() <= 2) return false;
    const qsizetype dot = text.indexOf(u'.');
    if (dot <= 0 || dot == text.size() - 1) return false;
    major = uint32_t(CardNumbers::LeadingInt(QStringView(text).left(dot)));
    minor = uint32_t(CardNumbers::LeadingInt(QStringView(text).mid(dot + 1)));
    return true;
}

// Without a recheck this is the value of the last Check, even if the recorder has gone since. A
// recheck rereads the PCB serial and the version as well.
QString CConnectedKorvo::GetFileSerNo(bool recheck)
{
    if (recheck) Check();
    return m_serial;
}

QString CConnectedKorvo::GetFilePcbNo(bool recheck)
{
    if (recheck) Check();
    return m_pcb;
}

QString CConnectedKorvo::GetFileVersionStringRaw(bool recheck)
{
    if (recheck) Check();
    return m_rawVersion;
}

// ---- CDeviceInfo ----

CDeviceInfo::CDeviceInfo(const QString& root)
{
    // ReadInfoFile may fail after it has stored the serials, so the partial result is cleared
    // here.
    if (!ReadDrive(root)) CDeviceInfo::Clear();
}

bool CDeviceInfo::ReadDrive(const QString& root)
{
    return ReadInfoFile(DeviceModels::InfoFilePath(root));
}

void CDeviceInfo::Clear()
{
    CModelInfo::Clear();
    m_serial.Reset();
    m_pcb.clear();
    m_firmware.Clear();
}

bool CDeviceInfo::ReadInfoFile(const QString& path)
{
    if (path.isEmpty() || !CardFiles::Access(path, 4)) return false;
    const QString serialText
        = CardFiles::ProfileString(path, kDevice, QStringLiteral("SERIALBARCODE"), QString(), SERIAL_BUFFER);
    m_pcb = CardFiles::ProfileString(path, kDevice, QStringLiteral("SERIALPCB"), QString(), PCB_BUFFER);
    const QString version
        = CardFiles::ProfileString(path, kDevice, QStringLiteral("VERSION"), QString(), VERSION_BUFFER);

    const SuffixedIdString serial(serialText);
    // m_pcb has already been overwritten by now, so a caller that gets false must not rely on the
    // old contents.
    if (!serial.IsValid(-1)) return false;
    m_serial = serial;
    // Only the first 8 characters must be digits: "12345678-B" is kept whole, while "1234567A"
    // becomes "00000000".
    bool pcbDigits = m_pcb.size() >= 8;
    for (int i = 0; pcbDigits && i < 8; ++i) pcbDigits = isAsciiDigit(m_pcb[i]);
    if (!pcbDigits) m_pcb = QStringLiteral("00000000");

    if (version.isEmpty()) return false;
    const QStringView v(version);
    qsizetype pos = 0;
    // The text up to the next separator; false when it is missing (and required).
    auto next = [&](QChar sep, bool required, QStringView& out) {
        const qsizetype at = v.indexOf(sep, pos);
        if (at < 0) {
            if (required) return false;
            out = v.mid(pos);
            pos = v.size();
            return true;
        }
        out = v.mid(pos, at - pos);
        pos = at + 1;
        return true;
    };
    // These are views into the local version string and are turned into numbers before it goes out
    // of scope.
    QStringView numberText, build, major, minor, loaderMajor, loaderMinor;
    if (!next(u';', true, numberText)) return false;
    const CModelInfo model
        = CModelInfo::FromArticle(uint32_t(CardNumbers::LeadingInt(numberText)), serial.GetArticleNumber());
    if (model.GetNumber() == 0) return false;
    if (!next(u';', true, build) || !next(u'.', true, major) || !next(u';', true, minor)
        || !next(u'.', true, loaderMajor))
        return false;
    const qsizetype semi = v.indexOf(u';', pos);
    loaderMinor = semi < 0 ? v.mid(pos) : v.mid(pos, semi - pos);
    // "1234;56;2.10;1.3;77" gives firmware number 77; without the last part the number of the
    // model found is used.
    const uint32_t firmwareNumber = semi < 0 ? model.GetNumber() : uint32_t(CardNumbers::LeadingInt(v.mid(semi + 1)));
    const CFirmwareFileVersion firmware(firmwareNumber, uint32_t(CardNumbers::LeadingInt(major)),
        uint32_t(CardNumbers::LeadingInt(minor)), uint32_t(CardNumbers::LeadingInt(build)),
        uint32_t(CardNumbers::LeadingInt(loaderMajor)), uint32_t(CardNumbers::LeadingInt(loaderMinor)));
    if (!firmware.IsValid()) return false;
    // Firmware, number and name are stored only after every check has passed, so a number set here
    // stands for a complete read.
    m_firmware = firmware;
    m_number = model.GetNumber();
    m_name = model.GetName();
    return true;
}

// ---- CDriveDeviceInfo ----

CDriveDeviceInfo::CDriveDeviceInfo(const QString& root)
    : CDeviceInfo(root)
    , m_root(root)
{
    // Number 0 means that the read failed. The contents are cleared but the root is kept.
    if (GetNumber() == 0) CDriveDeviceInfo::Reset(false);
}

bool CDriveDeviceInfo::IsConnected() const
{
    // The file is looked for on each call, so a drive that has been pulled out reads as not
    // connected although its data is still held here.
    return IsValid() && DeviceModels::InfoFileExists(m_root);
}

void CDriveDeviceInfo::Reset(bool forgetDrive)
{
    CDeviceInfo::Clear();
    if (forgetDrive) m_root.clear();
}
