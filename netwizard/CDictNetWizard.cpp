#include "netwizard/CDictNetWizard.h"

#include "netwizard/PathFunctions.h"
#include "netwizard/WizardResources.h"
#include "platform/GuiBridge.h"

#include <QFileInfo>
#include <QMessageBox>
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
    if (IsUsableApplicationName(application)) {
        m_setting = std::make_unique<CAdminDictNetSetting>(kCompany, application, m_administrator, nullptr);
        if (m_setting->GetConfiguration().isEmpty()) m_setting.reset();
    }
    if (!configFile.isEmpty())
        m_model = std::make_unique<CAdminDictNetConfiguration>(configFile, true, m_administrator);
}

CDictNetWizard::~CDictNetWizard() = default;

bool CDictNetWizard::writeFiles()
{
    if (!m_model) return true;
    const bool create = m_flags & FlagCreate;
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
    bool ok = writeFiles();
    if (ok && m_setting) {
        // A file made just now counts.
        if (m_flags & FlagCreate) m_setting->SetMachineConfiguration(m_setting->GetMachineConfiguration());
        if (m_setting->HasMachineConfiguration()) ok = m_setting->Store(kCompany);
    }
    if (setup.isEmpty()) return ok;

    setup << QStringLiteral("-a") << QStringLiteral("-hide_progress") << LanguageSwitch(m_language)
          << QStringLiteral("-v-qb!+");
    const QString configFile = QStringLiteral("-v\"CONFIGFILE=\\\"%1\\\"\"");
    if (m_setting && m_setting->HasMachineConfiguration())
        setup << configFile.arg(m_setting->GetMachineConfiguration());
    else if (m_model)
        setup << configFile.arg(m_model->GetFilePath());
    if (!m_targetDirectory.isEmpty()) setup << QStringLiteral("-v\"TARGETDIR=\\\"%1\\\"\"").arg(m_targetDirectory);
    setup << QStringLiteral("-v\"SHOWLAUNCHNETCONFIG=0\"");
    return ok;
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
    const QString text = QStringLiteral("Error %1: Installation could not be started with command line\n  %2")
                             .arg(code)
                             .arg(shown.join(u' '));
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

} // namespace netwizard
