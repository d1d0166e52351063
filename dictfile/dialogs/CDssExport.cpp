/*
 * Exports dictation and wave files: it asks for a target and a format, then saves each file as a
 * dictation, as a plain copy or through a converter plug-in. ScanForExportFilters builds the
 * format list with a parallel list of keys, the dialog returns an index into it, and
 * DssFilesSaveAs uses the key to choose between DssFileConvert, DssFileSaveAsDss and
 * WaveFileSaveAs. Each of these writes a temporary file beside the output and moves it into place
 * when it is complete, so a failed export does not leave a half-written file under the final name.
 * Encryption, the card, the collaboration client and the converters are reached through
 * DssServices, ServiceRoot and ConverterPlugins.
 */
#include "dictfile/dialogs/CDssExport.h"

#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/ServiceRoot.h"

#include "base/AskUser.h"
#include "base/CopyEngine.h"
#include "base/FileJob.h"
#include "base/InstallerComponents.h"
#include "base/PartialFiles.h"
#include "base/ReplaceBatch.h"
#include "base/TemplateText.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/UtilsStrings.h"
#include "dictfile/container/CBlockFile.h"
#include "dictfile/shell/CDssXMLExport.h"
#include "dictfile/shell/ConverterPlugins.h"
#include "dictfile/container/DssErrors.h"
#include "dictfile/container/DssFileNames.h"
#include "dictfile/container/DssHeaderFile.h"
#include "dictfile/container/ScopeState.h"

#include "platform/LinkSafety.h"
#include "platform/ShareLock.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned MB_WARNING_EXPORT = platform::StyleWarning;
constexpr unsigned MB_INFORMATION = platform::StyleInformation;

} // namespace

// The file chooser asked through the GUI bridge: an answering sink (tests, headless runs) cancels it
// unless it answers IDOK; with a user it runs on the GUI thread.
int CDssExport::RunChooser(CDssExport& dialog)
{
    platform::Prompt prompt = platform::Prompt::chooser(
        QStringLiteral("CDssExport"), {platform::IDOK, platform::IDCANCEL}, platform::IDCANCEL);
    prompt.caption = dialog.windowTitle();
    const int answer = platform::GuiBridge::ask(prompt, [&] { return dialog.exec(); });
    // Callers compare with QDialog::Accepted, so whatever is not IDOK is turned into Rejected
    // here.
    return answer == platform::IDOK ? int(QDialog::Accepted) : int(QDialog::Rejected);
}

