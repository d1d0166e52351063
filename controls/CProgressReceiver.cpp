/*
 * Reports the start and end of an operation to a window as posted events, which Qt's event queue
 * owns and deletes after delivery.
 */
#include "controls/CProgressReceiver.h"

#include <QCoreApplication>

QEvent::Type CProgressActiveEvent::eventType()
{
    // Registered on first use; the static keeps one type for the whole process.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

CProgressContainer* CProgressContainer::ForWindow(QObject* window)
{
    if (!window) return nullptr;
    auto* container = new CProgressContainer(window);
    QCoreApplication::postEvent(window, new CProgressActiveEvent(1));
    return container;
}

void CProgressContainer::EndProgress(long)
{
    // A window destroyed meanwhile reads as null and gets no event.
    if (QObject* window = m_hWndNotify.data()) QCoreApplication::postEvent(window, new CProgressActiveEvent(0));
    delete this;
}
