#include "transfer/CVessikonApp.h"

#include "base/AppProfile.h"
#include "base/CGErrBox.h"
#include "base/ContextHelpContainer.h"
#include "base/FileOpServices.h"
#include "base/HelpUtils.h"
#include "base/MMPathSetting.h"
#include "base/SpecialFolders.h"
#include "base/ProfileExchange.h"
#include "base/RegKey.h"
#include "base/SettingsContainerString.h"
#include "cards/CardsServices.h"
#include "base/UtilsStrings.h"
#include "controls/ControlsServices.h"
#include "dictfile/DictfileServices.h"
#include "dictfile/DssServices.h"
#include "platform/DurableFiles.h"
#include "platform/GuiBridge.h"
#include "platform/IniFile.h"
#include "platform/LinkSafety.h"
#include "platform/PathWatch.h"
#include "documents/DocumentsServices.h"
#include "history/HistoryServices.h"
#include "mail/MailServices.h"
#include "transfer/CMainFrame.h"
#include "transfer/ConfigurationWait.h"
#include "transfer/CardFolder.h"
#include "users/CGUserData.h"
#include "users/UserContainer.h"
#include "users/UsersServices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* kCompany = "Halvorn Systems GmbH";
constexpr unsigned kMsgFileMissing = 11057; // %1 not found
constexpr unsigned kMsgStartFailed = 11080;
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// The account the process runs under.
QString loginName()
{
    struct passwd pw = {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof(buffer), &found) != 0 || !found || !found->pw_name) return {};
    return QString::fromLocal8Bit(found->pw_name);
}

// A value of the machine's settings of the application ("Software\<company>\<app>\Settings").
unsigned machineLanguage(const QString& appName)
{
    RegKey key;
    const QString path = QStringLiteral("Software\\%1\\%2\\Settings").arg(QLatin1String(kCompany), appName);
    if (key.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) != ERROR_SUCCESS) return CVessikonApp::kNoLanguage;
    platform::RegistryValue v;
    if (key.QueryValue(&v, QStringLiteral("Language")) != ERROR_SUCCESS || v.type != platform::RegDword)
        return CVessikonApp::kNoLanguage;
    return v.toDword();
}

unsigned profileLanguage(const QString& appName)
{
    RegKey key;
    const QString path = QStringLiteral("Software\\%1\\%2\\Settings").arg(QLatin1String(kCompany), appName);
    if (key.Open(HKEY_CURRENT_USER, path, KEY_READ) != ERROR_SUCCESS) return CVessikonApp::kNoLanguage;
    platform::RegistryValue v;
    if (key.QueryValue(&v, QStringLiteral("Language")) != ERROR_SUCCESS) return CVessikonApp::kNoLanguage;
    if (v.type == platform::RegDword) return v.toDword();
    bool ok = false;
    const unsigned n = v.toString().trimmed().toUInt(&ok, 0);
    return ok ? n : CVessikonApp::kNoLanguage;
}

} // namespace

CVessikonApp::CVessikonApp(int& argc, char** argv)
    : CScrivoCommandParserApp(argc, argv)
    , CResourceContainer(ModuleFolder(), QStringLiteral("Resource.rcc"), 9,
          platform::ResourceModule::makeVersion(ZURUZI_VERSION_MAJOR, ZURUZI_VERSION_MINOR, 0, 0))
{
    setApplicationName(QStringLiteral("Vessikon"));
    setOrganizationName(QStringLiteral("Halvorn Systems"));
    setQuitOnLastWindowClosed(false);
}

CVessikonApp::~CVessikonApp()
{
    m_frame.reset();
    CProgressDlg::SetEjectService(nullptr);
    FileOpServices::SetProgress(nullptr);
    users::RegisterUserContainer(nullptr);
}

void CVessikonApp::installServices()
{
    CScrivoCommandParserApp::installServices();
    controls::installDefaults(services());
    dictfile::installDefaults(services());
    users::installDefaults(services());
    cards::installDefaults(services());
    history::installDefaults(services());
    documents::installDefaults(services());
    mail::installDefaults(services());
    services().optional<ConfigurationWait::Poll>();
    AppProfile::SetRegistryKey(QString::fromLatin1(kCompany));
    AppProfile::SetProfileExchangeApp(this);
    users::RegisterUserContainer(this);
    // The application object is the card container and the history of the libraries below.
    DssServices::SetCardContainer(this);
    DssServices::SetCollaborationClient(this);
    FileOpServices::SetProgress(&m_progress);
    CProgressDlg::SetEjectService(&m_eject);
}

