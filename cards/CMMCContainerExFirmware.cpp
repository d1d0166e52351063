// The firmware update wizard of the card container.
#include "base/CGErrBox.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "cards/CConnectedKorvo.h"
#include "cards/CFWUpdatePages.h"
#include "cards/CMMCContainerEx.h"
#include "cards/CWizard.h"
#include "cards/FirmwareHexCheck.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

constexpr unsigned IDS_FOLDER_NOT_USABLE = 9424;
constexpr unsigned IDS_NO_HEX_FILES = 9425;
constexpr unsigned IDS_FIRMWARE_NOT_COPIED = 9426;
constexpr unsigned IDS_BACKUP_FOLDER = 11523;
constexpr unsigned IDS_CARD_NOT_READY = 19504;

void warn(unsigned id, const QString& insert, const QString& details = QString())
{
    CGErrBox& box = CGErrBox::GetErrBox();
    if (!details.isEmpty()) box.ErrDetailsDirect(details);
    box.ErrBox(CGErrBox::Warning, id, {insert});
}

// The regular "*.hex" files of the folder (extension in any case), in name order.
QStringList hexFiles(const QString& folder)
{
    QStringList out;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive) || name.size() <= 4) continue;
        const QString path = Utils::AddFileNameToPath(folder, name);
        struct stat st
        { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out << path;
    }
    return out;
}

// The folder's "*.hex" files, each read whole and checked before any page runs (the recorder flashes
// what it finds); none, with the user told why, when the folder or a file will not do.
QStringList checkedHexFiles(const QString& hexFolder)
{
    if (hexFolder.isEmpty() || !Utils::IsValidDirectory(hexFolder, 0)) {
        warn(IDS_FOLDER_NOT_USABLE, hexFolder);
        return {};
    }
    const QStringList files = hexFiles(hexFolder);
    if (files.isEmpty()) warn(IDS_NO_HEX_FILES, QStringLiteral("*.hex"));
    for (const QString& f : files) {
        const FirmwareHexCheck::Report r = FirmwareHexCheck::CheckFile(f);
        if (r.ok()) continue;
        QString why = QString::fromLatin1(FirmwareHexCheck::Describe(r.result));
        if (r.line > 0) why += QStringLiteral(" (line %1)").arg(r.line);
        warn(IDS_FIRMWARE_NOT_COPIED, f, Utils::GetFileName(f) + QStringLiteral(": ") + why);
        return {};
    }
    return files;
}

// The file of the device's firmware must be among the files (a shared folder holds other models' files
// too); the user is told when it is not.
bool holdsFirmwareOf(CConnectedKorvo& device, const QStringList& files, const QString& hexFolder)
{
    const QString wanted = CKorvoFirmwareDefs::GetHexFileName(device.GetFirmwareNumber());
    for (const QString& f : files)
        if (Utils::GetFileName(f).compare(wanted, Qt::CaseInsensitive) == 0) return true;
    warn(IDS_FIRMWARE_NOT_COPIED, Utils::AddFileNameToPath(hexFolder, wanted));
    return false;
}

} // namespace

int CMMCContainerEx::UploadFirmware(const QString& hexFolder, const QString& newVersion, const QString& backupFolder)
{
    const QStringList files = checkedHexFiles(hexFolder);
    if (files.isEmpty()) return -1;
    CConnectedKorvo device(GetMMCDir(MMC_ROOT, false, false));
    if (!device.IsValid()) {
        // Without a recorder there is no firmware number to choose the file by.
        warn(IDS_CARD_NOT_READY, QString());
        return -1;
    }
    if (!holdsFirmwareOf(device, files, hexFolder)) return -1;

    const QString serial = device.GetFileSerNo();
    QString backupPath;
    if (!device.CanUpdateAlone()) {
        // The serial number comes from the card: it names a file only when it is a plain name.
        QString folder = backupFolder;
        Utils::PathEndsWithSlash(folder, false);
        if (folder.isEmpty() || !Utils::IsValidFileName(serial + QStringLiteral(".ini"))
            || Utils::CreateDirectoryRecursive(QFile::encodeName(folder).constData(), false) != 0) {
            warn(IDS_BACKUP_FOLDER, backupFolder);
            return -1;
        }
        backupPath = Utils::AddFileNameToPath(backupFolder, serial + QStringLiteral(".ini"));
    }
    const QString updateIni = Utils::AddFileNameToPath(backupFolder, QStringLiteral("Update.ini"));

    QList<CWizardPage*> pages;
    if (!backupPath.isEmpty()) pages << new CBackupPage;
    pages << new CCopyPage(
        this, files, backupPath, updateIni, newVersion, serial, device.GetVersionString(false, false));
    if (!backupPath.isEmpty()) {
        pages << new CDisconnectPage(this) << new CManualPage << new CReconnectPage(this)
              << new CRestorePage(this, backupPath, updateIni, serial);
    }
    pages << new CDonePage;
    CWizard wizard(pages);
    return wizard.DoModal();
}
