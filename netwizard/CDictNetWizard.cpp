#include "netwizard/CDictNetWizard.h"

#include "netwizard/PathFunctions.h"
#include "netwizard/WizardResources.h"
#include "platform/GuiBridge.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>

#include <cerrno>

namespace netwizard {

CDictNetWizard::CDictNetWizard(
    const QString& application, const QString& configFile, unsigned char flags, QWidget* parent)
    : QWizard(parent)
    , m_flags(flags)
    , m_administrator(IsUserAdmin())
    , m_language(WizardLanguage())
{
    setWizardStyle(QWizard::ModernStyle);
    setWindowTitle(WizardText(QStringLiteral("128"), m_language));
    setOptions(QWizard::NoBackButtonOnStartPage);
    setPixmap(QWizard::LogoPixmap, QPixmap(QStringLiteral(":/netwizard/images/header.png")));
    if (IsUsableApplicationName(application)) {
        m_setting = std::make_unique<CAdminDictNetSetting>(kCompany, application, m_administrator, nullptr);
        if (m_setting->GetConfiguration().isEmpty()) m_setting.reset();
    }
    if (!configFile.isEmpty())
        m_model = std::make_unique<CAdminDictNetConfiguration>(configFile, true, m_administrator);

    const bool create = flags & FlagCreate, network = flags & FlagNetworkBrowse, setupMode = flags & FlagSetupTemplate;
    addPage(new CPageWelcome(*this, setupMode));
    if (!m_setting && !m_model)
        addPage(new CPageSelectConfiguration(*this, m_setting, m_model, create, m_administrator));
    if (!m_model)
        addPage(
            new CPageSelectConfigFile(*this, m_setting, m_model, create, flags & FlagRegistryOnly, m_administrator));
    addPage(new CPageConfigureNet(*this, m_model));
    addPage(new CPageConfigureNetFolders(*this, m_model, network));
    addPage(new CPageConfigureNetFilePath(*this, m_model, network));
    if (setupMode) addPage(new CPageServerImage(*this, m_targetDirectory));
    addPage(new CPageFinished(*this, m_setting, m_model, setupMode));
    // Wrapped texts ask for height only once they have a width: a width in characters gives the longer
    // German texts room on every page, whatever the font.
    const QFontMetrics metrics(font());
    setMinimumSize(metrics.averageCharWidth() * 90, metrics.lineSpacing() * 30);
    // Back shows a page again without initialising it: its buttons are set anew all the same.
    connect(this, &QWizard::currentIdChanged, this, [this] {
        if (auto* hooks = dynamic_cast<CWizardPageHooks*>(currentPage())) hooks->RefreshButtons();
    });
}

bool CDictNetWizard::Creates() const
{
    // Nothing is written before Finish: a model's file that is missing now is a new configuration.
    return (m_flags & FlagCreate) || (m_model && !QFileInfo::exists(m_model->GetFilePath()));
}

void CDictNetWizard::addPage(QWizardPage* page)
{
    // Ids in order of adding, so that going forward follows the table.
    setPage(int(pageIds().size()), page);
}

int CDictNetWizard::DoModal()
{
    if (Runner* runner = platform::ServiceRoot::get<Runner>(); runner && *runner) return (*runner)(*this);
    return exec() == QDialog::Accepted ? 1 : 0;
}

void CDictNetWizard::SetWizardButtons(unsigned flags)
{
    m_buttons = flags;
    if (QAbstractButton* back = button(QWizard::BackButton)) back->setEnabled(flags & ButtonBack);
}

int CDictNetWizard::nextId() const
{
    const QList<int> ids = pageIds();
    for (qsizetype i = ids.indexOf(currentId()) + 1; i < ids.size(); ++i) {
        const auto* hooks = dynamic_cast<const CWizardPageHooks*>(page(ids[i]));
        if (!hooks || !hooks->SkipsItself()) return ids[i];
    }
    return -1;
}

CDictNetWizard::~CDictNetWizard() = default;

bool CDictNetWizard::writeFiles(bool create)
{
    if (!m_model) return true;
    if (create) {
        // Never over an existing file; a path left empty asks for no file.
        const QString users = m_model->GetUserIniFile(), groups = m_model->GetSelectIniFile();
        if (!users.isEmpty() && !WriteIniTemplate(kUserTemplate, users, m_language)) return false;
        m_model->SetUserIniFile(users);
        if (!groups.isEmpty() && !WriteIniTemplate(kGroupTemplate, groups, m_language)) return false;
        m_model->SetSelectIniFile(groups);
    }
    return m_model->Write(create, QString());
}

bool CDictNetWizard::Finish(QStringList& setup)
{
    const bool create = Creates(); // asked before the files exist
    bool ok = writeFiles(create);
    if (ok && m_setting) {
        // A file made just now counts.
        if (create) {
            m_setting->SetMachineConfiguration(m_setting->GetMachineConfiguration());
            if (!m_setting->IsUserConfigurationMissing())
                m_setting->SetUserConfiguration(m_setting->GetUserConfiguration());
        }
        if (m_setting->HasMachineConfiguration() || m_setting->HasUserConfiguration()) ok = m_setting->Store(kCompany);
    }
    if (setup.isEmpty()) return ok;

    setup << QStringLiteral("-a") << QStringLiteral("-hide_progress") << LanguageSwitch(m_language)
          << QStringLiteral("-v-qb!+");
    if (m_setting && m_setting->HasMachineConfiguration())
        setup << SetupProperty(QStringLiteral("CONFIGFILE"), m_setting->GetMachineConfiguration());
    else if (m_model)
        setup << SetupProperty(QStringLiteral("CONFIGFILE"), m_model->GetFilePath());
    if (!m_targetDirectory.isEmpty()) setup << SetupProperty(QStringLiteral("TARGETDIR"), m_targetDirectory);
    setup << QStringLiteral("-v\"SHOWLAUNCHNETCONFIG=0\"");
    return ok;
}

QString SetupProperty(const QString& name, const QString& value)
{
    // The setup program unquotes the switch by the command-line rules (a backslash escapes a quote, so
    // backslashes before a quote are doubled); the installer then reads a quote inside a quoted value
    // written twice. So a quote in the path can neither end the value nor start another property.
    QString escaped;
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        escaped += QString(c == u'"' ? 2 * backslashes : backslashes, u'\\');
        escaped += c == u'"' ? QStringLiteral("\\\"\\\"") : QString(c);
        backslashes = 0;
    }
    escaped += QString(2 * backslashes, u'\\'); // before the closing quote
    return QStringLiteral("-v\"%1=\\\"%2\\\"\"").arg(name, escaped);
}

