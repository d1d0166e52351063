/*
 * Shows, changes and removes one tray icon through commands modelled on the Windows shell call.
 * The SetIcon forms, SetTip and the destructor lead to the core SetIcon, which picks the command
 * by comparing the icon held with the one given, sets m_lastFlags and calls shellNotify. That call
 * fixes the receiver of clicks and acts on whichever tray item exists. Clicks return through
 * callback, which emits trayMessage from the event loop. A change by SetNotificationWnd takes
 * effect at the next shell call.
 */
#include "controls/CTrayIcon2.h"

#include "controls/ResUtils.h"
#include "platform/ResourceModule.h"
#include "platform/StatusNotifierItem.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

#include <cstring>

CTrayIcon2::CTrayIcon2(unsigned id, QObject* parent)
    : QObject(parent)
    , m_id(id)
{
    m_tip = ResUtils::LoadString(id).left(kTipLength);
}

CTrayIcon2::~CTrayIcon2()
{
    SetIcon(QIcon(), nullptr);
}

void CTrayIcon2::SetNotificationWnd(QObject* window, unsigned callbackMessage)
{
    m_window = window;
    m_callbackMessage = callbackMessage;
}

bool CTrayIcon2::SetIcon(const QIcon& icon, const QString* tip)
{
    m_lastFlags = 0;
    Command command;
    if (!icon.isNull()) {
        // The icon held stands for the icon shown: with none held the item has to be added,
        // otherwise it is modified.
        command = m_icon.isNull() ? NIM_ADD : NIM_MODIFY;
        m_icon = icon;
        m_lastFlags |= NIF_ICON;
    } else if (!m_icon.isNull()) {
        command = NIM_DELETE;
    } else {
        // Nothing is shown and nothing is to be shown, so this succeeds without a shell call, and
        // a tip passed along is not kept.
        return true;
    }
    if (tip) m_tip = tip->left(kTipLength);
    if (!m_tip.isEmpty()) m_lastFlags |= NIF_TIP;
    if (m_callbackMessage && m_window) m_lastFlags |= NIF_MESSAGE;
    const bool ok = shellNotify(command);
    if (command != NIM_DELETE && ok) return true;
    // Reached after a delete and after a failed add or modify. Forgetting the icon makes the next
    // SetIcon start with NIM_ADD again.
    m_icon = QIcon();
    return ok;
}

bool CTrayIcon2::SetIcon(unsigned resourceId, const QString* tip)
{
    if (!resourceId) return SetIcon(QIcon(), nullptr);
    const QIcon icon = ResourceIcon(resourceId);
    // Passing a null icon on would remove the icon shown; an id that cannot be loaded leaves it in
    // place.
    if (icon.isNull()) return false;
    return SetIcon(icon, tip);
}

QIcon CTrayIcon2::ResourceIcon(unsigned resourceId)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    // The cached icons fit one module and one size, so a change of either empties the cache.
    if (module != m_loadedModule || m_iconSize != m_loadedSize) {
        m_loaded.clear();
        m_loadedModule = module;
        m_loadedSize = m_iconSize;
    }
    const auto it = m_loaded.constFind(resourceId);
    // Null results are cached as well, so a missing icon is not searched for again. A repeated
    // icon keeps its cache key, by which shellNotify skips setting an unchanged picture.
    if (it != m_loaded.constEnd()) return *it;
    const QIcon icon = ResUtils::LoadIcon(module, resourceId, m_iconSize.width(), m_iconSize.height(), 0);
    m_loaded.insert(resourceId, icon);
    return icon;
}

bool CTrayIcon2::SetIcon(unsigned resourceId)
{
    if (resourceId) {
        bool found = false;
        const QString tip = ResUtils::LoadString(resourceId, &found);
        // The tip is stored before the icon is loaded, so it stays held even if the load then
        // fails.
        if (found) m_tip = tip.left(kTipLength);
    }
    return SetIcon(resourceId, nullptr);
}

bool CTrayIcon2::SetStandardIcon(const char* name, const QString* tip)
{
    if (!name) return false;
    static const std::pair<const char*, QStyle::StandardPixmap> names[]
        = {{"IDI_APPLICATION", QStyle::SP_DesktopIcon}, {"IDI_INFORMATION", QStyle::SP_MessageBoxInformation},
            {"IDI_ASTERISK", QStyle::SP_MessageBoxInformation}, {"IDI_WARNING", QStyle::SP_MessageBoxWarning},
            {"IDI_EXCLAMATION", QStyle::SP_MessageBoxWarning}, {"IDI_ERROR", QStyle::SP_MessageBoxCritical},
            {"IDI_HAND", QStyle::SP_MessageBoxCritical}, {"IDI_QUESTION", QStyle::SP_MessageBoxQuestion}};
    for (const auto& [known, pixmap] : names) {
        if (std::strcmp(known, name) != 0) continue;
        const QIcon icon = QApplication::style()->standardIcon(pixmap);
        if (icon.isNull()) return false;
        return SetIcon(icon, tip);
    }
    return false;
}

