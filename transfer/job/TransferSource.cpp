// One source entry of a run: scan, copy through a private temporary folder into the destinations, record,
// convert and describe, make backup copies, and take from the source exactly the files whose copy is
// complete and checked.
#include "base/CGErrBox.h"
#include "base/CopyEngine.h"
#include "base/FileOpResult.h"
#include "base/InstallerComponents.h"
#include "base/ProfileExchange.h"
#include "base/ReplaceBatch.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsFolders.h"
#include "base/SpecialFolders.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "controls/CProgressDlg.h"
#include "dictfile/DictationCrypt.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationDialogs.h"
#include "dictfile/DictationShell.h"
#include "history/CCollaborationClient.h"
#include "history/CGObjList.h"
#include "transfer/job/CardRoad.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/job/EntryTemp.h"
#include "transfer/job/OwedList.h"
#include "platform/FileAttributes.h"
#include "platform/GuiBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <malloc.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

using transferjob::makeTempFolder;
using transferjob::removeTempFolder;
using transferjob::step;

namespace {

// How many files of an entry go their road together.
constexpr size_t kSliceFiles = 1024;

size_t sliceFiles()
{
    const TransferJobTesting::SliceSize* size = platform::ServiceRoot::get<TransferJobTesting::SliceSize>();
    const size_t files = size && *size ? (*size)() : 0;
    return files > 0 ? files : kSliceFiles;
}

} // namespace

namespace TransferJobTesting {
void SetSliceSize(size_t files)
{
    if (files > 0)
        platform::ServiceRoot::process().installValue<SliceSize>(SliceSize([files] { return files; }));
    else
        platform::ServiceRoot::process().clear<SliceSize>();
}

void SetStepHook(std::function<void(const char* step, const QString& path)> hook)
{
    if (hook)
        platform::ServiceRoot::process().installValue<StepHook>(
            StepHook([h = std::move(hook)](const char* s, const QString& p) { h(s, p); }));
    else
        platform::ServiceRoot::process().clear<StepHook>();
}
} // namespace TransferJobTesting

QString CTransferJob::MakeEntryTempFolder()
{
    return makeTempFolder(false);
}

void CTransferJob::SayNoTempFolder()
{
    // Nothing of an entry is carried or mailed without it: said, or its dictations stay without a word.
    const int why = errno;
    CGErrBox::GetErrBox().ErrBoxSystem(CGErrBox::Warning, why != 0 ? why : EIO, transferjob::tempBase(false));
}

namespace {

// Gives the heaps' free memory back at the end of an entry once there is enough of it to matter: a trim
// walks every heap and unmaps each free page, and the next entry faults them in again, which cost more
// than a small entry's copies (a long entry trims between its slices as well).
void trimHeaps()
{
    constexpr size_t kWorthTrimming = size_t(8) << 20;
    const struct mallinfo2 heaps = mallinfo2();
    if (heaps.fordblks < kWorthTrimming) return;
    malloc_trim(0);
}

// The end of an entry, on every path.
struct EntryEnd
{
    CCollaborationClient* client;
    QString& temp;
    ~EntryEnd()
    {
        client->SetProtocolList(nullptr);
        removeTempFolder(temp);
        // The entry's lists were freed by its helper threads' heaps too, which keep them otherwise:
        // the next timed run would start from this run's peak.
        trimHeaps();
    }
};

} // namespace

void CTransferJob::TransferSource(int index)
{
    if (!m_data.GetSrcActive(index) || CopyEngine::StopRequested()) return;
    const QString source = GetSourcePathIfPresent(index);
    if (source.isEmpty()) return;
    if (index >= CVessikonData::kFirstUserFolder && !m_data.IsDeviceSubfolderName(index)) return;
    if (!m_client) return;

    CGObjList protocol;
    QString tempFolder;
    EntryEnd end {m_client, tempFolder};
    m_client->SetProtocolList(&protocol);

    const int deleteAfter = m_data.GetCopyMode(index) ? 1 : 2;
    CTransferScanner scanner(m_data, m_client);
    tempFolder = MakeEntryTempFolder();
    if (tempFolder.isEmpty()) return SayNoTempFolder();

    writeOwedLines(protocol);
    m_deliveredStays.clear();
    m_deliveredStaysText.clear();
    const int mode = scanner.GetMode(&index);
    if (mode == 1 || mode == 2) {
        convertOwed(index);
        moveHalf(scanner, source, index, mode, deleteAfter, tempFolder);
    }
    if (mode != 1) MailHalf(source, index, mode, deleteAfter, tempFolder);
}

