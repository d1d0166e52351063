/*
 * Asks for a folder, through an installed hook or else the dialog, and has the user confirm a text
 * through the entry that CDssPassword offers.
 */
#include "dictfile/DictationChoosers.h"
#include "dictfile/dialogs/CDlgGetPath.h"
#include "dictfile/dialogs/CDssPassword.h"

#include "platform/MessageCodes.h"

namespace dictfile {

int ChooseFolder(const QString& title, const QString& start, const QString& root, QString& chosen, QString& relative,
    bool newFolderButton)
{
    if (const auto* hook = platform::ServiceRoot::get<FolderChooser>(); hook && *hook)
        return (*hook)(title, start, root, chosen, relative);
    CDlgGetPath dialog(newFolderButton, title, nullptr);
    dialog.SetPath(start);
    if (!root.isEmpty()) dialog.SetRootPath(root);
    // OK with an empty path counts as Cancel; the dialog's results are stored only past this
    // point, so a cancelled dialog leaves chosen and relative as they were.
    if (dialog.DoModal() != platform::IDOK || dialog.GetPath().isEmpty()) return platform::IDCANCEL;
    chosen = dialog.GetPath();
    relative = dialog.GetRelativePath();
    return platform::IDOK;
}

} // namespace dictfile

namespace dictfile {

int ConfirmText(const QString& title, const QString& text, int maxLength)
{
    // GetPassword works on a copy, so the caller's text stays as it was.
    QString typed = text;
    return CDssPassword::GetPassword(1, maxLength, typed, title, true, false);
}

} // namespace dictfile