namespace {

QString baseName(const QString& path)
{
    // Cuts the last suffix only: "a.b.dss" gives "a.b".
    return QFileInfo(path).completeBaseName();
}

QString folderOf(const QString& path)
{
    QString dir = QFileInfo(path).absolutePath();
    // The trailing slash is part of the result, since callers append a file name to it directly:
    // "/out/a.wav" gives "/out/".
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

// Compares the cleaned absolute paths without regard to case first, which also works for an output
// that does not exist yet. If they differ and both files exist, the resolved paths decide, so a
// link to the source is recognised as the source. An empty name matches nothing.
bool isSameFileName(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    const QFileInfo fa(a), fb(b);
    if (QDir::cleanPath(fa.absoluteFilePath()).compare(QDir::cleanPath(fb.absoluteFilePath()), Qt::CaseInsensitive)
        == 0)
        return true;
    if (!fa.exists() || !fb.exists()) return false;
    // A path that cannot be resolved (a share's client failing, another namespace's root) names no file.
    const QString ca = fa.canonicalFilePath();
    return !ca.isEmpty() && ca == fb.canonicalFilePath();
}

bool isSameFolder(const QString& a, const QString& b)
{
    QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    // A folder that cannot be resolved has an empty canonical path; two such folders would
    // otherwise compare equal, so the cleaned texts are compared instead.
    if (ca.isEmpty() || cb.isEmpty()) return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
    return ca == cb;
}

// "a.wav" -> "a#0.wav", "a#1.wav" ... the first that is not in use, nor to be taken by a file of batch. A
// link holds its name even where it leads nowhere: in a shared folder another user's cannot be replaced.
QString uniqueName(const QString& path, const Utils::ReplaceBatch* batch = nullptr)
{
    return Utils::NextUniqueName(path, [batch](const QString& candidate) {
        const QFileInfo there(candidate);
        return there.exists() || there.isSymLink() || (batch && batch->takes(candidate));
    });
}

// Looks for "enc" in the second to fourth byte and ignores the first. A file that cannot be opened
// or is shorter than four bytes counts as not encrypted.
bool isEncryptedFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return head.size() == 4 && head.mid(1, 3) == "enc";
}

// An empty partial file beside output that ends in output's suffix (a converter takes the kind of file
// from it): what a killed writer left goes with the next copy into that folder. Empty on failure.
QString tempBeside(const QString& output)
{
    QString temp;
    // Made as any new file: what it becomes is read by the office's group in a shared folder.
    const int fd = Utils::CreateSuffixedPartialFile(QFileInfo(output).absoluteFilePath(), temp);
    if (fd < 0) return QString();
    ::close(fd);
    return temp;
}

void removeTemp(const QString& temp)
{
    if (!temp.isEmpty()) ::unlink(QFile::encodeName(temp).constData());
}

// Copies the bytes in blocks of 64 KB. On failure the target may hold part of the data, and the
// caller has to remove it.
bool copyInto(const QString& source, const QString& target)
{
    QFile in(source), out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    char buf[65536];
    for (;;) {
        const qint64 n = in.read(buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) break;
        if (out.write(buf, n) != n) return false;
    }
    // Flushing brings out write errors still held in the buffer, and the size comparison rejects a
    // copy whose source changed length while it was being read.
    return out.flush() && in.size() == out.size();
}

// Puts a finished temporary file in place of output (replacing it in one step), on the disk before and
// after the rename; `replaces` (in output's folder) goes right after the rename, before the folder's flush.
// A file open for writing elsewhere is never replaced under its writer: its lock is held until the rename.
bool putInPlace(const QString& temp, const QString& output, const QString& replaces = QString())
{
    // Opened just to take the lock on the file about to be replaced; when there is none, old is -1
    // and no lock is needed. O_NONBLOCK keeps the open from hanging if the name belongs to a pipe.
    const int old = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const bool inUse = old >= 0 && CBlockFile::LockForReplace(old, output) == Dss::DSS_IN_USE;
    // The contents must reach the disk before the rename, or a crash could leave the final name
    // pointing at incomplete data. The tests run in this order, so a file in use is neither synced
    // over nor renamed.
    const bool ok = !inUse && DssFileUtils::SyncFile(temp)
        && std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(output).constData()) == 0;
    // Happens only after the new file has its name, so a failure before that point keeps the old
    // file.
    if (ok && !replaces.isEmpty()) ::unlink(QFile::encodeName(replaces).constData());
    if (ok) {
        CopyEngine::step("replaced", output);
        DssFileUtils::SyncFolderOf(output);
    }
    if (old >= 0) {
        platform::WritersLocks::Unlock(old);
        ::close(old);
    }
    // The temporary file is gone after a failure too, so callers need no clean-up of their own for
    // this step.
    if (!ok) removeTemp(temp);
    return ok;
}

// Without a user container the work goes to the functions from GetFileCrypt, and a missing
// function counts as failure. The password is passed by reference, so what the callee puts there
// is what the caller uses for the following steps.
bool decryptCheck(QString& file, QString& password)
{
    if (IDssUserContainer* user = DssServices::UserContainer()) return user->DecryptFileA(file, password, false, true);
    const auto& crypt = DssServices::GetFileCrypt();
    return crypt.decrypt && crypt.decrypt(file, password, true);
}

bool encryptFile(QString& file, QString& password)
{
    if (IDssUserContainer* user = DssServices::UserContainer())
        return user->EncryptFileA(file, password, user->EncryptionVersion(), false);
    const auto& crypt = DssServices::GetFileCrypt();
    return crypt.encrypt && crypt.encrypt(file, password, 1);
}

bool decryptFile(QString& file, QString& password)
{
    if (IDssUserContainer* user = DssServices::UserContainer()) return user->DecryptFileA(file, password, true, false);
    const auto& crypt = DssServices::GetFileCrypt();
    return crypt.decrypt && crypt.decrypt(file, password, false);
}

