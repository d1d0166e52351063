/*
 * Keeps the settings of the dictation hardware as text in the registry and holds the one open
 * device of a container. InitInstance looks up the port and keeps a CHardware only if it opens;
 * the settings functions work without a device. Settings are written for the current user, and the
 * writing functions finish with a fresh read, so what they return comes from the registry and not
 * from the argument. The Afx functions find the container that audio::RegisterHardwareContainer
 * has installed in the service root.
 */
#include "audio/CHardwareContainer.h"

#include "base/CRegKeyEx.h"
#include "base/CUserException.h"
#include "platform/ServiceRoot.h"

#include <cstdlib>

namespace {

QString companyKey(const char* sub = nullptr)
{
    QString key = QString::fromLatin1(CHardwareContainer::kCompanyKey);
    if (sub) key += u'\\' + QString::fromLatin1(sub);
    return key;
}

// A missing or empty value gives the default; anything else reads as the C library reads a number.
long readNumber(HKEY root, const QString& key, const QString& value, long defaultValue)
{
    QString text;
    if (!CRegKeyEx::QueryRegistryKey(root, key, value, text) || text.isEmpty()) return defaultValue;
    return std::atoi(text.toLatin1().constData());
}

void writeNumber(const QString& key, const QString& value, long n)
{
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, key, value, QString::number(int(n)));
}

// Callers test only for empty text, so a value stored empty is passed over like a missing one.
QString readText(HKEY root, const QString& key, const QString& value)
{
    QString text;
    CRegKeyEx::QueryRegistryKey(root, key, value, text);
    return text;
}

QString perTypeName(long type)
{
    return QStringLiteral("ExtraData-%1").arg(int(type));
}

} // namespace

CHardwareContainer::CHardwareContainer() = default;

CHardwareContainer::~CHardwareContainer()
{
    // Only the installed container takes itself out; another one, such as the fallback of
    // AfxGetHardwareContainerApp, must not unregister it.
    if (platform::ServiceRoot::get<CHardwareContainer>() == this) audio::RegisterHardwareContainer(nullptr);
}

// Returns 1 on success and 0 on failure, unlike CHardware::Init, where 0 is success. With a device
// already open it returns 1 at once and ignores the caller passed in; a changed port takes effect
// only after ExitInstance.
int CHardwareContainer::InitInstance(QObject* caller)
{
    if (m_hardware) return 1;
    const QString port = RegisteredComPort();
    auto hardware = std::make_shared<CHardware>();
    if (hardware->Init(port, caller, Hardware::MICSTAT_PC_INIT) != 0) {
        m_port.clear();
        return 0;
    }
    // Stored only after Init has succeeded, so a non-null m_hardware has been set up; on failure
    // the local object is destroyed on return.
    m_hardware = std::move(hardware);
    m_port = port;
    return 1;
}

int CHardwareContainer::ExitInstance()
{
    m_hardware.reset();
    m_port.clear();
    return 0;
}

bool CHardwareContainer::IsRecHardware(bool ask, bool hold) const
{
    return m_hardware && m_hardware->IsRecHardware(ask, hold);
}

// The current user's value comes first, then two machine-wide places, then COM1. The text is
// returned unchecked and may also be a device path.
QString CHardwareContainer::RegisteredComPort()
{
    QString port = readText(HKEY_CURRENT_USER, companyKey(), "ComPort");
    if (port.isEmpty()) port = readText(HKEY_LOCAL_MACHINE, companyKey(), "ComPort");
    if (port.isEmpty()) port = readText(HKEY_LOCAL_MACHINE, companyKey("Scrivo.type"), "ComPort");
    if (port.isEmpty()) port = QStringLiteral("COM1");
    return port;
}

// Skips the first three characters: "COM7" gives 7. "COM12" is out of range and "/dev/ttyS0"
// yields no number, so both give 1, and a result of 1 does not prove that COM1 is registered.
unsigned long CHardwareContainer::RegisteredComPortNum()
{
    const QString port = RegisteredComPort();
    if (port.size() < 4) return 1;
    const int n = std::atoi(port.mid(3).toLatin1().constData());
    return n >= 1 && n <= 10 ? static_cast<unsigned long>(n) : 1;
}

// A number outside 1 to 10 writes nothing, and the result is the number already in effect.
unsigned long CHardwareContainer::RegisterComPortNum(unsigned long n)
{
    if (n >= 1 && n <= 10)
        CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, companyKey(), "ComPort", QStringLiteral("COM%1").arg(n));
    return RegisteredComPortNum();
}

