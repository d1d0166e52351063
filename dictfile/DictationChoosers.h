#pragma once
// The folder choice of the settings pages and topics: one slot of the service root, answered by the
// suite's folder browser unless a program or a test installs its own.
#include "platform/ServiceRoot.h"

#include <QString>

namespace dictfile {

// Title, start folder and root (empty: none); IDOK with the chosen folder and its path relative to the root.
using FolderChooser = platform::ServiceFunction<struct FolderChooserTag,
    int(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative)>;

// The installed chooser, else CDlgGetPath (with its button for a new subfolder when asked).
int ChooseFolder(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative,
    bool newFolderButton = false);

} // namespace dictfile

namespace dictfile {

// Asks the user to type text again (shown, not editable, in the first field) under the title; IDOK only
// when both agree.
int ConfirmText(const QString& title, const QString& text, int maxLength);

} // namespace dictfile
