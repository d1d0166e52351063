// The monitoring pass over the logged-in user's boxes and its per-user state file.
#include "history/CDssMonitoring.h"

#include "base/CGErrBox.h"
#include "base/UtilsFolders.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "dictfile/DictationHeader.h"
#include "platform/IniFile.h"
#include "platform/LinkSafety.h"
#include "platform/ServiceRoot.h"
#include "users/CGUserData.h"
#include "dictfile/DictationBlocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaObject>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace {

constexpr unsigned kMsgMonitorFile = 11091;
// Compared with two sources: the POST_STATUS of a history's last record, where it makes a
// dictation worth reporting as finished, and the status in the dictation file itself, where it
// rules out a release report.
constexpr int kFinished = 500;

// The monitor list every object shares; passes, construction and log-off take the lock.
QMutex& listLock()
{
    // Built on first use, like the list below. The reference that monitorList() hands out carries
    // no lock, so a caller holds this mutex for as long as it uses the list.
    static QMutex m;
    return m;
}
CDssMonitoring::MonitorList& monitorList()
{
    static CDssMonitoring::MonitorList list;
    return list;
}

// atoi: blanks, a sign, leading decimal digits; wraps like a 32-bit integer.
int32_t atoiLike(const QString& s)
{
    int i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    // Unsigned, so that overflow wraps instead of being undefined. "-5x" gives 0u - 5, which is
    // -5; text without leading digits gives 0.
    uint32_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = v * 10u + uint32_t(s[i].unicode() - u'0');
    return int32_t(neg ? 0u - v : v);
}

// UUIDOfDssFileName for the files of a scan, with a plain stat in place of a QFileInfo.
QString uuidOf(const QString& file)
{
    // The cheap tests come first: the name, then a stat, and only then is the header opened and
    // read. Every failure gives an empty string, which the scans take as "skip this file".
    if (file.isEmpty() || !Utils::IsDssFileName(file)) return QString();
    struct stat st;
    if (stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QString();
    CDssFileHeader header;
    if (header.Open(file, false) != 0) return QString();
    return header.GetHeader().Block3().GetUuid();
}

} // namespace

void IDocLogQueries::Install(IDocLogQueries* queries)
{
    platform::ServiceRoot::process().install<IDocLogQueries>(queries);
}

IDocLogQueries* IDocLogQueries::Installed()
{
    // IsDocMonitoringRequired checks the result for null and then answers false, so no release is
    // reported while no queries are installed.
    return platform::ServiceRoot::get<IDocLogQueries>();
}

// The owner is kept as the address of the caller's pointer variable, not as its value: that
// variable must outlive this object, and pass() sees whatever it holds at the end of a pass. The
// output list is written later still, by a queued call.
CDssMonitoring::CDssMonitoring(CCollaborationClient& client, QObject* const& owner, MonitorList* output)
    : m_client(&client)
    , m_owner(&owner)
    , m_output(output)
{
    // The order counts: getUserBox returns the first folder that holds a file, and InitMonitor
    // keeps the first file found for a UUID, so the archive goes before the other boxes.
    m_boxes = {{client.GetUserArchivePath(QString()), BOX_ARCHIVE}, {client.GetUserOutBoxPath(QString()), BOX_OUTBOX},
        {client.GetUserInBoxPath(QString()), BOX_INBOX}, {client.GetUserWorkBoxPath(QString()), BOX_WORKBOX}};
    if (!client.GetLoggedInUserData()) return;
    bool empty;
    {
        // The lock ends with this block because InitMonitor takes it again, and a QMutex made this
        // way is not recursive.
        QMutexLocker lock(&listLock());
        empty = monitorList().empty();
    }
    if (empty) InitMonitor();
}

void CDssMonitoring::LogOffUser()
{
    QMutexLocker lock(&listLock());
    // An empty list is also the sign by which the next object constructed for a logged-in user
    // loads the state file again.
    monitorList().clear();
}

CDssMonitoring::MonitorList CDssMonitoring::Snapshot()
{
    QMutexLocker lock(&listLock());
    return monitorList();
}

