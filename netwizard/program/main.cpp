// plexwand: sets a workstation, or a whole dictation network, up for the suite's applications.
#include "base/CScrivoCommandParserApp.h"
#include "netwizard/CDictNetWizard.h"
#include "netwizard/WizardResources.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("plexwand"));
    CScrivoCommandParserApp::InstallQtTexts(netwizard::WizardLanguage());
    // -1 after a failed Finish: exit status 255.
    return netwizard::RunWizard(app.arguments().mid(1));
}
