#include "transfer/CMainFrame.h"

#include "controls/CTrayIcon2.h"
#include "platform/WindowChannel.h"

#include <QCoreApplication>

namespace {
// The transfer itself (scanning sources, moving dictations) plugs in here.
void TransferJob() { }
} // namespace

CMainFrame::CMainFrame(int refreshSeconds, bool timedRun, QObject* parent)
    : QObject(parent)
    , m_runner(&TransferJob)
{
    // With no interval the timer only keeps the run state fresh and never starts the job.
    connect(&m_timer, &QTimer::timeout, this, [this, refreshSeconds] {
        if (refreshSeconds > 0) RunJob();
    });
    if (timedRun) {
        m_timer.setInterval(refreshSeconds > 0 ? refreshSeconds * 1000 : 15000);
        m_timer.start();
    }
}

CMainFrame::~CMainFrame()
{
    m_runner.Stop();
}

bool CMainFrame::Create()
{
    m_channel = std::make_unique<platform::WindowClassListener>();
    if (!m_channel->registerClass(QStringLiteral("HalvornVessikon"))) return false;
    connect(m_channel.get(), &platform::WindowClassListener::messageReceived, this, &CMainFrame::onMessage);
    m_tray = std::make_unique<CTrayIcon2>(TrayId);
    m_tray->SetNotificationWnd(this, 0x0400 + 1);
    const QString tip = QStringLiteral("Vessikon");
    m_tray->SetStandardIcon("IDI_INFORMATION", &tip);
    return true;
}

void CMainFrame::RunJob()
{
    m_runner.Request();
}

void CMainFrame::Exit()
{
    m_timer.stop();
    m_runner.Stop();
    if (m_tray) m_tray->SetIcon(0u);
    QCoreApplication::quit();
}

void CMainFrame::onMessage(quint32 message, quint64, qint64)
{
    if (message == WM_VESSIK_RUN) RunJob();
}
