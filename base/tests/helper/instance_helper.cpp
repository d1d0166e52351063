// Plays one program instance for the tests.
//   instance_helper instance <app> <params|--null> <log> [minimized] [oneversion]
//       First instance: logs "FIRST", then "TEXT <text>" per hand-over, "RESTORE" per restore request and
//       "MESSAGE <number>" per other message, until it receives WM_CLOSE (exit 0). Second instance: hands
//       over, logs "SECOND", exit 3.
//   instance_helper fatal <text>
//       Shows a fatal message through the headless sink; the process must end with code 2.
#include "base/CGErrBox.h"
#include "base/CSingleInstance.h"
#include "base/SingleInstanceHost.h"
#include "platform/GuiBridge.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

namespace {

class Host : public ISingleInstanceHost
{
public:
    Host(QString name, bool minimized)
        : m_name(std::move(name))
        , m_minimized(minimized)
    { }
    QString ApplicationName() const override { return m_name; }
    bool Minimized() const override { return m_minimized; }

private:
    QString m_name;
    bool m_minimized;
};

class Instance : public CSingleInstance
{
public:
    explicit Instance(bool oneVersion)
        : m_one(oneVersion)
    { }

protected:
    bool IsOneVersion() const override { return m_one; }

private:
    bool m_one;
};

void logLine(const QString& path, const QString& line)
{
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text)) f.write((line + '\n').toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("fatal")) {
        platform::RecordingSink sink(true);
        platform::GuiBridge::setSink(&sink);
        CGErrBox::GetErrBox().ErrDetailsDirect(QStringLiteral("details"));
        CGErrBox::GetErrBox().ErrBox(CGErrBox::Fatal, CGErrBox::ClassUser, 77, args[2]);
        std::printf("AFTER\n");
        return 0;
    }
    if (args.size() < 5 || args[1] != QLatin1String("instance")) return 64;
    const QString log = args[4];
    Host host(args[2], args.contains(QStringLiteral("minimized")));
    SetSingleInstanceHost(&host);
    Instance instance(args.contains(QStringLiteral("oneversion")));
    const QString params = args[3] == QLatin1String("--null") ? QString() : args[3];
    if (!instance.CheckSingleInstance(0, params)) {
        logLine(log, QStringLiteral("SECOND"));
        return 3;
    }
    QObject::connect(instance.windowClass(), &platform::WindowClassListener::messageReceived, &app,
        [&](quint32 message, quint64 wParam, qint64) {
            if (message == WM_SINGLEINSTANCE_COMMANDLINE)
                logLine(log, QStringLiteral("TEXT ") + CSingleInstance::ReceiveCommandLine());
            else if (message == platform::WM_SYSCOMMAND && wParam == platform::SC_RESTORE)
                logLine(log, QStringLiteral("RESTORE"));
            else if (message == 0x0010) // WM_CLOSE
                app.quit();
            else
                logLine(log, QStringLiteral("MESSAGE %1").arg(message));
        });
    logLine(log, QStringLiteral("FIRST"));
    return app.exec();
}
