#pragma once
// What the settings classes need to know about the running application: one set of values in the service
// root. The application object sets them in its installServices; until it does, the names come from
// QCoreApplication and no company key is set.
#include <QPointer>
#include <QString>

class QWidget;
class CProfileExchange;

namespace AppProfile {

struct Values
{
    QString registryKey;
    QString appName;
    QString profileIni;
    QPointer<QWidget> mainWindow;
    CProfileExchange* exchangeApp = nullptr;
};
// Installs all values at once.
void Install(const Values& values);

// The company name under "Software" that the application chose as its registry key (empty: none; the
// application profile then lives in its own INI file).
void SetRegistryKey(const QString& company);
QString RegistryKey();

// The application's name (the key level below the company); default QCoreApplication::applicationName().
void SetAppName(const QString& name);
QString AppName();

// The application profile's INI file when no registry key is set: "<AppName>.ini" in the user's
// configuration folder unless set.
void SetProfileIniPath(const QString& path);
QString ProfileIniPath();

// The main window of the running program (null when there is none).
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// The application object as a profile exchange (null when it is not one).
void SetProfileExchangeApp(CProfileExchange* app);
CProfileExchange* ProfileExchangeApp();

} // namespace AppProfile
