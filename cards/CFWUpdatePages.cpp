/*
 * Saves a recorder's settings, puts new firmware on its card and later writes the settings back,
 * mostly in worker functions of wizard pages. The copy worker leaves two things for the restore
 * worker: a backup stamped with the old version, and a section of the update ini, named by the
 * serial number, with FwOld, FwNew and SaveSettings. The restore worker goes on only when these
 * agree with each other and with the version the recorder now reports. Workers look for a cancel
 * between steps and end by posting a report.
 */
#include "cards/CFWUpdatePages.h"

#include "base/CopyEngine.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "cards/CConnectedKorvo.h"
#include "cards/CMMCContainerEx.h"
#include "platform/IniFile.h"
#include "platform/PathBytes.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned IDS_FW_CARD_NOT_READY = 19504;
constexpr unsigned IDS_CANCELLED = 26641;
constexpr unsigned IDS_NO_CONTAINER = 26642;
constexpr unsigned IDS_FW_NOT_COPIED = 9426;
constexpr unsigned IDS_SETTINGS_NOT_SAVED = 9427;
constexpr unsigned IDS_RECORD_MISMATCH = 9428;
constexpr unsigned IDS_SETTINGS_NOT_RESTORED = 9429;

// A copy of the wizard's: checked, outside the histories, quiet card checks, shown in the wizard's page.
FileJob wizardCopy(const CFiles& sources, const CFiles& targets, quint32 progressWindow)
{
    FileJob job;
    job.operation = FileJob::Copy;
    job.sources = sources;
    job.targets = targets;
    job.status = CDssHeader::STATUS_NONE;
    job.options = FileJobOption::Verify | FileJobOption::Pauses | FileJobOption::Protocol
        | FileJobOption::SkipProtectionTest | FileJobOption::QuietCardChecks;
    job.progress.target = FileJobProgress::Window;
    job.progress.window = progressWindow;
    job.progress.endTimeout = long(qint32(progressWindow));
    return job;
}

// lstat looks at the link itself, so a symbolic link is not regular here; neither is a path that
// cannot be examined.
bool isRegular(const QString& path)
{
    struct stat st
    { };
    return ::lstat(platform::pathBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A dangling symbolic link counts as existing, so its name is not taken for a free one.
bool exists(const QString& path)
{
    struct stat st
    { };
    return ::lstat(platform::pathBytes(path).constData(), &st) == 0;
}

QByteArray readAll(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok) return {};
    // Read from the medium, not from the cache of what was just written.
    ::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED);
    const QByteArray data = f.readAll();
    *ok = f.error() == QFileDevice::NoError;
    return data;
}

bool sameBytes(const QString& a, const QString& b)
{
    bool okA = false, okB = false;
    const QByteArray x = readAll(a, &okA);
    const QByteArray y = readAll(b, &okB);
    // Both flags are needed: two files that cannot be opened give two empty arrays, which compare
    // equal.
    return okA && okB && x == y;
}

// The last byte of a configuration file written by a recorder may be NUL.
bool blankTrailingNulFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    if (f.size() == 0) return true;
    if (!f.seek(f.size() - 1)) return false;
    char c = 1;
    if (!f.getChar(&c)) return false;
    if (c != 0) return true;
    // getChar has moved past the last byte; without the second seek putChar would append a blank
    // instead of overwriting the NUL.
    return f.seek(f.size() - 1) && f.putChar(' ') && f.flush();
}

// A backup already there belongs to an update that was broken off: it keeps its settings under a name
// of its own.
bool moveAside(const QString& path)
{
    if (!exists(path)) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = Utils::NextUniqueName(path, [](const QString& n) { return exists(n); });
        if (aside.isEmpty()) return false;
        // The name was free when chosen but may be taken by now. The rename then gives EEXIST and
        // the next round picks another name; other errors end the search.
        const int r = CopyEngine::RenameNoReplace(path, aside);
        if (r == 0) return CopyEngine::SyncFolderOf(aside) == 0;
        if (r != EEXIST) return false;
    }
    return false;
}

