#include "base/CScrivoCommandParserApp.h"

#include "base/AppProfile.h"
#include "base/BaseServices.h"
#include "base/CUserException.h"
#include "base/HelpUtils.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

bool CScrivoCommandParserApp::InstallQtTexts(unsigned language)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // The translator lives as a child of the application, found again by its name when the language changes.
    static const QString kName = QStringLiteral("QtOwnTexts");
    if (auto* old = app->findChild<QTranslator*>(kName, Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    const QString code = Utils::GetLanguageName(language & 0x3FF).toLower();
    // Dates and numbers in the form of the texts' language: the user's own where it is that language.
    const QLocale system = QLocale::system();
    const QLocale::Language wanted = code.isEmpty() ? system.language() : QLocale(code).language();
    QLocale::setDefault(wanted == system.language() || wanted == QLocale::C ? system : QLocale(wanted));
    if (code.isEmpty() || code == u"en") return true; // English is Qt's own
    auto* texts = new QTranslator(app);
    texts->setObjectName(kName);
    if (texts->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(texts))
        return true;
    delete texts;
    return false;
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
