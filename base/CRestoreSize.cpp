/*
 * Carries a window's normal rectangle and show state between the window and the profile. Both
 * directions pass through the members: storing fills them from the window and then writes them,
 * restoring reads them and then applies them to the window.
 */
#include "base/CRestoreSize.h"

#include "base/AppProfile.h"
#include "base/ProfileExchange.h"

#include <QWidget>

CRestoreSize::CRestoreSize(const QString& name)
    : m_name(name)
{ }

QString CRestoreSize::Section() const
{
    return QStringLiteral("Window.") + m_name;
}

void CRestoreSize::RestoreSize(const CProfileExchange& exchange, QWidget* window)
{
    if (!window) window = AppProfile::MainWindow();
    const QString section = Section();
    // The current members serve as defaults, so on a new object missing keys give 800 by 600 at 0,
    // 0.
    m_left = exchange.GetIniValue(section, QStringLiteral("X1"), m_left);
    m_top = exchange.GetIniValue(section, QStringLiteral("Y1"), m_top);
    m_right = exchange.GetIniValue(section, QStringLiteral("X2"), m_right);
    m_bottom = exchange.GetIniValue(section, QStringLiteral("Y2"), m_bottom);
    m_showState = exchange.GetIniValue(section, QStringLiteral("Status"), m_showState);
    // The values are read even without a window, so the getters can still report them.
    if (!window) return;
    // The position is the frame's, the size the window's own, as they were stored.
    window->move(m_left, m_top);
    // Right and bottom are exclusive: 100 to 900 is a width of 800. The size is set before the
    // state, so that a maximized window has a normal size to return to.
    window->resize(m_right - m_left, m_bottom - m_top);
    switch (m_showState) {
    case SW_HIDE: window->hide(); break;
    case SW_SHOWMINIMIZED:
    case 6: // minimize
    case 7: // show minimized, not active
        window->showMinimized();
        break;
    case SW_SHOWMAXIMIZED: window->showMaximized(); break;
    // SW_SHOW, the initial state, and unknown values end up here.
    default: window->showNormal(); break;
    }
}

void CRestoreSize::StoreSize(CProfileExchange& exchange, QWidget* window)
{
    if (!window) window = AppProfile::MainWindow();
    // Without a window this changes nothing, and the members are written as they stand.
    StoreWindowSizes(window, nullptr);
    const QString section = Section();
    const std::pair<const char*, int> values[]
        = {{"X1", m_left}, {"Y1", m_top}, {"X2", m_right}, {"Y2", m_bottom}, {"Status", m_showState}};
    // Stops at the first failed write; keys already written stay.
    for (const auto& [key, value] : values)
        if (!exchange.PutIniValue(section, QString::fromLatin1(key), value)) return;
}

int CRestoreSize::StoreWindowSizes(QWidget* window, const QRect* rect)
{
    if (!window) return 0;
    // Minimized is tested first, since a Qt window can be minimized and maximized at once.
    if (window->isMinimized())
        m_showState = SW_SHOWMINIMIZED;
    else if (window->isMaximized())
        m_showState = SW_SHOWMAXIMIZED;
    else
        m_showState = SW_SHOWNORMAL;
    // The restored (normal) rectangle, also while maximized or minimized.
    const QRect r = (rect && !rect->isEmpty()) ? *rect
        : (window->isMaximized() || window->isMinimized()) && window->normalGeometry().isValid()
        ? window->normalGeometry()
        : QRect(window->pos(), window->size());
    m_left = r.left();
    m_top = r.top();
    // QRect::right() is left + width - 1, so the exclusive edge is summed by hand: left 100 and
    // width 800 give 900, not 899.
    m_right = r.left() + r.width();
    m_bottom = r.top() + r.height();
    return 1;
}
