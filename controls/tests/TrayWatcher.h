#pragma once
// A private session bus (its own dbus-daemon and configuration) and a small StatusNotifierWatcher on it,
// living on a thread of its own so items can call it while the GUI thread waits.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

class TestWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    int registrations() const
    {
        QMutexLocker lock(&m_mutex);
        return m_registrations;
    }
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
        ++m_registrations;
    }
    void RegisterStatusNotifierHost(const QString&) { }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
    int m_registrations = 0;
};
