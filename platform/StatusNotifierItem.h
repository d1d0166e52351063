#pragma once
// One notification-area item as a StatusNotifierItem on the user's D-Bus session bus: the icon, the tip,
// the clicks. It asks the StatusNotifierWatcher to take it and says whether the watcher did, and it
// registers again whenever a watcher (re)appears, so a restarted notification host shows it again. Each
// item has a bus connection of its own, so it can use the standard object path.
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace platform {

struct SniIcon
{
    int width = 0;
    int height = 0;
    QByteArray data; // ARGB32 in network byte order
};
using SniIconList = QList<SniIcon>;
struct SniToolTip
{
    QString iconName;
    SniIconList icon;
    QString title;
    QString description;
};

class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kItemPath = "/StatusNotifierItem";

    explicit StatusNotifierItem(const QString& id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // The bus that items use: empty for the session bus (tests point it at a private bus).
    static void setBusAddress(const QString& address);
    // Whether a watcher runs on that bus.
    static bool watcherAvailable();

    // Puts the item on the bus and has the watcher take it; false when there is no bus or watcher, or the
    // watcher refused. The item stays on the bus and registers again when a watcher appears.
    bool show();
    void hide();
    bool isShown() const { return m_shown; }
    QString serviceName() const { return m_service; }

    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }
    void setToolTip(const QString& text);
    QString toolTip() const { return m_tip; }

    // For the exported interface.
    QString id() const { return m_id; }
    // Drawn when the host first asks for it after a change, not at every change: an item nobody shows (no
    // host, or the older tray) never draws its icon.
    SniIconList iconPixmap() const;
    SniToolTip toolTipData() const;

signals:
    void activated(int x, int y);
    void secondaryActivated(int x, int y);
    void contextMenuRequested(int x, int y);
    // The watcher took the item again after it reappeared.
    void reregistered(bool ok);

private:
    bool registerWithWatcher();
    void onWatcherRegistered();

    QString m_id;
    QString m_tip;
    QIcon m_icon;
    mutable SniIconList m_pixmaps;
    mutable bool m_drawn = true;
    QString m_connectionName;
    QString m_service;
    bool m_shown = false;
    bool m_onBus = false;
    QDBusServiceWatcher* m_watcher = nullptr;
    class StatusNotifierItemAdaptor* m_adaptor = nullptr;
};

class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(platform::SniIconList IconPixmap READ iconPixmap)
    Q_PROPERTY(platform::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item->id(); }
    QString title() const { return m_item->id(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return {}; }
    SniIconList iconPixmap() const { return m_item->iconPixmap(); }
    SniToolTip toolTip() const { return m_item->toolTipData(); }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public slots:
    void Activate(int x, int y) { emit m_item->activated(x, y); }
    void SecondaryActivate(int x, int y) { emit m_item->secondaryActivated(x, y); }
    void ContextMenu(int x, int y) { emit m_item->contextMenuRequested(x, y); }
    void Scroll(int, const QString&) { }

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* m_item;
};

QDBusArgument& operator<<(QDBusArgument& arg, const SniIcon& icon);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniIcon& icon);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);

} // namespace platform

Q_DECLARE_METATYPE(platform::SniIcon)
Q_DECLARE_METATYPE(platform::SniToolTip)
