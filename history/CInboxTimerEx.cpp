#include "history/CInboxTimerEx.h"

#include "platform/GuiBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

// The folder table and what a worker needs, shared with the worker so that it can outlive the timer.
struct CInboxTimerEx::Shared
{
    QMutex lock;
    QWaitCondition ended;
    std::map<quint32, CFilesInBox> folders;
    // The run flag: the id of the worker that may scan, change the table and post; 0 when none may.
    std::atomic<quint64> run {0};
    quint64 lastId = 0;
    std::set<quint64> running; // workers whose thread has not ended yet
    std::atomic<int> beep {0};
    quintptr tick = 0;
};

namespace {

void post(QObject* owner, quintptr wParam, qintptr lParam)
{
    QCoreApplication::postEvent(owner, new CInboxTimerEvent(WM_INBOX_NEWFILES, wParam, lParam));
}

void beep(unsigned sound)
{
    if (const auto* b = platform::ServiceRoot::get<CInboxTimerEx::Beeper>(); b && *b) {
        (*b)(sound);
        return;
    }
    platform::GuiBridge::postToGui([] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    });
}

} // namespace

CInboxTimerEx::CInboxTimerEx()
    : m_shared(std::make_shared<Shared>())
{ }

CInboxTimerEx::~CInboxTimerEx()
{
    TerminateCheckNewFilesThread();
    QMutexLocker l(&m_shared->lock);
    m_shared->folders.clear();
}

bool CInboxTimerEx::Init(QObject& owner, const QString& folder, quint32 key, unsigned seconds, int beepFlag)
{
    TerminateCheckNewFilesThread();
    {
        QMutexLocker l(&m_shared->lock);
        m_shared->folders.clear();
    }
    m_shared->beep = beepFlag;
    AddSupervision(folder, key);
    return CInboxTimer::Init(owner, seconds);
}

int CInboxTimerEx::GetBeep() const
{
    return m_shared->beep.load();
}

bool CInboxTimerEx::ReInit(unsigned seconds, int beepFlag)
{
    m_shared->beep = beepFlag;
    return CInboxTimer::ReInit(seconds);
}

bool CInboxTimerEx::ReInit(int flag)
{
    if (flag != 0) {
        Kill();
        Check();
    }
    return CInboxTimer::ReInit();
}

bool CInboxTimerEx::_CanInit() const
{
    if (!CInboxTimer::_CanInit()) return false;
    QMutexLocker l(&m_shared->lock);
    return !m_shared->folders.empty();
}

bool CInboxTimerEx::AddSupervision(const QString& folder, quint32 key)
{
    QMutexLocker l(&m_shared->lock);
    auto it = m_shared->folders.find(key);
    if (it == m_shared->folders.end()) {
        m_shared->folders.emplace(key, CFilesInBox(folder));
        return true;
    }
    if (it->second.path != folder) it->second = CFilesInBox(folder);
    return false;
}

bool CInboxTimerEx::RemoveSupervision(quint32 key)
{
    QMutexLocker l(&m_shared->lock);
    return m_shared->folders.erase(key) != 0;
}

bool CInboxTimerEx::IsSupervised(const QString& folder) const
{
    QMutexLocker l(&m_shared->lock);
    for (const auto& [key, box] : m_shared->folders)
        if (box.path == folder) return true;
    return false;
}

int CInboxTimerEx::NumNewFiles(quint32 key) const
{
    QMutexLocker l(&m_shared->lock);
    const auto it = m_shared->folders.find(key);
    return it == m_shared->folders.end() ? 0 : it->second.newCount;
}

int CInboxTimerEx::NumFiles(quint32 key) const
{
    QMutexLocker l(&m_shared->lock);
    const auto it = m_shared->folders.find(key);
    return it == m_shared->folders.end() ? 0 : it->second.NumFiles();
}

CFiles CInboxTimerEx::Files(quint32 key) const
{
    QMutexLocker l(&m_shared->lock);
    const auto it = m_shared->folders.find(key);
    return it == m_shared->folders.end() ? CFiles() : it->second.files;
}

