#pragma once
// A private X server for tests. Xvfb picks a free display itself (-displayfd), so test processes that
// start at the same time never meet on one display.
#include <QProcess>
#include <QString>

namespace testsupport {

class XvfbServer
{
public:
    explicit XvfbServer(const QString& screen = QStringLiteral("640x480x24"));
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N" once the server accepts connections; empty when Xvfb is missing or did not start.
    QString name() const { return m_name; }

private:
    QProcess m_process;
    QString m_name;
};

} // namespace testsupport
