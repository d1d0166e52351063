#pragma once
// Shared pieces of the password dialogs: dialog results, the message box they ask through, the dialog
// templates of the language module, and the password comparison.
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace DssCryptUi {

enum DialogResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Message box styles: the kind in the high half, the buttons in the low half.
constexpr unsigned StyleWarning = 0x40000;
constexpr unsigned StyleWarningYesNo = 0x40004;

// The process's message box; answers IDYES for Yes. Until the application's single message box is wired
// in, a Qt message box stands in. Tests install an answering handler.
using MessageBoxHandler = std::function<int(unsigned style, const QString& text, int messageClass)>;
int MessageBox(unsigned style, const QString& text, int messageClass);
// Installs handler (an empty one restores the stand-in); returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Loads dialog template id of the current language module into dialog (its controls become children
// named by their ids) and takes over its title. False when there is no module or no such template.
bool LoadDialogTemplate(QDialog* dialog, unsigned id);

// Equal texts, compared without an early exit on the first difference.
bool SamePassword(const QString& a, const QString& b);

// The Author field of block 1 of a dictation file (plain in the encrypted form too); empty when the file
// cannot be read or is no dictation.
QString ReadAuthorOfFile(const QString& fileName);

} // namespace DssCryptUi
