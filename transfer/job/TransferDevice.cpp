// The USB recorder of another maker: its whole drive is walked (staying on its own file system), every
// dictation is moved into the NONHVS destination or mailed, and a file leaves the recorder only once its
// own copies are complete (or its own mail was accepted).
#include "base/CopyEngine.h"
#include "base/UtilsPaths.h"
#include "cards/CMountTable.h"
#include "history/CGObjList.h"
#include "transfer/job/CTransferJob.h"
#include "transfer/job/CTransferScanner.h"
#include "transfer/job/RecorderRoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <set>
#include <sys/stat.h>

namespace {
// Deeper than any recorder's folders; a guard against pathological trees.
constexpr int kMaxDepth = 32;

// The mount points of the table: a file system mounted below the drive is not the recorder's.
std::set<QString> mountPoints()
{
    QFile file(CMountTable::Path());
    std::set<QString> points;
    if (!file.open(QIODevice::ReadOnly)) return points;
    for (const MountEntry& e : CMountTable::Parse(file.readAll()))
        points.insert(Utils::WithoutTrailingSlashes(e.mountPoint));
    return points;
}

// Pre-order over folder and the folders below it that lie on its own file system; links are not followed.
bool walkTree(const QString& folder, const std::function<bool(const QString&)>& visit)
{
    const QString top = Utils::WithoutTrailingSlashes(folder);
    struct stat root
    { };
    if (::stat(QFile::encodeName(top).constData(), &root) != 0 || !S_ISDIR(root.st_mode)) return true;
    const std::set<QString> mounts = mountPoints();
    std::function<bool(const QString&, int)> walk = [&](const QString& dir, int depth) {
        if (!visit(dir)) return false;
        if (depth >= kMaxDepth) return true;
        const QStringList names = QDir(dir).entryList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
        for (const QString& name : names) {
            const QString path = dir == u"/" ? u'/' + name : dir + u'/' + name;
            struct stat st
            { };
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (st.st_dev != root.st_dev || mounts.count(path)) continue;
            if (!walk(path, depth + 1)) return false;
        }
        return true;
    };
    return walk(top, 0);
}
} // namespace

bool CTransferScanner::ScanTree(
    const QString& folder, QString& error, CFiles& idents, CFiles& sources, CFiles& targets, CFiles& copies)
{
    return walkTree(folder,
        [&](const QString& dir) { return ScanSource(dir, error, idents, sources, targets, copies, true, nullptr); });
}

bool CTransferScanner::ScanMailTree(const QString& folder, CFiles& files, CFiles& copies)
{
    return walkTree(folder, [&](const QString& dir) { return ScanForMail(dir, files, copies, true, nullptr); });
}

void CTransferJob::TransferDevice(const QString& drive)
{
    if (!m_data.NonHVS().m_bSrcActive || drive.isEmpty() || !m_client || CopyEngine::StopRequested()) return;
    CGObjList protocol;
    QString tempFolder;
    struct RoadEnd
    {
        CCollaborationClient* client;
        QString& temp;
        ~RoadEnd()
        {
            client->SetProtocolList(nullptr);
            if (!temp.isEmpty() && QFileInfo::exists(temp)) QDir(temp).removeRecursively();
        }
    } end {m_client, tempFolder};
    m_client->SetProtocolList(&protocol);
    CTransferScanner scanner(m_data, m_client);
    writeOwedLines(protocol);
    m_deliveredStays.clear();
    m_deliveredStaysText.clear();

    const int mode = scanner.GetMode(nullptr);
    if (mode == 1 || mode == 2) {
        QString error;
        CFiles idents, sources, targets, copies;
        const bool scanned = scanner.ScanTree(drive, error, idents, sources, targets, copies);
        if (mode == 1 && !scanned) return;
        if (!sources.empty() && !targets.empty()) {
            ShowProgress();
            // What stays on the recorder is said with the scan's findings (mode 1 shows them).
            DeviceMove(copies, sources, idents, 1, targets, nullptr, &error);
        }
        if (mode == 1) {
            QString last;
            for (const QString& t : targets)
                if (QFileInfo(t).isFile()) last = t;
            ReportEntry(error, last);
            return;
        }
    }
    // Mail what is on the recorder (mode 0), or what the move left there (mode 2).
    CFiles files, copies;
    const bool scanned = scanner.ScanMailTree(drive, files, copies);
    QString error = TakeDeliveredStays(files, copies);
    const bool mails = scanned && !files.empty();
    if (mails) {
        tempFolder = MakeEntryTempFolder();
        if (tempFolder.isEmpty()) return SayNoTempFolder();
        error += MailScanned(files, copies, nullptr, 1, tempFolder);
    }
    if (mode == 2 && (mails || !error.isEmpty())) ReportMailResult(error, nullptr);
}

bool CTransferJob::DeviceMove(CFiles& copies, const CFiles& sources, const CFiles& idents, int deleteMode,
    CFiles& targets, const int* index, QString* stays)
{
    if (sources.empty()) return true;
    if (!m_client) return false;
    targets.resize(sources.size());
    return RecorderRoad(*this, *m_client, sources, targets).run(copies, idents, deleteMode, index, stays);
}
