#include "base/CScrivoCommandParserApp.h"

#include "base/AppProfile.h"
#include "base/BaseServices.h"
#include "base/CUserException.h"

namespace {
// The arguments between their capture and the end of the QApplication constructor (main thread only).
QStringList g_startArguments;
} // namespace

int& CScrivoCommandParserApp::keepArguments(int& argc, char** argv)
{
    g_startArguments.clear();
    for (int i = 0; i < argc && argv[i]; ++i) g_startArguments << QString::fromLocal8Bit(argv[i]);
    return argc;
}

CScrivoCommandParserApp::CScrivoCommandParserApp(int& argc, char** argv)
    : QApplication(keepArguments(argc, argv), argv)
{
    m_arguments = std::exchange(g_startArguments, {});
}

CScrivoCommandParserApp::~CScrivoCommandParserApp()
{
    if (GetSingleInstanceHost() == this) SetSingleInstanceHost(nullptr);
}

void CScrivoCommandParserApp::installServices()
{
    base::installDefaults(m_services);
    m_services.install<ISingleInstanceHost>(this);
    AppProfile::SetAppName(QCoreApplication::applicationName());
}

CScrivoCommandParserApp* AfxGetScrivoCommandParserAppPtr()
{
    return qobject_cast<CScrivoCommandParserApp*>(QCoreApplication::instance());
}

CScrivoCommandParserApp& AfxGetScrivoCommandParserApp()
{
    CScrivoCommandParserApp* app = AfxGetScrivoCommandParserAppPtr();
    if (!app) throw CUserException("no application object");
    return *app;
}
