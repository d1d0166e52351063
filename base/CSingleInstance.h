#pragma once
// Keeps a dictation program to one running instance. The first instance holds the instance lock and
// registers the window class; a second one brings the first to the front, hands its parameter text over
// and quits. Every instance counts itself in the run block while it runs.
#include "base/CSharedMemory.h"
#include "base/RunBlockMember.h"
#include "platform/WindowChannel.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {
class LockFile;
}

constexpr quint32 WM_SINGLEINSTANCE_COMMANDLINE = platform::WM_USER + 112;

class CSingleInstance
{
public:
    static constexpr const char* kHandOverName = "Halvorn-Scrivo.xxx";
    static constexpr unsigned kHandOverSize = 261;
    static constexpr int kHandOverWaitMs = 500;

    CSingleInstance();
    virtual ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // 1: this is the first instance and may go on; 0: quit. A null params text hands nothing over.
    int CheckSingleInstance(unsigned iconId, const QString& params);
    QString GetClassNameA() const { return m_className; }
    unsigned char GetVessikonRunParallel();

    // The registered window class of the first instance (null before); WM_SINGLEINSTANCE_COMMANDLINE
    // arrives through its messageReceived signal.
    platform::WindowClassListener* windowClass() const { return m_listener.get(); }

    // The first instance's side of a hand-over: reads the text the second instance left and sets the event.
    static QString ReceiveCommandLine();

    // The window class name for an application name, as both instances compute it.
    static QString MakeClassName(const QString& appName, bool iconLoaded);

protected:
    // The first of the two decides whether the program counts in byte 2 of the run block.
    virtual bool IsOneVersion() const { return false; }
    virtual bool IsProVersion() const { return false; }

    unsigned IncAppRunCnt(bool force);
    unsigned DecAppRunCnt(bool force);

private:
    void handOver(const QString& params, bool minimized);
    // Reads the run block under its lock, drops the counts of dead instances, lets change adjust the
    // block and this instance's share, and writes both back. The dictation count after it; 0 when the
    // block cannot be read (change is not called then).
    unsigned ChangeRunState(const std::function<void(VessikRunState&, RunBlockShare&)>& change);

    CSharedMemory m_runBlock;
    platform::LockFile* m_instanceLock = nullptr; // kept until the process ends once taken
    QString m_className;
    bool m_counted = false;
    RunBlockMember m_member;
    std::unique_ptr<platform::WindowClassListener> m_listener;
};
