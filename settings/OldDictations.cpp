/*
 * Finds dictations older than a cut-off date and deletes them, after a question if wanted.
 * DeleteOldDictations turns each box's mask into statuses, lets a Collector scan the boxes, asks,
 * has the finds checked again and hands what is left to a delete job. The Collector keeps every
 * scanned folder with its filter, and each collected file remembers its folder, so the second
 * check uses the conditions that found it. CollectOldDictations uses the same scan to extend a
 * caller's list and deletes nothing.
 */
#include "settings/OldDictations.h"

#include "base/AskUser.h"
#include "base/CFileFnc.h"
#include "base/CGErrBox.h"
#include "base/FileJob.h"
#include "base/UtilsFolders.h"
#include "base/UtilsPaths.h"
#include "cards/CMMCContainerEx.h"
#include "dictfile/DictationShell.h"
#include "platform/MessageCodes.h"
#include "users/UserContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <limits>

namespace settings::cleanup {

namespace {
// Marks a file that came from the caller's list and not from a scan, so it has no entry in
// m_folders.
constexpr size_t kSeeded = std::numeric_limits<size_t>::max();
} // namespace

// The filter stays alive after the scan because StillMatching runs it again on single files.
struct Collector::Folder
{
    QString canonical; // the folder as found when collecting
    QString path;
    CDssPropFileLst filter;
};

std::vector<int> StatusesOf(unsigned mask)
{
    std::vector<int> statuses;
    // A mask of 0x0280 holds 0x0080 and 0x0200 and gives 200 and 300. Bits outside the table are
    // ignored, and a mask without known bits gives an empty list, for which Collect does nothing.
    for (const StatusBit& b : kStatusBits)
        if (mask & b.bit) statuses.push_back(b.status);
    return statuses;
}

int AgeProperty(int status)
{
    switch (status) {
    case 0: return CDssPropFileLst::PROP_CREATION_TIME;
    case 50:
    case 100: return CDssPropFileLst::PROP_RECORD_FINISHED_TIME;
    case 350:
    case 400:
    case 500: return CDssPropFileLst::PROP_TRANSCRIPTION_FINISHED_TIME;
    // Of the statuses in kStatusBits, 200 and 300 end up here and are dated by their reception.
    default: return CDssPropFileLst::PROP_RECEIVED_TIME;
    }
}

QString FolderKey(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath resolves links but is empty for a path that does not exist; the cleaned
    // absolute path then stands in, so a missing box can still be compared.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QStringList BarredFolders(const CUserContainer& container)
{
    QStringList barred;
    auto bar = [&barred](const QString& path, const QString& root) {
        // Blank entries are skipped, so a box that is not set bars no folder.
        if (!path.trimmed().isEmpty()) barred << FolderKey(Utils::MakeAbsPath(path, root));
    };
    for (unsigned i = 0; i < container.GetUserCount(); ++i) {
        const CGUserData* user = container.GetUserDataByIndex(i);
        if (!user) continue;
        bar(user->m_MailPath, container.GetServerPath());
        bar(user->m_Desktop, container.GetLocalPath());
        bar(user->m_OutboxPath, container.GetLocalPath());
        bar(user->m_ArchivePath, container.GetLocalPath());
    }
    if (const CGUserData* me = container.GetUserDataPtr(QString()))
        for (const CSupervisedBox& box : me->m_SupervisedBoxes) bar(box.GetPath(), container.GetServerPath());
    barred.removeDuplicates();
    return barred;
}

Collector::Collector(const QDateTime& cutOff, QStringList barred)
    : m_cutOff(cutOff)
    , m_barred(std::move(barred))
{ }

Collector::~Collector() = default;

void Collector::Seed(const CFiles& files)
{
    for (const QString& f : files) add(f, kSeeded);
}

bool Collector::add(const QString& path, size_t folder)
{
    // Paths that differ only in case count as one file, and the first spelling is kept.
    const QString key = path.toCaseFolded();
    if (m_seen.contains(key)) return false;
    m_seen.insert(key);
    m_files.push_back(path);
    // m_files and m_folderOf must grow together, since StillMatching reads both with one index.
    m_folderOf.push_back(folder);
    return true;
}

void Collector::Collect(const QString& box, const std::vector<int>& statuses)
{
    if (box.isEmpty() || statuses.empty() || !QFileInfo(box).isDir()) return;
    auto scan = [&](const QString& folder) {
        auto f = std::make_unique<Folder>();
        f->canonical = FolderKey(folder);
        f->path = folder;
        f->filter.cd(folder);
        f->filter.SetStrict(true);
        for (size_t i = 0; i < statuses.size(); ++i) {
            // Each status gets an alternative of its own because the date that tells the age
            // depends on it: for 200 and 350, the first is paired with the received time, the
            // second with the end of transcription.
            if (i > 0) f->filter.AddAlternative();
            f->filter.AddCmd(CDssPropFileLst::PROP_STATUS, 2, statuses[i]);
            f->filter.AddCmd(AgeProperty(statuses[i]), 5, m_cutOff);
        }
        f->filter.ScanDir(QStringList {QStringLiteral("*.dss"), QStringLiteral("*.ds2")}, false);
        // This is the position the folder takes when it is pushed below, so the index must be read
        // before the push.
        const size_t index = m_folders.size();
        for (const QString& path : f->filter.GetList()) add(path, index);
        m_folders.push_back(std::move(f));
    };
    // The box itself is not compared with the barred list, which holds the user's own boxes too
    // and would stop their clean-up.
    scan(box);
    // One level down, and never into another box: an archive or inbox kept below this box is not its.
    FileList subfolders;
    Utils::GetSubDirectories(box, &subfolders, false);
    for (const QString& sub : subfolders)
        if (!m_barred.contains(FolderKey(sub))) scan(sub);
}

CFiles Collector::StillMatching() const
{
    CFiles still;
    for (size_t i = 0; i < m_files.size(); ++i) {
        // Seeded files have no filter to be checked against, so they are never returned.
        if (m_folderOf[i] == kSeeded) continue;
        const Folder& folder = *m_folders[m_folderOf[i]];
        const QFileInfo file(m_files[i]);
        // The folder and the file must still be where they were found, no link on the way.
        if (QFileInfo(folder.path).isSymLink()) continue;
        // The canonical path is empty for a file that has gone and leads elsewhere for a link, so
        // both fail the comparison.
        if (file.canonicalFilePath() != folder.canonical + u'/' + file.fileName()) continue;
        if (!folder.filter.CheckFile(m_files[i])) continue;
        still.push_back(m_files[i]);
    }
    return still;
}

namespace {

// The job's outcome for the dictations given (their companions are not counted).
int CountDeleted(const FileJobResult& result, const CFiles& sources)
{
    QSet<QString> given;
    for (const QString& s : sources) given.insert(s);
    int deleted = 0;
    for (const PairOutcome& o : result.pairs)
        if (o.deleted && o.result == FOR_OK && given.contains(o.source)) ++deleted;
    return deleted;
}

FileJobResult RunDelete(CUserContainer& container, const CFiles& sources)
{
    FileJob job;
    job.operation = FileJob::Delete;
    job.sources = sources;
    // A deletion has no targets; the list gets one empty entry per source so that both have the
    // same length.
    job.targets = CFiles(sources.size(), QString());
    job.options
        = FileJobOption::WithText | FileJobOption::UniqueNames | FileJobOption::AllowUndo | FileJobOption::History;
    // The application object records the history of what it deletes.
    CMMCContainerEx* cards = dynamic_cast<CMMCContainerEx*>(&container);
    // The given container is preferred if it is a card container, then the application's. Without
    // either, CFileFnc deletes the files with undo but without the history option.
    if (!cards) cards = AfxGetMMCContainerExAppPtr();
    if (cards) {
        FileJobResult result = cards->Run(std::move(job));
        CMMCContainerEx::TellUser(result, AskUser::Get());
        return result;
    }
    CFileFnc fnc(CFileFnc::OP_DELETE, nullptr, QString());
    fnc.AddFiles(sources, {}, true, true, false);
    return fnc.Run(FileJobOption::AllowUndo);
}

} // namespace

int DeleteOldDictations(const std::vector<int>& masks, const QDateTime& cutOff, bool ask)
{
    CUserContainer* container = AfxGetUserContainerAppPtr();
    if (!container) return -1;
    // Only the low 16 bits count, so -32768 becomes 0x8000 and selects status 500. A missing entry
    // gives 0, which leaves that box alone.
    auto mask = [&masks](size_t i) { return i < masks.size() ? unsigned(masks[i]) & 0xFFFFu : 0u; };

    Collector collector(cutOff, BarredFolders(*container));
    collector.Collect(container->GetUserWorkBoxPath(QString()), StatusesOf(mask(WorkBox)));
    if (container->HasOutBox()) collector.Collect(container->GetUserOutBoxPath(QString()), StatusesOf(mask(OutBox)));
    if (container->HasArchive()) collector.Collect(container->GetUserArchivePath(QString()), StatusesOf(mask(Archive)));
    if (collector.Files().empty()) return 0;

    if (ask) {
        CGErrBox& box = CGErrBox::GetErrBox();
        const QString date = QLocale().toString(cutOff.date(), QLocale::ShortFormat);
        box.ErrDetailsDirect(collector.Files().AsString(QStringLiteral("\r\n")));
        if (box.ErrBox(platform::StyleWarningYesNo, IDS_DELETE_OLD, {date}) != CGErrBox::IDYES) return -1;
    }

    // The question may have stood open for long: what was reopened, set back or replaced meanwhile stays.
    const CFiles sources = collector.StillMatching();
    if (sources.empty()) return 0;
    const int deleted = CountDeleted(RunDelete(*container, sources), sources);
    return deleted > 0 ? deleted : -1;
}

void CollectOldDictations(CFiles& list, const QString& folder, const QDateTime& cutOff, int status)
{
    const CUserContainer* container = AfxGetUserContainerAppPtr();
    // Without a user container no subfolder is barred, and the scan still runs.
    Collector collector(cutOff, container ? BarredFolders(*container) : QStringList());
    // Seeding comes before the scan, so the caller's entries stay in front and a find already
    // among them is not added.
    collector.Seed(list);
    collector.Collect(folder, {status});
    list = collector.Files();
}

} // namespace settings::cleanup
