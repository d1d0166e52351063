#include "history/CCollaborationClient.h"

#include <QCryptographicHash>

#include "history/HistoryRecorder.h"

#include "base/ParallelWork.h"
#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "base/UtilsStrings.h"
#include "dictfile/Dictation.h"
#include "dictfile/DictationHeader.h"
#include "dictfile/DictationShell.h"
#include "platform/IniFile.h"
#include "platform/MessageCodes.h"
#include "platform/FlushBatch.h"
#include "dictfile/DictationBlocks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

using HistoryFiles::Clean;
using platform::IniFile;

namespace {

const QString kInfo = QStringLiteral("INFO");
const QString kNumRecords = QStringLiteral("NUM_RECORDS");
const QString kOperationId = QStringLiteral("OPERATION_ID");

// What a thread set on a client: its comment and whether its logging is suspended.
struct ThreadState
{
    QString comment;
    bool suspended = false;
};
thread_local std::unordered_map<const void*, ThreadState> t_state;

ThreadState* stateOf(const void* client)
{
    auto it = t_state.find(client);
    return it == t_state.end() ? nullptr : &it->second;
}

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString join(const QString& folder, const QString& name)
{
    return Utils::AddFileNameToPath(folder, name);
}

// value as Clean leaves it, in UTF-8.
void appendClean(QByteArray& out, QStringView value)
{
    // Most texts are short and plain: their bytes go straight in.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x80) {
            out.append(Clean(value.mid(i).toString()).toUtf8());
            return;
        }
        out.append(c < 0x20 || c == 0x7F ? ' ' : char(c));
    }
}

} // namespace

// ---- headers known while KeptHeaders is open ----

class CCollaborationClient::HeaderMemo
{
public:
    // KeptHeaders open on the client; the memo learns only while one is.
    std::atomic<int> open {0};
    using Seen = HeaderTeller::Seen;

    // The current real time, taken before the stat of a file that may be remembered.
    static long long nowNs()
    {
        timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec * 1000000000LL + ts.tv_nsec;
    }
    static Seen seen(const struct stat& st, long long takenAt)
    {
        return {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
            st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, takenAt, true};
    }

    bool find(const Seen& file, int& status, QString& length, QString& uuid) const
    {
        const Shard& s = shardOf(file);
        std::lock_guard lock(s.mutex);
        const auto it = s.known.find(key(file));
        if (it == s.known.end() || !it->second.same(file)) return false;
        const Known& k = it->second;
        status = k.status;
        length = k.lengthSize ? QString::fromLatin1(k.length, k.lengthSize) : QString();
        uuid = k.hasUuid ? QString::fromLatin1(k.uuid, kUuidSize) : QString();
        return true;
    }

    // file was taken before the header was read (or the copy made).
    void remember(const Seen& file, int status, const QString& length, const QString& uuid)
    {
        if (open.load() <= 0 || !file.known) return;
        // File times come from a clock that moves in ticks of a few milliseconds: a change in the tick of
        // the last one could leave the identity as it was. A file changed that recently is read again.
        if (file.takenAt - file.ctimeNs < kSettledNs) return;
        // Kept small, as a long card's thousands are held at once: texts of another form are read again.
        Known k;
        if (length.size() > qsizetype(sizeof k.length)) return;
        for (qsizetype i = 0; i < length.size(); ++i) {
            if (length[i].unicode() >= 0x80) return;
            k.length[i] = char(length[i].unicode());
        }
        k.lengthSize = uint8_t(length.size());
        // A UUID that names no history is no more than that it names none.
        k.hasUuid = HistoryFiles::IsValidUuid(uuid);
        if (k.hasUuid)
            for (qsizetype i = 0; i < kUuidSize; ++i) k.uuid[i] = char(uuid[i].unicode());
        k.status = status;
        k.size = file.size;
        k.mtimeNs = file.mtimeNs;
        k.ctimeNs = file.ctimeNs;
        Shard& s = shardOf(file);
        std::lock_guard lock(s.mutex);
        if (!s.known.count(key(file))) {
            if (s.known.size() >= kMaxKnown / kShards || m_count.load() >= m_most.load()) return;
            ++m_count;
        }
        s.known.insert_or_assign(key(file), k);
    }

    // A header told by its file's path: the file as it was seen before the read and what was read.
    bool findByPath(const QString& path, Seen& file, int& status, QString& length, QString& uuid) const
    {
        Key k;
        {
            std::lock_guard lock(m_pathMutex);
            const auto it = m_byPath.find(path);
            if (it == m_byPath.end()) return false;
            k = it->second;
        }
        const Shard& s = m_shards[KeyHash()(k) % kShards];
        std::lock_guard lock(s.mutex);
        const auto it = s.known.find(k);
        if (it == s.known.end()) return false;
        const Known& known = it->second;
        file = {k.first, k.second, known.size, known.mtimeNs, known.ctimeNs, 0, true};
        status = known.status;
        length = known.lengthSize ? QString::fromLatin1(known.length, known.lengthSize) : QString();
        uuid = known.hasUuid ? QString::fromLatin1(known.uuid, kUuidSize) : QString();
        return true;
    }

    void rememberPath(const QString& path, const Seen& file)
    {
        if (open.load() <= 0 || !file.known) return;
        {
            const Shard& s = shardOf(file);
            std::lock_guard lock(s.mutex);
            const auto it = s.known.find(key(file));
            if (it == s.known.end() || !it->second.same(file)) return;
        }
        std::lock_guard lock(m_pathMutex);
        m_byPath.insert_or_assign(path, key(file));
    }