// Gives the short name shown in messages and in the history. A component key is the category
// followed by its qualifier, so the category's 38 characters are cut off; any other key is a path,
// of which the file name is kept.
QString keyFileName(const QString& key)
{
    if (key.startsWith(QLatin1String(CDssExport::CONVERTER_CATEGORY))) return key.mid(38);
    return QFileInfo(key).fileName();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Dialog

CDssExport::CDssExport(bool several, bool noInfos, bool exportXml, int firstType, bool plainCopy,
    const QString& suggestedName, const QString& filter, QWidget* parent)
    : CFileDialogEx(false, QString(), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, QString(), parent)
    , m_several(several)
    , m_plainCopy(plainCopy)
    , m_noInfos(noInfos)
    , m_exportXml(exportXml)
    , m_suggestedName(suggestedName)
{
    // Qt's own dialog is needed: a native one has neither the grid that takes the two check boxes
    // nor the "fileNameEdit" field that the handlers look up.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    m_nameFilters = NameFilters(filter);
    if (!m_nameFilters.isEmpty()) setNameFilters(m_nameFilters);
    if (firstType >= 0 && firstType < m_nameFilters.size()) selectNameFilter(m_nameFilters[firstType]);
    SetDefExtForIndex(firstType);
    selectFile(suggestedName);

    m_infosBox = new QCheckBox(Utils::LoadStringA(IDS_WITH_INFOS), this);
    m_infosBox->setObjectName(QString::number(IDC_WITH_INFOS));
    m_xmlBox = new QCheckBox(Utils::LoadStringA(IDS_EXPORT_XML), this);
    m_xmlBox->setObjectName(QString::number(IDC_EXPORT_XML));
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Read once before anything is added, because adding the first box changes rowCount().
        const int row = grid->rowCount();
        grid->addWidget(m_infosBox, row, 0, 1, grid->columnCount());
        grid->addWidget(m_xmlBox, row + 1, 0, 1, grid->columnCount());
    }
    connect(m_infosBox, &QCheckBox::toggled, this, [this] { OnWithInfos(); });
    connect(m_xmlBox, &QCheckBox::toggled, this, [this] { OnExportXML(); });
    connect(this, &QFileDialog::filterSelected, this,
        [this](const QString& f) { OnTypeChange(int(m_nameFilters.indexOf(f))); });
    // textEdited fires for typing but not for setText, so the handlers can set the text without
    // calling themselves again.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(edit, &QLineEdit::textEdited, this, [this] { OnFileNameChange(); });
    OnInitDone();
}

QStringList CDssExport::NameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // Descriptions usually show their patterns already.
        if (parts[i].contains(u'(' + patterns + u')') || parts[i].contains(u'(' + parts[i + 1] + u')'))
            out << parts[i];
        else
            out << parts[i] + QStringLiteral(" (") + patterns + u')';
    }
    return out;
}

void CDssExport::OnInitDone()
{
    // With several files only the folder of the chosen path is used, so the name field shows the
    // suggestion and cannot be edited.
    if (m_several)
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setEnabled(false);
    // The boxes are set from the members here, so their toggled handlers, which write the members,
    // are held back.
    const QSignalBlocker b1(m_infosBox), b2(m_xmlBox);
    m_infosBox->setChecked(!m_noInfos);
    m_xmlBox->setChecked(m_exportXml);
    // A plain copy takes the file as it is, so neither option applies.
    if (m_plainCopy) {
        m_infosBox->setEnabled(false);
        m_xmlBox->setEnabled(false);
    }
}

void CDssExport::OnWithInfos()
{
    m_noInfos = !m_infosBox->isChecked();
}
void CDssExport::OnExportXML()
{
    m_exportXml = m_xmlBox->isChecked();
}

// Index 0, and -1 for a filter that is not found, give "dss"; higher indexes are converters and
// give "wav". The suffix is also what the dialog adds to a name typed without one.
QString CDssExport::SetDefExtForIndex(int index)
{
    const QString ext = index <= 0 ? QStringLiteral("dss") : QStringLiteral("wav");
    m_defExt = QStringLiteral("*.") + ext;
    setDefaultSuffix(ext);
    return ext;
}

void CDssExport::OnTypeChange(int index)
{
    const QString ext = SetDefExtForIndex(index);
    if (m_several) return;
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) return;
    const QString name = edit->text();
    const QFileInfo fi(name);
    // Swaps just the suffix: "a.dss" becomes "a.wav" when a converter is chosen. A name without a
    // suffix is left alone, since the dialog adds the default one, and one that differs only in
    // case is kept.
    if (!fi.suffix().isEmpty() && fi.suffix().compare(ext, Qt::CaseInsensitive) != 0)
        edit->setText(name.left(name.size() - fi.suffix().size()) + ext);
}

void CDssExport::OnFileNameChange()
{
    if (!m_several) return;
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(m_suggestedName);
}

