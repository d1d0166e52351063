#pragma once
// What the start-up makes of the shell-level flags of the command line: the requested shell command,
// the file, and whether the program was started for embedding or automation.
#include <QString>

class CCommandLineInfo
{
public:
    enum ShellCommand {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing = -1
    };

    virtual ~CCommandLineInfo() = default;

    // One argument: its text (an option without its leading character), whether it is an option, and
    // whether it is the last argument. Option names here ignore case.
    virtual void ParseParam(const QString& param, bool flag, bool last);

    bool m_bShowSplash = true;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
    QString m_strPrinterName;
    QString m_strDriverName;
    QString m_strPortName;
};
