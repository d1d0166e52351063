// plexwand: sets a workstation, or a whole dictation network, up for the suite's applications.
#include "netwizard/CDictNetWizard.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("plexwand"));
    // -1 after a failed Finish: exit status 255.
    return netwizard::RunWizard(app.arguments().mid(1));
}
