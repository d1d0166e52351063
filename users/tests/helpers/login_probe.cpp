// Test helper: a second workstation turning a placeholder author into a new user through the compact
// login dialog.
//   users_login_probe <Users.ini> <name> <go file> <language module>
// Reads the user file, says "ready", waits for the go file, then presses OK in the new-user form; prints
// the new user's section. Exit code 0 when the new user may log in.
#include "platform/GuiBridge.h"
#include "platform/ResourceModule.h"
#include "users/CGUser.h"
#include "users/LoginDialogWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) return 2;
    auto module = platform::ResourceModule::open(args.at(4));
    if (!module) return 3;
    platform::ResourceModule::setCurrent(module.get());
    platform::RecordingSink sink(true);
    platform::GuiBridge::setSink(&sink);

    CGUser users;
    if (!users.Init(args.at(1), false, QString(), false)) return 4;
    CLoginCompact dialog(users, QString(), true);
    if (!dialog.OnInitDialog()) return 5;
    dialog.findChild<QAbstractButton*>(QStringLiteral("1041"))->click();
    dialog.findChild<QAbstractButton*>(QStringLiteral("2543"))->click();
    dialog.findChild<QLineEdit*>(QStringLiteral("1003"))->setText(args.at(2));
    dialog.findChild<QLineEdit*>(QStringLiteral("1208"))->setText(args.at(2));
    std::printf("ready\n");
    std::fflush(stdout);
    while (!QFileInfo::exists(args.at(3))) QThread::msleep(2);
    dialog.OnOK();
    if (!dialog.m_Confirmed || !dialog.m_Selected) return 1;
    std::printf("%s\n", qPrintable(dialog.m_Selected->m_Section));
    return 0;
}