QString CDssExport::GetPathName() const
{
    const QStringList files = selectedFiles();
    // Empty when nothing is selected, which DssFilesSaveAs answers with false.
    return files.isEmpty() ? QString() : files.first();
}

int CDssExport::GetSelectedType() const
{
    // The result is -1 when the selected filter is not in the list; the caller then falls back to
    // the first key.
    return int(m_nameFilters.indexOf(selectedNameFilter()));
}

// Installs a replacement for the modal run in the process-wide service root; an empty function
// removes it again. The runner has to return QDialog::Accepted for the export to go on.
void CDssExport::SetDialogRunner(DialogRunner runner)
{
    if (runner)
        platform::ServiceRoot::process().installValue(std::move(runner));
    else
        platform::ServiceRoot::process().clear<DialogRunner>();
}

void CDssExport::SetAmrConverter(AmrConverter converter)
{
    if (converter)
        platform::ServiceRoot::process().installValue(std::move(converter));
    else
        platform::ServiceRoot::process().clear<AmrConverter>();
}

// These are the keys that ScanForExportFilters gives to the dictation formats. They name no
// module, so the converter functions refuse them.
bool CDssExport::IsDictDllName(const QString& key)
{
    return key == QLatin1String("DSS") || key == QLatin1String("DS2") || key == QLatin1String("DSS_DS2");
}

// ---------------------------------------------------------------------------------------------------
// Type lists

int CDssExport::InitWaveConverters(ConverterMap& map, unsigned short languageId)
{
    const QString category = QString::fromLatin1(CONVERTER_CATEGORY);
    MsiContainer::QualifiedComponents components(category);
    IDssUserContainer* user = DssServices::UserContainer();
    const bool all = user && user->IsConverterSwitchOn();
    int added = 0;
    for (const auto& [qualifier, data] : components.entries()) {
        // Entries that start with "Gsm" are offered only when the user container has its converter
        // switch on; without a container they are left out.
        if (!all && data.startsWith(QLatin1String("Gsm"))) continue;
        QString path;
        if (Utils::ProvideInstallerComponentPath(category, qualifier, path, -2) && QFileInfo(path).isFile()) {
            const QString text = ConverterPlugins::GetFilterString(path, languageId);
            if (!text.isEmpty()) {
                map.emplace(text.toUtf8(), path);
                ++added;
            }
            // Also reached when the module gave no filter text: an entry with a file on disk never
            // falls back to its registered data.
            continue;
        }
        const QStringList fields = data.split(u';');
        if (fields.size() < 3) continue;
        bool ok = false;
        const double number = fields[2].trimmed().toDouble(&ok);
        // The number goes into the visible text, so an entry whose third field is not a finite
        // number other than zero is dropped.
        if (!ok || number == 0 || !std::isfinite(number)) continue;
        QString label = fields[0];
        // The English endings are cut off and put back through a translated template; 12 and 11
        // are the lengths of " Recognition" and " No Scaling", each with its leading space.
        if (label.endsWith(QLatin1String(" Recognition")))
            label = TemplateText::expand(Utils::LoadStringA(IDS_RECOGNITION), {label.chopped(12)});
        else if (label.endsWith(QLatin1String(" No Scaling")))
            label = TemplateText::expand(Utils::LoadStringA(IDS_NO_SCALING), {label.chopped(11)});
        char buf[64];
        // A third field of 16000 gives "16.000", and 8000 gives " 8.000", padded to six
        // characters. The point is then replaced by the one of the user's locale.
        std::snprintf(buf, sizeof buf, "%6.3f", number * 0.001);
        QString numberText = QString::fromLatin1(buf);
        numberText.replace(u'.', QLocale().decimalPoint());
        const QString text
            = TemplateText::expand(Utils::LoadStringA(IDS_WAV_FORMAT), {label, numberText, fields[1], fields[1]});
        map.emplace(text.toUtf8(), category + qualifier);
        ++added;
    }
    return added;
}

// Searches one folder for files that match the pattern's file name and asks each for its filter
// text; a file without one is passed over. The full path becomes the key.
int CDssExport::InitWaveConverters(ConverterMap& map, const QString& pattern, unsigned short languageId)
{
    const QFileInfo pi(pattern);
    QDir dir(pi.absolutePath());
    int added = 0;
    const QFileInfoList entries = dir.entryInfoList({pi.fileName()}, QDir::Files, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString text = ConverterPlugins::GetFilterString(e.absoluteFilePath(), languageId);
        if (text.isEmpty()) continue;
        map.emplace(text.toUtf8(), e.absoluteFilePath());
        ++added;
    }
    return added;
}

