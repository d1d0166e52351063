#pragma once
// The wizard's command line: switches "-x" or "/x" (only the letter after the sign counts, in either
// case), an application name after "a", a setup program with its own arguments after "i", and the
// configuration file as the last bare argument.
#include <QString>
#include <QStringList>

namespace netwizard {

enum WizardFlag : unsigned char {
    FlagCreate = 1, // c: files may be created
    FlagRegistryOnly = 2, // d: only the registry values are written
    FlagNetworkBrowse = 4, // n: folder choices start at the first network mount
    FlagSetupTemplate = 8, // i with a setup program
};

struct WizardCommandLine
{
    QString application;
    QString configFile; // absolute and clean; empty when it does not fit a field
    unsigned char flags = 0;
    QStringList setup; // the setup program and its arguments, each as it came
};

// "-x", or "/x" when it is no path (no further "/", nothing of that name).
bool IsSwitchArgument(const QString& argument);
// An application name becomes a registry key name: one without "\" or control characters.
bool IsUsableApplicationName(const QString& name);
// The arguments after the program's own name.
WizardCommandLine ParseWizardCommandLine(const QStringList& arguments);

} // namespace netwizard