bool RunSetup(const QStringList& setup)
{
    constexpr int kOk = 1; // the box's only answer
    if (setup.isEmpty()) return true;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(setup.first(), setup.mid(1));
    if (process.waitForStarted(-1)) {
        process.waitForFinished(-1);
        return true;
    }
    const QFileInfo program(setup.first());
    const int code = !program.exists() ? ENOENT : !program.isExecutable() ? EACCES : EIO;
    QStringList shown;
    for (const QString& argument : setup) shown << (argument.contains(u' ') ? u'"' + argument + u'"' : argument);
    const QString text = WizardText(QStringLiteral("1120")).arg(code).arg(shown.join(u' '));
    platform::Prompt prompt;
    prompt.source = QStringLiteral("plexwand");
    prompt.kind = QStringLiteral("information");
    prompt.text = text;
    prompt.buttons = {kOk};
    platform::GuiBridge::ask(prompt, [&] {
        QMessageBox::information(nullptr, QString(), text);
        return int(kOk);
    });
    return false;
}

int RunWizard(const QStringList& arguments)
{
    const WizardCommandLine line = ParseWizardCommandLine(arguments);
    QStringList setup = line.setup;
    int result = 0;
    {
        CDictNetWizard wizard(line.application, line.configFile, line.flags);
        result = wizard.DoModal();
        if (result > 0 && !wizard.Finish(setup)) result = -1;
    }
    // The setup program's own result does not change the exit code.
    if (result > 0 && !line.setup.isEmpty()) RunSetup(setup);
    return result;
}

} // namespace netwizard
