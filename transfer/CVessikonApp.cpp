#include "transfer/CVessikonApp.h"

#include "transfer/CMainFrame.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

CVessikonApp::CVessikonApp(int& argc, char** argv)
    : CScrivoCommandParserApp(argc, argv)
    , CResourceContainer(QCoreApplication::applicationDirPath(), QStringLiteral("Resource.rcc"), 9,
          platform::ResourceModule::makeVersion(ZURUZI_VERSION_MAJOR, ZURUZI_VERSION_MINOR, 0, 0))
{
    setApplicationName(QStringLiteral("Vessikon"));
    setOrganizationName(QStringLiteral("Halvorn Systems"));
    setQuitOnLastWindowClosed(false);
}

CVessikonApp::~CVessikonApp()
{
    m_frame.reset();
}

QString CVessikonApp::ConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Halvorn Systems/Vessikon");
}

QString CVessikonApp::settingsName() const
{
    return Settings() && !SettingsName().isEmpty() ? SettingsName() : QStringLiteral("Vessik.ini");
}

QString CVessikonApp::GetSettingsFilePath() const
{
    if (m_strConfig.isEmpty()) {
        QDir().mkpath(QFileInfo(ConfigFolder()).absolutePath()); // "Halvorn Systems", not the last level
        m_strConfig = QDir(ConfigFolder()).filePath(settingsName());
    }
    return m_strConfig;
}

bool CVessikonApp::WriteDefaultConfig(const QString& file)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString inbox = docs + QStringLiteral("/Dictations/Inbox");
    const QString card
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vessikon/Card");
    QDir().mkpath(inbox);
    QDir().mkpath(card);
    QDir().mkpath(QFileInfo(file).absolutePath());
    CVessikonData data;
    data.Reset();
    data.m_nShowCopy = 50; // progress shown, mail shown, timed runs on
    data.SetDirCount(1);
    data.SetSrcActive(0, 1);
    data.SetDestPath(0, inbox);
    return data.Save(&file);
}

bool CVessikonApp::InitInstance()
{
    CScrivoCommandLine::ParseCommandLine();
    installServices();
    // Option "l" first, else the user's own language; then English, any other, the base module.
    if (!Load(CScrivoCommandLine::Language(),
            CResourceContainer::Language | CResourceContainer::DefaultLanguage | CResourceContainer::AnyLanguage
                | CResourceContainer::BaseName)) {
        std::fputs("No Resource-Dll found\n", stderr);
        m_nStartFailure = 1;
        return false;
    }
    m_strConfig = GetSettingsFilePath();
    // An older settings file may sit in the local data folder; the save at the end writes the normal path.
    QString load = m_strConfig;
    if (!QFileInfo::exists(load)) {
        const QString local
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vessikon");
        QDir().mkpath(local);
        load = QDir(local).filePath(settingsName());
    }
    if (!QFileInfo::exists(load) && (load = m_strConfig, !WriteDefaultConfig(m_strConfig)))
        qWarning("Vessikon: the default configuration could not be written to %s", qPrintable(m_strConfig));
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_data.Load(&load);
    }
    m_frame = std::make_unique<CMainFrame>(m_data.GetRefreshTime(), m_data.IsTimedRun() != 0);
    if (!m_frame->Create()) {
        m_frame.reset();
        return false;
    }
    installSignals();
    return true;
}

void CVessikonApp::installSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    m_signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        if (m_frame) m_frame->Exit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

CVessikonData CVessikonApp::Snapshot() const
{
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_data;
}

int CVessikonApp::ExitInstance()
{
    // The job ends before anything it may use goes away.
    if (m_frame) m_frame->Runner().Stop();
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        if (!m_strConfig.isEmpty()) m_data.Save(&m_strConfig);
    }
    m_frame.reset();
    CResourceContainer::ExitInstance();
    m_mail.Release();
    return 0;
}
