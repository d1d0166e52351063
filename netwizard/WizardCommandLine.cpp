/*
 * Reads the arguments once from left to right, with two predicates deciding what counts as a
 * switch and which names are kept; flags add up, while a later application name or bare path
 * replaces the earlier one.
 */
#include "netwizard/WizardCommandLine.h"

#include "netwizard/PathFunctions.h"

#include <QDir>
#include <QFileInfo>

namespace netwizard {

bool IsSwitchArgument(const QString& argument)
{
    if (argument.startsWith(u'-')) return true;
    // Here "/" also begins every absolute path: "/c" and "/create" are switches, "/srv/NetConfig.ini"
    // and an existing "/NetConfig.ini" are paths.
    return argument.startsWith(u'/') && argument.indexOf(u'/', 1) < 0 && !QFileInfo::exists(argument);
}

bool IsUsableApplicationName(const QString& name)
{
    if (name.isEmpty()) return false;
    for (const QChar c : name)
        if (c == u'\\' || c.category() == QChar::Other_Control) return false;
    return true;
}

WizardCommandLine ParseWizardCommandLine(const QStringList& arguments)
{
    WizardCommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasNext = i + 1 < arguments.size() && !IsSwitchArgument(arguments[i + 1]);
        if (!IsSwitchArgument(argument)) {
            const QString path = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
            // An empty or overlong argument also clears a path given earlier, so the last bare
            // argument decides even when it cannot be used.
            line.configFile = argument.isEmpty() || path.size() > kMaxPathChars ? QString() : path;
            continue;
        }
        if (argument.size() < 2) continue;
        switch (argument[1].toLower().unicode()) {
        case u'a':
            if (hasNext) {
                const QString name = arguments[++i];
                line.application = IsUsableApplicationName(name) ? name : QString();
            }
            break;
        case u'c': line.flags |= FlagCreate; break;
        case u'd': line.flags |= FlagRegistryOnly; break;
        case u'n': line.flags |= FlagNetworkBrowse; break;
        case u'i':
            if (hasNext) {
                // The setup program takes the whole rest of the line, and moving the index to the
                // end stops the loop before its switches are read as the wizard's own: "-c -i
                // setup -d" sets FlagCreate but not FlagRegistryOnly, and setup holds "setup" and
                // "-d".
                line.setup = arguments.mid(i + 1);
                i = arguments.size();
            }
            break;
        default: break;
        }
    }
    if (!line.setup.isEmpty()) line.flags |= FlagSetupTemplate;
    return line;
}

} // namespace netwizard
