#pragma once
// The base of the resizable encryption dialogs. It becomes the resizable dialog base of the controls
// library (which keeps the placement under the dialog's value name) once that is in place.
#include <QDialog>

using CCryptDialogBase = QDialog;
