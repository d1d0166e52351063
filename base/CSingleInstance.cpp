/*
 * Decides by a lock file whether this process is the first instance, and passes the parameter text
 * of a second one to the first. CheckSingleInstance either takes the lock, registers the window
 * class and counts the instance, or goes through handOver, which leaves the text in a shared
 * block, posts a message and waits for an event. ReceiveCommandLine is the other end: it reads the
 * block and sets that event. The run block is a separate shared block with the counts of running
 * instances, and its changes go through ChangeRunState.
 */
#include "base/CSingleInstance.h"

#include "platform/ServiceRoot.h"

#include "base/SingleInstanceHost.h"
#include "platform/GuiBridge.h"
#include "platform/LockFile.h"
#include "platform/NamedEvent.h"
#include "platform/ResourceModule.h"
#include "platform/RuntimePaths.h"
#include "platform/SharedMemorySegment.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Instance locks stay held until the process ends, as the first instance's mutex handle does.
platform::LockFile* keepForProcessLife(std::unique_ptr<platform::LockFile> lock)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<platform::LockFile>> kept;
    std::lock_guard<std::mutex> guard(mutex);
    // The vector may move its pointers when it grows, but the lock objects stay where they are, so
    // the returned address remains valid.
    kept.push_back(std::move(lock));
    return kept.back().get();
}

// Stands in when no host is installed. It never reports minimized, so a hand-over then asks the
// first instance to restore its window.
class QtAppHost : public ISingleInstanceHost
{
public:
    QString ApplicationName() const override { return QCoreApplication::applicationName(); }
    bool Minimized() const override { return false; }
};

// A Windows program's image base is the same in every instance; it keeps the class name of both alike.
constexpr unsigned kInstanceHandle = 0x400000;
constexpr unsigned kClassStyle = 8; // CS_DBLCLKS
constexpr unsigned kCursorId = 32512;

QString handOverName()
{
    return QString::fromLatin1(CSingleInstance::kHandOverName);
}
// Derived from the block's name, so both sides of the hand-over open the same event.
QString eventName()
{
    return handOverName() + QStringLiteral("Event");
}

// Cuts UTF-8 text to at most max bytes without splitting a character.
QByteArray cutUtf8(QByteArray text, int max)
{
    if (text.size() <= max) return text;
    // n is the first byte to go. While it is a continuation byte, its character began earlier and
    // has to go as a whole: for the bytes 61 C3 A4 and max 2, n moves from 2 to 1 and only 61
    // stays.
    int n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.truncate(n);
    return text;
}

} // namespace

void SetSingleInstanceHost(ISingleInstanceHost* host)
{
    platform::ServiceRoot::process().install(host);
}

ISingleInstanceHost* GetSingleInstanceHost()
{
    if (ISingleInstanceHost* h = platform::ServiceRoot::get<ISingleInstanceHost>()) return h;
    static QtAppHost qtHost;
    // Without an application object there is no name to offer, and the caller gets null.
    return QCoreApplication::instance() ? &qtHost : nullptr;
}

CSingleInstance::CSingleInstance() = default;

CSingleInstance::~CSingleInstance()
{
    // The lock stays held until the process ends, as the mutex handle of the first instance does.
    m_instanceLock = nullptr;
    // Has to come before the block is closed, because DecAppRunCnt does nothing without an open
    // block.
    if (m_counted) DecAppRunCnt(false);
    m_runBlock.Delete();
}

QString CSingleInstance::MakeClassName(const QString& appName, bool iconLoaded)
{
    // For the name "App" this gives "App:400000:8:0:0" with an icon and "App:400000:8" without.
    // The result names both the lock file and the window class, so instances that differ in
    // iconLoaded would not find each other.
    if (iconLoaded)
        return QString::asprintf("%s:%x:%x:%x:%x", appName.toUtf8().constData(), kInstanceHandle, kClassStyle, 0u, 0u);
    return QString::asprintf("%s:%x:%x", appName.toUtf8().constData(), kInstanceHandle, kClassStyle);
}

int CSingleInstance::CheckSingleInstance(unsigned iconId, const QString& params)
{
    ISingleInstanceHost* host = GetSingleInstanceHost();
    // Without a host the program may go on, but it is neither locked nor counted.
    if (!host) return 1;
    // No program cursor resource exists here; the icon comes from the language module.
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const bool iconLoaded = module && !module->iconPath(iconId & 0xFFFF).isEmpty();
    Q_UNUSED(kCursorId);
    m_className = MakeClassName(host->ApplicationName(), iconLoaded);

    auto lock = std::make_unique<platform::LockFile>(platform::runtimeFile(m_className, QStringLiteral(".instance")));
    if (lock->tryLock()) {
        // The lock is kept even if registering the class fails below and this process is told to
        // quit.
        m_instanceLock = keepForProcessLife(std::move(lock));
        auto listener = std::make_unique<platform::WindowClassListener>();
        if (listener->registerClass(m_className)) {
            m_listener = std::move(listener);
            IncAppRunCnt(false);
            return 1;
        }
        platform::Prompt p;
        p.source = QStringLiteral("CSingleInstance");
        p.kind = QStringLiteral("error");
        p.caption = host->ApplicationName();
        p.text = QStringLiteral("Failed to register window class!");
        p.buttons = {1};
        platform::GuiBridge::ask(p, [&p] {
            QMessageBox::critical(nullptr, p.caption, p.text);
            return 1;
        });
        return 0;
    }
    lock.reset();
    // Only a null text stops here. An empty one that is not null is handed over and still brings
    // the first instance forward.
    if (params.isNull()) return 0;
    handOver(params, host->Minimized());
    return 0;
}

