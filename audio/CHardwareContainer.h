#pragma once
// The part of a client's application object that owns its one serial dictation hardware object and keeps
// the hardware settings: the port, the adapter, the click times, the action of each button code and
// click kind, and the switches of the USB microphones. The settings are static, so a settings dialog uses
// them without the hardware being open; the client programs interpret the stored actions.
//
// Copies share the hardware object; the last holder closes the port.
#include "audio/CHardware.h"

#include <QString>

#include <memory>

inline constexpr char szHardwareRecordingDeviceNonMobile[] = "HardwareRecordingDeviceNonMobile";
inline constexpr char szHardwareRecordingDeviceMobile[] = "HardwareRecordingDeviceMobile";
inline constexpr char szNoneHardwareRecordingDevice[] = "NoneHardwareRecordingDevice";

class CHardwareContainer
{
public:
    CHardwareContainer();
    CHardwareContainer(const CHardwareContainer&) = default;
    CHardwareContainer& operator=(const CHardwareContainer&) = default;
    virtual ~CHardwareContainer();

    // Opens the hardware on the registered port; 1 when it is open (also when it was already), 0 when it
    // cannot be started (no message).
    virtual int InitInstance(QObject* caller);
    virtual int ExitInstance();

    CHardware* pHardware() const { return m_hardware.get(); }
    const QString& ComPort() const { return m_port; }
    bool IsRecHardware(bool ask, bool hold) const;

    // Settings: text values under the company key of the current user, numbers as decimal text. Every
    // Register function writes, then returns what its Registered counterpart reads back.
    static QString RegisteredComPort();
    static unsigned long RegisteredComPortNum();
    static unsigned long RegisterComPortNum(unsigned long n); // writes only 1 to 10
    static unsigned long RegisterAdapterType(unsigned long type);
    static unsigned long RegisteredAdapterType();
    static unsigned long RegisterAdapterName(const QString& name); // returns the registered adapter type
    static QString RegisteredAdapterName();
    static unsigned long RegisterDoubleClick(unsigned long ms);
    static unsigned long RegisteredDoubleClick();
    static unsigned long RegisterLongClick(unsigned long ms);
    static unsigned long RegisteredLongClick();

    // The action of a button code and click kind: a type (-1 none) and an extra text, kept once as the
    // current extra text and once per type, so a type chosen again finds its former text.
    static long RegisterAdapterAction(unsigned long code, unsigned long kind, long type);
    static long RegisterAdapterAction(unsigned long code, unsigned long kind, long type, QString& extra);
    static long RegisteredAdapterAction(unsigned long code, unsigned long kind, QString& extra);
    static QString RegisterAdapterActionExtra(unsigned long code, unsigned long kind, long n, const QString& extra);
    static QString RegisteredAdapterActionExtra(unsigned long code, unsigned long kind, long n);
    static QString AdapterActionKey(unsigned long code, unsigned long kind);

    static long RegisterMouseExchange(long button, long value);
    static long RegisteredMouseExchange(long button);
    static long RegisterLeftMouseButtonLock(long value);
    static long RegisteredLeftMouseButtonLock();
    static long RegisterUSBEnablePlayRepeat(long value);
    static long RegisteredUSBEnablePlayRepeat();
    static long RegisterHIDEnablePlayRepeat(long value);
    static long RegisteredHIDEnablePlayRepeat();
    static long RegisterHIDChangeRewindForwardForFootPedal(long value);
    static long RegisteredHIDChangeRewindForwardForFootPedal();

    static constexpr const char* kCompanyKey = "Software\\Halvorn Systems GmbH";

private:
    std::shared_ptr<CHardware> m_hardware;
    QString m_port;
};

namespace audio {
// The application object registers its container at start (null at exit).
void RegisterHardwareContainer(CHardwareContainer* container);
} // namespace audio

CHardwareContainer* AfxGetHardwareContainerAppPtr();
// Without a registered container: throws CUserException, or with noThrow gives an empty container.
CHardwareContainer& AfxGetHardwareContainerApp(bool noThrow = false);