// ---- language ----

QString CVessikonApp::ModuleFolder()
{
    const QString beside = QCoreApplication::applicationDirPath();
#ifdef ZURUZI_INSTALLED_MODULES
    // Beside the program in the build folder; installed, in the library folder of its prefix.
    if (!QFileInfo::exists(beside + QStringLiteral("/Resource.rcc"))) {
        const QString installed = QDir::cleanPath(beside + u'/' + QStringLiteral(ZURUZI_INSTALLED_MODULES));
        if (QFileInfo::exists(installed + QStringLiteral("/Resource.rcc"))) return installed;
    }
#endif
    return beside;
}

unsigned CVessikonApp::LocaleLanguage()
{
    const QString code = QLocale::system().name().left(2).toUpper();
    for (unsigned id = 1; id < 0x400; ++id)
        if (Utils::GetLanguageName(id) == code) return id;
    // A locale without a language of the table ("C"): the user's default, so the fallbacks still run.
    return 0;
}

std::array<unsigned, 4> CVessikonApp::LanguageOrder(unsigned optionLanguage, const QString& appName)
{
    return {optionLanguage & 0x3FF, profileLanguage(appName) & 0x3FF, machineLanguage(appName) & 0x3FF,
        LocaleLanguage() & 0x3FF};
}

bool CVessikonApp::LoadInOrder(CResourceContainer& container, const std::array<unsigned, 4>& languages)
{
    using C = CResourceContainer;
    for (size_t i = 0; i < languages.size(); ++i) {
        const unsigned language = languages[i];
        if (language == kNoLanguage) continue;
        const bool locale = i + 1 == languages.size();
        // A language's own module; the base module stands for its own language and, last, for the locale's
        // language when that has no module. Another language's module is never taken because it is there.
        if (language != 0 && container.Load(language, C::Language)) return true;
        if ((locale || language == container.BaseLanguage()) && container.Load(language, C::BaseName)) return true;
    }
    return false;
}

void CVessikonApp::OnModuleChanged(platform::ResourceModule* module)
{
    CResourceContainer::OnModuleChanged(module);
    // Qt's own texts (standard buttons) follow the module's language.
    InstallQtTexts(module ? module->language() : 0);
}

bool CVessikonApp::LoadResourceDll()
{
    return LoadInOrder(*this, LanguageOrder(CScrivoCommandLine::Language(), applicationName()));
}

// ---- settings ----

QString CVessikonApp::ConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Halvorn Systems/Vessikon");
}

QString CVessikonApp::settingsName() const
{
    return CScrivoCommandLine::Settings() && !SettingsName().isEmpty() ? SettingsName() : QStringLiteral("Vessik.ini");
}

QString CVessikonApp::GetSettingsFilePath() const
{
    if (m_strConfig.isEmpty()) {
        QDir().mkpath(QFileInfo(ConfigFolder()).absolutePath()); // "Halvorn Systems", not the last level
        m_strConfig = QDir(ConfigFolder()).filePath(settingsName());
    }
    return m_strConfig;
}

QString CVessikonApp::AloneInbox()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Dictations/Inbox");
}

bool CVessikonApp::FollowNetworkDestination(CVessikonData& data)
{
    // Only the inbox of working alone gives way: a folder the user chose is kept, and so is a default
    // inbox (the author's or the typist's), which the network's user list resolves already.
    const QString alone = QDir::cleanPath(AloneInbox());
    bool changed = false;
    for (int i = 0; i < 7; ++i)
        if (!data.GetDestPath(i).isEmpty() && QDir::cleanPath(data.GetDestPath(i)) == alone) {
            data.SetDefaultDest(i, 0);
            changed = true;
        }
    return changed;
}

bool CVessikonApp::WriteDefaultConfig(const QString& file)
{
    const QString inbox = AloneInbox();
    QDir().mkpath(inbox);
    return WriteDefaultConfig(file, inbox);
}

bool CVessikonApp::WriteDefaultConfig(const QString& file, const QString& inbox)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    CVessikonData data;
    data.Reset();
    data.m_nShowCopy = 50; // progress shown, mail shown, timed runs on
    data.SetDirCount(1);
    data.SetSrcActive(0, 1);
    if (inbox.isEmpty())
        data.SetDefaultDest(0, 0);
    else
        data.SetDestPath(0, inbox);
    return data.Save(&file);
}

