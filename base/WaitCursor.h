#pragma once
// The wait cursor for one operation's scope, only where there is a screen to show it on.
#include <QApplication>
#include <QCoreApplication>

class WaitCursor
{
public:
    WaitCursor()
        : m_on(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_on) QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};
