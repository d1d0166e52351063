// Writes the default machine settings into the machine store (values it already holds are kept).
//   zuruzi-machine-defaults [file]
#include "users/MachineDefaults.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString file = args.size() > 1 ? args.at(1) : users::DefaultMachineSettingsFile();
    QString error;
    if (!users::LoadMachineDefaults(file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
