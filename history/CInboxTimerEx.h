#pragma once
// The inbox supervision timer: besides WM_INBOX_TIMER, each tick starts one scan worker (never a second
// while one runs) that lists every supervised folder, posts WM_INBOX_NEWFILES (tick value, key) to the
// owner for each folder whose contents changed and once more with key 0 at the end, and beeps when new
// files arrived and the beep flag is on.
//
// A scan lists its folder without the lock and swaps the result in under it, so queries from the owner's
// thread never wait for a slow share. A worker is never killed: asked to stop, it is given 5000 ms, then
// left to end on its own. It owns what it touches (the folder table is shared with it) and, once asked
// to stop, neither changes the table nor posts, so the timer may be destroyed during a scan.
#include "base/CFiles.h"
#include "history/CFilesInBox.h"
#include "history/CInboxTimer.h"
#include "platform/ServiceRoot.h"

#include <QString>

#include <memory>

class CInboxTimerEx : public CInboxTimer
{
public:
    // The exclamation sound of new arrivals (0x30); by default the desktop's beep on the GUI thread.
    using Beeper = platform::ServiceFunction<struct InboxBeeperTag, void(unsigned sound)>;
    static constexpr unsigned MB_ICONEXCLAMATION = 0x30;

    CInboxTimerEx();
    ~CInboxTimerEx() override;
    CInboxTimerEx(const CInboxTimerEx&) = delete;
    CInboxTimerEx& operator=(const CInboxTimerEx&) = delete;

    // Stops a running worker, supervises only folder under key, then starts as CInboxTimer::Init.
    bool Init(QObject& owner, const QString& folder, quint32 key, unsigned seconds, int beep);
    bool ReInit(unsigned seconds, int beep);
    // Whether new arrivals beep.
    int GetBeep() const;
    // A non-zero flag kills the timer first; then restarts with the stored interval.
    bool ReInit(int flag);

    // True only when the key was new; the same key with another folder starts that folder afresh.
    bool AddSupervision(const QString& folder, quint32 key);
    bool RemoveSupervision(quint32 key);
    bool IsSupervised(const QString& folder) const; // byte for byte
    int NumNewFiles(quint32 key) const;
    int NumFiles(quint32 key) const;
    CFiles Files(quint32 key) const;
    // Throws std::out_of_range when the folder has no first new file: ask NumNewFiles first.
    QString FirstNewFile(quint32 key) const;
    // Key 0: every folder.
    void ResetFirstNew(quint32 key);
    // Scans one folder; false when it is no valid directory or no scan may run now.
    bool CheckNewFiles(CFilesInBox& box);
    void TerminateCheckNewFilesThread();
    // A scan worker of this object runs.
    bool IsScanning() const;

protected:
    bool _CanInit() const override;
    int OnTimer(quintptr wParam) override;

private:
    struct Shared;
    static void ScanCycle(std::shared_ptr<Shared> shared, quint64 id, CInboxTimerEx* self, QObject* owner);

    std::shared_ptr<Shared> m_shared;
    bool m_pauseBeforeScan = false;
};