QString CDssMonitoring::getMonitorIni() const
{
    const QString base = m_client->GetLogPath();
    const QString ident = m_client->GetIdent();
    // The ident names a file in the history base: nothing that could step out of it.
    if (base.isEmpty() || !QFileInfo(base).isDir() || !CGUserData::IsValidIdent(ident)) return QString();
    if (ident.contains(u'/') || ident.contains(u'\\') || ident.startsWith(u'.')) return QString();
    return Utils::AddFileNameToPath(base, ident + QStringLiteral("_monitor.ini"));
}

bool CDssMonitoring::ParseFileLine(const QString& raw, uint32_t& count, bool& released, QString& uuid)
{
    // Example: "[3][1]abc" has n = 9 and i = close = 2. The count is the text between 1 and close,
    // 3; the flag is the character at i + 2, 1; the UUID is what follows the first i + 4 = 6
    // characters, "abc". A line too short for a flag gets -1, but its UUID stays empty as well, so
    // the result is false.
    const QString line = raw.trimmed();
    const qsizetype n = line.size();
    const qsizetype i = line.indexOf(QStringLiteral("]["));
    const qsizetype close = line.indexOf(u']');
    count = close > 1 ? uint32_t(atoiLike(line.mid(1, close - 1))) : 0u;
    const int flag = (i == 0 || i + 2 >= n) ? -1 : atoiLike(line.mid(i + 2, 1));
    released = flag != 0;
    uuid.clear();
    if (i != 0) {
        const qsizetype take = n - i - 4;
        if (take > 0) uuid = line.right(take);
    }
    return !uuid.isEmpty();
}

QString CDssMonitoring::GenMonitorIniString(const tagMONITORELEMENT& e)
{
    // New and already reported releases are both written as 1, and InitMonitor reads 1 back as
    // RELEASE_NOTIFIED: after a restart a release is news again only when its count has grown. The
    // element's state is not written at all.
    const bool flag = e.docRelease == RELEASE_NEW || e.docRelease == RELEASE_NOTIFIED;
    return u'[' + QString::number(e.numRecords) + QStringLiteral("][") + (flag ? u'1' : u'0') + u']' + e.uuid;
}

CFiles CDssMonitoring::GetAllDssFiles() const
{
    CFiles files;
    for (const auto& [folder, box] : m_boxes)
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) Utils::RecursiveDssFileScan(folder, files);
    return files;
}

USERBOX CDssMonitoring::getUserBox(const QString& file) const
{
    if (!QFileInfo::exists(file)) return BOX_NONE;
    const QString clean = QDir::cleanPath(file);
    for (const auto& [folder, box] : m_boxes) {
        if (folder.isEmpty()) continue;
        QString f = QDir::cleanPath(folder);
        if (!f.endsWith(u'/')) f += u'/';
        // Whole components only: "Inbox" does not hold "Inbox2/x.dss".
        if (clean.startsWith(f) && QFileInfo::exists(folder)) return box;
    }
    return BOX_NONE;
}

bool CDssMonitoring::IsFinishedDictation(const QString& uuid, const QString& myIdent) const
{
    const QString log = m_client->LogFileNameOfUUID(uuid);
    if (log.isEmpty()) return false;
    // Only the last record counts: one read and parse of the file, a missing one holds no records.
    platform::IniFile ini(log);
    platform::IniFile::Pin pin(ini);
    // Records are numbered from 0: a count of 3 leads to RECORD00000002.
    const uint32_t n = HistoryFiles::BoundedCount(ini, QStringLiteral("NUM_RECORDS"));
    if (n == 0) return false;
    const QString section = HistoryFiles::RecordSection(n - 1);
    // A dictation that the user finished himself is no news to him, hence the test of IDENT. A
    // record without POST_STATUS counts as STATUS_NONE.
    return ini.string(section, QStringLiteral("IDENT"), QString()) != myIdent
        && ini.integer(section, QStringLiteral("POST_STATUS"), CDssHeader::STATUS_NONE) == kFinished;
}

bool CDssMonitoring::IsDocMonitoringRequired(const QString& file) const
{
    IDocLogQueries* q = IDocLogQueries::Installed();
    return q && q->IsIniFileCreated(file, *m_client) && q->IsReleaseMe(file, *m_client);
}

