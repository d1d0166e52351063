/*
 * Starts a dbus-daemon on a socket in a temporary folder and runs the service process against it.
 * The constructor reads the address the daemon prints, and startService hands it on as the first
 * argument, then waits for the line "ready". Whatever the service prints later is collected by
 * calls.
 */
#pragma once
// A private D-Bus session with the stand-in UDisks2 service on it, for the eject tests.
#include "testsupport/TestSupport.h"

#include <QProcess>
#include <QStringList>

class PrivateBus
{
public:
    PrivateBus()
    {
        daemon.start("dbus-daemon",
            {"--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--nopidfile", "--print-address=1",
                "--address=unix:path=" + dir.file("bus")});
        if (daemon.waitForReadyRead(300000)) address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // The service goes first, while its bus still runs.
        for (QProcess* p : {&service, &daemon}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    bool startService(const QStringList& extra = {})
    {
        service.start(testsupport::binaryDir() + "/cards_fake_udisks", QStringList {address} + extra);
        return service.waitForReadyRead(300000) && service.readLine().trimmed() == "ready";
    }
    QStringList calls()
    {
        // Waits up to 200 ms for output; readAll drains it, so a second call returns just the
        // newer lines.
        service.waitForReadyRead(200);
        QStringList lines;
        for (const QByteArray& l : service.readAll().split('\n'))
            if (!l.isEmpty()) lines << QString::fromUtf8(l);
        return lines;
    }
    testsupport::TempDir dir;
    QProcess daemon, service;
    QString address;
};