unsigned long CHardwareContainer::RegisterAdapterType(unsigned long type)
{
    writeNumber(companyKey(), "AdapterType", long(type));
    return RegisteredAdapterType();
}

// A missing type gives the largest unsigned long. Registering that value stores "-1", which reads
// back as the same number.
unsigned long CHardwareContainer::RegisteredAdapterType()
{
    QString text = readText(HKEY_CURRENT_USER, companyKey(), "AdapterType");
    if (text.isEmpty()) text = readText(HKEY_LOCAL_MACHINE, companyKey(), "AdapterType");
    if (text.isEmpty()) return static_cast<unsigned long>(-1);
    return static_cast<unsigned long>(long(std::atoi(text.toLatin1().constData())));
}

unsigned long CHardwareContainer::RegisterAdapterName(const QString& name)
{
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, companyKey(), "AdapterName", name);
    return RegisteredAdapterType();
}

QString CHardwareContainer::RegisteredAdapterName()
{
    return readText(HKEY_CURRENT_USER, companyKey(), "AdapterName");
}

unsigned long CHardwareContainer::RegisterDoubleClick(unsigned long ms)
{
    writeNumber(companyKey("AdapterAction"), "DoubleClick", long(ms));
    return RegisteredDoubleClick();
}

// A stored 0 stays 0, which CHardwareBase::SetDoubleClickMS treats as no waiting for a second
// press; only a missing or empty value gives 500.
unsigned long CHardwareContainer::RegisteredDoubleClick()
{
    return static_cast<unsigned long>(readNumber(HKEY_CURRENT_USER, companyKey("AdapterAction"), "DoubleClick", 500));
}

unsigned long CHardwareContainer::RegisterLongClick(unsigned long ms)
{
    writeNumber(companyKey("AdapterAction"), "LongClick", long(ms));
    return RegisteredLongClick();
}

unsigned long CHardwareContainer::RegisteredLongClick()
{
    return static_cast<unsigned long>(readNumber(HKEY_CURRENT_USER, companyKey("AdapterAction"), "LongClick", 1000));
}

// Both numbers are decimal: code 0x86 with kind 2 ends in "MicStat-134-2".
QString CHardwareContainer::AdapterActionKey(unsigned long code, unsigned long kind)
{
    return companyKey("AdapterAction") + QStringLiteral("\\MicStat-%1-%2").arg(int(code)).arg(int(kind));
}

// Changes the type only and leaves stored extra texts alone. With a negative type the result may
// still be the click action, through the fallback of RegisteredAdapterAction.
long CHardwareContainer::RegisterAdapterAction(unsigned long code, unsigned long kind, long type)
{
    writeNumber(AdapterActionKey(code, kind), "Type", type);
    QString extra;
    return RegisteredAdapterAction(code, kind, extra);
}

// The text is stored twice, as the common text and under the type's own name ("ExtraData-3" for
// type 3), so it survives a change to another type and back. On return extra holds what the lookup
// found, not necessarily what was passed in.
long CHardwareContainer::RegisterAdapterAction(unsigned long code, unsigned long kind, long type, QString& extra)
{
    const QString key = AdapterActionKey(code, kind);
    writeNumber(key, "Type", type);
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, key, "ExtraData", extra);
    if (type >= 0) CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, key, perTypeName(type), extra);
    return RegisteredAdapterAction(code, kind, extra);
}

// Returns the type, or -1 for no action. For example, kind 2 has no type but the text "b", and the
// click, kind 0, has type 4 with the text "a": the result is 4 and extra becomes "a". With equal
// texts, or none for kind 2, it is -1. The recursion is one level deep, because kind 0 returns
// before the fallback.
long CHardwareContainer::RegisteredAdapterAction(unsigned long code, unsigned long kind, QString& extra)
{
    const QString key = AdapterActionKey(code, kind);
    const long type = readNumber(HKEY_CURRENT_USER, key, "Type", -1);
    if (type >= 0) {
        QString perType;
        // The type's own text wins whenever the value exists, even if it is empty; the common text
        // serves only when it is missing.
        if (CRegKeyEx::QueryRegistryKey(HKEY_CURRENT_USER, key, perTypeName(type), perType))
            extra = perType;
        else
            extra = readText(HKEY_CURRENT_USER, key, "ExtraData");
        return type;
    }
    if (kind == 0) return -1;
    // A kind without a type of its own takes the click action of the code when its extra text differs.
    extra = readText(HKEY_CURRENT_USER, key, "ExtraData");
    if (extra.isEmpty()) return -1;
    QString clickExtra;
    const long clickType = RegisteredAdapterAction(code, 0, clickExtra);
    if (clickExtra == extra) return -1;
    extra = clickExtra;
    return clickType;
}

