#include "transfer/job/HistoryRoad.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"
#include "platform/SharedTextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
QString hashId(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20));
}

// Names one file's road across runs. A card's file names come again with every new recording; its
// header's UUID, length and status do not.
QString roadId(const QString& source, const CCollaborationClient::CDescrRecord& r)
{
    return hashId(source + u'\n' + r.m_UUID + u'\n' + r.m_DictLength + u'\n' + QString::number(r.m_PreStatus));
}

// A step's record across runs: its road's id and the step.
QString operationId(const QString& roadId, HistoryRoad::Step step)
{
    return roadId + u'.' + QString::number(int(step) + 1);
}
} // namespace

QString HistoryRoad::PlannedName(const QString& target, const QString& from)
{
    if (Utils::IsDssFileName(target)) return target;
    return Utils::AddFileNameToPath(target, QFileInfo(from).fileName());
}

HistoryRoad::HistoryRoad(size_t files)
    : m_at(files, -1)
{
    m_roads.reserve(files);
    m_steps.reserve(files * 4);
}

void HistoryRoad::start(size_t i, const QString& source, const Record& head)
{
    dropEmptyRoad();
    if (i >= m_at.size()) m_at.resize(i + 1, -1);
    m_file = int(i);
    m_at[i] = int(m_roads.size());
    m_roads.push_back({head.m_UUID, head.m_LogFile, head.m_Ident, head.m_DictLength, head.m_AdditionalInfo,
        roadId(source, head), head.m_Time, uint32_t(m_steps.size()), 0, 0, 0, QString()});
}

void HistoryRoad::add(CCollaborationClient::tagOperations op, Step step, const QString& pre, int preStatus,
    const QString& post, int postStatus, const QString& ident)
{
    m_steps.push_back({pre, post, ident, preStatus, postStatus, op, step});
    ++m_roads.back().count;
}

HistoryRoad::Record HistoryRoad::record(const Road& road, const StepRecord& s) const
{
    Record w;
    w.m_UUID = road.uuid;
    w.m_LogFile = road.logFile;
    w.m_Time = road.time;
    w.m_Operation = s.op;
    w.m_Ident = s.ident.isEmpty() ? road.ident : s.ident;
    w.m_DictLength = road.dictLength;
    w.m_AdditionalInfo = road.comment;
    w.m_PreStatus = s.preStatus;
    w.m_PrePath = s.pre;
    w.m_PostStatus = s.postStatus;
    w.m_PostPath = s.post;
    w.m_OperationId = idOf(road, s.step);
    return w;
}

QString HistoryRoad::idOf(const Road& road, Step step)
{
    const bool own = !road.again.isEmpty() && int(step) >= road.againFrom && step != Gone;
    return operationId(own ? road.again : road.id, step);
}

void HistoryRoad::dropEmptyRoad()
{
    // A road started without a step has no record.
    if (m_file < 0 || m_roads.empty() || m_roads.back().count > 0) return;
    m_roads.pop_back();
    m_at[size_t(m_file)] = -1;
    m_file = -1;
}

void HistoryRoad::write(CCollaborationClient& client, QStringList* unwritten)
{
    dropEmptyRoad();
    m_file = -1;
    // A few hundred roads' records at a time, in the roads' order: a history two roads share gets them in
    // that order.
    constexpr size_t kRoadsAtOnce = 256;
    QStringList failed;
    std::vector<Record> records;
    for (size_t begin = 0; begin < m_roads.size(); begin += kRoadsAtOnce) {
        records.clear();
        const size_t end = std::min(m_roads.size(), begin + kRoadsAtOnce);
        for (size_t r = begin; r < end; ++r)
            for (uint32_t k = 0; k < m_roads[r].count; ++k)
                records.push_back(record(m_roads[r], m_steps[m_roads[r].first + k]));
        if (records.empty()) continue;
        client.WriteRecords(records, &failed);
        // What an earlier run wrote: a copy found changed in its place is told apart by it (arrivedAs).
        size_t at = 0;
        for (size_t r = begin; r < end; ++r)
            for (uint32_t k = 0; k < m_roads[r].count; ++k, ++at)
                if (records[at].m_Held) m_roads[r].held |= uint8_t(1u << m_steps[m_roads[r].first + k].step);
    }
    failed.removeDuplicates();
    if (unwritten) *unwritten += failed;
}

void HistoryRoad::didNotHappen(size_t i, Step from)
{
    if (!has(i)) return;
    const Road& road = m_roads[size_t(m_at[i])];
    QStringList ids;
    for (uint32_t k = 0; k < road.count; ++k) {
        const StepRecord& s = m_steps[road.first + k];
        if (s.step >= from) ids << idOf(road, s.step);
    }
    if (!ids.isEmpty()) m_back.emplace_back(road.logFile, ids);
}

bool HistoryRoad::earlierCopyAt(
    const Road& road, const std::vector<StepRecord>& steps, const QString& planned, const QString& final)
{
    if (planned == final || road.uuid.isEmpty() || QDir::cleanPath(planned) == QDir::cleanPath(final)) return false;
    bool told = false;
    for (uint32_t k = 0; k < road.count && !told; ++k) {
        const StepRecord& s = steps[road.first + k];
        told = s.op == CCollaborationClient::OP_COPY && s.post == planned && (road.held >> s.step & 1u);
    }
    // Only a copy that took another name than planned, after a killed run, costs this header read.
    return told && CCollaborationClient::UUIDOfDssFileName(planned) == road.uuid;
}

void HistoryRoad::arrivedAs(size_t i, const QString& planned, const QString& final, int status, Step redone)
{
    if (!has(i)) return;
    Road& road = m_roads[size_t(m_at[i])];
    // The earlier run's copy was changed where it arrived (by a typist, say): this run copied again
    // beside it, and its records would otherwise rename the earlier run's.
    const bool again = road.again.isEmpty() && earlierCopyAt(road, m_steps, planned, final);
    if (again) {
        road.again = hashId(road.id + u'\n' + final);
        road.againFrom = uint8_t(redone);
    }
    auto renamed = [&](StepRecord s) {
        if (s.pre == planned) {
            s.pre = final;
            if (status >= 0) s.preStatus = status;
        }
        if (s.post == planned) {
            s.post = final;
            if (status >= 0) s.postStatus = status;
        }
        return s;
    };
    for (uint32_t k = 0; k < road.count; ++k) {
        StepRecord& held = m_steps[road.first + k];
        if (again && held.step >= redone) {
            held = renamed(held);
            if (held.step == Gone) m_toEnd.emplace_back(road.logFile, QStringList {idOf(road, Gone)});
            m_renamed.push_back(record(road, held));
            continue;
        }
        const StepRecord now = renamed(held);
        if (now.pre == held.pre && now.post == held.post && now.preStatus == held.preStatus
            && now.postStatus == held.postStatus)
            continue;
        // The road keeps what its records name now, for a later step's arrivedAs.
        held = now;
        Record r = record(road, now);
        r.m_Reconcile = true;
        m_renamed.push_back(std::move(r));
    }
}

void HistoryRoad::settle(CCollaborationClient& client, QStringList* unwritten)
{
    if (!m_back.empty()) client.TakeBackRecords(m_back, unwritten);
    if (!m_toEnd.empty()) {
        // A record that another one follows stays where it is: it tells the same operation.
        platform::SharedTextFile::SyncBatch durable;
        for (const auto& [file, ids] : m_toEnd) Record::TakeBack(file, ids);
    }
    if (!m_renamed.empty()) client.WriteRecords(m_renamed, unwritten);
    m_back.clear();
    m_toEnd.clear();
    m_renamed.clear();
}
