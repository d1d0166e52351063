/*
 * Starts Xvfb as a child process and learns its display from the number it prints on standard
 * output. The constructor blocks until that number is read or the attempt fails, and the
 * destructor ends the child.
 */
#include "testsupport/XvfbServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace testsupport {

XvfbServer::XvfbServer(const QString& screen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // Xvfb writes the display number to the given descriptor once it accepts connections.
    m_process.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), screen});
    if (!m_process.waitForStarted(300000)) return;
    QByteArray out;
    QDeadlineTimer deadline(120000);
    // The number may come in pieces: "1" and then "2\n" is display 12, so only the newline
    // completes it.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
    }
    bool ok = false;
    const int display = out.trimmed().toInt(&ok);
    if (ok && out.contains('\n')) m_name = QStringLiteral(":%1").arg(display);
}

XvfbServer::~XvfbServer()
{
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) m_process.kill();
    // Reaps the process after a kill; returns at once when it has already ended.
    m_process.waitForFinished(3000);
}

} // namespace testsupport
