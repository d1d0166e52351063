#pragma once
// The application class of every program of the suite: a QApplication that holds the parsed command line.
#include "base/CScrivoCommandLine.h"
#include "base/SingleInstanceHost.h"
#include "platform/ServiceRoot.h"

#include <QApplication>

class CScrivoCommandParserApp : public QApplication, public CScrivoCommandLine, public ISingleInstanceHost
{
    Q_OBJECT
public:
    ~CScrivoCommandParserApp() override;

    // What the single-instance objects ask of the program.
    QString ApplicationName() const override { return QCoreApplication::applicationName(); }
    bool Minimized() const override { return CScrivoCommandLine::Minimized(); }

    virtual int ExitInstance() { return 0; }

    // The program's service root: what stands behind each seam of the libraries.
    platform::ServiceRoot& services() { return m_services; }
    // Fills the service root; a program calls it once at start, before any worker runs. A program
    // overrides it: this class's part first, then installDefaults of each library it links, then what
    // the program itself implements.
    virtual void installServices();

    // Qt's own texts (standard and wizard buttons, its dialogs) in the language (a Windows language id,
    // primary or full), in place of those installed before; English and a language without Qt's
    // translation on this system keep Qt's English. Works for any QApplication. False when nothing of
    // the language could be loaded.
    static bool InstallQtTexts(unsigned language);

protected:
    // Keeps the arguments as the process was started with them, before Qt takes its own options out.
    CScrivoCommandParserApp(int& argc, char** argv);

private:
    static int& keepArguments(int& argc, char** argv);

    // First member: every other part of the application object may install into it.
    platform::ServiceRoot m_services;
};

// The running application object when it is of this class; null otherwise.
CScrivoCommandParserApp* AfxGetScrivoCommandParserAppPtr();
// The same by reference; throws CUserException when there is none.
CScrivoCommandParserApp& AfxGetScrivoCommandParserApp();