void CTransferJob::writeOwedLines(IOperationLog& protocol)
{
    // A source the cut run announced that is gone from its folder was removed by it; one still there is
    // this run's; one whose folder is not there (its card out) is told once it is back.
    protocol.writeOwed(m_client->GetIdent(), [](const QString& source) -> std::optional<bool> {
        struct stat st
        { };
        if (::lstat(QFile::encodeName(source).constData(), &st) == 0) return false;
        if (errno != ENOENT) return std::nullopt;
        if (QFileInfo(QFileInfo(source).absolutePath()).isDir()) return true;
        return std::nullopt;
    });
}

void CTransferJob::convertOwed(int index)
{
    OwedList owed(CTransferScanner::GetOwedConversionsFilePath(), CTransferScanner::kOwedConversionsKind);
    const bool copies = m_data.GetCopyMode(index) == 0;
    // A source still there unmarked is the road's to take: it finds its copy and converts it then.
    CFiles now = owed.take(index, [&](const OwedList::Item& item) -> std::optional<bool> {
        const QByteArray source = QFile::encodeName(item.source);
        struct stat st
        { };
        if (::lstat(source.constData(), &st) == 0) {
            if (!copies) return false;
            const long attributes = platform::GetFileAttributes(item.source);
            return attributes != -1 && (attributes & platform::FA_ARCHIVE);
        }
        if (errno != ENOENT) return std::nullopt;
        // Its card out: whether the source left cannot be told yet.
        if (!QFileInfo(QFileInfo(item.source).absolutePath()).isDir()) return std::nullopt;
        return true;
    });
    CFiles waiting;
    if (!now.empty()) PostProcessTargets(now, index, nullptr, &waiting);
    owed.keep(waiting);
    owed.settle();
}

void CTransferJob::moveHalf(
    CTransferScanner& scanner, const QString& source, int index, int mode, int deleteAfter, const QString& tempFolder)
{
    QString error;
    ScannedFiles files;
    // The scan reads each header that the history records read next: they take it from the scan, those
    // of the first slice only, so that a long card's headers do not all stay in memory while it moves.
    std::optional<CCollaborationClient::KeptHeaders> kept;
    if (m_client->IsLoggingAllowed()) kept.emplace(*m_client, sliceFiles());
    const bool scanned = scanner.ScanSource(source, error, files, false, &index);
    step("scanned", tempFolder);
    if (mode == 1 && !scanned) return;
    QString last;
    if (!files.empty()) last = MoveFiles(index, deleteAfter, tempFolder, files, error);
    // In mode 2 the mail half reports the entry.
    if (mode != 1) return;
    ReportEntry(error, last);
}

void CTransferJob::ReportEntry(const QString& error, const QString& reached)
{
    if (!error.isEmpty()) {
        m_nResultFlags = 0;
        CGErrBox& box = CGErrBox::GetErrBox();
        box.ErrDetailsDirect(error);
        box.ErrBox(CGErrBox::Warning, TransferStrings::IDS_ENTRY_ERRORS);
    }
    if (!reached.isEmpty() && m_host.setTip) {
        const QString tip = m_host.tip ? m_host.tip() : QString();
        m_host.setTip(QStringLiteral("%1 (%2:%3)").arg(tip, reached).arg(m_nFileCounter));
    }
}

QString CTransferJob::MoveFiles(
    int index, int deleteAfter, const QString& tempFolder, ScannedFiles& files, QString& error)
{
    if (!m_client) return {};
    ShowProgress();
    // A long entry goes its whole road slice by slice: only one slice's pairs, outcomes, history records
    // and written paths are held at once, and what a slice finished stays finished if the run is stopped.
    const size_t n = files.size();
    const size_t slice = sliceFiles();
    // The destinations as the entry sets out: each slice's copies go only into the very same folders.
    m_destinations.clear();
    for (const QString& target : files.targets()) {
        struct stat st
        { };
        m_destinations[target]
            = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? FolderId {st.st_dev, st.st_ino} : FolderId {};
    }
    QString last;
    for (size_t begin = 0; begin < n && !CopyEngine::StopRequested(); begin += slice) {
        ScannedFiles::Lists part = files.lists(begin, begin + slice);
        moveSlice(index, deleteAfter, tempFolder, part.sources, part.targets, part.idents, part.copies, error,
            files.takeOpened(begin, begin + slice));
        for (auto t = part.targets.crbegin(); t != part.targets.crend(); ++t)
            if (!t->isEmpty()) {
                last = *t;
                break;
            }
        // What the slice freed on its helper threads' heaps goes back before the next one starts.
        if (n > slice) malloc_trim(0);
    }
    return last;
}

