/*
 * Puts an icon item on D-Bus and keeps it registered with the StatusNotifierWatcher. show() opens
 * a connection for the item alone, claims a service name, exports the object and then calls the
 * watcher; hide() takes this down in reverse order. Setters store the new value and signal the
 * change, and the host reads the values back through the adaptor's properties, where the icon is
 * rendered on demand. The bus address and the counter behind the connection names are shared by
 * all items: a mutex guards the first, the second is atomic.
 */
#include "platform/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMutex>
#include <QtEndian>

#include <atomic>

namespace platform {

namespace {

QMutex g_busMutex;
QString g_busAddress;
std::atomic<int> g_itemCounter {0};

// The static initialiser runs once per process, even when several threads create items together.
// QtDBus needs these registrations before it can marshal the IconPixmap and ToolTip properties.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<SniIcon>();
        qDBusRegisterMetaType<SniIconList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

QString busAddress()
{
    QMutexLocker lock(&g_busMutex);
    return g_busAddress;
}

// connectToBus returns the existing connection when the name is already in use, so callers pass a
// fresh name to get one of their own.
QDBusConnection openBus(const QString& name)
{
    const QString address = busAddress();
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                             : QDBusConnection::connectToBus(address, name);
}

SniIconList toPixmaps(const QIcon& icon)
{
    SniIconList out;
    if (icon.isNull()) return out;
    QList<QSize> sizes = icon.availableSizes();
    // An icon engine may list no sizes, as scalable ones can; such an icon is drawn at three fixed
    // sizes.
    if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32)};
    for (const QSize& size : sizes) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        SniIcon one;
        // The dimensions come from the drawn image, since QIcon may return a pixmap of another
        // size than the one asked for.
        one.width = image.width();
        one.height = image.height();
        // Four bytes a pixel without row padding, so 22 x 22 takes 1936 bytes; out32 can then run
        // straight through from row to row.
        one.data.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out32 = reinterpret_cast<quint32*>(one.data.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // QRgb is 0xAARRGGBB in host order. After the swap 0x80FF0000 is stored as the bytes
            // 80 FF 00 00 on any machine.
            for (int x = 0; x < image.width(); ++x) *out32++ = qToBigEndian<quint32>(row[x]);
        }
        out << one;
    }
    return out;
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& arg, const SniIcon& icon)
{
    arg.beginStructure();
    // The order of the fields is the wire format (iiay); operator>> has to read them in the same
    // order.
    arg << icon.width << icon.height << icon.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniIcon& icon)
{
    arg.beginStructure();
    arg >> icon.width >> icon.height >> icon.data;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip)
{
    arg.beginStructure();
    // Goes out as (sa(iiay)ss), the icon list through the SniIcon operator above.
    arg << tip.iconName << tip.icon << tip.title << tip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.icon >> tip.title >> tip.description;
    arg.endStructure();
    return arg;
}

// As a child of the item the adaptor is found by ExportAdaptors when the item is exported, and is
// deleted along with it.
StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item)
    , m_item(item)
{ }

StatusNotifierItem::StatusNotifierItem(const QString& id, QObject* parent)
    : QObject(parent)
    , m_id(id)
{
    registerTypes();
    m_adaptor = new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    hide();
}

// Affects connections opened from now on; an item already on the bus stays where it is.
void StatusNotifierItem::setBusAddress(const QString& address)
{
    QMutexLocker lock(&g_busMutex);
    g_busAddress = address;
}

bool StatusNotifierItem::watcherAvailable()
{
    const QString name = QStringLiteral("zuruzi-sni-probe-%1").arg(++g_itemCounter);
    bool available = false;
    {
        // The block ends this handle before disconnectFromBus, as a remaining handle would keep
        // the connection open.
        QDBusConnection bus = openBus(name);
        available = bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService)).value();
    }
    QDBusConnection::disconnectFromBus(name);
    return available;
}

bool StatusNotifierItem::show()
{
    // A repeated show() skips the setup and just asks the watcher again under the same service
    // name.
    if (!m_onBus) {
        m_connectionName
            = QStringLiteral("zuruzi-sni-%1-%2").arg(QCoreApplication::applicationPid()).arg(++g_itemCounter);
        QDBusConnection bus = openBus(m_connectionName);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(m_connectionName);
            return false;
        }
        m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(g_itemCounter.load());
        if (!bus.registerService(m_service)
            || !bus.registerObject(QString::fromLatin1(kItemPath), this, QDBusConnection::ExportAdaptors)) {
            // m_onBus is still false here, so the next show() starts over with a new connection
            // name.
            QDBusConnection::disconnectFromBus(m_connectionName);
            return false;
        }
        // In place before the first registration call: if that call fails, a watcher that starts
        // later still leads to onWatcherRegistered().
        m_watcher = new QDBusServiceWatcher(
            QString::fromLatin1(kWatcherService), bus, QDBusServiceWatcher::WatchForRegistration, this);
        QObject::connect(
            m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::onWatcherRegistered);
        // Set whatever the watcher answers, so after a false result the item remains exported
        // until hide().
        m_onBus = true;
    }
    m_shown = registerWithWatcher();
    return m_shown;
}

// Blocks the calling thread for up to 5000 ms. An error reply, a missing watcher or a timeout
// gives a message of another type and so false.
bool StatusNotifierItem::registerWithWatcher()
{
    QDBusConnection bus(m_connectionName);
    QDBusMessage call
        = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
            QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void StatusNotifierItem::onWatcherRegistered()
{
    if (!m_onBus) return;
    // A new watcher may refuse the item, so m_shown can also turn false here.
    m_shown = registerWithWatcher();
    emit reregistered(m_shown);
}

void StatusNotifierItem::hide()
{
    if (!m_onBus) return;
    // Goes first, so that no watcher signal can start a registration while the item is being taken
    // down.
    delete m_watcher;
    m_watcher = nullptr;
    {
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(QString::fromLatin1(kItemPath));
        bus.unregisterService(m_service);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_onBus = false;
    m_shown = false;
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // The cache is dropped before NewIcon goes out, so a host that reads IconPixmap in response
    // gets the new icon.
    m_pixmaps.clear();
    m_drawn = false;
    if (m_onBus) emit m_adaptor->NewIcon();
}

SniIconList StatusNotifierItem::iconPixmap() const
{
    // A flag and not a test for an empty list: a null icon gives an empty list that still counts
    // as drawn.
    if (!m_drawn) {
        m_pixmaps = toPixmaps(m_icon);
        m_drawn = true;
    }
    return m_pixmaps;
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    m_tip = text;
    if (m_onBus) emit m_adaptor->NewToolTip();
}

SniToolTip StatusNotifierItem::toolTipData() const
{
    SniToolTip tip;
    // The host gets the text as the title; icon name, icons and description go out empty.
    tip.title = m_tip;
    return tip;
}

} // namespace platform