    // Keeps no more than most files from now on (the fewest any holder asked for).
    void keepAtMost(size_t most)
    {
        size_t was = m_most.load();
        while (most < was && !m_most.compare_exchange_weak(was, most)) { }
        // Room for them at once: a scan's readers learn them together.
        if (most >= kMaxKnown) return;
        for (Shard& s : m_shards) {
            std::lock_guard lock(s.mutex);
            s.known.reserve(most / kShards + most / (4 * kShards));
        }
    }

    // True the first time the operations under the open KeptHeaders want this history made ahead: a later
    // one (the copy on from a private copy) finds it made, and a record whose history went meanwhile makes
    // it itself.
    bool firstMakeAhead(const QString& log)
    {
        if (open.load() <= 0) return true;
        std::lock_guard lock(m_madeMutex);
        return m_madeAhead.insert(log).second;
    }

private:
    static constexpr long long kSettledNs = 20'000'000;
    static constexpr size_t kMaxKnown = 1 << 16;
    static constexpr qsizetype kUuidSize = 36;
    // What the records need of a header, and the rest of its file's identity.
    struct Known
    {
        int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
        int status = 0;
        char length[8] = {};
        char uuid[kUuidSize] = {};
        uint8_t lengthSize = 0;
        bool hasUuid = false;
        bool same(const Seen& f) const { return size == f.size && mtimeNs == f.mtimeNs && ctimeNs == f.ctimeNs; }
    };

    // By the file, not its name: a name is looked up (stat) before it is asked for anyway.
    using Key = std::pair<uint64_t, uint64_t>;
    struct KeyHash
    {
        size_t operator()(const Key& k) const noexcept
        {
            return std::hash<uint64_t>()(k.second) * 31 + std::hash<uint64_t>()(k.first);
        }
    };
    static Key key(const Seen& f) { return {f.dev, f.ino}; }

    // Readers on several threads look up and learn at once: the files are spread over a few locks.
    static constexpr size_t kShards = 16;
    struct Shard
    {
        mutable std::mutex mutex;
        std::unordered_map<Key, Known, KeyHash> known;
    };
    Shard& shardOf(const Seen& f) { return m_shards[KeyHash()(key(f)) % kShards]; }
    const Shard& shardOf(const Seen& f) const { return m_shards[KeyHash()(key(f)) % kShards]; }
    Shard m_shards[kShards];
    std::atomic<size_t> m_count {0}, m_most {kMaxKnown};
    std::mutex m_madeMutex;
    std::unordered_set<QString> m_madeAhead;
    mutable std::mutex m_pathMutex;
    std::unordered_map<QString, Key> m_byPath;
};

std::shared_ptr<CCollaborationClient::HeaderMemo> CCollaborationClient::headerMemo() const
{
    std::lock_guard lock(m_memoMutex);
    return m_memo;
}

void CCollaborationClient::startHeaderMemo(bool open)
{
    std::lock_guard lock(m_memoMutex);
    if (!open) {
        if (m_memo && --m_memo->open <= 0) m_memo.reset();
        return;
    }
    // What was learnt before goes; those open at once on several threads share one.
    if (!m_memo || m_memo->open.load() <= 0) m_memo = std::make_shared<HeaderMemo>();
    ++m_memo->open;
}

CCollaborationClient::KeptHeaders::KeptHeaders(CCollaborationClient& client, size_t most)
    : m_client(client)
{
    client.startHeaderMemo(true);
    if (const std::shared_ptr<HeaderMemo> memo = client.headerMemo()) memo->keepAtMost(most);
}

CCollaborationClient::KeptHeaders::~KeptHeaders()
{
    m_client.startHeaderMemo(false);
}

namespace {
// What a history record takes from a dictation's header.
void recordFacts(const CDssHeader& h, int& status, QString& length, QString& uuid)
{
    status = h.GetStatus();
    length = h.GetLength(true);
    uuid = h.Block3().GetUuid();
}
} // namespace

CCollaborationClient::HeaderTeller::HeaderTeller(const CCollaborationClient& client)
    : m_memo(client.headerMemo())
{
    if (m_memo && m_memo->open.load() <= 0) m_memo.reset();
}

CCollaborationClient::HeaderTeller::Seen CCollaborationClient::HeaderTeller::Before(const QString& file) const
{
    if (!m_memo) return {};
    const long long takenAt = HeaderMemo::nowNs();
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return HeaderMemo::seen(st, takenAt);
}

void CCollaborationClient::HeaderTeller::Tell(const Seen& seen, const CDssHeader& header) const
{
    if (!m_memo || !seen.known) return;
    int status = CDssHeader::STATUS_NONE;
    QString length, uuid;
    recordFacts(header, status, length, uuid);
    m_memo->remember(seen, status, length, uuid);
}

void CCollaborationClient::HeaderTeller::Tell(const QString& file, const Seen& seen, const CDssHeader& header) const
{
    if (!m_memo || !seen.known) return;
    Tell(seen, header);
    m_memo->rememberPath(file, seen);
}

// ---- the record ----

void CCollaborationClient::CDescrRecord::reset()
{
    m_UUID.clear();
    m_LogFile.clear();
    m_Ident.clear();
    m_DictLength.clear();
    m_AdditionalInfo.clear();
    m_PrePath.clear();
    m_PostPath.clear();
    m_OperationId.clear();
    m_HeldOnlyWith.clear();
    m_Reconcile = false;
    m_ReconcileMoved = false;
    m_Held = false;
    m_nIndex = m_nRecord = 0;
    m_Operation = OP_NONE;
    m_PreStatus = m_PostStatus = CDssHeader::STATUS_NONE;
    m_Time = Utils::CurrentLocalSecond();
}

uint32_t CCollaborationClient::CDescrRecord::ReadNumRecords(QString file) const
{
    if (file.isEmpty() || !QFileInfo(file).isFile()) return 0;
    return HistoryFiles::BoundedCount(*HistoryFiles::Log(file), kNumRecords);
}