void CTransferJob::NoteDeliveredStays(const QString& source, const QString& why)
{
    m_deliveredStays.insert(source);
    if (!why.isEmpty()) m_deliveredStaysText += why + QStringLiteral("\r\n");
}

bool CTransferJob::sameDestination(const QString& folder) const
{
    const auto it = m_destinations.find(folder);
    if (it == m_destinations.end()) return true;
    struct stat st
    { };
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && it->second == FolderId {st.st_dev, st.st_ino};
}

void CTransferJob::moveSlice(int index, int deleteAfter, const QString& tempFolder, const CFiles& sources,
    CFiles& targets, const CFiles& idents, const CFiles& copies, QString& error,
    std::vector<std::shared_ptr<OpenedSource>> opened)
{
    CardRoad(*this, *m_client, m_data, sources, targets, tempFolder)
        .run(index, deleteAfter, idents, copies, error, std::move(opened));
}

QString CTransferJob::GetSourcePathIfPresent(int index) const
{
    if (!m_bSourcesPresent) return QString();
    const QString path = m_data.GetSourcePath(index);
    if (path.isEmpty() || CMMCContainer::MMC_access(path, 0) != 0) return QString();
    return path;
}

void CTransferJob::ReadDeviceSubfolders()
{
    auto clearAll = [this] {
        for (int k = 0; k < 6; ++k) m_data.SetDeviceSubfolderName(k, QString());
    };
    if (!m_client) return clearAll();
    const QString system = m_client->GetMMCDir(CMMCContainer::MMC_SYSTEM, true, true);
    if (system.isEmpty()) return clearAll();
    const QString path = Utils::AppendPath(system, QStringLiteral("HVConf.ini"));
    if (CMMCContainer::MMC_access(path, 6) != 0) return clearAll();
    // Read from a private copy: the card may go at any moment.
    const QString folder = MakeEntryTempFolder();
    if (folder.isEmpty()) return clearAll();
    // A private copy outside the histories, never into the trash.
    FileJob job = RunJob(FileJob::Copy, {path}, {folder}, FileJobOption::Protocol | FileJobOption::SkipProtectionTest,
        CDssHeader::STATUS_NONE);
    job.options.setFlag(FileJobOption::History, false);
    const FileJobResult copied = m_client->Run(job);
    ShowJobResult(copied);
    const QString copy = copied.pairs.size() == 1 ? copied.pairs.front().finalTarget : folder;
    for (int k = 0; k < 6; ++k) {
        const QString key = QStringLiteral("SUBFOLDER_") + QChar(u'A' + k);
        m_data.SetDeviceSubfolderName(k,
            QFileInfo(copy).isFile() ? ProfileExchange::GetString(QStringLiteral("DEVICE"), key, QString(), &copy)
                                     : QString());
    }
    removeTempFolder(folder);
}

