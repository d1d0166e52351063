#pragma once
// Dialog templates of the language module: a Designer .ui file per dialog id whose top-level widget is a
// QWidget (its window title is the dialog's caption) and whose controls are named by their ids
// ("505", "7001" ... ; the standard buttons "IDOK" and "IDCANCEL").
#include <QString>

class QDialog;
class QWidget;

namespace DialogTemplate {

// Builds template id of the current language module into dialog; false when there is no module or
// no such template.
bool load(QDialog* dialog, unsigned id);
// The control with this id inside dialog; null when the template has none.
QWidget* item(const QWidget* dialog, unsigned id);
QWidget* item(const QWidget* dialog, const QString& name);

} // namespace DialogTemplate