QString CInboxTimerEx::FirstNewFile(quint32 key) const
{
    QMutexLocker l(&m_shared->lock);
    const auto it = m_shared->folders.find(key);
    if (it == m_shared->folders.end()) return QString();
    const CFilesInBox& box = it->second;
    if (box.firstNew < 0 || size_t(box.firstNew) >= box.files.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return box.files[size_t(box.firstNew)];
}

void CInboxTimerEx::ResetFirstNew(quint32 key)
{
    QMutexLocker l(&m_shared->lock);
    for (auto& [k, box] : m_shared->folders)
        if (key == 0 || k == key) box.firstNew = -1;
}

bool CInboxTimerEx::IsScanning() const
{
    return m_shared->run.load() != 0;
}

bool CInboxTimerEx::CheckNewFiles(CFilesInBox& box)
{
    Shared& s = *m_shared;
    const quint64 me = s.run.load();
    QString path;
    {
        QMutexLocker l(&s.lock);
        box.newCount = 0;
        path = box.path;
    }
    CFiles found;
    const auto r = CFilesInBox::List(
        path, [&] { return me != 0 && s.run.load() == me; }, found);
    QMutexLocker l(&s.lock);
    if (r == CFilesInBox::LIST_INVALID) {
        box.newCount = box.firstNew = -1;
        return false;
    }
    if (r == CFilesInBox::LIST_STOPPED || s.run.load() != me) return false;
    box.Apply(std::move(found));
    return true;
}

int CInboxTimerEx::OnTimer(quintptr wParam)
{
    if (CInboxTimer::OnTimer(wParam) == 0) return 0;
    Shared& s = *m_shared;
    QMutexLocker l(&s.lock);
    s.tick = wParam;
    // Ticks do not queue behind a running scan.
    if (s.run.load() != 0) return 0;
    const quint64 id = ++s.lastId;
    // Ticks during the scan cycle send nothing; the worker puts the flag back at its end.
    m_pauseBeforeScan = Pause(true);
    s.run = id;
    s.running.insert(id);
    try {
        std::thread(ScanCycle, m_shared, id, this, Owner()).detach();
    } catch (const std::system_error&) {
        s.run = 0;
        s.running.erase(id);
        Pause(m_pauseBeforeScan);
        return 0;
    }
    return 1;
}

void CInboxTimerEx::ScanCycle(std::shared_ptr<Shared> shared, quint64 id, CInboxTimerEx* self, QObject* owner)
{
    Shared& s = *shared;
    // self and owner are used only under the lock while this worker still holds the run flag: the timer
    // takes the flag away under the lock before it goes, and its owner outlives it.
    const auto mine = [&] { return s.run.load() == id; };
    std::vector<quint32> keys;
    {
        QMutexLocker l(&s.lock);
        for (const auto& entry : s.folders) keys.push_back(entry.first);
    }
    bool arrived = false;
    bool posted = false;
    for (const quint32 key : keys) {
        QString path;
        int noted = 0;
        {
            QMutexLocker l(&s.lock);
            if (!mine()) break;
            const auto it = s.folders.find(key);
            if (it == s.folders.end()) continue;
            path = it->second.path;
            noted = it->second.NumFiles();
        }
        // The slow part, without the lock.
        CFiles found;
        const auto r = CFilesInBox::List(path, mine, found);
        QMutexLocker l(&s.lock);
        if (!mine()) break;
        const auto it = s.folders.find(key);
        // Removed or given another folder meanwhile: this listing no longer belongs to it.
        if (it == s.folders.end() || it->second.path != path) continue;
        CFilesInBox& box = it->second;
        if (r != CFilesInBox::LIST_DONE) {
            box.newCount = box.firstNew = -1;
            continue;
        }
        box.Apply(std::move(found));
        if (box.newCount > 0) arrived = true;
        if ((box.newCount != 0 || box.NumFiles() != noted) && owner) {
            post(owner, s.tick, qintptr(key));
            posted = true;
        }
    }
    bool doBeep = false;
    {
        QMutexLocker l(&s.lock);
        doBeep = mine() && arrived && s.beep.load() != 0;
    }
    if (doBeep) beep(MB_ICONEXCLAMATION);
    QMutexLocker l(&s.lock);
    if (mine()) {
        if (posted) post(owner, s.tick, 0);
        self->Pause(self->m_pauseBeforeScan);
        s.run = 0;
    }
    s.running.erase(id);
    s.ended.wakeAll();
}

void CInboxTimerEx::TerminateCheckNewFilesThread()
{
    Shared& s = *m_shared;
    QMutexLocker l(&s.lock);
    const quint64 id = s.run.load();
    if (id == 0) return;
    // From here on the worker changes nothing of ours and posts nothing.
    s.run = 0;
    Pause(m_pauseBeforeScan);
    const QDeadlineTimer deadline(5000);
    while (s.running.count(id) != 0)
        if (!s.ended.wait(&s.lock, deadline)) break;
    // A worker still inside a slow listing is left to end on its own; it holds its own share of the table.
}
