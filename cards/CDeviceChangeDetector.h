#pragma once
// Notices volumes, recorders and the maker's USB interface as they come and go, and hands each change to
// its receiver after the notice itself has been taken in (a queued call to itself), on the thread that
// created it (the GUI thread).
//
// Sources: a libudev monitor (block, usb, hidraw), the mount table (a volume arrives when a block
// device's mount appears, leaves when the mount or its device goes), and the window channel
// "CDeviceChangeDetector", on which a process that watches a remote session's client reports the
// client's volumes (WM_USER, lParam a drive unit mask) and recorders (WM_USER+1).
#include "cards/CMountTable.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <map>

class QSocketNotifier;
class QFileSystemWatcher;
struct udev;
struct udev_monitor;
namespace platform {
class WindowClassListener;
}

class CDeviceChangeDetector : public QObject
{
    Q_OBJECT
public:
    enum Event : unsigned { DBT_DEVICEARRIVAL = 0x8000, DBT_DEVICEREMOVECOMPLETE = 0x8004 };
    enum DeviceType : int { DBT_DEVTYP_VOLUME = 2, DBT_DEVTYP_DEVICEINTERFACE = 5 };
    enum Message : unsigned {
        WM_DCD_REMOTEVOLUME = 0x400, // WM_USER
        WM_DCD_REMOTEINTERFACE = 0x401,
    };

    // One device record: a volume by its drive root (or the unit mask of a remote notice), or a
    // device interface by its name "VID_xxxx&PID_yyyy".
    struct Record
    {
        int deviceType = 0;
        QString root;
        unsigned long unitMask = 0;
        QString name;
        // A volume that is removable media mounted for this user (CMountTable::IsUsersMedia, taken when it
        // arrived), or a drive of the remote session's client.
        bool usersMedia = false;
    };

    class IDeviceChangeReceiver
    {
    public:
        virtual ~IDeviceChangeReceiver() = default;
        virtual int OnDeviceChange(unsigned event, const Record* record) = 0;
        virtual void OnMMCInterfaceChange(bool arrived) { Q_UNUSED(arrived); }
    };

    // A device event as the udev monitor reports it (tests feed their own).
    struct DeviceEvent
    {
        QString action; // "add", "remove", "change" ...
        QString subsystem; // "block", "usb", "hidraw"
        QString devtype; // "disk", "partition", "usb_device" ...
        QString product; // PRODUCT of the uevent: "vid/pid/bcd" in hex
        unsigned major = 0;
        unsigned minor = 0;
    };

    static constexpr const char* WINDOW_CLASS = "CDeviceChangeDetector";

    explicit CDeviceChangeDetector(IDeviceChangeReceiver* receiver = nullptr, bool create = false);
    ~CDeviceChangeDetector() override;

    // Starts watching and reporting to the receiver. Loads the card-access module when the session
    // needs it. True when the detector watches (the udev monitor or the remote channel may be missing).
    bool Create(IDeviceChangeReceiver* receiver);
    void Destroy();
    bool IsCreated() const { return m_created; }

    // Records an interface arrival or removal and reports it to the receiver later; a handler sees the
    // value recorded last.
    void InterfaceChange(bool arrived);
    bool GetOnInterfaceChange() const { return m_pendingInterface; }

    // A device event from the monitor; public for tests.
    void FeedDeviceEvent(const DeviceEvent& event);
    // Reads the mount table again and reports what came and went.
    void CheckMounts();
    // The interface name of a uevent's PRODUCT ("7f31/10/100" -> "VID_7F31&PID_0010"); empty when malformed.
    static QString InterfaceName(const QString& product);

private:
    void post(unsigned event, const Record& record);
    int handle(unsigned event, const Record& record);
    void onInterfaceChange();
    void onUdevReadable();
    void onWindowMessage(quint32 message, quint64 wParam, qint64 lParam);
    void watchMounts();
    std::map<QString, MountEntry> readMounts() const;

    IDeviceChangeReceiver* m_receiver = nullptr;
    bool m_created = false;
    bool m_pendingInterface = false; // never set: a removal after an arrival must not be swallowed
    bool m_recordedArrival = false;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_udevNotifier = nullptr;
    int m_mountFd = -1;
    QSocketNotifier* m_mountNotifier = nullptr;
    QFileSystemWatcher* m_mountWatcher = nullptr;
    platform::WindowClassListener* m_channel = nullptr;
    std::map<QString, MountEntry> m_mounts; // by mount point
    // Devices reported gone whose mounts the table still lists: they do not arrive again.
    QSet<quint64> m_goneDevices;
};