// Files onto the card in place of the files there: each is written under "<name>.new", the card is
// flushed, each copy compared with its source, and only then renamed over its target, so a card pulled
// at any moment holds the old file or the new one, never half a file under the name the recorder reads.
bool replaceOnCard(CMMCContainerEx& c, const QStringList& sources, const QStringList& targets, quint32 progress)
{
    CFiles src, staged;
    for (int i = 0; i < sources.size(); ++i) {
        const QString temp = targets[i] + QStringLiteral(".new");
        // A regular file of this name is a leftover and may go. Anything else, such as a folder or
        // a link, is left alone and ends the job before anything is copied.
        if (isRegular(temp)) ::unlink(platform::pathBytes(temp).constData());
        if (exists(temp)) return false;
        src.push_back(sources[i]);
        staged.push_back(temp);
    }
    // RunAndTell gets staged by pointer, so the names asked for are kept here. A copy that ended
    // up under another name then fails the comparison and is not renamed over a target.
    const CFiles wanted = staged;
    std::vector<int> results;
    bool ok = c.RunAndTell(wizardCopy(src, staged, progress), &staged, &results);
    ok = ok && staged == wanted;
    for (int r : results) ok = ok && r == 0;
    ok = ok && c.FlushMMC();
    // All copies are compared before the first rename, so a bad second file also leaves the first
    // target untouched.
    for (int i = 0; ok && i < sources.size(); ++i) ok = sameBytes(sources[i], wanted[size_t(i)]);
    for (int i = 0; ok && i < sources.size(); ++i)
        ok = ::rename(platform::pathBytes(wanted[size_t(i)]).constData(), platform::pathBytes(targets[i]).constData())
            == 0;
    for (int i = 0; ok && i < targets.size(); ++i) ok = CopyEngine::SyncFolderOf(targets[i]) == 0;
    ok = ok && c.FlushMMC();
    // After success the renames have used up these names and nothing is found; after a failure
    // this removes the copies still staged.
    for (const QString& temp : wanted)
        if (isRegular(temp)) ::unlink(platform::pathBytes(temp).constData());
    return ok;
}

// A private folder for the local copy of the settings (they hold the recorder's passwords).
QString privateFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir(base).exists()) base = QDir::tempPath();
    QByteArray templ = platform::pathBytes(base + QStringLiteral("/zuruzi-fwrestore-XXXXXX"));
    // mkdtemp makes the folder with mode 0700 and writes the chosen name over the six X in templ,
    // which is why templ is what gets returned.
    if (!::mkdtemp(templ.data())) return {};
    return QFile::decodeName(templ);
}

CMMCContainerEx* containerOf(CFWUpdateWizardPage* page)
{
    return dynamic_cast<CMMCContainerEx*>(page->Container());
}

// The checks every worker makes first; false when it has reported.
bool startChecks(CFWUpdateWizardPage* page, CMMCContainerEx*& c)
{
    c = containerOf(page);
    if (!c) {
        CWizardPage::PostReport(page, IDS_NO_CONTAINER, CWizardPage::REPORT_STOPPED);
        return false;
    }
    const QString root = c->GetMMCDir(CMMCContainer::MMC_ROOT, false, false);
    if (root.isEmpty() || !CConnectedKorvo::IsOnline(root)) {
        CWizardPage::PostReport(page, IDS_FW_CARD_NOT_READY, CWizardPage::REPORT_STOPPED);
        return false;
    }
    if (page->IsCancelRequested()) {
        CWizardPage::PostReport(page, IDS_CANCELLED, CWizardPage::REPORT_STOPPED);
        return false;
    }
    return true;
}

// True means the stop has already been reported: the caller must return without posting another
// report.
bool cancelled(CWizardPage* page)
{
    if (!page->IsCancelRequested()) return false;
    CWizardPage::PostReport(page, IDS_CANCELLED, CWizardPage::REPORT_STOPPED);
    return true;
}

} // namespace

QString FirmwareUpdate::NewVersionKey(const QString& newVersion)
{
    // Starting at -1 lets the first search begin at index 0. For "1;2;3;4" pos becomes 1, 3, 5 and
    // left(5) gives "1;2;3"; for "1;2;3" the third search fails and the whole text is returned.
    int pos = -1;
    for (int n = 0; n < 3; ++n) {
        pos = newVersion.indexOf(u';', pos + 1);
        if (pos < 0) return newVersion;
    }
    return newVersion.left(pos);
}

CBackupPage::CBackupPage()
    : CWizardPage(9408, 9409, 0x20)
{ }

// The new version is cut to its key here because CRestorePage::Work compares FwNew, character for
// character, with the recorder's shorter version text.
CCopyPage::CCopyPage(CMMCContainer* container, const QStringList& firmwareFiles, const QString& backupPath,
    const QString& updateIni, const QString& newVersion, const QString& serial, const QString& deviceVersion)
    : CFWUpdateWizardPage(container, 9410, 9411, 0x41, &CCopyPage::Work)
    , m_firmwareFiles(firmwareFiles)
    , m_backupPath(backupPath)
    , m_updateIni(updateIni)
    , m_newVersion(FirmwareUpdate::NewVersionKey(newVersion))
    , m_serial(serial)
    , m_deviceVersion(deviceVersion)
{ }

