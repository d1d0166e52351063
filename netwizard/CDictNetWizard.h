#pragma once
// The wizard: what it configures (an application's configuration values, a configuration file, or both)
// and the finish step that writes them. Nothing is written before Finish; the file part (templates, then
// the configuration file with its backup) comes first, and the registry is changed only after it
// succeeded, so the registry never names a file that was not written.
#include "netwizard/DictNetConfiguration.h"
#include "netwizard/DictNetSetting.h"
#include "netwizard/WizardCommandLine.h"

#include <QStringList>
#include <QWizard>

#include <memory>

namespace netwizard {

class CDictNetWizard : public QWizard
{
public:
    static inline const QString kCompany = QStringLiteral("Halvorn Systems GmbH");

    // The application's setting stays only when it names a configuration in force; a configuration file
    // gives a model, writable for an administrator.
    CDictNetWizard(
        const QString& application, const QString& configFile, unsigned char flags, QWidget* parent = nullptr);
    ~CDictNetWizard() override;

    // Writes everything; in setup-template mode appends the setup program's own switches to setup, each
    // as one argument. False when anything could not be written.
    bool Finish(QStringList& setup);

    // The pages replace, make or drop these; later pages see the change.
    std::unique_ptr<CAdminDictNetSetting>& Setting() { return m_setting; }
    std::unique_ptr<CAdminDictNetConfiguration>& Model() { return m_model; }
    bool IsAdministrator() const { return m_administrator; }
    unsigned char Flags() const { return m_flags; }
    const QString& TargetDirectory() const { return m_targetDirectory; }
    void SetTargetDirectory(const QString& folder) { m_targetDirectory = folder; }
    int Language() const { return m_language; }

private:
    bool writeFiles();

    unsigned char m_flags;
    bool m_administrator;
    int m_language;
    QString m_targetDirectory;
    std::unique_ptr<CAdminDictNetSetting> m_setting;
    std::unique_ptr<CAdminDictNetConfiguration> m_model;
};

// Starts the setup program (the first entry, the rest its arguments, no shell) and waits for it to end.
// When it cannot start, tells the user (text 1120) and answers false.
bool RunSetup(const QStringList& setup);

} // namespace netwizard
