/*
 * Builds Qt input events and sends them synchronously, so the handlers have run by the time a
 * helper returns. Most helpers address the given widget itself; windowClick goes through the
 * top-level window and leaves it to Qt to find the receiver. Points are in the widget's own
 * coordinates, and global positions are worked out from them. waitExposed belongs ahead of
 * windowClick, which needs an existing window handle.
 */
#pragma once
// Mouse and key input sent straight to widgets, as the window system would deliver it.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace input {

inline void mouse(QWidget* w, QEvent::Type type, QPoint pt, Qt::MouseButton button = Qt::LeftButton,
    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF local(pt);
    const QPointF global(w->mapToGlobal(pt));
    // Qt's buttons() is the state after the event, so a release reports none held while button()
    // still names the one let go.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, local, global, button, held, mods);
    QApplication::sendEvent(w, &event);
}

inline void click(QWidget* w, QPoint pt)
{
    mouse(w, QEvent::MouseButtonPress, pt);
    mouse(w, QEvent::MouseButtonRelease, pt);
}

// A click delivered through the widget's window, as the window system does: popups see it as theirs.
inline void windowClick(QWidget* w, QPoint pt)
{
    // The handle is null until the top-level widget has a native window, so the widget must have
    // been shown.
    QWindow* window = w->window()->windowHandle();
    const QPointF local(w->mapTo(w->window(), pt));
    const QPointF global(window->mapToGlobal(local.toPoint()));
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &release);
}

// A double click as it arrives: press, release, double-click event, release.
inline void doubleClick(QWidget* w, QPoint pt)
{
    click(w, pt);
    mouse(w, QEvent::MouseButtonDblClick, pt);
    mouse(w, QEvent::MouseButtonRelease, pt);
}

inline void key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

inline void wheel(QWidget* w, QPoint pt, int delta)
{
    // delta is the vertical angle in eighths of a degree, so 120 is one notch of an ordinary
    // wheel.
    QWheelEvent event(QPointF(pt), QPointF(w->mapToGlobal(pt)), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

inline bool waitExposed(QWidget* w, int ms = 120000)
{
    // A widget counts as visible before the window system has put it on screen, so exposure is
    // checked too, and the handle is tested before it is used.
    for (int waited = 0; !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed(); waited += 10) {
        if (waited > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace input