void CVessikonApp::JoinConfiguration(const QString& config, const QString& login)
{
    if (MMPathSetting(1, QString(), config).GetValue().isEmpty()) {
        const QString card = CardFolder::DefaultPath();
        if (CardFolder::MakeLayout(card)) {
            MMPathSetting setting {QString(), QString()};
            setting.SetValue(card);
            setting.Store(AppProfile::RegistryKey());
        }
    }
    const QString users = GetIniStringM(QStringLiteral("Settings"), QStringLiteral("UserIniFile"), QString(), config);
    const QString global = Utils::ExpandFolderPlaceholder(
        GetIniStringM(QStringLiteral("Settings"), QStringLiteral("GlobalUserDir"), QString(), config));
    if (users.isEmpty() || !QFileInfo(users).isFile() || global.isEmpty()) return;
    const QString ident = !login.isEmpty() && CGUserData::IsValidIdent(login) ? login : QStringLiteral("Author");
    // One check and one write under the file's lock: two workstations starting at once add one section.
    platform::IniFile::Transaction t(platform::IniFile::shared(users));
    if (!t.isActive()) return;
    for (const QString& section : t->sectionNames())
        if (section.compare(ident, Qt::CaseInsensitive) == 0
            || t->string(section, QStringLiteral("IDENT"), QString()).compare(ident, Qt::CaseInsensitive) == 0)
            return;
    // Each author's own inbox on the shared folder, made through no link another user could have put there.
    const QString inbox = ident + QStringLiteral("/Inbox");
    const QByteArray box = platform::LinkSafety::ResolveForWrite(
        QFile::encodeName(UserContainer::FindFolderAnyCase(QDir(global).filePath(inbox))), nullptr);
    if (box.isEmpty() || !QDir().mkpath(QFile::decodeName(box))) return;
    const QStringList lines = {QStringLiteral("NAME=") + ident, QStringLiteral("IDENT=") + ident,
        QStringLiteral("AUTHOR=1"), QStringLiteral("MAIL_PATH=") + inbox, QStringLiteral("DESKTOP=WorkBox"),
        QStringLiteral("OUTBOX_PATH=OutBox"), QStringLiteral("ARCHIVE_PATH=Archive")};
    if (!t->writeSection(ident, lines) || !t.commit())
        qWarning("Vessikon: %s could not be added to %s", qPrintable(ident), qPrintable(users));
}

QString CVessikonApp::WriteDefaultConfiguration(const QString& folder, const QString& login)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString global = docs + QStringLiteral("/Dictations");
    const QString card = CardFolder::DefaultPath();
    if (!QDir().mkpath(folder) || !QDir().mkpath(global + QStringLiteral("/Inbox")) || !CardFolder::MakeLayout(card))
        return {};
    // The login name is the user's section, NAME and IDENT; one that cannot be an ident gets a plain one.
    const QString ident = !login.isEmpty() && CGUserData::IsValidIdent(login) ? login : QStringLiteral("Author");
    const QString users = QDir(folder).filePath(QStringLiteral("Users.ini"));
    const QString select = QDir(folder).filePath(QStringLiteral("Select.ini"));
    const QString config = QDir(folder).filePath(QStringLiteral("Config.ini"));
    const QByteArray crlf("\r\n");
    const QByteArray userText = '[' + ident.toUtf8() + ']' + crlf + "NAME=" + ident.toUtf8() + crlf
        + "IDENT=" + ident.toUtf8() + crlf + "AUTHOR=1" + crlf + "MAIL_PATH=Inbox" + crlf + "DESKTOP=WorkBox" + crlf
        + "OUTBOX_PATH=OutBox" + crlf + "ARCHIVE_PATH=Archive" + crlf;
    const QByteArray selectText = "[WORK_TYPE]" + crlf + "Letter" + crlf;
    const QByteArray configText = "[Settings]" + crlf + "GlobalUserDir=" + global.toUtf8() + crlf
        + "LocalUserDir=" + global.toUtf8() + crlf + "UserIniFile=" + users.toUtf8() + crlf
        + "SelectIniFile=" + select.toUtf8() + crlf + "Net=0" + crlf + "MMPath=" + card.toUtf8() + crlf;
    // A configuration file nobody registered is kept beside the new one, never written over.
    if (QFileInfo::exists(config)
        && !QFile::rename(config,
            config + QStringLiteral(".old-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))))
        return {};
    // The user and group definitions of an office that set them up stay as they are. Each file is on the
    // disk whole before its name is, the configuration last: a power cut leaves none of them empty.
    using platform::Publish;
    constexpr unsigned kPrivate = 0600;
    if (platform::PublishNewFile(users, userText, kPrivate) == Publish::Failed
        || platform::PublishNewFile(select, selectText, kPrivate) == Publish::Failed
        || platform::PublishNewFile(config, configText, kPrivate) != Publish::Done)
        return {};
    return config;
}

QString CVessikonApp::ConfigurationProblem(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return Utils::LoadStringA(IDS_CONFIG_UNREADABLE);
    f.close();
    platform::IniFile ini(file);
    for (const char* key : {"UserIniFile", "GlobalUserDir"}) {
        const QString name = QLatin1String(key);
        if (ini.value(QStringLiteral("Settings"), name).value_or(QString()).trimmed().isEmpty())
            return Utils::LoadStringA(IDS_CONFIG_KEY_MISSING).arg(name, QStringLiteral("Settings"));
    }
    return {};
}

bool CVessikonApp::ReplaceBrokenConfiguration(const QString& file, const QString& problem)
{
    const QString aside
        = file + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(file, aside)) return false;
    if (WriteDefaultConfiguration(QFileInfo(file).absolutePath(), loginName()) != file) return false;
    const QString text = Utils::LoadStringA(IDS_CONFIG_BROKEN).arg(file, problem, aside);
    // Told once and the start goes on: nobody has to answer it.
    if (!platform::GuiBridge::headless()) std::fprintf(stderr, "%s\n", qPrintable(text));
    CGErrBox::UnattendedRun unattended;
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Warning, IDS_CONFIG_BROKEN, {file, problem, aside});
    return true;
}

