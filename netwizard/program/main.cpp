// plexwand: sets a workstation, or a whole dictation network, up for the suite's applications.
#include "base/CScrivoCommandParserApp.h"
#include "netwizard/CDictNetWizard.h"
#include "netwizard/WizardResources.h"
#include "platform/RuntimePaths.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// The literals join into one string. CommandLineTest expects the output to begin with "Usage:
// plexwand".
const char* const kUsage
    = "Usage: plexwand [options] [CONFIGURATION FILE]\n"
      "Sets a workstation or a dictation network up: the network configuration file (NetConfig.ini),\n"
      "the user and group definition files and an application's configuration in the registry.\n"
      "A configuration file that does not exist yet is made, with its definition files, on Finish.\n"
      "\n"
      "Options:\n"
      "  -a APPLICATION  configure the installed application of this name\n"
      "  -c              files may be created (a new configuration and its definition files)\n"
      "  -d              change only the application's registry values, not the configuration file\n"
      "  -n              folder choices start at the first network mount\n"
      "  -i PROGRAM ...  after Finish, run the setup program (all further arguments are its own)\n"
      "  -h, --help      prints this text and ends\n"
      "  --version       prints the version and ends\n"
      "\n"
      "Exit status: 1 after Finish, 0 after Cancel, 255 when Finish could not write everything.\n";

// Answers --help and --version before anything starts (no display needed); false when the wizard is to
// run. Arguments after -i belong to the setup program.
bool printedInfo(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Checked before the help switches, so in "-i setup.sh --help" the last argument is left
        // to the setup program. Only the first letter counts: "/Install" ends the scan as well. An
        // empty argument fails the first test, so a[1] is not read for it.
        if ((a[0] == '-' || a[0] == '/') && (a[1] == 'i' || a[1] == 'I')) return false;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "-?") == 0) {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("plexwand %d.%d.%d\n", ZURUZI_VERSION_MAJOR, ZURUZI_VERSION_MINOR, ZURUZI_VERSION_PATCH);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version end with 0, the status that Cancel has too.
    if (printedInfo(argc, argv)) return 0;
    QString why;
    // No QApplication exists yet, so a failure is told on stderr and needs no display. It ends
    // with 255, the same status as a failed Finish, and the wizard does not start.
    if (!platform::settleRuntimeFolder(&why)) {
        std::fprintf(stderr, "plexwand: %s\n", qPrintable(why));
        return 255;
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("plexwand"));
    // WizardLanguage() without an argument takes the system's locale, so Qt's own texts follow the
    // same choice of language, and the same English fallback, as the wizard's.
    CScrivoCommandParserApp::InstallQtTexts(netwizard::WizardLanguage());
    // -1 after a failed Finish: exit status 255.
    return netwizard::RunWizard(app.arguments().mid(1));
}
