#pragma once
// The base of the resizable encryption dialogs: the resizable dialog base, which loads the template and
// keeps the placement under the dialog's value name.
#include "controls/CResizingDialog.h"

using CCryptDialogBase = CResizingDialog;