QString CVessikonApp::RegisteredConfiguration()
{
    RegKey key;
    const QString path
        = QStringLiteral("Software\\%1\\%2\\Settings").arg(AppProfile::RegistryKey(), AppProfile::AppName());
    QString value;
    unsigned long type = 0;
    if (key.Open(HKEY_CURRENT_USER, path, KEY_READ) != ERROR_SUCCESS
        || key.QueryString(&value, QStringLiteral("Configuration"), &type) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return value.trimmed();
}

bool CVessikonApp::RememberConfiguration(const QString& file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) return false;
    if (RegisteredConfiguration() == path) return true;
    SettingsContainerString setting(0, 1);
    setting.SetUserConfiguration(path);
    setting.SetUserUnset(0);
    return setting.Store(AppProfile::RegistryKey()) != 0;
}

QString CVessikonApp::ChooseConfiguration(bool& fresh)
{
    return ChooseConfiguration(CScrivoCommandLine::Config() ? ConfigName() : QString(), fresh);
}

QString CVessikonApp::ChooseConfiguration(const QString& option, bool& fresh)
{
    fresh = false;
    SettingsContainerString setting(0, 1);
    auto writeOwn = [&]() -> QString {
        const QString written = WriteDefaultConfiguration(ConfigFolder(), loginName());
        if (written.isEmpty()) return {};
        fresh = true;
        // The next start finds it by the user's "Configuration".
        setting.SetUserConfiguration(written);
        setting.SetUserUnset(0);
        setting.Store(AppProfile::RegistryKey());
        return written;
    };
    if (!option.isEmpty()) {
        // The program's own one-workstation file named while it is gone (leaving a network): written anew.
        if (!QFileInfo::exists(option)
            && QFileInfo(option).absoluteFilePath() == QDir(ConfigFolder()).filePath(QStringLiteral("Config.ini")))
            return writeOwn();
        // The configuration joined is every later start's: the menu and autostart give no option.
        if (!RememberConfiguration(option))
            qWarning("Vessikon: %s could not be kept as the configuration of later starts", qPrintable(option));
        return option;
    }
    const QString machine = setting.IsMachineReadable() ? setting.GetMachineConfiguration() : QString();
    if (!machine.isEmpty()) return machine;
    const QString beside = MakeFullAppIniPath(QStringLiteral("Config.ini"));
    if (QFileInfo(beside).isFile()) return beside;
    const QString own = setting.GetUserConfiguration();
    if (!own.isEmpty() && QFileInfo(own).isFile()) return own;
    // The user's configuration that cannot be read now (a share not mounted yet at login) stays the
    // user's: the start waits for it and says so rather than leaving the network. Only the program's own
    // one-workstation file is written anew.
    const QString registered = RegisteredConfiguration();
    if (!registered.isEmpty() && QFileInfo(registered).absolutePath() != QDir(ConfigFolder()).absolutePath())
        return registered;
    return writeOwn();
}