void CTransferJob::PostProcessTargets(
    CFiles& targets, int index, std::vector<std::pair<QString, QString>>* undescribed, CFiles* waiting)
{
    const int xml = m_data.GetXmlExport(index);
    const int wav = m_data.GetExportToWave(index);
    if (!xml && !wav) return;
    // A converter named by its file name is one of the plug-in folder.
    QString converter = wav ? m_data.GetWaveConverter(index) : QString();
    if (!converter.isEmpty() && !converter.contains(u'/') && !converter.startsWith(u'{'))
        converter = Utils::InstallerLibFolder() + u'/' + converter;
    const bool dictOnly = wav && m_data.GetDictOnly(index) != 0;
    const std::shared_ptr<void> held = wav ? CDssExport::HoldConverter(converter) : nullptr;
    // A converter that cannot be loaded converts nothing: the user hears of it instead of finding no
    // wave files.
    if (wav && !held && !converter.isEmpty() && !CDssExport::IsDictDllName(converter)) {
        const auto dictation = std::find_if(targets.cbegin(), targets.cend(), Utils::IsDssFileName);
        if (dictation != targets.cend())
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, CDssExport::IDS_CONVERTER_FAILED,
                {QFileInfo(converter).fileName(), Utils::GetPath(*dictation)});
    }
    // Descriptions and wave files land at the end, with one flush for all, the descriptions first: a kill
    // between leaves dictations described as they arrived. A converted dictation goes as its wave file
    // takes its place: a kill leaves it there in one form.
    Utils::ReplaceBatch described, waves;
    std::vector<std::pair<QString, QString>> descriptions; // the description, its dictation
    std::map<QString, QString> refused; // the dictation, why its description was not made
    std::vector<std::pair<QString, QString>> converted; // wave file, the dictation it replaces
    for (const QString& target : targets) {
        if (!Utils::IsDssFileName(target)) continue;
        QString password;
        bool convert = wav;
        if (wav && Dss::IsEncrypted(target)) {
            if (CDssPassword::GetCryptPassword(password, target, nullptr, false, false) != CGErrBox::IDOK) {
                password.clear();
                // A quit closed the question, not the user: the dictation waits for the next run to ask.
                if (waiting && platform::GuiBridge::closing()) {
                    waiting->push_back(target);
                    continue;
                }
            }
            if (!Dss::CheckPassword(target, password)) {
                password.clear();
                convert = false;
            }
        }
        QString wave;
        const bool waits = convert
            && CDssExport::DssFileConvert(
                target, password, Utils::GetPath(target), converter, true, dictOnly, &wave, target, &waves);
        if (waits) converted.emplace_back(wave, target);
        // Named after the file the dictation becomes: a wave file that took another name ("#n", a file of
        // an earlier dictation under that name is there) is not described over that dictation's description.
        const QString becomes = waits ? wave : target;
        const QString description = becomes.left(becomes.lastIndexOf(u'.')) + QStringLiteral(".xml");
        if (!xml) continue;
        errno = 0;
        if (CDssXMLExport::DssFileXMLExport(target, description, password, &described))
            descriptions.emplace_back(description, target);
        else
            refused[target] = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    }
    QStringList errors;
    QStringList landed = described.commit(&errors);
    landed += waves.commit(&errors);
    const QSet<QString> in(landed.begin(), landed.end());
    for (const auto& [description, dictation] : descriptions) {
        if (!in.contains(description)) {
            // The batch's own reason: "<path>: <what went wrong>".
            const QString prefix = description + QStringLiteral(": ");
            const auto why
                = std::find_if(errors.cbegin(), errors.cend(), [&](const QString& e) { return e.startsWith(prefix); });
            refused[dictation]
                = why == errors.cend() ? QString::fromLocal8Bit(std::strerror(EIO)) : why->mid(prefix.size());
            continue;
        }
        m_nResultFlags |= DescriptionWritten;
        m_folderNames.Taken(description);
    }
    if (undescribed)
        for (auto& [dictation, why] : refused) undescribed->emplace_back(dictation, why);
    for (const auto& [wave, dictation] : converted) {
        if (!in.contains(wave)) continue;
        m_nResultFlags |= Converted;
        m_folderNames.Taken(wave);
        if (!QFileInfo::exists(dictation)) m_folderNames.Removed(dictation);
    }
    for (const QString& error : errors) qWarning("%s", qPrintable(error));
}

FileJobResult CTransferJob::deleteSources(const CFiles& sources, const int* index, bool record,
    IFileJobObserver* history, const std::vector<CopyOriginal>* compared)
{
    if (sources.empty() || !m_client) return {};
    if (!index) {
        if (m_data.GetCopyMode(index) == 0) return {};
    } else if (m_data.GetCopyMode(*index) == 0) {
        return {};
    }
    FileJob job = RunJob(
        FileJob::Delete, sources, CFiles(sources.size(), QString()), FileJobOption::Protocol, CDssHeader::STATUS_NONE);
    job.options.setFlag(FileJobOption::History, record);
    if (compared) job.originals = *compared;
    job.attach(history);
    // The delete's lines are written as it ends: announced ahead, a kill or power cut before that leaves
    // them owed to the next run (writeOwedLines) instead of lost.
    IOperationLog* log = m_client->ProtocolList();
    if (log) log->announceAhead(m_client->GetIdent(), FileJob::Delete, sources);
    FileJobResult gone = m_client->Run(job);
    if (log) log->settleAhead();
    ShowJobResult(gone);
    return gone;
}