// Backs up the settings, copies the firmware, then writes the record, which is thus written only
// once both copies have succeeded. With an empty backup path the first and last steps are left
// out.
void CCopyPage::Work(CWizardPage* p)
{
    auto* page = static_cast<CCopyPage*>(p);
    CMMCContainerEx* c = nullptr;
    if (!startChecks(page, c)) return;
    const quint32 progress = page->ProgressHandle();

    if (!page->m_backupPath.isEmpty()) {
        const QString conf = c->GetMMCFile(CMMCContainer::MMC_HVCONF, true, false);
        bool ok = !conf.isEmpty() && moveAside(page->m_backupPath);
        CFiles s, t;
        s.push_back(conf);
        t.push_back(page->m_backupPath);
        std::vector<int> results;
        ok = ok && c->RunAndTell(wizardCopy(s, t, progress), &t, &results);
        // The backup must lie under exactly this path, since the path is what SaveSettings records
        // and the restore page compares.
        ok = ok && t[0] == page->m_backupPath && !results.empty() && results[0] == 0;
        ok = ok && blankTrailingNulFile(page->m_backupPath);
        if (ok) {
            // The saved settings are a recorder file: Windows-1252, as the card holds it.
            platform::IniFile backup(page->m_backupPath, platform::IniFile::Encoding::Windows1252);
            ok = backup.setValue(QStringLiteral("DEVICE"), QStringLiteral("VERSION"), page->m_deviceVersion);
        }
        // The cancel is looked at before ok, so that a copy broken off by the user is reported as
        // cancelled and not as an error.
        if (cancelled(page)) return;
        if (!ok) {
            CWizardPage::PostReport(page, IDS_SETTINGS_NOT_SAVED, CWizardPage::REPORT_ERROR);
            return;
        }
    }

    const QString system = c->GetMMCDir(CMMCContainer::MMC_SYSTEM, true, true);
    QStringList targets;
    for (const QString& f : page->m_firmwareFiles) targets << Utils::AddFileNameToPath(system, Utils::GetFileName(f));
    const bool copied = !system.isEmpty() && replaceOnCard(*c, page->m_firmwareFiles, targets, progress);
    if (cancelled(page)) return;
    if (!copied) {
        QStringList names;
        for (const QString& f : page->m_firmwareFiles) names << Utils::GetFileName(f);
        CWizardPage::PostReport(page, IDS_FW_NOT_COPIED, CWizardPage::REPORT_ERROR, names.join(QStringLiteral(", ")));
        return;
    }

    if (!page->m_backupPath.isEmpty()) {
        // The restore page checks all three values together, so they are written in one
        // transaction.
        platform::IniFile::Transaction record(platform::IniFile::shared(page->m_updateIni));
        bool ok = record.isActive();
        ok = ok && record->setValue(page->m_serial, QStringLiteral("FwOld"), page->m_deviceVersion);
        ok = ok && record->setValue(page->m_serial, QStringLiteral("FwNew"), page->m_newVersion);
        ok = ok && record->setValue(page->m_serial, QStringLiteral("SaveSettings"), page->m_backupPath);
        ok = ok && record.commit();
        if (!ok) {
            CWizardPage::PostReport(page, IDS_SETTINGS_NOT_SAVED, CWizardPage::REPORT_ERROR);
            return;
        }
    }
    // A cancel noticed this late changes only the report: the firmware and the record stay.
    if (cancelled(page)) return;
    CWizardPage::PostReport(page, 0, 1000);
}

CDisconnectPage::CDisconnectPage(CMMCContainer* container)
    : CFWUpdateWizardPage(container, 9412, 9413, 0x2000, &CDisconnectPage::Work)
{ }

void CDisconnectPage::Work(CWizardPage* page)
{
    if (cancelled(page)) return;
    CMMCContainer::sEjectMmc();
    CWizardPage::PostReport(page, 0, 1000);
}

CManualPage::CManualPage()
    : CWizardPage(9414, 9415, 0x20)
{ }

CReconnectPage::CReconnectPage(CMMCContainer* container)
    : CFWUpdateWizardPage(container, 9416, 9417, 0x1000)
{ }

