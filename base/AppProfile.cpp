#include "base/AppProfile.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace {
QMutex g_mutex;
QString g_company;
QString g_appName;
QString g_profileIni;
QPointer<QWidget> g_mainWindow;
CProfileExchange* g_exchangeApp = nullptr;
} // namespace

namespace AppProfile {

void SetRegistryKey(const QString& company)
{
    QMutexLocker lock(&g_mutex);
    g_company = company;
}

QString RegistryKey()
{
    QMutexLocker lock(&g_mutex);
    return g_company;
}

void SetAppName(const QString& name)
{
    QMutexLocker lock(&g_mutex);
    g_appName = name;
}

QString AppName()
{
    QMutexLocker lock(&g_mutex);
    return g_appName.isEmpty() ? QCoreApplication::applicationName() : g_appName;
}

void SetProfileIniPath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_profileIni = path;
}

QString ProfileIniPath()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_profileIni.isEmpty()) return g_profileIni;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + AppName()
        + QStringLiteral(".ini");
}

void SetMainWindow(QWidget* window)
{
    QMutexLocker lock(&g_mutex);
    g_mainWindow = window;
}

QWidget* MainWindow()
{
    QMutexLocker lock(&g_mutex);
    return g_mainWindow.data();
}

void SetProfileExchangeApp(CProfileExchange* app)
{
    QMutexLocker lock(&g_mutex);
    g_exchangeApp = app;
}

CProfileExchange* ProfileExchangeApp()
{
    QMutexLocker lock(&g_mutex);
    return g_exchangeApp;
}

} // namespace AppProfile
