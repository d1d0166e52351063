/*
 * Holds up the caller in a nested event loop until a file appears, while a tray icon and its menu
 * stay usable. The constructor builds text and menu, and Wait shows the icon and polls. The timer
 * ends the loop with 1 and Exit with 0, which is how Wait tells the two apart.
 */
#include "transfer/ConfigurationWait.h"

#include "base/UtilsStrings.h"
#include "controls/MenuTemplate.h"
#include "platform/GuiBridge.h"

#include <QCursor>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

ConfigurationWait::ConfigurationWait(const QString& path, const QString& program)
    : m_path(path)
    , m_text(Utils::LoadStringA(IDS_TIP_WAITING).arg(program, path))
    , m_icon(IDR_TRAY)
{
    QAction* what = m_menu.addAction(m_text);
    what->setEnabled(false);
    m_menu.addSeparator();
    // Exit as the program's own menu says it.
    QString exitText = QStringLiteral("E&xit");
    // The plain "E&xit" stays when the template is missing, empty or lacks the item.
    if (std::unique_ptr<QMenu> root {LoadMenuTemplate(IDR_TRAY)}; root && !root->actions().isEmpty())
        if (QMenu* sub = root->actions().first()->menu())
            for (QAction* a : sub->actions())
                if (a->data().toUInt() == ID_APP_EXIT) exitText = a->text();
    QAction* exit = m_menu.addAction(exitText);
    exit->setData(ID_APP_EXIT);
    connect(exit, &QAction::triggered, this, &ConfigurationWait::Exit);
    m_icon.SetNotificationWnd(this, WM_WAIT_TRAY);
    connect(&m_icon, &CTrayIcon2::trayMessage, this, [this](unsigned message, quintptr, quintptr mouse) {
        if (message != WM_WAIT_TRAY || platform::GuiBridge::headless()) return;
        if (mouse == CTrayIcon2::WM_RBUTTONUP || mouse == CTrayIcon2::WM_LBUTTONUP) m_menu.popup(QCursor::pos());
    });
}

ConfigurationWait::~ConfigurationWait() = default;

bool ConfigurationWait::Wait()
{
    if (QFileInfo::exists(m_path)) return true;
    m_icon.SetIcon(IDI_WAITING, &m_text);
    // Said once where a session log or a terminal keeps it: the icon alone may not be seen.
    std::fprintf(stderr, "%s\n", qPrintable(m_text));
    std::fflush(stderr);
    const Poll* poll = platform::ServiceRoot::get<Poll>();
    QTimer timer;
    timer.setInterval(poll && *poll ? (*poll)() : 2000);
    QEventLoop loop;
    m_loop = &loop;
    connect(&timer, &QTimer::timeout, &loop, [this, &loop] {
        if (QFileInfo::exists(m_path)) loop.exit(1);
    });
    timer.start();
    // An Exit that came before the loop existed had nothing to end; m_exit remembers it, or exec
    // would go on waiting. An end from outside, such as the application quitting, does not give 1
    // and so counts as not there.
    const bool there = !m_exit && loop.exec() == 1;
    // The loop is a local: left set, the pointer would let a later Exit reach a destroyed object.
    m_loop = nullptr;
    m_icon.SetIcon(0u);
    return there;
}

void ConfigurationWait::Exit()
{
    m_exit = true;
    if (m_loop) m_loop->exit(0);
}