bool CCollaborationClient::CDescrRecord::WriteNumRecords(const QString& file, uint32_t count)
{
    return CDssFileRecord::WriteNumRecords(file, count);
}

namespace {
// EnsureFileExists is protected in the base; the record uses the same rule.
struct FileMaker : CDssFileRecord
{
    static bool Make(const QString& file) { return EnsureFileExists(file); }
};
} // namespace

namespace {
// While a transaction runs, its write's flush is owed to into (when given): set after the transaction
// began and let go before it ends, so no other thread's write goes into it.
class FlushingInto
{
public:
    FlushingInto(IniFile::Transaction& t, platform::FlushBatch* into)
        : m_ini(t.isActive() && into ? &t.file() : nullptr)
    {
        if (m_ini) m_ini->flushInto(into);
    }
    ~FlushingInto()
    {
        if (m_ini) m_ini->flushInto(nullptr);
    }
    FlushingInto(const FlushingInto&) = delete;
    FlushingInto& operator=(const FlushingInto&) = delete;

private:
    IniFile* m_ini;
};

// One transaction on a history file; a new history is made by it. Its folder is made only when the
// transaction could not start for want of it (a history nobody made ahead, or a folder removed
// meanwhile): looking for it first cost every record a stat.
bool inTransaction(const QString& log, const std::function<bool(IniFile&)>& write, platform::FlushBatch* into = nullptr)
{
    if (log.isEmpty()) return false;
    const std::shared_ptr<IniFile> ini = HistoryFiles::Log(log);
    {
        IniFile::Transaction t(ini);
        const FlushingInto flushing(t, into);
        if (t.isActive()) return write(t.file()) && t.commit();
    }
    if (!HistoryFiles::MakeMissingFolderOf(log)) return false;
    IniFile::Transaction t(ini);
    const FlushingInto flushing(t, into);
    if (t.isActive()) return write(t.file()) && t.commit();
    // Said, as a refused link in a shared folder tells whose file was kept from the write.
    qWarning("%s: %s", qPrintable(log), qPrintable(t.errorString()));
    return false;
}
} // namespace

bool CCollaborationClient::CDescrRecord::Write(QString file, bool merge, platform::FlushBatch* into)
{
    if (file.isEmpty()) file = m_LogFile;
    return inTransaction(
        file,
        [&](IniFile& ini) {
            HistoryFiles::Appending log(ini);
            return writeInto(log, merge) && log.finish();
        },
        into);
}

namespace {
using Record = CCollaborationClient::CDescrRecord;

// What a key of a record takes part in: a new record, a merge (which continues the last record, so keeps
// where its operation started) and a reconcile (which makes a record written ahead tell what happened).
enum KeyUse : uint8_t { Appended = 1, Merged = 2, Reconciled = 4, LeftOutEmpty = 8 };
struct RecordKey
{
    QLatin1StringView name;
    uint8_t uses;
    QString (*value)(const Record& r);
};
QString statusName(int status)
{
    return CDssContainer::GetStatusString(status);
}
// Every key of a record once, in the order a new record holds them.
constexpr uint8_t kAll = Appended | Merged | Reconciled;
const RecordKey kRecordKeys[] = {
    {QLatin1StringView("TIME"), Appended | Merged,
        [](const Record& r) { return Record::FormatDateTimeToString(r.m_Time); }},
    {QLatin1StringView("OPERATION"), kAll, [](const Record& r) { return QString::number(int(r.m_Operation)); }},
    {QLatin1StringView("OPERATION_NAME"), kAll,
        [](const Record& r) { return CCollaborationClient::GetOPName(r.m_Operation); }},
    {QLatin1StringView("IDENT"), Appended | Merged, [](const Record& r) { return r.m_Ident; }},
    {QLatin1StringView("DICT_LENGTH"), Appended | Merged, [](const Record& r) { return r.m_DictLength; }},
    {QLatin1StringView("ADDITIONAL_INFORMATION"), Appended | Merged | LeftOutEmpty,
        [](const Record& r) { return r.m_AdditionalInfo; }},
    {QLatin1StringView("PRE_STATUS"), Appended | Reconciled,
        [](const Record& r) { return QString::number(r.m_PreStatus); }},
    {QLatin1StringView("PRE_STATUS_NAME"), Appended | Reconciled,
        [](const Record& r) { return statusName(r.m_PreStatus); }},
    {QLatin1StringView("PRE_PATH"), Appended | Reconciled, [](const Record& r) { return r.m_PrePath; }},
    {QLatin1StringView("POST_STATUS"), kAll, [](const Record& r) { return QString::number(r.m_PostStatus); }},
    {QLatin1StringView("POST_STATUS_NAME"), kAll, [](const Record& r) { return statusName(r.m_PostStatus); }},
    {QLatin1StringView("POST_PATH"), kAll, [](const Record& r) { return r.m_PostPath; }},
    {QLatin1StringView("OPERATION_ID"), Appended | Merged | LeftOutEmpty,
        [](const Record& r) { return r.m_OperationId; }},
};
} // namespace

bool CCollaborationClient::CDescrRecord::writeInto(HistoryFiles::Appending& log, bool merge)
{
    IniFile& ini = log.ini();
    if (!log.closeGaps()) return false;
    // A count that reached the disk before its record did (power lost before the flush) names no record.
    const uint32_t count = log.count();
    m_nRecord = count;
    m_Held = false;
    // An earlier run's step whose road ended there is not this one: it gets an id of its own.
    if (!m_HeldOnlyWith.isEmpty() && heldIn(ini, count) && !idIn(ini, count, m_HeldOnlyWith))
        m_OperationId = OwnOperationId(m_OperationId, m_PostPath);
    // Written by an earlier run that did not finish: the record is there once.
    if (heldIn(ini, count))
        return !(m_Reconcile || (m_ReconcileMoved && heldElsewhere(ini))) || setKeys(ini, Reconciled);
    if (!merge || !continuesLast(ini, count)) return appendTo(log);
    // Every key is written, or the record is not (the transaction is then not committed).
    if (!setKeys(ini, Merged)) return false;
    log.touch();
    return true;
}