uint32_t CDssMonitoring::DocLogCount(const QString& file) const
{
    const QString log = m_client->DocLogFileNameOfDssFileName(file);
    // A missing log counts as 0, which pass() cannot take for growth, since no stored count lies
    // below 0.
    if (log.isEmpty() || !QFileInfo::exists(log)) return 0;
    return CCollaborationClient::CDescrRecord().ReadNumRecords(log);
}

void CDssMonitoring::InitMonitor()
{
    const QString path = getMonitorIni();
    QFile f(path);
    // A missing file is made as every version of it is: through no link another user placed.
    if (!path.isEmpty() && !QFileInfo::exists(path)) platform::LinkSafety::ReplaceWhole(path, {}, nullptr);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, kMsgMonitorFile, {path});
        return;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    const CFiles files = GetAllDssFiles();
    std::map<QString, QString> byUuid; // uuid -> first existing file
    for (const QString& file : files) {
        const QString uuid = uuidOf(file);
        if (!uuid.isEmpty() && !byUuid.count(uuid) && QFileInfo::exists(file)) byUuid.emplace(uuid, file);
    }
    MonitorList loaded;
    // Lines whose UUID belongs to no file in the boxes are dropped here, and so disappear from the
    // state file at its next rewrite. The rest come in as known and, if released, as already
    // notified, so loading alone reports nothing.
    for (const QByteArray& bytes : lines) {
        uint32_t count = 0;
        bool released = false;
        QString uuid;
        if (!ParseFileLine(QString::fromLatin1(bytes), count, released, uuid)) continue;
        const auto it = byUuid.find(uuid);
        if (it == byUuid.end()) continue;
        loaded.push_back({it->second, uuid, tagMONITORELEMENT::ELEMENT_KNOWN, getUserBox(it->second),
            released ? RELEASE_NOTIFIED : RELEASE_NONE, count});
    }
    // Taken only now: the scan above opens every dictation file and would hold up the other users
    // of the list.
    QMutexLocker lock(&listLock());
    MonitorList& list = monitorList();
    list.insert(list.end(), loaded.begin(), loaded.end());
}

void CDssMonitoring::WriteDssFiles2Ini(const MonitorList& list) const
{
    const QString path = getMonitorIni();
    if (path.isEmpty()) return;
    // Two programs of one user never interleave their rewrites; a reader sees the old or the new file.
    QLockFile lock(path + QStringLiteral(".lck"));
    // After five seconds without the lock this write is given up. The shared list keeps its state,
    // and a later rewrite puts out the whole list again.
    if (!lock.tryLock(5000)) return;
    QByteArray out;
    // Latin-1 and line ends match InitMonitor, which splits at "\n" and trims the "\r" away.
    // Elements whose file is gone stay in memory but are not written.
    for (const tagMONITORELEMENT& e : list)
        if (QFileInfo::exists(e.file)) out += GenMonitorIniString(e).toLatin1() + "\r\n";
    QString error;
    if (!platform::LinkSafety::ReplaceWhole(path, out, &error)) qWarning("%s", qPrintable(error));
}

unsigned CDssMonitoring::run_monitor(void* self)
{
    // The cast checks nothing: self must point to a CDssMonitoring that lives until the pass is
    // over.
    if (self) static_cast<CDssMonitoring*>(self)->pass();
    return 0;
}

