#pragma once
// Tells the logged-in user what others did with the dictations in the user's boxes: dictations that
// others finished, and text documents released to the user. One pass (run_monitor) runs on a worker;
// its result reaches the owner's thread by a queued call carrying the list by value. What was reported
// is kept per user in "<history base>/<ident>_monitor.ini", so each event is reported once.
#include "history/CCollaborationClient.h"
#include "platform/WindowChannel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The document-log questions the monitor asks: a slot of the service root, filled by the text-documents
// library's installDefaults.
class IDocLogQueries
{
public:
    virtual ~IDocLogQueries() = default;
    // The dictation's document log exists.
    virtual bool IsIniFileCreated(const QString& file, const CCollaborationClient& client) const = 0;
    // The log's last record releases the document to the logged-in user.
    virtual bool IsReleaseMe(const QString& file, CCollaborationClient& client) const = 0;
    // The last record of the dictation's document log: its release-state number and the name of the
    // user who wrote it. A log that cannot be read answers false with state 0 and an empty name.
    virtual bool LastRelease(const QString& file, CCollaborationClient& client, unsigned& state, QString& name) const
    {
        Q_UNUSED(file);
        Q_UNUSED(client);
        state = 0;
        name.clear();
        return false;
    }

    // Null: no document releases are reported. Thin wrappers over the service root's slot.
    static void Install(IDocLogQueries* queries);
    static IDocLogQueries* Installed();
};

inline constexpr quint32 WM_MONITOR_EVENTS = platform::WM_USER + 102;

enum USERBOX : int { BOX_INBOX = 0, BOX_WORKBOX = 1, BOX_OUTBOX = 2, BOX_ARCHIVE = 3, BOX_NONE = 4 };
enum DOCRELEASESTAT : int { RELEASE_NONE = 0, RELEASE_NEW = 1, RELEASE_NOTIFIED = 2 };

struct tagMONITORELEMENT
{
    enum : int32_t { ELEMENT_KNOWN = 0, ELEMENT_NOTIFIED = 1, ELEMENT_NEW = 2 };
    QString file;
    QString uuid;
    int32_t state = ELEMENT_KNOWN;
    USERBOX userBox = BOX_NONE;
    DOCRELEASESTAT docRelease = RELEASE_NONE;
    uint32_t numRecords = 0;
};

class CDssMonitoring
{
public:
    using MonitorList = std::vector<tagMONITORELEMENT>;
    // Receives a posted result (WM_MONITOR_EVENTS) on the owner's thread, after *output holds it.
    using Receiver = std::function<void(quint32 message, MonitorList* output)>;

    // On the owner's thread. owner is read when a result is posted; output belongs to the owner.
    CDssMonitoring(CCollaborationClient& client, QObject* const& owner, MonitorList* output);
    virtual ~CDssMonitoring() = default;
    CDssMonitoring(const CDssMonitoring&) = default;

    void setReceiver(Receiver receiver) { m_receiver = std::move(receiver); }
    // One pass; the signature of a worker procedure. Always 0.
    static unsigned run_monitor(void* self);
    // Forgets the monitor list (the user logged off).
    static void LogOffUser();
    void setAbort(int abort) { m_abort = abort; }
    const int& getAbort() const { return m_abort; }

    // A copy of the process-wide monitor list.
    static MonitorList Snapshot();
    // "<count>" "<flag>" uuid of one state-file line; false when the line names no dictation.
    static bool ParseFileLine(const QString& line, uint32_t& count, bool& released, QString& uuid);
    static QString GenMonitorIniString(const tagMONITORELEMENT& e);
    QString getMonitorIni() const;

private:
    void InitMonitor();
    CFiles GetAllDssFiles() const;
    USERBOX getUserBox(const QString& file) const;
    bool IsFinishedDictation(const QString& uuid, const QString& myIdent) const;
    bool IsDocMonitoringRequired(const QString& file) const;
    uint32_t DocLogCount(const QString& file) const;
    void pass();
    void WriteDssFiles2Ini(const MonitorList& list) const;

    CCollaborationClient* m_client;
    QObject* const* m_owner;
    MonitorList* m_output;
    Receiver m_receiver;
    int m_abort = 0;
    std::vector<std::pair<QString, USERBOX>> m_boxes;
};
