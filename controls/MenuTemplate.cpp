/*
 * Builds a QMenu tree from menu text in one pass. The open popups sit on a stack: POPUP pushes a
 * new submenu, END pops it, and items and separators go into the one on top. LoadMenuTemplate
 * fetches the text from the current resource module and hands it to the parser.
 */
#include "controls/MenuTemplate.h"

#include "platform/ResourceModule.h"

#include <QRegularExpression>

QMenu* ParseMenuTemplate(const QByteArray& text, QWidget* parent)
{
    static const QRegularExpression popup(QStringLiteral("^POPUP\\s+\"(.*)\"$"));
    static const QRegularExpression item(QStringLiteral("^MENUITEM\\s+(\\d+)\\s+\"(.*)\"$"));
    auto* root = new QMenu(parent);
    QList<QMenu*> stack {root};
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (const auto m = popup.match(line); m.hasMatch()) {
            stack << stack.last()->addMenu(m.captured(1));
        } else if (const auto m = item.match(line); m.hasMatch()) {
            QAction* action = stack.last()->addAction(m.captured(2));
            action->setData(m.captured(1).toUInt());
        } else if (line == QLatin1String("SEPARATOR")) {
            stack.last()->addSeparator();
        } else if (line == QLatin1String("END") && stack.size() > 1) {
            // The root stays on the stack even after a surplus END, so last() is valid for each
            // line.
            stack.removeLast();
        }
    }
    return root;
}

QMenu* LoadMenuTemplate(unsigned id, QWidget* parent)
{
    const platform::ResourceModule* module = platform::ResourceModule::current();
    const QByteArray text = module ? module->menu(id) : QByteArray();
    // An empty menu text gives null too, not an empty menu.
    return text.isEmpty() ? nullptr : ParseMenuTemplate(text, parent);
}