void CReconnectPage::ResetPage()
{
    CFWUpdateWizardPage::ResetPage();
    // With the card already in, there is no arrival to wait for, so the page gets other options
    // than the constructor gave it. A page without a container counts as not ready. This comes
    // after the base reset so that the choice made here stands.
    const bool ready = Container() && Container()->CheckMmc(true, true);
    m_initialOptions = ready ? 0x10 : 0x1000;
    SetOptions(m_initialOptions);
}

bool CReconnectPage::OnSetActive()
{
    if (!CFWUpdateWizardPage::OnSetActive()) return false;
    // This page gives its base no worker function, so it posts the report itself.
    PostReport(this, 0, 0);
    return true;
}

CRestorePage::CRestorePage(
    CMMCContainer* container, const QString& backupPath, const QString& updateIni, const QString& serial)
    : CFWUpdateWizardPage(container, 9418, 9419, 0x41, &CRestorePage::Work)
    , m_backupPath(backupPath)
    , m_updateIni(updateIni)
    , m_serial(serial)
{ }

// Checks the record, copies the backup to a private local folder, stamps that copy with the
// recorder's present version and puts it on the card as the configuration file. The backup and the
// record are removed last, so an error or a cancel on the way leaves both for another attempt.
void CRestorePage::Work(CWizardPage* p)
{
    auto* page = static_cast<CRestorePage*>(p);
    CMMCContainerEx* c = nullptr;
    if (!startChecks(page, c)) return;
    const quint32 progress = page->ProgressHandle();

    // The record must be this device's, of this update, for this backup.
    CConnectedKorvo device(c->GetMMCDir(CMMCContainer::MMC_ROOT, false, false));
    const QString saved = platform::IniFile(page->m_backupPath, platform::IniFile::Encoding::Windows1252)
                              .string(QStringLiteral("DEVICE"), QStringLiteral("VERSION"), QString());
    platform::IniFile record(page->m_updateIni);
    const QString fwOld = record.string(page->m_serial, QStringLiteral("FwOld"), QString());
    const QString fwNew = record.string(page->m_serial, QStringLiteral("FwNew"), QString());
    const QString savedPath = record.string(page->m_serial, QStringLiteral("SaveSettings"), QString());
    // A missing backup and a missing section both read as empty texts, which would match each
    // other; the isEmpty test rules that out.
    if (saved.isEmpty() || fwOld != saved || fwNew != device.GetVersionString(true, false)
        || savedPath != page->m_backupPath) {
        CWizardPage::PostReport(page, IDS_RECORD_MISMATCH, CWizardPage::REPORT_ERROR);
        return;
    }
    if (cancelled(page)) return;

    const QString folder = privateFolder();
    const QString temp = folder.isEmpty() ? QString() : folder + QStringLiteral("/hvconf.ini");
    bool ok = !temp.isEmpty();
    if (ok) {
        CFiles s, t;
        s.push_back(page->m_backupPath);
        t.push_back(temp);
        std::vector<int> results;
        ok = c->RunAndTell(wizardCopy(s, t, progress), &t, &results);
        ok = ok && t[0] == temp && !results.empty() && results[0] == 0;
    }
    if (ok) {
        platform::IniFile copy(temp, platform::IniFile::Encoding::Windows1252);
        // The settings still name the version from before the update. Only the local copy is
        // changed: the backup must keep the old version, or it would no longer match FwOld at
        // another attempt.
        ok = copy.setValue(QStringLiteral("DEVICE"), QStringLiteral("VERSION"), device.GetVersionString(false, false));
    }
    const QString conf = c->GetMMCFile(CMMCContainer::MMC_HVCONF, true, false);
    // No return here on a cancel: the local folder has to be removed first. The card write is
    // skipped and the check after the removal reports the stop.
    if (!page->IsCancelRequested()) {
        ok = ok && !conf.isEmpty() && replaceOnCard(*c, {temp}, {conf}, progress);
        // The saved settings go only once the card holds them.
        ok = ok && sameBytes(temp, conf);
    }
    if (!folder.isEmpty()) CopyEngine::RemovePath(folder);
    if (cancelled(page)) return;
    if (!ok) {
        CWizardPage::PostReport(page, IDS_SETTINGS_NOT_RESTORED, CWizardPage::REPORT_ERROR);
        return;
    }
    // The section goes before the file it names. A backup left at that path without a record does
    // no harm to a later update, as moveAside gives it another name.
    record.removeSection(page->m_serial);
    ::unlink(platform::pathBytes(page->m_backupPath).constData());
    CWizardPage::PostReport(page, 0, 1000);
}

CDonePage::CDonePage()
    : CWizardPage(9420, 9421, 0x80000010u)
{ }