void CVessikonApp::LoadSettings()
{
    const QString path = GetSettingsFilePath();
    m_settings.SetPath(path);
    QString load = path;
    if (!QFileInfo::exists(load)) {
        const QString local
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vessikon");
        QDir().mkpath(local);
        load = QDir(local).filePath(settingsName());
    }
    // Neither file: the configuration file presets the settings (section "VESSIKON").
    if (!QFileInfo::exists(load)) load = GetIniPath();
    m_settings.Load(load);
}

bool CVessikonApp::SaveSettings()
{
    return m_settings.Save();
}

bool CVessikonApp::ApplySettings(const CVessikonData& edited)
{
    return m_settings.Apply(edited);
}

// ---- start-up and shut-down ----

int CVessikonApp::InitInstance()
{
    CScrivoCommandLine::ParseCommandLine();
    installServices();
    if (!m_runBlock.CheckSingleRun()) {
        m_nStartFailure = 0; // another transfer program runs: end quietly
        return 0;
    }
    if (!LoadResourceDll()) {
        // No language module, so no texts: the plain line.
        std::fputs("No Resource-Dll found\n", stderr);
        m_nStartFailure = 1;
        return 0;
    }
    CGErrBox::GetErrBox().SetTitle(applicationName(), IDS_TITLE);
    SetIdent(QStringLiteral("VESSIK"));

    bool fresh = false;
    const QString config = ChooseConfiguration(fresh);
    // The program's own configuration, broken: set aside and written anew rather than a failed start.
    if (!fresh && !config.isEmpty() && QFileInfo(config).absolutePath() == QDir(ConfigFolder()).absolutePath()) {
        const QString problem = ConfigurationProblem(config);
        if (!problem.isEmpty()) ReplaceBrokenConfiguration(config, problem);
    }
    if (fresh && !QFileInfo::exists(GetSettingsFilePath()) && !WriteDefaultConfig(GetSettingsFilePath()))
        qWarning("Vessikon: the default settings could not be written to %s", qPrintable(GetSettingsFilePath()));
    // The user's or the machine's configuration on a share not mounted yet: waited for, however long.
    if (!fresh && !CScrivoCommandLine::Config() && !config.isEmpty() && !QFileInfo::exists(config)
        && !WaitForConfiguration(config)) {
        m_nStartFailure = 0;
        return 0;
    }
    // Another's configuration (a network's): this workstation's own part, as a first start writes it.
    const bool joined
        = !fresh && !config.isEmpty() && QFileInfo(config).absolutePath() != QDir(ConfigFolder()).absolutePath();
    if (joined) {
        JoinConfiguration(config, loginName());
        // Without settings files and presets in the configuration: timed runs into the authors' inboxes.
        const QString older = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Vessikon/") + settingsName();
        if (!QFileInfo::exists(GetSettingsFilePath()) && !QFileInfo::exists(older)
            && !platform::IniFile(config).hasSection(QStringLiteral("VESSIKON"))
            && !WriteDefaultConfig(GetSettingsFilePath(), QString()))
            qWarning("Vessikon: the default settings could not be written to %s", qPrintable(GetSettingsFilePath()));
    }
    // The transfer program logs nobody in.
    if (!CCollaborationClient::InitInstance(
            config, QString(), IDS_TITLE, CScrivoCommandLine::User(), false, false, true))
        return 0;
    // Without a user list every card entry uses its own destination.
    if (GetUserIniPath().isEmpty())
        m_settings.With([](CVessikonData& d) {
            for (int i = 0; i < 7; ++i) d.SetDefDest(i, -1);
        });
    // The help folder in the module's language, else any the plain rules find.
    if (!CContextHelpContainer::SetStandardHelpFilePath(
            applicationDirPath(), QStringLiteral("Vessikon.chm"), GetModuleLanguage(), 240))
        CContextHelpContainer::SetStandardHelpFilePath(
            applicationDirPath(), QStringLiteral("Vessikon.chm"), GetModuleLanguage(), 135);
    LoadSettings();
    // Joined a network: the inbox of working alone gives way to the author's inbox the network names.
    if (joined && m_settings.With([](CVessikonData& d) { return FollowNetworkDestination(d); }) && !SaveSettings())
        qWarning("Vessikon: the settings could not be written to %s", qPrintable(GetSettingsFilePath()));

    m_frame = std::make_unique<CMainFrame>(m_settings, &m_runBlock, this);
    // Before the window asks anything: a signal ends the program also while its first question is open.
    installSignals();
    if (!m_frame->Create()) {
        m_frame.reset();
        m_nStartFailure = 0; // the class is held by another program of this user
        return 0;
    }
    // A recorder of another maker connected before the start.
    {
        CVessikonData data = m_settings.Snapshot();
        const CVessikonData before = data;
        data.DetectDeviceDrive();
        m_settings.TakeJobChanges(before, data);
    }
    m_frame->RequestRun();
    return 1;
}