// Works in three steps: files and logs are read without the lock, the findings are merged into the
// shared list under it, and the state file and the owner are served after it is released. A pass
// with nothing to report ends before the third step.
void CDssMonitoring::pass()
{
    const CGUserData* me = m_client->GetLoggedInUserData();
    if (!me) return; // nobody to tell
    const bool finishedOn = me->m_DssInfoMonitoring == 1;
    const bool releaseOn = me->m_DocReleaseMonitoring == 1;
    const QString myIdent = me->m_Ident;
    if (!finishedOn && !releaseOn) return;

    // The slow reading of files happens outside the lock.
    struct Fact
    {
        QString file, uuid;
        USERBOX box;
        bool finished, released;
        uint32_t count;
    };
    std::vector<Fact> facts;
    // A dictation already in the list gets no new element, whatever its history says: its files are not read.
    const MonitorList before = Snapshot();
    QSet<QString> listed;
    for (const tagMONITORELEMENT& e : before) listed.insert(e.uuid);
    for (const QString& file : GetAllDssFiles()) {
        const QString uuid = uuidOf(file);
        if (uuid.isEmpty() || listed.contains(uuid)) continue;
        const bool finished = finishedOn && IsFinishedDictation(uuid, myIdent);
        const bool released
            = releaseOn && IsDocMonitoringRequired(file) && DssHeader::GetStatusOfFile(file) != kFinished;
        if (finished || released)
            facts.push_back({file, uuid, getUserBox(file), finished, released, released ? DocLogCount(file) : 0u});
    }
    std::map<QString, uint32_t> returned; // file -> count now, for releases already reported
    if (releaseOn) {
        for (const tagMONITORELEMENT& e : before)
            if (e.docRelease == RELEASE_NOTIFIED && IsDocMonitoringRequired(e.file)
                && DssHeader::GetStatusOfFile(e.file) != kFinished)
                returned[e.file] = DocLogCount(e.file);
    }

    MonitorList out;
    MonitorList toWrite;
    {
        QMutexLocker lock(&listLock());
        MonitorList& list = monitorList();
        // Built again under the lock, because the list may have changed since the snapshot,
        // through a log-off or another object's pass.
        QSet<QString> known; // one element per UUID
        known.reserve(qsizetype(list.size()));
        for (const tagMONITORELEMENT& e : list) known.insert(e.uuid);
        if (finishedOn) {
            // A dictation both finished and released goes in here, as finished; its UUID in known
            // then keeps it out of the release loop below.
            for (const Fact& f : facts)
                if (f.finished && !known.contains(f.uuid)) {
                    list.push_back({f.file, f.uuid, tagMONITORELEMENT::ELEMENT_NEW, f.box, RELEASE_NONE, 0});
                    known.insert(f.uuid);
                }
            for (tagMONITORELEMENT& e : list) {
                if (e.state != tagMONITORELEMENT::ELEMENT_NEW) continue;
                if (QFileInfo::exists(e.file))
                    out.push_back(e);
                else
                    e.state = tagMONITORELEMENT::ELEMENT_KNOWN;
            }
        }
        if (releaseOn) {
            for (const Fact& f : facts)
                if (f.released && !known.contains(f.uuid)) {
                    // ELEMENT_NOTIFIED keeps a release out of the finished loop above on later
                    // passes; only docRelease decides when it is reported.
                    list.push_back({f.file, f.uuid, tagMONITORELEMENT::ELEMENT_NOTIFIED, f.box, RELEASE_NEW, f.count});
                    known.insert(f.uuid);
                }
            for (tagMONITORELEMENT& e : list) {
                if (e.docRelease != RELEASE_NOTIFIED) continue;
                const auto it = returned.find(e.file);
                // Example: reported with 2 records, the log now holds 3: the release is new again
                // and 3 is stored, so the next pass stays silent until a fourth record.
                if (it != returned.end() && it->second > e.numRecords) {
                    e.docRelease = RELEASE_NEW;
                    e.numRecords = it->second;
                }
            }
            for (const tagMONITORELEMENT& e : list)
                if (e.docRelease == RELEASE_NEW) out.push_back(e);
        }
        if (out.empty()) return;
        // Must follow the copying into out: the owner's elements keep their NEW marks, while the
        // shared ones move on and are not reported twice.
        for (tagMONITORELEMENT& e : list) {
            if (e.state == tagMONITORELEMENT::ELEMENT_NEW) e.state = tagMONITORELEMENT::ELEMENT_NOTIFIED;
            if (e.docRelease == RELEASE_NEW) e.docRelease = RELEASE_NOTIFIED;
        }
        // Copied so that the wait for the lock file and the disk write happen without the list's
        // lock.
        toWrite = list;
    }
    WriteDssFiles2Ini(toWrite);

    QObject* owner = *m_owner;
    if (!owner) return;
    // The owner gets its own copy: the next pass never empties a list the owner is reading.
    QMetaObject::invokeMethod(
        owner,
        [output = m_output, receiver = m_receiver, result = std::move(out)]() mutable {
            // Runs in the owner's thread, from its event loop. It uses only captured values, not
            // this object, but the output list must still exist by then. The lambda is mutable so
            // that the result can be moved out.
            if (output) *output = std::move(result);
            if (receiver) receiver(WM_MONITOR_EVENTS, output);
        },
        Qt::QueuedConnection);
}