// Fills the filter string and the keys side by side: entry n of the filter belongs to keys[n].
// Each text appended here must therefore hold exactly one description and pattern pair, or a
// selected type would lead to the wrong key. File types 0 to 2 put their dictation format first;
// another value leaves just the converters.
int CDssExport::ScanForExportFilters(QString& filter, CFiles& keys, int fileType, unsigned short languageId)
{
    filter.clear();
    keys.clear();
    static const struct
    {
        unsigned id;
        const char* key;
    } kinds[] = {{IDS_FILTER_DSS, "DSS"}, {IDS_FILTER_DS2, "DS2"}, {IDS_FILTER_DICTATIONS, "DSS_DS2"}};
    if (fileType >= 0 && fileType <= 2) {
        filter += Utils::LoadStringA(kinds[fileType].id);
        keys.push_back(QString::fromLatin1(kinds[fileType].key));
    }
    ConverterMap map;
    // Installed components first, else the plug-in folder; never the current folder or a search path.
    if (InitWaveConverters(map, languageId) == 0)
        InitWaveConverters(map, ConverterPlugins::PluginFolder() + QStringLiteral("/conv*.so"), languageId);
    for (const auto& [text, key] : map) {
        filter += QString::fromUtf8(text);
        keys.push_back(key);
    }
    filter += u'|';
    return int(keys.size());
}

// ---------------------------------------------------------------------------------------------------
// Save-as

bool CDssExport::DssFileSaveAs(CFiles& files, bool saveAs, unsigned short languageId, bool noInfos, bool exportXml)
{
    if (files.empty()) return true;
    // The dialog is a widget: from a worker the whole step runs on the GUI thread.
    if (!platform::GuiBridge::isGuiThread()) {
        bool ok = false;
        // The lambda works on the caller's variables by reference, and ok is read straight
        // afterwards. The nested call finds itself on the GUI thread and goes past this branch.
        platform::GuiBridge::runOnGui([&] { ok = DssFileSaveAs(files, saveAs, languageId, noInfos, exportXml); });
        return ok;
    }
    int fileType = -1;
    // The values are indexes into the table in ScanForExportFilters. The pure lists are tested
    // before the mixed one, so DSS files alone get the DSS format and not the combined one.
    if (Utils::IsOnlyDssFiles(files))
        fileType = 0;
    else if (Utils::IsOnlyDs2Files(files))
        fileType = 1;
    else if (Utils::IsOnlyDictationFiles(files))
        fileType = 2;

    QString filter;
    CFiles keys;
    int count = 0;
    if (fileType >= 0) {
        count = ScanForExportFilters(filter, keys, fileType, languageId);
    } else {
        // Files that are not all dictations can be copied but not converted. The single empty key
        // stands for the plain copy.
        if (!saveAs) return false;
        filter = Utils::LoadStringA(Utils::IsOnlyWavFiles(files) ? IDS_FILTER_WAV : IDS_FILTER_ALL) + u'|';
        keys.push_back(QString());
        count = 1;
    }
    // Converting starts on the first entry behind the dictation format, if there is one; saving
    // starts on the first.
    const int firstType = !saveAs && count > 1 ? 1 : 0;

    QString suggested;
    const QString first = baseName(files.front()), last = baseName(files.back());
    // For a, b and c the suggestion is "a ... c (" with the text for three files and a closing
    // bracket; for two files it is "a b".
    if (files.size() == 1)
        suggested = first;
    else if (files.size() == 2)
        suggested = first + u' ' + last;
    else
        suggested = first + QStringLiteral(" ... ") + last + QStringLiteral(" (")
            + TemplateText::expand(Utils::LoadStringA(IDS_FILE_COUNT), {qlonglong(files.size())}) + u')';

    CDssExport dialog(files.size() > 1, noInfos, exportXml, firstType, keys.front().isEmpty(), suggested, filter);
    if (!saveAs) dialog.setWindowTitle(Utils::LoadStringA(IDS_CONVERT_TITLE));
    const DialogRunner* runner = platform::ServiceRoot::get<DialogRunner>();
    const int answer = runner && *runner ? (*runner)(dialog) : RunChooser(dialog);
    if (answer != QDialog::Accepted) return false;
    const int type = dialog.GetSelectedType();
    const QString key = type >= 0 && type < int(keys.size()) ? keys[type] : keys.front();
    // Override cursors need a GUI application, so they are left alone in a process that runs on a
    // plain QCoreApplication.
    const bool waitCursor = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (waitCursor) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = DssFilesSaveAs(files, dialog.GetPathName(), key, dialog.GetWithInfos(), dialog.GetExportXML());
    if (waitCursor) QGuiApplication::restoreOverrideCursor();
    return ok;
}

