// Runs the update link topic as a program of the suite would show it: its dialog form, a click on the
// link and OK. Prints the link's target, the company line, each address handed to the browser and the
// dialog's result. Argument: the language module.
#include "settings/CUpdateLinkUIBase.h"
#include "settings/tests/updatelink/UrlRecorder.h"

#include "platform/ResourceModule.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    auto module = platform::ResourceModule::open(QString::fromLocal8Bit(argv[1]));
    if (!module) return 3;
    platform::ResourceModule::setCurrent(module.get());
    UrlRecorder browser;
    int result = -1;
    {
        CUpdateDialog dialog;
        if (!dialog.Create()) return 4;
        dialog.show();
        auto* company = dialog.findChild<QLabel*>(QStringLiteral("2474"));
        std::printf("target=%s\n", qPrintable(dialog.m_Link.GetURL()));
        std::printf("company=%s\n", company ? qPrintable(company->text()) : "");
        QTest::mouseClick(&dialog.m_Link, Qt::LeftButton);
        QCoreApplication::processEvents();
        for (const QString& url : browser.opened) std::printf("opened=%s\n", qPrintable(url));
        if (auto* ok = dialog.findChild<QAbstractButton*>(QStringLiteral("1"))) ok->click();
        result = dialog.result();
        std::printf("shown=%d\n", dialog.isVisible() ? 1 : 0);
    }
    std::printf("result=%d\n", result);
    platform::ResourceModule::setCurrent(nullptr);
    return 0;
}