// Stores the text for type n without selecting that type; RegisteredAdapterAction uses it once
// "Type" is n.
QString CHardwareContainer::RegisterAdapterActionExtra(
    unsigned long code, unsigned long kind, long n, const QString& extra)
{
    CRegKeyEx::SetRegistryKey(HKEY_CURRENT_USER, AdapterActionKey(code, kind), perTypeName(n), extra);
    return RegisteredAdapterActionExtra(code, kind, n);
}

QString CHardwareContainer::RegisteredAdapterActionExtra(unsigned long code, unsigned long kind, long n)
{
    return readText(HKEY_CURRENT_USER, AdapterActionKey(code, kind), perTypeName(n));
}

long CHardwareContainer::RegisterMouseExchange(long button, long value)
{
    if (button < 0) return -1;
    writeNumber(companyKey("USB\\Mikra\\Mouse"), QStringLiteral("Button%1").arg(int(button)), value);
    return RegisteredMouseExchange(button);
}

// -1 stands for a negative button, a missing value and any stored value below it, so -5 reads as
// -1.
long CHardwareContainer::RegisteredMouseExchange(long button)
{
    if (button < 0) return -1;
    const long v = readNumber(
        HKEY_CURRENT_USER, companyKey("USB\\Mikra\\Mouse"), QStringLiteral("Button%1").arg(int(button)), -1);
    return v < -1 ? -1 : v;
}

long CHardwareContainer::RegisterLeftMouseButtonLock(long value)
{
    writeNumber(companyKey("USB\\Mikra\\Mouse"), "MouseLock100MS", value);
    return RegisteredLeftMouseButtonLock();
}

long CHardwareContainer::RegisteredLeftMouseButtonLock()
{
    return readNumber(HKEY_CURRENT_USER, companyKey("USB\\Mikra\\Mouse"), "MouseLock100MS", -1);
}

long CHardwareContainer::RegisterUSBEnablePlayRepeat(long value)
{
    writeNumber(companyKey("USB\\Mikra"), "PlayRepeat", value);
    return RegisteredUSBEnablePlayRepeat();
}

// -1 means not set, which keeps it apart from a stored 0. The HID setting below has a key of its
// own, so the two are independent.
long CHardwareContainer::RegisteredUSBEnablePlayRepeat()
{
    return readNumber(HKEY_CURRENT_USER, companyKey("USB\\Mikra"), "PlayRepeat", -1);
}

long CHardwareContainer::RegisterHIDEnablePlayRepeat(long value)
{
    writeNumber(companyKey("USB\\HIDMic"), "PlayRepeat", value);
    return RegisteredHIDEnablePlayRepeat();
}

long CHardwareContainer::RegisteredHIDEnablePlayRepeat()
{
    return readNumber(HKEY_CURRENT_USER, companyKey("USB\\HIDMic"), "PlayRepeat", -1);
}

long CHardwareContainer::RegisterHIDChangeRewindForwardForFootPedal(long value)
{
    writeNumber(companyKey("USB\\HIDMic"), "ChangeRewindForwardForFootPedal", value);
    return RegisteredHIDChangeRewindForwardForFootPedal();
}

long CHardwareContainer::RegisteredHIDChangeRewindForwardForFootPedal()
{
    return readNumber(HKEY_CURRENT_USER, companyKey("USB\\HIDMic"), "ChangeRewindForwardForFootPedal", -1);
}

namespace audio {
void RegisterHardwareContainer(CHardwareContainer* container)
{
    platform::ServiceRoot::process().install<CHardwareContainer>(container);
}
} // namespace audio

CHardwareContainer* AfxGetHardwareContainerAppPtr()
{
    return platform::ServiceRoot::get<CHardwareContainer>();
}

// Throws without an installed container unless noThrow is set. The fallback is one static object
// shared by such calls; it is not installed, so AfxGetHardwareContainerAppPtr still returns null,
// and it has no device unless someone calls InitInstance on it.
CHardwareContainer& AfxGetHardwareContainerApp(bool noThrow)
{
    if (CHardwareContainer* c = AfxGetHardwareContainerAppPtr()) return *c;
    if (!noThrow) throw CUserException("no hardware container");
    static CHardwareContainer empty;
    return empty;
}