bool CTrayIcon2::SetTip(const QString& tip)
{
    if (m_icon.isNull()) return true;
    return SetIcon(m_icon, &tip);
}

bool CTrayIcon2::SetFocus()
{
    // The flags are built afresh because shellNotify clears the active receiver when NIF_MESSAGE
    // is absent, and clicks would then be dropped.
    m_lastFlags = (m_callbackMessage && m_window) ? NIF_MESSAGE : 0;
    return shellNotify(NIM_SETFOCUS);
}

long CTrayIcon2::OnTrayNotification(quintptr wParam, quintptr)
{
    return wParam == m_id ? 1 : 0;
}

void CTrayIcon2::callback(unsigned mouseMessage)
{
    if (!m_activeWindow || !m_activeMessage) return;
    // The values are copied now, so a queued click carries the message in force when it happened,
    // even if the receiver changes before delivery.
    const unsigned message = m_activeMessage;
    const quintptr id = m_id;
    // Queuing lets the tray item's signal finish first; a handler may then remove the icon without
    // destroying the item in the middle of its own signal. Qt drops the call if this object is
    // gone by then.
    QMetaObject::invokeMethod(
        this, [this, message, id, mouseMessage] { emit trayMessage(message, id, mouseMessage); }, Qt::QueuedConnection);
}

bool CTrayIcon2::addItem()
{
    // Clearing both kinds first means that at most one of m_item and m_sysTray exists afterwards.
    dropItem();
    // The desktop shows the item's id as its title: the program's name where it has one.
    const QString name = QCoreApplication::applicationName();
    auto item = std::make_unique<platform::StatusNotifierItem>(
        name.isEmpty() ? QStringLiteral("zuruzi-tray-%1").arg(m_id) : name);
    item->setIcon(m_icon);
    item->setToolTip(m_tip);
    // The item is connected and kept only once it is shown; otherwise it is freed before the older
    // tray is tried.
    if (item->show()) {
        connect(item.get(), &platform::StatusNotifierItem::activated, this, [this] { callback(WM_LBUTTONUP); });
        connect(
            item.get(), &platform::StatusNotifierItem::contextMenuRequested, this, [this] { callback(WM_RBUTTONUP); });
        connect(
            item.get(), &platform::StatusNotifierItem::secondaryActivated, this, [this] { callback(WM_MBUTTONUP); });
        m_item = std::move(item);
        return true;
    }
    item.reset();
    // No watcher: the older tray, where the desktop has one.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    m_sysTray = std::make_unique<QSystemTrayIcon>(m_icon);
    m_sysTray->setToolTip(m_tip);
    connect(m_sysTray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger: callback(WM_LBUTTONUP); break;
        case QSystemTrayIcon::Context: callback(WM_RBUTTONUP); break;
        case QSystemTrayIcon::MiddleClick: callback(WM_MBUTTONUP); break;
        case QSystemTrayIcon::DoubleClick: callback(WM_LBUTTONDBLCLK); break;
        default: break;
        }
    });
    m_sysTray->show();
    return true;
}

void CTrayIcon2::dropItem()
{
    m_item.reset();
    m_sysTray.reset();
}

bool CTrayIcon2::shellNotify(Command command)
{
    ++m_shellCalls;
    m_lastCommand = command;
    // Clicks go by this copy and not by m_window and m_callbackMessage, so a call without
    // NIF_MESSAGE turns them off.
    if (m_lastFlags & NIF_MESSAGE) {
        m_activeWindow = m_window;
        m_activeMessage = m_callbackMessage;
    } else {
        m_activeWindow = nullptr;
        m_activeMessage = 0;
    }
    switch (command) {
    case NIM_ADD: return addItem();
    case NIM_MODIFY:
        if (m_item) {
            // The same picture again (a tip's change) is not announced as a new icon.
            if (m_item->icon().cacheKey() != m_icon.cacheKey()) m_item->setIcon(m_icon);
            if (m_lastFlags & NIF_TIP) m_item->setToolTip(m_tip);
            return true;
        }
        if (m_sysTray) {
            m_sysTray->setIcon(m_icon);
            if (m_lastFlags & NIF_TIP) m_sysTray->setToolTip(m_tip);
            return true;
        }
        // With no item to modify the call fails, and SetIcon then forgets the icon it holds.
        return false;
    case NIM_DELETE: dropItem(); return true;
    case NIM_SETFOCUS: return m_item || m_sysTray;
    }
    return false;
}