void CSingleInstance::handOver(const QString& params, bool minimized)
{
    // One registered class stands for the first instance's windows.
    if (!platform::findWindowClass(m_className)) return;
    if (!minimized) platform::postWindowMessage(m_className, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
    CSharedMemory block;
    // The block is created with the guard held, so the first instance cannot read it before the
    // text is complete.
    if (block.Create(kHandOverSize, handOverName(), 1)) {
        // One byte is left for the closing zero: at most 260 bytes of text in the 261 of the
        // block.
        QByteArray text = cutUtf8(params.toUtf8(), int(kHandOverSize) - 1);
        text.append('\0');
        block.Write(text.constData(), static_cast<unsigned long>(text.size()), nullptr, 0);
        block.Unlock();
    }
    platform::NamedEvent event;
    event.open(eventName());
    // Clears a signal left from before. This must precede the message, since the first instance
    // may answer at once and its signal would be lost.
    event.reset();
    platform::postWindowMessage(m_className, WM_SINGLEINSTANCE_COMMANDLINE, 0, 0);
    // Waits 500 ms at most; the block is cleared and removed whether or not an answer came.
    event.wait(kHandOverWaitMs);
    event.close();
    if (block.Created()) {
        // The block ends with the hand-over; a later reader must not find this text again.
        block.Lock();
        std::memset(block.view(), 0, kHandOverSize);
        block.Unlock();
        // Delete clears the name, so it is fetched first for unlink.
        const QString name = block.GetName();
        block.Delete();
        platform::SharedMemorySegment::unlink(name);
    }
}

QString CSingleInstance::ReceiveCommandLine()
{
    QString text;
    CSharedMemory block;
    if (block.Create(kHandOverSize, handOverName(), 0)) {
        // Being first means the block did not exist until now, so no text was left. The one just
        // made is removed again and the result stays null.
        if (block.MeFirst()) {
            const QString name = block.GetName();
            block.Delete();
            platform::SharedMemorySegment::unlink(name);
        } else {
            char buf[kHandOverSize];
            unsigned long got = 0;
            block.SaveRead(buf, sizeof(buf), &got, 0);
            block.Unlock();
            // Ends the text inside the buffer whatever the block held, so strlen cannot run past
            // it.
            buf[kHandOverSize - 1] = '\0';
            text = QString::fromUtf8(buf, qsizetype(std::strlen(buf)));
        }
    }
    platform::NamedEvent event;
    // Set even when no text was found, so that the second instance need not wait out its time.
    if (event.open(eventName())) event.set();
    return text;
}

unsigned CSingleInstance::ChangeRunState(const std::function<void(VessikRunState&, RunBlockShare&)>& change)
{
    unsigned char b[VessikRunState::kSize];
    // The guard is held from the read to the write, so no other instance can change the counts in
    // between. All shared blocks use this guard, so change should be short.
    m_runBlock.Lock();
    unsigned long got = 0;
    // A block shorter than the state counts as unreadable and is left untouched.
    if (!m_runBlock.Read(b, sizeof(b), &got, 0) || got != sizeof(b)) {
        m_runBlock.Unlock();
        return 0;
    }
    VessikRunState s = VessikRunState::fromBytes(b);
    // Dead instances go first, so change and the returned count start from the living ones.
    RunBlockMember::reapDead(s);
    RunBlockShare share = m_member.share();
    change(s, share);
    s.toBytes(b);
    m_runBlock.Write(b, sizeof(b), nullptr, 0);
    m_member.setShare(share);
    m_runBlock.Unlock();
    return s.dictationCount;
}

unsigned CSingleInstance::IncAppRunCnt(bool force)
{
    // Here 0 means that nothing was done, not that no instance is running.
    if (m_counted && !force) return 0;
    if (!m_runBlock.Created()
        && !m_runBlock.Create(VessikRunState::kSize, QString::fromLatin1(VessikRunState::kName), 0))
        return 0;
    return ChangeRunState([this](VessikRunState& s, RunBlockShare& share) {
        // Set inside the change, so an unreadable block leaves the instance uncounted and a later
        // call can try again.
        m_counted = true;
        // At the upper limit neither the block nor the share grows. The share thus holds only what
        // was really added, which is what may be taken back later.
        if (s.dictationCount != std::numeric_limits<quint32>::max()) {
            ++s.dictationCount;
            ++share.dictationCount;
        }
        if (IsOneVersion() && s.dictationParallel != 255) {
            ++s.dictationParallel;
            ++share.dictationParallel;
        }
    });
}

unsigned CSingleInstance::DecAppRunCnt(bool force)
{
    if (!m_counted && !force) return 0;
    if (!m_runBlock.Created()) return 0;
    return ChangeRunState([this](VessikRunState& s, RunBlockShare& share) {
        m_counted = false;
        if (s.dictationCount != 0) {
            --s.dictationCount;
            // A forced call may take off more than this instance added: with 3 in the block and a
            // share of 0, the block goes to 2 and the share stays 0.
            if (share.dictationCount) --share.dictationCount;
        }
        // What this instance added decides, not the virtual: the destructor runs when the derived part is gone.
        if ((share.dictationParallel > 0 || IsOneVersion()) && s.dictationParallel != 0) {
            --s.dictationParallel;
            if (share.dictationParallel) --share.dictationParallel;
        }
    });
}

unsigned char CSingleInstance::GetVessikonRunParallel()
{
    if (!m_runBlock.Created()) return 0;
    // Zeroed first, so a failed read gives 0. Unlike ChangeRunState, this does not drop dead
    // instances before reading.
    unsigned char b[VessikRunState::kSize] = {};
    m_runBlock.Lock();
    m_runBlock.Read(b, sizeof(b), nullptr, 0);
    m_runBlock.Unlock();
    return b[1];
}