bool CVessikonApp::WaitForConfiguration(const QString& config)
{
    // A signal ends the wait as Exit does.
    installSignals();
    if (m_bEnding) return false;
    ConfigurationWait wait(config, applicationName());
    if (!wait.Wait() || m_bEnding) return false;
    // Arrived but not usable: said once, rather than a box for each other place the start would try.
    const QString problem = ArrivedConfigurationProblem(config);
    if (problem.isEmpty()) return true;
    CGErrBox::GetErrBox().ErrDetailsDirect(config + QStringLiteral(":\r\n\r\n") + problem);
    CGErrBox::GetErrBox().ErrBox(CGErrBox::Fatal, kMsgStartFailed);
    return false;
}

QString CVessikonApp::ArrivedConfigurationProblem(const QString& file) const
{
    if (const QString problem = ConfigurationProblem(file); !problem.isEmpty()) return problem;
    platform::IniFile ini(file);
    auto key = [&](const char* name) {
        return ini.value(QStringLiteral("Settings"), QLatin1String(name)).value_or(QString()).trimmed();
    };
    const QString global = UserContainer::FindFolderAnyCase(Utils::ExpandFolderPlaceholder(key("GlobalUserDir")));
    const QStringList needed = {key("UserIniFile"), key("SelectIniFile"), global};
    for (unsigned second = 0;; ++second) {
        const auto missing = std::find_if(
            needed.begin(), needed.end(), [](const QString& p) { return !p.isEmpty() && !QFileInfo::exists(p); });
        if (missing == needed.end()) return {};
        if (second >= InitRetrySeconds()) return Utils::LoadStringA(kMsgFileMissing).arg(*missing);
        QThread::msleep(1000);
    }
}

void CVessikonApp::installSignals()
{
    if (m_signalNotifier) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    m_signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        // Boxes and dialogs on the screen end as Cancel, nobody is asked any more, then the usual end;
        // queued, so that the loops of the closed dialogs return first.
        m_bEnding = true;
        platform::GuiBridge::setClosing(true);
        platform::GuiBridge::closeOpenDialogs();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_frame)
                    m_frame->Exit();
                else
                    exit(0);
            },
            Qt::QueuedConnection);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // The terminal it was started from closed: a quit too, unless it was started to outlive it (nohup).
    struct sigaction hangup = {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

void CVessikonApp::OnMMCDeviceChange(const QString& root, bool arrived, bool configured)
{
    CCollaborationClient::OnMMCDeviceChange(root, arrived, configured);
    // A card taken up on its arrival is owed a run; one that went, taken up or not, is owed nothing.
    if (m_frame && !arrived)
        m_frame->CardGone(root);
    else if (m_frame && !configured)
        m_frame->CardArrived(root);
    // The configured card came or went: a run, as a run request from outside would start it.
    if (configured && m_frame)
        QMetaObject::invokeMethod(
            m_frame.get(), [frame = m_frame.get()] { frame->RequestRun(); }, Qt::QueuedConnection);
}

void CVessikonApp::OnSetMMCStatus(bool ready, const QString&)
{
    if (m_frame) m_frame->StartWorker(ready);
}

int CVessikonApp::ExitInstance()
{
    // The job ends before anything it may use goes away.
    if (m_frame) m_frame->WaitForJob();
    return EndInstance();
}

int CVessikonApp::ExitWithoutDisplay()
{
    m_bEnding = true;
    platform::GuiBridge::setClosing(true);
    platform::PathWatch::endAll();
    if (m_frame) m_frame->WaitForJob(true);
    return EndInstance();
}

int CVessikonApp::EndInstance()
{
    CCollaborationClient::ExitInstance();
    SaveSettings();
    m_frame.reset(); // gives back the run block and the window class
    CResourceContainer::ExitInstance();
    m_mail.Release();
    return 0;
}