QString CCollaborationClient::CDescrRecord::OwnOperationId(const QString& id, const QString& postPath)
{
    return id + u'+'
        + QString::fromLatin1(QCryptographicHash::hash(postPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
}

bool CCollaborationClient::CDescrRecord::idIn(IniFile& ini, uint32_t count, const QString& id)
{
    const QString clean = Clean(id);
    for (uint32_t k = count; k-- > 0;)
        if (ini.string(HistoryFiles::RecordSection(k), kOperationId, QString()) == clean) return true;
    return false;
}

bool CCollaborationClient::CDescrRecord::heldElsewhere(IniFile& ini) const
{
    const QString held = ini.string(HistoryFiles::RecordSection(m_nRecord), QStringLiteral("POST_PATH"), QString());
    if (held.isEmpty() || m_PostPath.isEmpty()) return false;
    const QString folder = QFileInfo(QDir::cleanPath(held)).path();
    if (Utils::IsSameFileName(folder, QFileInfo(QDir::cleanPath(m_PostPath)).path())) return false;
    return !QFileInfo::exists(held);
}

bool CCollaborationClient::CDescrRecord::heldIn(IniFile& ini, uint32_t count)
{
    if (m_OperationId.isEmpty()) return false;
    const QString id = Clean(m_OperationId);
    for (uint32_t k = count; k-- > 0;) {
        if (ini.string(HistoryFiles::RecordSection(k), kOperationId, QString()) != id) continue;
        m_nRecord = k;
        m_Held = true;
        return true;
    }
    return false;
}

bool CCollaborationClient::CDescrRecord::continuesLast(IniFile& ini, uint32_t count)
{
    if (count == 0) return false;
    const QString prev = ini.string(HistoryFiles::RecordSection(count - 1), QStringLiteral("POST_PATH"), QString());
    if (prev.isEmpty() || !Utils::IsSameFileName(prev, m_PrePath, true)) return false;
    m_nRecord = count - 1;
    return true;
}

bool CCollaborationClient::CDescrRecord::setKeys(IniFile& ini, uint8_t use) const
{
    // Key by key into the record m_nRecord, keeping what it holds besides.
    const QString sec = HistoryFiles::RecordSection(m_nRecord);
    for (const RecordKey& key : kRecordKeys) {
        if (!(key.uses & use)) continue;
        const QString value = Clean(key.value(*this));
        if ((key.uses & LeftOutEmpty) && value.isEmpty()) continue;
        if (ini.string(sec, key.name, QString()) != value && !ini.setValue(sec, key.name, value)) return false;
    }
    return true;
}

bool CCollaborationClient::CDescrRecord::appendTo(HistoryFiles::Appending& log)
{
    // A new record goes in by the append every log shares, its text built once in the file's form.
    const QByteArray eol = log.lineEnd();
    QByteArray text;
    text.reserve(384 + 3 * (m_PrePath.size() + m_PostPath.size()));
    for (const RecordKey& key : kRecordKeys) {
        const QString value = key.value(*this);
        if ((key.uses & LeftOutEmpty) && value.isEmpty()) continue;
        text.append(key.name.data(), key.name.size()).append('=');
        appendClean(text, value);
        text.append(eol);
    }
    return log.append(text, m_nRecord);
}

bool CCollaborationClient::CDescrRecord::Read(uint32_t index, QString file)
{
    reset();
    if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
    std::shared_ptr<IniFile> ini = HistoryFiles::Log(file);
    IniFile::Pin pin(*ini);
    if (index >= HistoryFiles::BoundedCount(*ini, kNumRecords)) return false;
    const QString sec = HistoryFiles::RecordSection(index);
    if (!ini->hasSection(sec)) return false;
    const QString time = ini->string(sec, QStringLiteral("TIME"), QString());
    if (time.isEmpty())
        m_Time = QDateTime::currentDateTime();
    else if (time.size() == 14)
        m_Time = ConvertStringToOleDateTime(time);
    else
        m_Time = Utils::ConvertStringToOleDateTime(time); // a time in the user's locale form
    m_Operation = tagOperations(ini->integer(sec, QStringLiteral("OPERATION"), 0));
    m_Ident = ini->string(sec, QStringLiteral("IDENT"), QString());
    m_DictLength = ini->string(sec, QStringLiteral("DICT_LENGTH"), QString());
    m_AdditionalInfo = ini->string(sec, QStringLiteral("ADDITIONAL_INFORMATION"), QString());
    m_PreStatus = ini->integer(sec, QStringLiteral("PRE_STATUS"), CDssHeader::STATUS_NONE);
    m_PrePath = ini->string(sec, QStringLiteral("PRE_PATH"), QString());
    m_PostStatus = ini->integer(sec, QStringLiteral("POST_STATUS"), CDssHeader::STATUS_NONE);
    m_PostPath = ini->string(sec, QStringLiteral("POST_PATH"), QString());
    m_OperationId = ini->string(sec, kOperationId, QString());
    return true;
}

bool CCollaborationClient::CDescrRecord::takeBack(
    const QString& file, const QStringList& ids, platform::FlushBatch* into)
{
    if (file.isEmpty() || ids.isEmpty()) return true;
    bool nothingLeft = false;
    const bool ok = takeBackIn(file, ids, nothingLeft, into);
    // Removed once its lock is let go.
    if (ok && nothingLeft) HistoryFiles::RemoveEmptyLog(file);
    return ok;
}

bool CCollaborationClient::CDescrRecord::takeBackIn(
    const QString& file, const QStringList& ids, bool& nothingLeft, platform::FlushBatch* into)
{
    IniFile::Transaction t(HistoryFiles::Log(file));
    const FlushingInto flushing(t, into);
    if (!t.isActive()) return false;
    IniFile& ini = t.file();
    const uint32_t held = HistoryFiles::HeldRecords(ini);
    uint32_t n = held;
    qsizetype taken = 0;
    while (n > 0) {
        const QString sec = HistoryFiles::RecordSection(n - 1);
        const QString id = ini.string(sec, kOperationId, QString());
        if (id.isEmpty() || !ids.contains(id)) break;
        if (!ini.removeSection(sec)) return false;
        --n;
        ++taken;
    }
    if (n == held) return taken == ids.size();
    // A history that holds nothing but its count once they went was made for them: it goes too.
    nothingLeft = n == 0 && ini.sectionNames() == QStringList {kInfo};
    return (nothingLeft ? ini.removeSection(kInfo) : ini.setValue(kInfo, kNumRecords, QString::number(n))) && t.commit()
        && taken == ids.size();
}

bool CCollaborationClient::CDescrRecord::ReadLast(QString file)
{
    reset();
    const uint32_t n = ReadNumRecords(file);
    if (n == 0) return false;
    return Read(n - 1, file);
}

// ---- life cycle ----

CCollaborationClient::CCollaborationClient()
    : CUserContainer()
    , CMMCContainerEx(true)
{ }

CCollaborationClient::~CCollaborationClient()
{
    if (DssServices::CollaborationClient() == this) DssServices::SetCollaborationClient(nullptr);
    t_state.erase(this);
}

int CCollaborationClient::InitInstance(const QString& config, const QString& second, unsigned iconId,
    const QString& user, bool login, bool localFallback, bool withoutUserFile)
{
    if (CUserContainer::InitInstance(config, second, iconId, user, login, localFallback, withoutUserFile) == 0)
        return 0;
    SetBasePath(GetServerPath());
    return CMMCContainerEx::InitInstance();
}

int CCollaborationClient::ExitInstance()
{
    CMMCContainerEx::ExitInstance();
    CUserContainer::ExitInstance();
    if (DssServices::CollaborationClient() == this) DssServices::SetCollaborationClient(nullptr);
    return 0;
}

bool CCollaborationClient::SetBasePath(const QString& folder)
{
    m_LogPath.clear();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    const QString base = join(folder, QStringLiteral("_SysLogs"));
    if (!QFileInfo(base).isDir() && !QDir().mkpath(base)) return false;
    m_LogPath = base;
    return true;
}

// ---- per-thread state ----

bool CCollaborationClient::IsLoggingAllowed() const
{
    if (const ThreadState* s = stateOf(this); s && s->suspended) return false;
    return CUserContainer::IsLoggingAllowed();
}

QString CCollaborationClient::GetComment() const
{
    const ThreadState* s = stateOf(this);
    return s ? s->comment : QString();
}

void CCollaborationClient::SetComment(const QString& comment)
{
    ThreadState& s = t_state[this];
    s.comment = comment;
    if (s.comment.isEmpty() && !s.suspended) t_state.erase(this);
}

bool CCollaborationClient::SuspendLogging(bool suspend)
{
    ThreadState& s = t_state[this];
    const bool was = s.suspended;
    s.suspended = suspend;
    if (s.comment.isEmpty() && !s.suspended) t_state.erase(this);
    return was;
}

QString CCollaborationClient::GetIdent() const
{
    const QString user = CUserContainer::GetIdent();
    return user.isEmpty() ? CMMCContainerEx::GetIdent() : user;
}

// ---- names ----

QString CCollaborationClient::GetOPName(int op)
{
    static const unsigned ids[17] = {10194, 10506, 10515, 10521, 10520, 10508, 10509, 10510, 10511, 10503, 10507, 10518,
        10500, 10501, 10514, 10526, 10527};
    if (op < 0 || op > 16) return QString();
    return Utils::LoadStringA(ids[op]);
}

QString CCollaborationClient::GetSOName(int owner)
{
    if (owner == OWNER_NOBODY) return u'<' + Utils::LoadStringA(IDS_NOBODY) + u'>';
    return Utils::LoadStringA(IDS_NONE);
}

// ---- paths ----

QString CCollaborationClient::UUIDOfDssFileName(const QString& file)
{
    if (file.isEmpty() || !Utils::IsDssFileName(file) || !fileExists(file)) return QString();
    CDssFileHeader header;
    if (header.Open(file, false) != 0) return QString();
    return header.GetHeader().Block3().GetUuid();
}

QString CCollaborationClient::LogFileNameOfUUID(const QString& uuid) const
{
    if (m_LogPath.isEmpty() || !HistoryFiles::IsValidUuid(uuid)) return QString();
    return join(join(m_LogPath, uuid), QStringLiteral("SysLog.ini"));
}

QString CCollaborationClient::DocLogFileNameOfUUID(const QString& uuid) const
{
    if (m_LogPath.isEmpty() || !HistoryFiles::IsValidUuid(uuid)) return QString();
    return join(join(m_LogPath, uuid), QStringLiteral("DocLog.ini"));
}

QString CCollaborationClient::LogFileNameOfDssFileName(const QString& file) const
{
    return LogFileNameOfUUID(UUIDOfDssFileName(file));
}

QString CCollaborationClient::DocLogFileNameOfDssFileName(const QString& file) const
{
    return DocLogFileNameOfUUID(UUIDOfDssFileName(file));
}

QString CCollaborationClient::LogFileNameOfDssFileDirectory(const QString& file) const
{
    const QString uuid = UUIDOfDssFileName(file);
    if (!HistoryFiles::IsValidUuid(uuid)) return QString();
    return m_LogPath + u'/' + uuid;
}

// ---- records ----

CCollaborationClient::Reading CCollaborationClient::reading() const
{
    return {GetIdent(), headerMemo()};
}

QString CCollaborationClient::RecordOfDSS(const QString& file, CDescrRecord& record, tagOperations op) const
{
    return RecordOfDSS(file, record, op, reading());
}

QString CCollaborationClient::RecordOfDSS(const QString& file, CDescrRecord& record, tagOperations op,
    const Reading& shared, HeaderTeller::Seen* assumed) const
{
    record.reset();
    if (assumed) *assumed = {};
    if (file.isEmpty() || !Utils::IsDssFileName(file) || m_LogPath.isEmpty()) return QString();
    HeaderMemo* const memo = shared.memo.get();
    int status = CDssHeader::STATUS_NONE;
    QString length, uuid;
    // A header told by the path is taken without looking at the file: the caller makes sure the file is
    // still the one it was read from.
    if (!assumed || !memo || !memo->findByPath(file, *assumed, status, length, uuid)) {
        if (assumed) *assumed = {};
        const long long statTakenAt = memo ? HeaderMemo::nowNs() : 0;
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QString();
        const HeaderMemo::Seen seen = HeaderMemo::seen(st, statTakenAt);
        if (!memo || !memo->find(seen, status, length, uuid)) {
            CDssFileHeader header;
            if (header.Open(file, false) != 0) return QString();
            recordFacts(header.GetHeader(), status, length, uuid);
            if (memo) memo->remember(seen, status, length, uuid);
        }
    }
    record.m_PrePath = record.m_PostPath = file;
    record.m_Operation = op;
    record.m_PreStatus = record.m_PostStatus = status;
    record.m_Ident = shared.ident;
    record.m_DictLength = length;
    record.m_AdditionalInfo = GetComment();
    if (!HistoryFiles::IsValidUuid(uuid)) return QString();
    record.m_UUID = uuid;
    record.m_LogFile = LogFileNameOfUUID(uuid);
    return record.m_LogFile;
}

uint32_t CCollaborationClient::RecordsOfDSSs(
    const CFiles& files, std::vector<CDescrRecord>& records, tagOperations op) const
{
    const Reading shared = reading();
    for (size_t i = 0; i < files.size(); ++i) {
        if (!Utils::IsDssFileName(files[i])) continue;
        CDescrRecord r;
        RecordOfDSS(files[i], r, op, shared);
        r.m_nIndex = uint32_t(i);
        records.push_back(r);
    }
    return uint32_t(records.size());
}

QString CCollaborationClient::ensureUuid(const QString& file)
{
    {
        CDssFileHeader header;
        if (header.Open(file, false) != 0) return QString();
        const QString uuid = header.GetHeader().Block3().GetUuid();
        if (HistoryFiles::IsValidUuid(uuid)) return uuid;
    }
    // Looked at again under the write's lock: another workstation may have given it one since. A second
    // one would leave the records made under the first in a history the dictation no longer names.
    CDssFileHeader header;
    if (header.Open(file, true) != 0) return QString();
    const QString now = header.GetHeader().Block3().GetUuid();
    if (HistoryFiles::IsValidUuid(now)) {
        header.Close(false);
        return now;
    }
    if (header.NewUuid() != 0) {
        header.Close(false);
        return QString();
    }
    const QString fresh = header.GetHeader().Block3().GetUuid();
    header.SetKeepFormat(!now.isEmpty()); // a header without any UUID text is written anew, as before
    if (header.Close(true) != 0) return QString();
    return HistoryFiles::IsValidUuid(fresh) ? fresh : QString();
}

bool CCollaborationClient::firstMakeAhead(const Reading& shared, const QString& log)
{
    return !shared.memo || shared.memo->firstMakeAhead(log);
}

FileJobResult CCollaborationClient::_DssAction(FileJob& job)
{
    // With logging off nothing is recorded: the operation runs without reading a header.
    if (!IsLoggingAllowed()) return CMMCContainerEx::_DssAction(job);
    return HistoryRecorder::recordJob(*this, job, [this](FileJob& j) { return CMMCContainerEx::_DssAction(j); });
}

bool CCollaborationClient::writeRecords(
    const std::vector<CDescrRecord*>& records, bool merge, QStringList* unwritten, platform::FlushBatch* into)
{
    std::vector<std::pair<CDescrRecord*, bool>> now;
    now.reserve(records.size());
    for (CDescrRecord* r : records) now.emplace_back(r, merge);
    return writeNow(now, unwritten, into);
}

bool CCollaborationClient::writeNow(
    const std::vector<std::pair<CDescrRecord*, bool>>& records, QStringList* unwritten, platform::FlushBatch* into)
{
    bool all = true;
    // Records that share a history (copies of one dictation, or one dictation's records of several
    // operations) go into it in one transaction: one lock and one write per history file, the records in
    // their order.
    std::vector<std::vector<std::pair<CDescrRecord*, bool>>> groups;
    std::unordered_map<QString, size_t> groupOf;
    for (const auto& r : records) {
        const auto [it, added] = groupOf.try_emplace(r.first->m_LogFile, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(r);
    }
    // The history files of one operation are independent of each other: a large operation writes them
    // on a few threads, each file on one of them, all owing their flush to one batch: the caller's, or
    // this one's, which flushes it all once before this answers.
    platform::FlushBatch own;
    platform::FlushBatch* const batch = into ? into : &own;
    auto writeGroup = [batch](const std::vector<std::pair<CDescrRecord*, bool>>& group) {
        if (group.size() == 1) return group.front().first->Write(QString(), group.front().second, batch);
        return inTransaction(
            group.front().first->m_LogFile,
            [&](IniFile& ini) {
                HistoryFiles::Appending log(ini);
                for (const auto& [r, merge] : group)
                    if (!r->writeInto(log, merge)) return false;
                return log.finish();
            },
            batch);
    };
    std::vector<char> written(groups.size(), 0);
    Utils::ForEachParallel(Utils::ParallelWork::WriteHistories, groups.size(),
        [&](size_t g) { written[g] = writeGroup(groups[g]) ? 1 : 0; });
    for (size_t g = 0; g < groups.size(); ++g) {
        if (written[g]) continue;
        if (unwritten) unwritten->push_back(groups[g].front().first->m_LogFile);
        all = false;
    }
    return all;
}

CCollaborationClient::tagOperations CCollaborationClient::ConvertFileFnc2Collaboration(CFileFnc::TAG_OPERATIONS kind)
{
    switch (kind) {
    case CFileFnc::OP_MOVE:
    case CFileFnc::OP_MOVE_ALT: return OP_MOVE;
    case CFileFnc::OP_COPY: return OP_COPY;
    case CFileFnc::OP_DELETE:
    case CFileFnc::OP_DELETE_FORCE: return OP_DELETE;
    case CFileFnc::OP_UPDATE: return OP_STATUS;
    default: return OP_NONE;
    }
}

void CCollaborationClient::readRecords(
    std::vector<CDescrRecord>& records, const std::function<void(size_t, CDescrRecord&)>& read) const
{
    // The comment is the calling thread's.
    readRecords(records, read, GetComment());
}

void CCollaborationClient::readRecords(std::vector<CDescrRecord>& records,
    const std::function<void(size_t, CDescrRecord&)>& read, const QString& comment) const
{
    // Each record's header read on its own: a long list's on a few threads.
    Utils::ForEachParallel(Utils::ParallelWork::ReadHeaders, records.size(), [&](size_t k) { read(k, records[k]); });
    for (CDescrRecord& r : records) r.m_AdditionalInfo = comment;
}

std::vector<CCollaborationClient::CDescrRecord*> CCollaborationClient::preparedOnes(
    std::vector<CDescrRecord>& records, const std::vector<char>& prepared, bool& all)
{
    std::vector<CDescrRecord*> pending;
    for (size_t i = 0; i < records.size(); ++i) {
        if (prepared[i])
            pending.push_back(&records[i]);
        else
            all = false;
    }
    return pending;
}

bool CCollaborationClient::prepareOne(tagOperations op, const QString& file, const QString& prePath, int preStatus,
    const QString& postPath, const QString& ident, bool post, CDescrRecord& r, const Reading& shared) const
{
    if (RecordOfDSS(file, r, op, shared).isEmpty()) return false;
    if (post) {
        if (!prePath.isEmpty()) r.m_PrePath = prePath;
        if (preStatus != CDssHeader::STATUS_NONE) r.m_PreStatus = preStatus;
    } else {
        if (!postPath.isEmpty()) r.m_PostPath = postPath;
        if (!ident.isEmpty()) r.m_Ident = ident;
    }
    return true;
}

bool CCollaborationClient::logOne(tagOperations op, const QString& file, const QString& prePath, int preStatus,
    const QString& postPath, const QString& ident, bool post, QStringList* unwritten)
{
    if (!IsLoggingAllowed()) return true;
    CDescrRecord r;
    if (!prepareOne(op, file, prePath, preStatus, postPath, ident, post, r, reading())) return false;
    return writeRecords({&r}, false, unwritten);
}

bool CCollaborationClient::LogOp(
    int op, const QString& file, const QString& newPath, const QString& ident, QStringList* unwritten)
{
    return logOne(tagOperations(op), file, QString(), CDssHeader::STATUS_NONE, newPath, ident, false, unwritten);
}

bool CCollaborationClient::LogOp(
    tagOperations op, const CFiles& files, const CFiles& newPaths, const CFiles& idents, QStringList* unwritten)
{
    return logList(op, files, newPaths, idents, unwritten);
}

bool CCollaborationClient::logList(
    tagOperations op, const CFiles& files, const CFiles& newPaths, const CFiles& idents, QStringList* unwritten)
{
    if (!IsLoggingAllowed()) return true;
    bool ok = true;
    const Reading shared = reading();
    std::vector<CDescrRecord> records(files.size());
    std::vector<char> prepared(files.size(), 0);
    readRecords(records, [&](size_t i, CDescrRecord& r) {
        const QString path = i < newPaths.size() ? newPaths[i] : QString();
        const QString ident = i < idents.size() ? idents[i] : QString();
        prepared[i] = prepareOne(op, files[i], QString(), CDssHeader::STATUS_NONE, path, ident, false, r, shared);
    });
    return writeRecords(preparedOnes(records, prepared, ok), false, unwritten) && ok;
}

bool CCollaborationClient::LogOpPost(
    tagOperations op, const QString& file, const QString& prePath, int preStatus, QStringList* unwritten)
{
    return logOne(op, file, prePath, preStatus, QString(), QString(), true, unwritten);
}

bool CCollaborationClient::LogOpPost(
    tagOperations op, const CFiles& files, const CFiles& prePaths, const StatusMap& statuses, QStringList* unwritten)
{
    if (!IsLoggingAllowed()) return true;
    bool ok = true;
    const Reading shared = reading();
    std::vector<CDescrRecord> records(files.size());
    std::vector<char> prepared(files.size(), 0);
    readRecords(records, [&](size_t i, CDescrRecord& r) {
        const QString pre = i < prePaths.size() ? prePaths[i] : QString();
        int status = CDssHeader::STATUS_NONE;
        for (auto it = statuses.begin(); it != statuses.end(); ++it)
            if (it.key().compare(pre, Qt::CaseInsensitive) == 0) {
                status = it.value();
                break;
            }
        prepared[i] = prepareOne(op, files[i], pre, status, QString(), QString(), true, r, shared);
    });
    return writeRecords(preparedOnes(records, prepared, ok), false, unwritten) && ok;
}

void CCollaborationClient::PrepareRecords(const CFiles& files, std::vector<CDescrRecord>& records,
    std::vector<char>& made, tagOperations op, bool giveUuid) const
{
    prepareRecords(files, records, made, op, giveUuid, reading(), GetComment());
}

CCollaborationClient::RecordContext CCollaborationClient::ThisThreadsRecordContext() const
{
    const Reading shared = reading();
    RecordContext context;
    context.m_ident = shared.ident;
    context.m_memo = shared.memo;
    context.m_comment = GetComment();
    return context;
}

void CCollaborationClient::PrepareRecords(const RecordContext& context, const CFiles& files,
    std::vector<CDescrRecord>& records, std::vector<char>& made, tagOperations op) const
{
    prepareRecords(files, records, made, op, false, {context.m_ident, context.m_memo}, context.m_comment);
}

void CCollaborationClient::PrepareRecords(const RecordContext& context, const CFiles& files,
    std::vector<CDescrRecord>& records, std::vector<char>& made, tagOperations op,
    std::vector<HeaderTeller::Seen>& assumed) const
{
    prepareRecords(files, records, made, op, false, {context.m_ident, context.m_memo}, context.m_comment, &assumed);
}

void CCollaborationClient::prepareRecords(const CFiles& files, std::vector<CDescrRecord>& records,
    std::vector<char>& made, tagOperations op, bool giveUuid, const Reading& shared, const QString& comment,
    std::vector<HeaderTeller::Seen>* assumed) const
{
    records.assign(files.size(), CDescrRecord());
    made.assign(files.size(), 0);
    if (assumed) assumed->assign(files.size(), HeaderTeller::Seen());
    readRecords(
        records,
        [&](size_t i, CDescrRecord& r) {
            made[i] = RecordOfDSS(files[i], r, op, shared, assumed ? &(*assumed)[i] : nullptr).isEmpty() ? 0 : 1;
            if (!made[i] && giveUuid && !r.m_PrePath.isEmpty() && !IsOnMMC(files[i])
                && !ensureUuid(files[i]).isEmpty()) {
                made[i] = RecordOfDSS(files[i], r, op, shared).isEmpty() ? 0 : 1;
                if (assumed) (*assumed)[i] = {};
            }
            r.m_nIndex = uint32_t(i);
        },
        comment);
}

bool CCollaborationClient::WriteRecords(
    std::vector<CDescrRecord>& records, QStringList* unwritten, platform::FlushBatch* into)
{
    std::vector<CDescrRecord*> all;
    all.reserve(records.size());
    for (CDescrRecord& r : records)
        if (!r.m_LogFile.isEmpty()) all.push_back(&r);
    return writeRecords(all, false, unwritten, into);
}

bool CCollaborationClient::TakeBackRecords(
    const std::vector<std::pair<QString, QStringList>>& byFile, QStringList* unwritten, platform::FlushBatch* into)
{
    platform::FlushBatch own;
    platform::FlushBatch* const batch = into ? into : &own;
    bool all = true;
    for (const auto& [file, ids] : byFile) {
        if (CDescrRecord::takeBack(file, ids, batch)) continue;
        all = false;
        if (unwritten) unwritten->push_back(file);
    }
    return all;
}

// ---- creating dictations ----

unsigned CCollaborationClient::CreateDSS(const QString& file, bool overwrite)
{
    CDssFileHeader header(QString(), false, GetPoolIdent());
    if (const int r = header.SaveAs(file, overwrite); r != 0) return unsigned(r);
    header.Close(false);
    return _PostCreateDSS(file) ? 0 : 2;
}

unsigned CCollaborationClient::CreateDSS(const QString& file, const CDssHeader& source, int what, bool overwrite)
{
    CDssFileHeader header(QString(), false, GetPoolIdent());
    if (const int r = header.SaveAsWithHeader(file, &source, what, overwrite, nullptr); r != 0) return unsigned(r);
    header.Close(false);
    return _PostCreateDSS(file) ? 0 : 2;
}

unsigned CCollaborationClient::CreateDSS(const QString& file, CDssFileHeader& source, int what, bool overwrite)
{
    CDssFileHeader header(QString(), false, GetPoolIdent());
    if (const int r = header.CopyTo(file, source, what, overwrite, nullptr, 255); r != 0) return unsigned(r);
    header.Close(false);
    return _PostCreateDSS(file) ? 0 : 2;
}

bool CCollaborationClient::_PostCreateDSS(const QString& file)
{
    if (!IsLoggingAllowed()) return true;
    CDescrRecord r;
    if (RecordOfDSS(file, r, OP_CREATE).isEmpty()) return false;
    return r.Write(QString(), false);
}

bool CCollaborationClient::LogHeaderData(const QString& file, bool)
{
    const QString log = LogFileNameOfDssFileName(file);
    if (log.isEmpty()) return true;
    CDssFileHeader header;
    if (header.Open(file, false) != 0) return true;
    const QString noRef = Clean(header.GetHeader().Block2().GetNoRef());
    const QString theme = Clean(header.GetHeader().Block2().GetTheme());
    header.Close(false);
    if (!FileMaker::Make(log)) return true;
    IniFile::Transaction t(HistoryFiles::Log(log));
    if (!t.isActive()) return true;
    t->setValue(QStringLiteral("HEADER"), QStringLiteral("NO_REF"), noRef);
    t->setValue(QStringLiteral("HEADER"), QStringLiteral("THEME"), theme);
    t.commit();
    return true;
}

CCollaborationClient* AfxGetCollaborationClientAppPtr()
{
    return dynamic_cast<CCollaborationClient*>(QCoreApplication::instance());
}