// Exports the files one after another. A failed write makes the result false but the loop goes on
// with the next file, while a refused encryption step, a failed password check or an output equal
// to the source ends the export at once. Files written before that stay where they are.
bool CDssExport::DssFilesSaveAs(CFiles& files, const QString& path, const QString& key, bool noInfos, bool exportXml)
{
    if (path.isEmpty()) return false;
    const bool several = files.size() > 1;
    // Several files share a folder, so the name part is dropped: "/out/a b" becomes "/out/". The
    // trailing slash lets the save methods append each file's own name.
    const QString target = several ? folderOf(path) : path;
    const bool converter = !key.isEmpty() && !IsDictDllName(key);

    if (several && isSameFolder(folderOf(files.front()), target)) {
        DssServices::ShowMessage(
            MB_WARNING_EXPORT, Utils::LoadStringA(IDS_SAME_SOURCE_AND_TARGET), folderOf(files.front()));
        return false;
    }
    if (IDssCardContainer* card = DssServices::CardContainer())
        if (converter && card->IsOnMMC(folderOf(target + QStringLiteral("x")))) {
            DssServices::ShowMessage(MB_INFORMATION, Utils::LoadStringA(IDS_NOT_ONTO_CARD));
            return false;
        }

    IDssCollaborationClient* client = DssServices::CollaborationClient();
    // Declared outside the branch so that it lives until the function returns and covers each
    // history entry logged in the loop.
    ScopeState<QString> comment;
    if (client) {
        QString text = Utils::LoadStringA(IDS_SAVED_AS);
        if (converter) text += QStringLiteral(": ") + keyFileName(key);
        comment.Set(
            [client] { return client->GetComment(); }, [client](const QString& c) { client->SetComment(c); }, text);
    }

    std::vector<DssCrypt::Pair> pairs;
    // Yields one pair of action and password for each file, matched by index. Without a user
    // container the pairs are filled with ACTION_NONE and an empty password.
    if (IDssUserContainer* user = DssServices::UserContainer()) {
        if (!user->DssEncryption(files, pairs, 3, true)) return false;
    } else {
        pairs.assign(files.size(), DssCrypt::Pair(DssCrypt::ACTION_NONE, QString()));
    }

    // Keeps one module object of the converter alive over the whole loop, while each
    // DssFileConvert opens its own.
    const std::shared_ptr<void> held = converter ? HoldConverter(key) : nullptr;
    bool result = true;
    // The histories that could not be written are told once, however the export ends.
    QStringList unwritten;
    const auto tell = qScopeGuard([&] { FileJobTell::UnwrittenHistories(unwritten, AskUser::Get()); });
    for (size_t i = 0; i < files.size() && i < pairs.size(); ++i) {
        // A copy, because the save methods take the name by reference and the caller's list must
        // not change under the loop.
        QString file = files[i];
        QString password = pairs[i].second;
        if (isSameFileName(file, target) && !several) {
            DssServices::ShowMessage(MB_WARNING_EXPORT, Utils::LoadStringA(IDS_SAME_SOURCE_AND_TARGET), file);
            return false;
        }
        const bool dictation = Utils::IsDssFileName(file);
        QString written;
        if (dictation && converter) {
            // The password is settled before the converter runs, since the converter receives it
            // as plain text in its arguments.
            if (DssServices::UserContainer() && isEncryptedFile(file)
                && !DssServices::UserContainer()->DecryptFileA(file, password, false, true))
                return false;
            if (!DssFileConvert(file, password, target, key, several, noInfos, &written)) result = false;
        } else if (dictation) {
            if (!DssFileSaveAsDss(file, pairs[i], target, several, noInfos, &written))
                result = false;
            else if (!several)
                DssHeader::CreateUuidOfFile(written, true);
        } else if (Utils::IsWavFileName(file) && key.isEmpty()) {
            if (!WaveFileSaveAs(file, target, several, &written)) result = false;
        } else {
            continue;
        }
        // Named after the written file and not the source, so an output "a#1.wav" gets "a#1.xml"
        // beside it.
        if (dictation && exportXml && !written.isEmpty()
            && !CDssXMLExport::DssFileXMLExport(file, Utils::ChangeExt(written, QStringLiteral(".xml")), password))
            result = false;
        // The history tells only a file that was written.
        if (client && !written.isEmpty()) client->LogOp(11, file, target, QString(), &unwritten);
    }
    return result;
}

