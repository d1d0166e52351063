#pragma once
// The wizard: what it configures (an application's configuration values, a configuration file, or both)
// and the finish step that writes them. Nothing is written before Finish; the file part (templates, then
// the configuration file with its backup) comes first, and the registry is changed only after it
// succeeded, so the registry never names a file that was not written.
#include "netwizard/DictNetConfiguration.h"
#include "netwizard/DictNetSetting.h"
#include "netwizard/WizardCommandLine.h"
#include "netwizard/WizardPages.h"
#include "platform/ServiceRoot.h"

#include <QStringList>
#include <QWizard>

#include <memory>

namespace netwizard {

class CDictNetWizard : public QWizard, public IBrowseSheet
{
public:
    static inline const QString kCompany = QStringLiteral("Halvorn Systems GmbH");

    // The application's setting stays only when it names a configuration in force; a configuration file
    // gives a model, writable for an administrator.
    CDictNetWizard(
        const QString& application, const QString& configFile, unsigned char flags, QWidget* parent = nullptr);
    ~CDictNetWizard() override;

    // Shows the wizard modally: positive after Finish, 0 after Cancel. An installed runner (tests) runs it
    // in place of the modal loop and answers the result.
    int DoModal();
    using Runner = platform::ServiceFunction<struct CDictNetWizardRunnerTag, int(CDictNetWizard&)>;

    long OnBrowseBack(int) override { return 0; }
    long OnBrowseNext(int) override { return 0; }
    void SetWizardButtons(unsigned flags) override;
    unsigned WizardButtons() const override { return m_buttons; }
    bool Creates() const override;
    // The next page going forward that does not skip itself; -1 after the last.
    int nextId() const override;
    // The shown page of the type, or null.
    template<class TPage> TPage* Current() const { return dynamic_cast<TPage*>(currentPage()); }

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
    bool writeFiles(bool create);
    void addPage(QWizardPage* page);

    unsigned char m_flags;
    bool m_administrator;
    int m_language;
    QString m_targetDirectory;
    std::unique_ptr<CAdminDictNetSetting> m_setting;
    std::unique_ptr<CAdminDictNetConfiguration> m_model;
    unsigned m_buttons = 0;
};

// A property switch of the setup program, -v"NAME=\"value\"", that stays one value whatever the value holds.
QString SetupProperty(const QString& name, const QString& value);

// Starts the setup program (the first entry, the rest its arguments, no shell) and waits for it to end.
// When it cannot start, tells the user (text 1120) and answers false.
bool RunSetup(const QStringList& setup);

// The program: the wizard for the command line (the arguments after the program's name), Finish, then
// the setup program. Answers the exit code: positive after Finish, 0 after Cancel, -1 when Finish failed.
int RunWizard(const QStringList& arguments);

} // namespace netwizard
