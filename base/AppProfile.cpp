/*
 * Publishes the application's values as whole snapshots: a setter copies the current one, alters a
 * field and installs the copy, while getters read whichever snapshot is current without the
 * writers' lock. Fallbacks for the name and INI path are worked out at each read and not stored,
 * so a later SetAppName also moves the default INI path.
 */
#include "base/AppProfile.h"

#include "platform/ServiceRoot.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QWidget>

#include <mutex>

using platform::ServiceRoot;

namespace AppProfile {

namespace {
const Values& current()
{
    static const Values none;
    const Values* v = ServiceRoot::get<Values>();
    return v ? *v : none;
}

// Each change installs a new set of values; the root keeps the old ones, so a reader never sees one freed.
template<class F> void change(F&& f)
{
    static std::mutex writers;
    // Held over the read, the edit and the install: two setters starting from the same values
    // would otherwise lose one of the changes.
    std::lock_guard lock(writers);
    Values next = current();
    f(next);
    ServiceRoot::process().installValue(std::move(next));
}
} // namespace

void Install(const Values& values)
{
    change([&](Values& v) { v = values; });
}

void SetRegistryKey(const QString& company)
{
    change([&](Values& v) { v.registryKey = company; });
}

QString RegistryKey()
{
    return current().registryKey;
}

void SetAppName(const QString& name)
{
    change([&](Values& v) { v.appName = name; });
}

QString AppName()
{
    const QString& name = current().appName;
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

void SetProfileIniPath(const QString& path)
{
    change([&](Values& v) { v.profileIni = path; });
}

QString ProfileIniPath()
{
    const QString& path = current().profileIni;
    if (!path.isEmpty()) return path;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + AppName()
        + QStringLiteral(".ini");
}

void SetMainWindow(QWidget* window)
{
    change([&](Values& v) { v.mainWindow = window; });
}

QWidget* MainWindow()
{
    // Null again once the window is destroyed, as the QPointer clears itself.
    return current().mainWindow.data();
}

void SetProfileExchangeApp(CProfileExchange* app)
{
    change([&](Values& v) { v.exchangeApp = app; });
}

CProfileExchange* ProfileExchangeApp()
{
    return current().exchangeApp;
}

} // namespace AppProfile