namespace {
// A key that does not start with the category is already a path and is passed through; otherwise
// the part behind the 38 characters is looked up as a qualifier. False means that the component
// could not be provided.
bool converterModulePath(const QString& converter, QString& modulePath)
{
    modulePath = converter;
    const QString category = QString::fromLatin1(CDssExport::CONVERTER_CATEGORY);
    return !converter.startsWith(category)
        || Utils::ProvideInstallerComponentPath(category, converter.mid(38), modulePath, 0);
}
} // namespace

// Returns an owner for the loaded module, or null for a dictation key, an unresolved component or
// a module that did not load. Null is no error here: DssFileConvert makes its own attempt and
// reports the failure.
std::shared_ptr<void> CDssExport::HoldConverter(const QString& converter)
{
    QString modulePath;
    if (converter.isEmpty() || IsDictDllName(converter) || !converterModulePath(converter, modulePath)) return {};
    auto module = std::make_shared<ConverterPlugins::Module>(modulePath);
    return module->isLoaded() ? module : nullptr;
}

bool CDssExport::DssFileConvert(const QString& source, const QString& password, const QString& target,
    const QString& converter, bool several, bool noInfos, QString* written, const QString& replaces,
    Utils::ReplaceBatch* batch)
{
    if (target.isEmpty() || IsDictDllName(converter) || converter.isEmpty()) return false;
    // A target that is no wave name is a folder with its trailing slash: "/out/" and "a.dss" give
    // "/out/a.wav".
    QString output = Utils::IsWavFileName(target) ? target : target + baseName(source) + QStringLiteral(".wav");
    if (isSameFileName(source, output)) {
        DssServices::ShowMessage(MB_WARNING_EXPORT, Utils::LoadStringA(IDS_SAME_SOURCE_AND_TARGET), source);
        return false;
    }
    // Sources from different folders may share a base name, so names on disk and names already
    // claimed by the batch are avoided.
    if (several) output = uniqueName(output, batch);

    QString modulePath;
    if (!converterModulePath(converter, modulePath)) return false;
    // A module key must be a converter of the plug-in folder or of an installed component.
    ConverterPlugins::Module module(modulePath);
    auto write = reinterpret_cast<ConvWriteFileExFn>(module.symbol("_WriteFileEx"));
    if (!write) return false;

    const QString temp = tempBeside(output);
    if (temp.isEmpty()) return false;
    const int rc = write(QFile::encodeName(source).constData(), QFile::encodeName(temp).constData(),
        password.toUtf8().constData(), 0, noInfos ? 0 : 1);
    // Success needs a return code of 0 and a file that is not empty. The finished file is then
    // handed to the batch, if there is one, or put in place directly.
    if (rc != 0 || QFileInfo(temp).size() == 0
        || !(batch ? batch->adopt(temp, output, replaces, nullptr) : putInPlace(temp, output, replaces))) {
        removeTemp(temp);
        DssServices::ShowMessage(MB_WARNING_EXPORT,
            DssServices::FormatString(IDS_CONVERTER_FAILED, {keyFileName(converter), output}), source);
        return false;
    }
    // Set only after the file has been handed over or put in place, so a caller that finds it
    // empty knows there is nothing to log or describe.
    if (written) *written = output;
    return true;
}

