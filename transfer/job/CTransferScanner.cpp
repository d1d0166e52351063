#include "transfer/job/CTransferScanner.h"

#include "base/FileOpResult.h"
#include "base/CGErrBox.h"
#include "base/CopyPlan.h"
#include "base/FileAccess.h"
#include "base/MmcRedirect.h"
#include "base/ParallelWork.h"
#include "base/SpecialFolders.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationDialogs.h"
#include "history/CCollaborationClient.h"
#include "history/CGObjList.h"
#include "platform/FileAttributes.h"
#include "platform/GuiBridge.h"
#include "platform/MessageCodes.h"
#include "platform/MessageFormat.h"
#include "transfer/CVessikonData.h"
#include "transfer/job/RunProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAppData = 26;
constexpr int kLocalAppData = 28;

QString formatId(unsigned id, const QVariantList& inserts)
{
    return platform::formatMessage(Utils::LoadStringA(id), inserts);
}

// Whether the link at path is named for the first time in this program's run: a link stays where it is
// and would otherwise be named again by every timed run.
bool firstTimeNamed(const QString& path)
{
    static QMutex mutex;
    static QSet<QString> named;
    QMutexLocker lock(&mutex);
    if (named.contains(path)) return false;
    named.insert(path);
    return true;
}

// A name's bytes as they can be shown: its characters, and each byte that is no part of one as \xnn.
QString escapedName(const QByteArray& raw)
{
    QString shown;
    for (qsizetype i = 0; i < raw.size();) {
        const uchar c = uchar(raw[i]);
        const int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        const QByteArray one = raw.mid(i, len);
        const QString decoded = QString::fromUtf8(one);
        if (len > 0 && one.size() == len && decoded.toUtf8() == one) {
            shown += decoded;
            i += len;
            continue;
        }
        shown += QStringLiteral("\\x%1").arg(c, 2, 16, QChar(u'0'));
        ++i;
    }
    return shown;
}

// What was said about each file that stays in its source, by its path: a later run looks at the file
// again and carries it once its cause is gone, but says the same cause only once per program's run.
QMutex g_saidMutex;
QHash<QString, QString> g_said;

// Whether cause was said about path already; remembers it otherwise.
bool saidBefore(const QString& path, const QString& cause)
{
    QMutexLocker lock(&g_saidMutex);
    const auto it = g_said.constFind(path);
    if (it != g_said.constEnd() && *it == cause) return true;
    g_said.insert(path, cause);
    return false;
}

// A file taken: a later refusal of the same path is a new one.
void forgetSaid(const QString& path)
{
    QMutexLocker lock(&g_saidMutex);
    g_said.remove(path);
}

// The system's words for an error number.
QString systemText(int err)
{
    char buffer[256] = {};
    const char* text = ::strerror_r(err, buffer, sizeof(buffer));
    return QString::fromLocal8Bit(text ? text : buffer);
}

// Why the start of a file whose header was not valid could not be read: an errno, 0 when it can be read.
int readErrorOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    char start[CBlockFile::CLUSTER_SIZE];
    const int err = ::pread(fd, start, sizeof(start), 0) < 0 ? errno : 0;
    ::close(fd);
    return err;
}

