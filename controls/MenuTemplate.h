#pragma once
// Menus of the language module ("menus/<id>.txt"), one entry a line, nested by POPUP ... END:
//   POPUP "&Columns"
//     MENUITEM 39600 "&Default layout"
//     SEPARATOR
//   END
// Each item's action carries its command id in data().
#include <QMenu>

// The menu bar-level menu of id as a QMenu whose submenus are the popups; null when the module has none.
QMenu* LoadMenuTemplate(unsigned id, QWidget* parent = nullptr);
// A menu from the text of a menu file.
QMenu* ParseMenuTemplate(const QByteArray& text, QWidget* parent = nullptr);