// Saves a dictation as a dictation, either byte for byte or by copying its audio, and then brings
// the encryption into the state that the pair asks for. The work is done on the temporary file, so
// the output appears with its final encryption.
bool CDssExport::DssFileSaveAsDss(
    QString& source, const DssCrypt::Pair& pair, const QString& target, bool several, bool noInfos, QString* written)
{
    if (target.isEmpty()) return false;
    QString output = target;
    // Without a dictation name as target, the extension follows the source's type, so a source
    // "a.ds2" and the folder "/out/" give "/out/a.ds2". A source of unknown type is refused.
    if (!Utils::IsDssFileName(target)) {
        const int type = Utils::GetDictationFileType(source);
        if (type == Utils::IDX_NONE) return false;
        output = target + baseName(source) + Utils::GetIDXExtension(type);
    }
    if (isSameFileName(source, output)) {
        if (!several) {
            DssServices::ShowMessage(MB_WARNING_EXPORT, Utils::LoadStringA(IDS_SAME_SOURCE_AND_TARGET), source);
            return false;
        }
        MakeUniqueDssName(output);
    } else if (several) {
        MakeUniqueDssName(output);
    }

    QString password = pair.second;
    bool encryptAgain = false;
    const QString temp = tempBeside(output);
    if (temp.isEmpty()) return false;
    // Passed by reference to the encryption functions, so the name they leave here is the one
    // tested and moved into place.
    QString work = temp;
    if (noInfos) {
        // The copy must also receive an identifier through CreateUuidOfFile; if that yields
        // nothing, the copy is discarded.
        if (!copyInto(source, temp) || DssHeader::CreateUuidOfFile(temp, true).isEmpty()) {
            removeTemp(temp);
            return false;
        }
    } else {
        if (isEncryptedFile(source)) {
            // Runs before the audio is copied because CopyDictationAudio needs the password.
            if (!decryptCheck(source, password)) {
                removeTemp(temp);
                return false;
            }
            // An encrypted source stays encrypted in the export unless the action for this file
            // was to decrypt it.
            encryptAgain = pair.first != DssCrypt::ACTION_DECRYPTED;
        }
        if (DssServices::CopyDictationAudio(source, temp, password).isEmpty()) {
            removeTemp(temp);
            return false;
        }
    }
    // The state of the work file itself is tested, so one that is already encrypted is not
    // encrypted a second time. The decryption below is guarded in the same way.
    if ((pair.first == DssCrypt::ACTION_ENCRYPTED || encryptAgain) && !isEncryptedFile(work)
        && !encryptFile(work, password)) {
        removeTemp(temp);
        return false;
    }
    if (pair.first == DssCrypt::ACTION_DECRYPTED && isEncryptedFile(work) && !decryptFile(work, password)) {
        removeTemp(temp);
        return false;
    }
    if (!putInPlace(work, output)) return false;
    if (written) *written = output;
    return true;
}

bool CDssExport::WaveFileSaveAs(const QString& source, const QString& target, bool several, QString* written)
{
    if (target.isEmpty()) return false;
    QString output = Utils::IsWavFileName(target) ? target : target + baseName(source) + QStringLiteral(".wav");
    if (isSameFileName(source, output)) {
        if (!several) {
            DssServices::ShowMessage(MB_WARNING_EXPORT, Utils::LoadStringA(IDS_SAME_SOURCE_AND_TARGET), source);
            return false;
        }
    }
    // Comes after the comparison with the source: a batch that meets its own source gets a free
    // name such as "a#0.wav" instead of being refused.
    if (several) output = uniqueName(output);
    const QString temp = tempBeside(output);
    if (temp.isEmpty()) return false;
    if (!copyInto(source, temp) || !putInPlace(temp, output)) {
        removeTemp(temp);
        return false;
    }
    if (written) *written = output;
    return true;
}

// Converts through the installed AMR converter and returns its code: 0 for success, 1 to 3 with a
// message to the user, and -1 without one for any other code or when no converter is installed. An
// empty wavFile is filled with a free name beside the source, which the caller can read
// afterwards.
int CDssExport::ConvertAmr2Wav(QString& amrFile, QString& wavFile)
{
    if (wavFile.isEmpty()) wavFile = uniqueName(Utils::ChangeExt(amrFile, QStringLiteral(".wav")));
    const AmrConverter* convert = platform::ServiceRoot::get<AmrConverter>();
    // Noted before the conversion, so that the clean-up never deletes a wave file that was there
    // already.
    const bool existed = QFileInfo::exists(wavFile);
    const int rc = convert && *convert ? (*convert)(amrFile, wavFile) : -1;
    // A failed conversion leaves no new file behind.
    if (rc != 0 && !existed) QFile::remove(wavFile);
    QString details;
    switch (rc) {
    case 0: return 0;
    case 1: details = DssServices::FormatString(IDS_AMR_NOT_OPENED, {amrFile}); break;
    case 2: details = DssServices::FormatString(IDS_WAV_NOT_WRITTEN, {wavFile}); break;
    case 3: details = DssServices::FormatString(IDS_NOT_AMR, {amrFile}); break;
    default: return -1;
    }
    DssServices::ShowMessage(MB_WARNING_EXPORT, Utils::LoadStringA(IDS_AMR_NOT_CONVERTED), details);
    return rc;
}