bool writable(const QString& folder)
{
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

// ---- CTransferFileEntry ----

CTransferFileEntry::CTransferFileEntry(CGObjList* protocol)
    : m_pProtocol(protocol)
{ }

bool CTransferFileEntry::readHeaderOf(
    CDssHeader& header, const QString& path, std::shared_ptr<OpenedSource>* keep, int* readError)
{
    header.Reset();
    CBlockFile file;
    int block = 0;
    // Read through a descriptor the file's copy then takes, where one may be kept.
    std::shared_ptr<OpenedSource> opened = keep ? OpenedSource::Open(path) : nullptr;
    const int open = opened ? file.Adopt(opened->get(), path) : file.Open(path, false);
    bool valid = open == 0 && header.Read(file, block, false, QString()) == 0 && header.IsTypeMarkValid();
    // A file that ends inside the header blocks its first byte counts is cut short: the reader makes up
    // the missing blocks, so it would pass for a dictation and be rewritten whole. The first page read
    // tells the length of most headers; a longer one asks the open file.
    if (valid) {
        uint8_t count = 0;
        const int64_t needed
            = file.ReadAt(0, &count, 1) == 1 ? int64_t(std::max(int(count), 1)) * CBlockFile::BLOCK_SIZE : INT64_MAX;
        if (needed > file.GetKnownLength() && needed > file.GetLength()) valid = false;
    }
    if (valid && keep) *keep = std::move(opened);
    // A file that cannot be read is no bad dictation: its user is told the system's cause.
    if (readError) *readError = valid ? 0 : readErrorOf(path);
    return valid;
}

bool CTransferFileEntry::ReadHeader()
{
    m_bHeaderValid = readHeaderOf(*this, m_strPath, nullptr, &m_readError);
    return m_bHeaderValid;
}

bool CTransferFileEntry::ReadListedHeader()
{
    // Each read waits for the device: a long card's are read a window at a time on a few threads.
    constexpr size_t kWindow = 128;
    if (m_strPath != m_finder.GetFilePath()) return ReadHeader();
    if (m_aheadNext >= m_ahead.size() || m_ahead[m_aheadNext].path != m_strPath) {
        std::vector<std::pair<QString, CMmcFileFind::Identity>> paths {{m_strPath, m_finder.GetIdentity()}};
        std::vector<std::pair<QString, CMmcFileFind::Identity>> next
            = m_finder.UpcomingFilesSeen(kWindow - 1, platform::FA_ARCHIVE);
        std::move(next.begin(), next.end(), std::back_inserter(paths));
        // The files of a long card stay open for their copies: the descriptor table grows once, not at each
        // step a window's threads would otherwise wait for together.
        if (paths.size() >= kWindow)
            CopyEngine::CopyPlan::ReserveDescriptors(
                int(std::min(m_finder.UpcomingCount() + 1, size_t(CopyEngine::CopyPlan::DefaultBatchFiles()))));
        m_ahead.clear();
        m_ahead.resize(paths.size());
        m_aheadNext = 0;
        const std::optional<CCollaborationClient::HeaderTeller> teller
            = m_pClient ? std::optional<CCollaborationClient::HeaderTeller>(*m_pClient) : std::nullopt;
        const int64_t listedAt = m_finder.ListedAtNs();
        Utils::ForEachParallel(Utils::ParallelWork::ReadHeaders, paths.size(), [&](size_t k) {
            Ahead& a = m_ahead[k];
            a.path = std::move(paths[k].first);
            const CMmcFileFind::Identity& id = paths[k].second;
            // The listing's stat came before the read as a stat of the teller's own would: a file that
            // changes in between is not as the records find it and is read again.
            CCollaborationClient::HeaderTeller::Seen seen;
            if (teller && id.ino != 0)
                seen = {id.dev, id.ino, id.size, id.mtimeNs, id.ctimeNs, listedAt, true};
            else if (teller)
                seen = teller->Before(a.path);
            a.valid = readHeaderOf(a.header, a.path, &a.opened, &a.readError);
            if (a.valid && teller) teller->Tell(a.path, seen, a.header);
        });
    }
    Ahead& read = m_ahead[m_aheadNext++];
    CDssHeader::operator=(read.header);
    m_bHeaderValid = read.valid;
    m_readError = read.readError;
    m_opened = std::move(read.opened);
    return m_bHeaderValid;
}

void CTransferFileEntry::SetArchive(bool on) const
{
    IFileAccess& files = FileAccess::For(m_strPath);
    if (on)
        files.ChangeAttributes(m_strPath, platform::FA_ARCHIVE, 0);
    else
        files.ChangeAttributes(m_strPath, 0, platform::FA_ARCHIVE);
}

void CTransferFileEntry::Protocol(int action, const QString& information, int kind, const QString& message) const
{
    if (m_pProtocol) m_pProtocol->addToList(RunProtocol::Ident(), action, m_strPath, information, kind, message);
}

void CTransferFileEntry::AppendError(const QString& line) const
{
    if (m_pErrorText) *m_pErrorText += line + QStringLiteral("\r\n");
}

// ---- CTransferScanner ----

CTransferScanner::CTransferScanner(CVessikonData& settings, CCollaborationClient* client)
    : m_data(settings)
    , m_client(client)
{
    if (m_client) m_pProtocol = dynamic_cast<CGObjList*>(m_client->ProtocolList());
    if (m_pProtocol) m_pProtocol->create(GetProtocolFilePath());
}

int CTransferScanner::GetMode(const int* index) const
{
    if (index) {
        if (m_data.GetMoveMode(*index)) return 0;
        return m_data.GetEmailFallback(*index) ? 2 : 1;
    }
    if (m_data.NonHVS().m_bMoveMode) return 0;
    return m_data.NonHVS().m_bEmailFallback ? 2 : 1;
}

QString CTransferScanner::PatternOfPass(int pass)
{
    switch (pass) {
    case 0: return QStringLiteral("*.dss");
    case 1: return QStringLiteral("*.ds2");
    case 2: return QStringLiteral("*.wav");
    case 3: return QStringLiteral("*.mp3");
    default: return QString();
    }
}

bool CTransferScanner::ScanPass(int pass, const int* index) const
{
    if (pass == 0 || pass == 1) return true;
    if (!index) return false;
    if (pass == 2) return m_data.GetOtherFilesWav(*index) != 0;
    if (pass == 3) return m_data.GetOtherFilesMp3(*index) != 0;
    return false;
}

bool CTransferScanner::MailPass(int pass, const int* index) const
{
    if (!index) return pass == 0 || pass == 1;
    if (pass == 0 || pass == 1) return m_data.GetEmailFilesDss(*index) != 0;
    if (pass == 2) return m_data.GetEmailFilesWav(*index) != 0;
    if (pass == 3) return m_data.GetEmailFilesMp3(*index) != 0;
    return false;
}

bool CTransferScanner::Accept(CTransferFileEntry& entry, bool takeAll, int pass) const
{
    entry.m_strPath = entry.m_finder.GetFilePath();
    entry.SetHeaderValid(false);
    entry.m_opened.reset(); // the previous file's, not taken
    if (entry.m_finder.IsDirectory()) return false;
    // A name whose bytes are no text cannot be carried nor recorded: said once per program's run, in the
    // protocol and in the entry's message, and the file stays.
    if (const QByteArray raw = entry.m_finder.UndecodableName(); !raw.isEmpty()) {
        const QString shown = escapedName(raw);
        if (firstTimeNamed(entry.m_finder.GetRoot() + shown)) {
            const QString message = formatId(TransferStrings::IDS_NAME_NOT_TEXT, {shown});
            entry.AppendError(message);
            entry.Protocol(entry.m_nAction, QString(), FOR_INVALID_FILES, message);
        }
        return false;
    }
    // Only regular files, as the listing saw them: a FIFO would block the copy, a link would bring in a
    // file from elsewhere.
    if (!entry.m_finder.IsViaModule() && !entry.m_finder.IsRegularFile()) {
        // A link is named once in the protocol, so that the user knows why its dictation stays.
        if (QFileInfo(entry.m_strPath).isSymLink() && firstTimeNamed(entry.m_strPath))
            entry.Protocol(entry.m_nAction, QString(), TPK_SKIPPED_LINK,
                formatId(TransferStrings::IDS_LINK_SKIPPED, {QFileInfo(entry.m_strPath).fileName()}));
        return false;
    }
    if (takeAll) return true;
    if (entry.m_finder.MatchesMask(platform::FA_ARCHIVE)) return false;
    if (pass == 2 || pass == 3) return true;
    if (MmcRedirect::IsActive(1) && MmcRedirect::IsOnClientDrive(entry.m_strPath)) {
        entry.Reset();
        entry.SetHeaderValid(entry.ImportBlocksFromCardDll(entry.m_strPath) && entry.IsTypeMarkValid());
        return true;
    }
    entry.ReadListedHeader();
    return true;
}

bool CTransferScanner::CheckStatus(CTransferFileEntry& entry) const
{
    // A refused file is left unmarked: every run looks at it again and carries it once it can.
    if (entry.IsHeaderValid()) {
        if (entry.GetStatus() > CDssHeader::STATUS_50) return true;
        const QString note = Utils::LoadStringA(TransferStrings::IDS_RECORDING);
        if (!saidBefore(entry.m_strPath, note)) entry.Protocol(entry.m_nAction, note, TPK_NOTE, QString());
        return false;
    }
    // A file gone since the listing holds nothing to say; one that cannot be read is told as a copy is.
    const int err = entry.ReadError();
    if (err == ENOENT) return false;
    const int code = err != 0 ? FileOpResultFromErrno(err, true) : int(TPK_BAD_HEADER);
    const QString message = err != 0
        ? RunProtocol::NotCopiedText(entry.m_strPath, code, QString())
        : formatId(TransferStrings::IDS_FILE_STAYS_BAD_HEADER, {QFileInfo(entry.m_strPath).fileName()});
    if (saidBefore(entry.m_strPath, message)) return false;
    if (entry.m_pMessage) *entry.m_pMessage = message;
    entry.AppendError(message);
    entry.Protocol(entry.m_nAction, QStringLiteral("?"), code, message);
    return false;
}

bool CTransferScanner::ResolveUserFolder(
    CTransferFileEntry& entry, QString& folder, QString& ident, int index, bool mark, int action) const
{
    if (!m_client) return false;
    if (m_client->GetUserCount() == 1) {
        if (const CGUserData* only = m_client->GetUserDataByIndex(0UL)) {
            ident = only->m_Ident;
            folder = m_client->GetUserInBoxPath(ident);
        }
    }
    const int kind = m_data.GetDefDest(index);
    if (kind == 0) {
        ident = entry.GetAuthor();
        folder = m_client->GetUserInBoxPath(ident);
    } else if (kind == 1) {
        ident = entry.GetTypist();
        if (const CGUserData* typist = m_client->GetUserDataBySearchWhat(ident, CGUser::SEARCH_IDENT)) {
            if (!typist->IsAuthor()) {
                for (const CSupervisedBox& box : typist->m_SupervisedBoxes) {
                    if (!box.GetIsOwnInBox()) continue;
                    folder = box.GetPath();
                    break;
                }
            }
        }
        if (folder.isEmpty()) folder = m_client->GetUserInBoxPath(ident);
    } else {
        return false;
    }
    if (!folder.isEmpty()) return true;
    // In mode 2 the mail half takes what the move cannot.
    if (!mark) entry.SetArchive(false);
    const QString file = QFileInfo(entry.m_strPath).fileName();
    // A dictation that names no typist has no typist's inbox: say so rather than quote an empty name.
    const QString message = kind == 1 && ident.trimmed().isEmpty()
        ? formatId(TransferStrings::IDS_NO_TYPIST_NAMED, {file})
        : formatId(
            kind == 1 ? TransferStrings::IDS_NO_TYPIST_FOLDER : TransferStrings::IDS_NO_AUTHOR_FOLDER, {ident, file});
    if (saidBefore(entry.m_strPath, message)) return false;
    if (entry.m_pMessage) *entry.m_pMessage = message;
    entry.AppendError(message);
    entry.Protocol(action, QStringLiteral("?"), TPK_NO_USER_FOLDER, message);
    return false;
}

bool CTransferScanner::CheckTargetFolder(CTransferFileEntry& entry, const QString& folder, bool mark, int action) const
{
    // The files of a scan mostly share one folder: it is looked at once per scan.
    if (!m_checkedFolder.isEmpty() && folder == m_checkedFolder) return true;
    if (Utils::IsValidDirectory(folder, 0)) {
        m_checkedFolder = folder;
        return true;
    }
    if (!mark) entry.SetArchive(false);
    const QString message
        = formatId(TransferStrings::IDS_FILE_STAYS_NO_FOLDER, {QFileInfo(entry.m_strPath).fileName(), folder});
    if (saidBefore(entry.m_strPath, message)) return false;
    if (entry.m_pMessage) *entry.m_pMessage = message;
    entry.AppendError(message);
    entry.Protocol(action, folder, TPK_BAD_FOLDER, message);
    return false;
}

bool CTransferScanner::GetCopyFolder(const QString& ident, QString& folder) const
{
    const int target = m_data.GetSaveCopyValue() >> 1;
    if (target != 0 && target != 1) {
        folder = m_data.GetSaveCopyPath(0);
        return true;
    }
    const QString box = !m_client ? QString()
        : target == 0             ? m_client->GetUserInBoxPath(ident)
                                  : m_client->GetUserOutBoxPath(ident);
    if (box.isEmpty()) {
        folder = Utils::LoadStringA(target == 0 ? TransferStrings::IDS_NO_INBOX : TransferStrings::IDS_NO_OUTBOX);
        return false;
    }
    folder = box;
    return QFileInfo(box).isDir();
}

bool CTransferScanner::AskForFolder(int kind, QString& folder) const
{
    using namespace TransferStrings;
    const QString details = kind == 1
        ? (folder.isEmpty() ? Utils::LoadStringA(IDS_NO_BACKUP_FOLDER) : formatId(IDS_BACKUP_FOLDER, {folder}))
        : (folder.isEmpty() ? Utils::LoadStringA(IDS_NO_MAIL_COPY_FOLDER) : formatId(IDS_MAIL_COPY_FOLDER, {folder}));
    const QString start = kind == 1 ? m_data.GetSaveCopyPath(0) : m_data.GetEmailSavePath(0);
    CGErrBox& box = CGErrBox::GetErrBox();
    for (;;) {
        box.ErrDetailsDirect(details);
        if (box.ErrBox(CGErrBox::Question | platform::MB_YESNO, IDS_CHOOSE_FOLDER) != CGErrBox::IDYES) return false;
        int answer = platform::IDCANCEL;
        QString chosen;
        // The chooser is a widget: it is built and run on the GUI thread whole.
        platform::GuiBridge::runOnGui([&] {
            CDlgGetPath dialog(Utils::LoadStringA(IDS_FOLDER_TITLE), nullptr);
            dialog.SetPath(start);
            answer = dialog.DoModal();
            chosen = dialog.GetPath();
        });
        if (answer == platform::IDOK && !chosen.isEmpty()) {
            folder = chosen;
            return true;
        }
    }
}

CTransferScanner::FolderCheck CTransferScanner::CheckCopyFolder(
    int kind, QString& folder, bool ask, CFiles& copies, QString& error) const
{
    bool chosen = false;
    if (ask && !writable(folder)) {
        if (!AskForFolder(kind, folder)) {
            copies.clear();
            error.clear();
            return FolderCheck::Declined;
        }
        chosen = true;
    }
    if (!writable(folder)) {
        error = folder;
        return FolderCheck::Unusable;
    }
    return chosen ? FolderCheck::Chosen : FolderCheck::AsItWas;
}

bool CTransferScanner::AddBackupCopy(CTransferFileEntry& entry, CFiles& copies, QString& error, const int* index)
{
    if (!m_data.GetSaveCopy()) return true;
    QString folder;
    // Only a user's copy folder that is there may be replaced by a chosen one.
    const bool usable = GetCopyFolder(entry.GetAuthor(), folder);
    switch (CheckCopyFolder(1, folder, usable, copies, error)) {
    case FolderCheck::Declined:
        m_data.SetSaveCopy(0);
        m_data.SetSaveCopyPath(QString());
        return true;
    case FolderCheck::Unusable: return false;
    case FolderCheck::AsItWas:
    case FolderCheck::Chosen: break;
    }
    m_data.SetSaveCopyPath(folder);
    AddCopyFolder(copies, folder, m_data.GetSaveCopyPath(0), m_data.GetKeepCopy() && index, index);
    return true;
}

bool CTransferScanner::AddMailCopy(CFiles& copies, QString& error, const int* index)
{
    if (!m_data.GetSaveEmailCopy()) return true;
    QString folder = m_data.GetEmailSavePath(0);
    switch (CheckCopyFolder(0, folder, true, copies, error)) {
    case FolderCheck::Declined:
        m_data.SetSaveEmailCopy(0);
        m_data.SetEmailSavePath(QString());
        return true;
    case FolderCheck::Unusable: return false;
    case FolderCheck::Chosen: m_data.SetEmailSavePath(folder); break;
    case FolderCheck::AsItWas: break;
    }
    AddCopyFolder(copies, folder, m_data.GetEmailSavePath(0), m_data.GetKeepFolderStructureEmail() && index, index);
    return true;
}

void CTransferScanner::AddCopyFolder(
    CFiles& copies, QString folder, const QString& root, bool keepStructure, const int* index) const
{
    if (keepStructure) {
        const QString below = m_data.GetEntryCopyFolder(root, *index);
        if (!below.isEmpty()) folder = below;
        if (m_client) {
            m_client->SetWorkBox(root);
            m_client->CheckCompatibleMmcLocalFoldersDynamically();
        }
    }
    copies.push_back(folder);
}

// What a scan of one source keeps from file to file.
struct CTransferScanner::SourceScan
{
    const int* index;
    bool takeAll;
    bool mark; // in mode 2 what the move cannot take stays unmarked for the mail half
    int saveCopyTarget;
    QString scanError {}; // the backup-copy folder that could not be used
    bool scanErrorNew = false; // and not said before about a file of this scan
    // Keeps one copy folder per source (empty: none), so the lists stay parallel when some files get none.
    ScannedFiles& files;
    bool unreadable = false;
};

bool CTransferScanner::ScanSource(const QString& source, QString& error, CFiles& idents, CFiles& sources,
    CFiles& targets, CFiles& copies, bool takeAll, const int* index)
{
    ScannedFiles files;
    const bool ok = ScanSource(source, error, files, takeAll, index);
    files.appendTo(idents, sources, targets, copies);
    for (CFiles* list : {&idents, &sources, &targets, &copies}) list->shrink_to_fit();
    return ok;
}

bool CTransferScanner::ScanSource(
    const QString& source, QString& error, ScannedFiles& files, bool takeAll, const int* index)
{
    m_checkedFolder.clear(); // looked at afresh by each scan
    SourceScan scan {.index = index,
        .takeAll = takeAll,
        .mark = GetMode(index) != 2,
        .saveCopyTarget = m_data.GetSaveCopyValue() >> 1,
        .files = files};
    for (int pass = 0; pass < 4; ++pass) {
        if (!ScanPass(pass, index)) continue;
        CTransferFileEntry entry(m_pProtocol);
        entry.m_pClient = m_client;
        QString message;
        entry.m_pErrorText = &error;
        entry.m_pMessage = &message;
        bool more = entry.m_finder.FindFile(source + u'/' + PatternOfPass(pass));
        if (!more) noteUnreadable(entry, source, scan);
        while (more) {
            more = entry.m_finder.FindNextFile();
            QString folder, ident;
            const Route route = routeFile(entry, pass, scan, folder, ident);
            if (route == Route::EndPass) break;
            if (route == Route::Skip) continue;
            const QString copyFolder = backupFolderOf(entry, pass, scan);
            files.add(entry.m_strPath, folder, ident, copyFolder, std::move(entry.m_opened));
            forgetSaid(entry.m_strPath);
            ++m_nAccepted;
        }
    }
    // The list lives through the whole move of a long card: without the room its growth left over.
    files.finish();
    if (!scan.scanError.isEmpty()) {
        if (scan.scanErrorNew)
            CGErrBox::GetErrBox().ErrBox(
                CGErrBox::Warning, TransferStrings::IDS_COPY_FOLDER_UNUSABLE, {scan.scanError});
        return false;
    }
    return true;
}

void CTransferScanner::noteUnreadable(CTransferFileEntry& entry, const QString& source, SourceScan& scan) const
{
    // A folder that cannot be read is said once, with its cause; a missing one holds nothing.
    const int err = entry.m_finder.GetLastErrno();
    if (err == 0 || err == ENOENT || scan.unreadable) return;
    scan.unreadable = true;
    const QString message = formatId(TransferStrings::IDS_FOLDER_UNREADABLE, {source, systemText(err)});
    *entry.m_pMessage = message;
    entry.AppendError(message);
    entry.m_strPath = source;
    entry.Protocol(entry.m_nAction, QString(), TPK_BAD_FOLDER, message);
}

CTransferScanner::Route CTransferScanner::routeFile(
    CTransferFileEntry& entry, int pass, const SourceScan& scan, QString& folder, QString& ident) const
{
    if (!Accept(entry, scan.takeAll, pass)) return Route::Skip;
    if (scan.takeAll) {
        entry.m_nAction = FileJob::Move;
    } else {
        entry.m_nAction = m_data.GetCopyMode(scan.index) ? FileJob::Move : FileJob::Copy;
        if (pass < 2 && !CheckStatus(entry)) return Route::Skip;
    }
    const int action = entry.m_nAction;
    if (pass >= 2) {
        folder = scan.index ? m_data.GetOtherFilesDestPath(*scan.index) : QString();
        if (folder.isEmpty()) return Route::Skip;
    } else {
        folder = m_data.GetDestPath(scan.index);
        if (folder.isEmpty() && scan.index) {
            if (m_data.GetDefDest(*scan.index) == -1) {
                const QString message = formatId(TransferStrings::IDS_NO_TARGET_FOLDER, {folder});
                if (!saidBefore(entry.m_strPath, message)) {
                    *entry.m_pMessage = message;
                    entry.AppendError(message);
                    entry.Protocol(action, QString(), TPK_BAD_FOLDER, message);
                }
                return Route::EndPass; // one line per pattern, however many files
            }
            if (!ResolveUserFolder(entry, folder, ident, *scan.index, scan.mark, action)) return Route::Skip;
            // A listed user's inbox that nobody made yet is made, as the start makes the user's own.
            if (m_client && folder != m_checkedFolder && !QFileInfo::exists(folder)
                && folder == m_client->GetUserInBoxPath(ident))
                m_client->MakeUserInBox(ident);
        }
    }
    if (folder.isEmpty()) return Route::Skip;
    return CheckTargetFolder(entry, folder, scan.mark, action) ? Route::Take : Route::Skip;
}

QString CTransferScanner::backupFolderOf(CTransferFileEntry& entry, int pass, SourceScan& scan)
{
    if (pass >= 2 && scan.saveCopyTarget != 2) return QString();
    const bool wasOn = m_data.GetSaveCopy() != 0;
    CFiles one;
    QString failed;
    if (!AddBackupCopy(entry, one, failed, scan.index)) {
        // The file is still taken, without a backup copy; the scan then fails with the folder.
        if (scan.mark) {
            // Nothing of the source is moved while its backup copies cannot be made; said once.
            const QString message = formatId(TransferStrings::IDS_COPY_FOLDER_FAILED, {failed});
            scan.scanError = failed;
            if (!saidBefore(entry.m_strPath, message)) {
                *entry.m_pMessage = message;
                entry.Protocol(FileJob::Copy, failed, TPK_BAD_FOLDER, message);
                scan.scanErrorNew = true;
            }
        }
        return QString();
    }
    if (wasOn && !m_data.GetSaveCopy()) {
        // The user declined to choose a folder: no backup copies at all.
        scan.files.clearCopies();
        return QString();
    }
    if (one.empty()) return QString();
    return one.front();
}

bool CTransferScanner::ScanForMail(const QString& source, CFiles& files, CFiles& copies, bool takeAll, const int* index)
{
    QString scanError;
    bool scanErrorNew = false;
    for (int pass = 0; pass < 4; ++pass) {
        if (!MailPass(pass, index)) continue;
        CTransferFileEntry entry(m_pProtocol);
        QString message;
        entry.m_pMessage = &message;
        entry.m_nAction = 2;
        bool more = entry.m_finder.FindFile(source + u'/' + PatternOfPass(pass));
        while (more) {
            more = entry.m_finder.FindNextFile();
            if (!Accept(entry, takeAll, pass)) continue;
            if (!takeAll && pass < 2 && !CheckStatus(entry)) continue;
            QString failed;
            if (AddMailCopy(copies, failed, index)) {
                files.push_back(entry.m_strPath);
                forgetSaid(entry.m_strPath);
            } else {
                message = formatId(TransferStrings::IDS_COPY_FOLDER_FAILED, {failed});
                scanError = failed;
                if (!saidBefore(entry.m_strPath, message)) {
                    entry.Protocol(FileJob::Copy, failed, TPK_BAD_FOLDER, message);
                    scanErrorNew = true;
                }
            }
        }
    }
    if (!scanError.isEmpty()) {
        if (scanErrorNew)
            CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, TransferStrings::IDS_COPY_FOLDER_UNUSABLE, {scanError});
        return false;
    }
    return true;
}

