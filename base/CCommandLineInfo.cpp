/*
 * Builds up the start-up request one argument per call; what earlier calls stored decides how the
 * next is read, so arguments must come in command-line order.
 */
#include "base/CCommandLineInfo.h"

void CCommandLineInfo::ParseParam(const QString& param, bool flag, bool last)
{
    if (flag) {
        const auto is = [&](const char* name) { return param.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        if (is("pt"))
            m_nShellCommand = FilePrintTo;
        else if (is("p"))
            m_nShellCommand = FilePrint;
        else if (is("Register") || is("Regserver"))
            m_nShellCommand = AppRegister;
        else if (is("Unregister") || is("Unregserver"))
            m_nShellCommand = AppUnregister;
        else if (is("dde"))
            m_nShellCommand = FileDDE;
        else if (is("Embedding")) {
            m_bRunEmbedded = true;
            m_bShowSplash = false;
        } else if (is("Automation")) {
            m_bRunAutomated = true;
            m_bShowSplash = false;
        }
    } else {
        // Plain arguments fill the first empty slot: after pt, the arguments a, b, c, d become
        // file, printer, driver and port. Without pt before them, those after the file name are
        // dropped.
        if (m_strFileName.isEmpty())
            m_strFileName = param;
        else if (m_nShellCommand == FilePrintTo && m_strPrinterName.isEmpty())
            m_strPrinterName = param;
        else if (m_nShellCommand == FilePrintTo && m_strDriverName.isEmpty())
            m_strDriverName = param;
        else if (m_nShellCommand == FilePrintTo && m_strPortName.isEmpty())
            m_strPortName = param;
    }
    // Left to the last argument because a later option may still choose a command: a file alone
    // becomes FileOpen, p with a file stays FilePrint.
    if (last && m_nShellCommand == FileNew && !m_strFileName.isEmpty()) m_nShellCommand = FileOpen;
}
