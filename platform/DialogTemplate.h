#pragma once
// Dialog templates of the language module: a Designer .ui document per template id, its controls named by
// their ids. Loading one fills a host dialog with the template's controls.
#include <QString>
#include <QWidget>

class QDialog;

namespace platform {

// Builds template id of the current language module into host: the form becomes host's only child,
// stretched over it; host takes the template's title and size. Null when there is no such template.
QWidget* loadDialogTemplate(unsigned id, QWidget* host);
// The same from a .ui document.
QWidget* loadDialogTemplate(const QByteArray& ui, QWidget* host);

// The control of a dialog by its id (object name), null when missing or of another type.
template<class T> T* dialogControl(QWidget* dialog, int id)
{
    return dialog ? dialog->findChild<T*>(QString::number(id)) : nullptr;
}

// Connects the template's OK (1) and Cancel (2) buttons, where it has them, to accept and reject.
void connectOkCancel(QDialog* dialog);

} // namespace platform