QString CTransferScanner::GetOwedConversionsFilePath()
{
    return Utils::GetSpecialFolderFilePath(kAppData, "OwedConversions", "Halvorn Systems/Vessikon", true);
}

QString CTransferScanner::GetOwedMailDeletesFilePath()
{
    return Utils::GetSpecialFolderFilePath(kAppData, "OwedMailDeletes", "Halvorn Systems/Vessikon", true);
}

QString CTransferScanner::GetProtocolFilePath()
{
    const QString path = Utils::GetSpecialFolderFilePath(kAppData, "Protocol.txt", "Halvorn Systems/Vessikon", true);
    if (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString local = Utils::SpecialFolderPath(kLocalAppData, false);
        const QString former = local.isEmpty() ? QString() : local + QStringLiteral("/Vessikon/Protocol.txt");
        // QFile::copy never overwrites: a protocol written meanwhile stays.
        if (!former.isEmpty() && QFileInfo::exists(former)) QFile::copy(former, path);
    }
    if (!path.isEmpty()) {
        // The protocol names the users' dictations and folders: readable by the user only, as the
        // program's settings files are. The first write creates it so; an older one is made so.
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            struct stat st = {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
                ::fchmod(fd, st.st_mode & 0700);
            ::close(fd);
        }
    }
    return path;
}
