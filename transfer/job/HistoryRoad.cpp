#include "transfer/job/HistoryRoad.h"

#include "base/UtilsFileTypes.h"
#include "base/UtilsPaths.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {
// Names one file's road across runs. A card's file names come again with every new recording; its
// header's UUID, length and status do not.
QString roadId(const QString& source, const CCollaborationClient::CDescrRecord& r)
{
    const QByteArray key
        = (source + u'\n' + r.m_UUID + u'\n' + r.m_DictLength + u'\n' + QString::number(r.m_PreStatus)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
}

int stepOf(const CCollaborationClient::CDescrRecord& r)
{
    return r.m_OperationId.section(u'.', -1).toInt() - 1;
}
} // namespace

QString HistoryRoad::PlannedName(const QString& target, const QString& from)
{
    if (Utils::IsDssFileName(target)) return target;
    return Utils::AddFileNameToPath(target, QFileInfo(from).fileName());
}

HistoryRoad::HistoryRoad(size_t files)
    : m_at(files, -1)
    , m_steps(files, 0)
{
    m_records.reserve(files * 4);
}

void HistoryRoad::start(size_t i, const QString& source, const Record& head)
{
    dropEmptyRoad();
    if (i >= m_at.size()) {
        m_at.resize(i + 1, -1);
        m_steps.resize(i + 1, 0);
    }
    m_file = int(i);
    m_at[i] = int(m_records.size());
    m_steps[i] = 0;
    m_id = roadId(source, head);
    m_records.push_back(head); // the pattern of the road's records, replaced by its first one
}

HistoryRoad::Record& HistoryRoad::add(CCollaborationClient::tagOperations op, Step step, const QString& pre,
    int preStatus, const QString& post, int postStatus)
{
    const size_t i = size_t(m_file);
    if (m_steps[i] > 0) {
        Record first = m_records[size_t(m_at[i])];
        m_records.push_back(std::move(first));
    }
    Record& w = m_records.back();
    w.m_Operation = op;
    w.m_PrePath = pre;
    w.m_PreStatus = preStatus;
    w.m_PostPath = post;
    w.m_PostStatus = postStatus;
    w.m_OperationId = m_id + u'.' + QString::number(int(step) + 1);
    ++m_steps[i];
    return w;
}

void HistoryRoad::dropEmptyRoad()
{
    // A road started without a step has no record.
    if (m_file < 0 || m_steps[size_t(m_file)] > 0) return;
    m_records.pop_back();
    m_at[size_t(m_file)] = -1;
    m_file = -1;
}

void HistoryRoad::write(CCollaborationClient& client, QStringList* unwritten)
{
    dropEmptyRoad();
    m_file = -1;
    if (!m_records.empty()) client.WriteRecords(m_records, unwritten);
}

void HistoryRoad::didNotHappen(size_t i, Step from)
{
    if (!has(i)) return;
    QStringList ids;
    for (int k = 0; k < m_steps[i]; ++k) {
        const Record& r = m_records[size_t(m_at[i] + k)];
        if (stepOf(r) >= int(from)) ids << r.m_OperationId;
    }
    if (!ids.isEmpty()) m_back.emplace_back(m_records[size_t(m_at[i])].m_LogFile, ids);
}

void HistoryRoad::arrivedAs(size_t i, const QString& planned, const QString& final, int status)
{
    if (!has(i)) return;
    for (int k = 0; k < m_steps[i]; ++k) {
        Record& held = m_records[size_t(m_at[i] + k)];
        const bool from = held.m_PrePath == planned, to = held.m_PostPath == planned;
        if (!from && !to) continue;
        Record r = held;
        if (from) {
            r.m_PrePath = final;
            if (status >= 0) r.m_PreStatus = status;
        }
        if (to) {
            r.m_PostPath = final;
            if (status >= 0) r.m_PostStatus = status;
        }
        if (r.m_PrePath == held.m_PrePath && r.m_PostPath == held.m_PostPath && r.m_PreStatus == held.m_PreStatus
            && r.m_PostStatus == held.m_PostStatus)
            continue;
        // The road keeps what its records name now, for a later step's arrivedAs.
        held = r;
        r.m_Reconcile = true;
        m_renamed.push_back(r);
    }
}

void HistoryRoad::settle(CCollaborationClient& client, QStringList* unwritten)
{
    if (!m_back.empty()) client.TakeBackRecords(m_back, unwritten);
    if (!m_renamed.empty()) client.WriteRecords(m_renamed, unwritten);
    m_back.clear();
    m_renamed.clear();
}
