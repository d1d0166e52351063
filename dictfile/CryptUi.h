#pragma once
// Shared pieces of the password dialogs: dialog results, the message box they ask through, the dialog
// templates of the language module, and the password comparison.
#include "platform/MessageCodes.h"

#include <QString>

#include <functional>

class IAskUser;
class QDialog;
class QWidget;

namespace DssCryptUi {

// The asking interface of this library's jobs (the cipher's password questions): the one installed in
// the service root, else Dialogs().
IAskUser& Ask();
// The password dialog and the message box on the GUI bridge as an asking interface; installed by
// dictfile::installDefaults.
IAskUser& Dialogs();

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDYES;
constexpr unsigned StyleWarning = platform::StyleWarning;
constexpr unsigned StyleWarningYesNo = platform::StyleWarningYesNo;

// The process's message box (CGErrBox, from any thread); answers IDYES for Yes, platform::NoAnswer when
// nobody answered. messageClass is CGErrBox's class (5: no class line); the text is literal.
int MessageBox(unsigned style, const QString& text, int messageClass);
// The same with the string of the language module, in the resource class with the id as number.
int MessageBox(unsigned style, unsigned stringId);

// Runs a password dialog through the GUI bridge: makeAndExec builds the dialog and runs it on the GUI
// thread, never on a worker. An answering sink answers for the user; its answer (NoAnswer too) is
// returned as it is, so a dialog nobody answered reads as cancelled.
int RunDialog(const QString& source, const std::function<int()>& makeAndExec);

// Loads dialog template id of the current language module into dialog (its controls become children
// named by their ids) and takes over its title. False when there is no module or no such template.
bool LoadDialogTemplate(QDialog* dialog, unsigned id);

// Equal texts, compared without an early exit on the first difference.
bool SamePassword(const QString& a, const QString& b);

// The Author field of block 1 of a dictation file (plain in the encrypted form too); empty when the file
// cannot be read or is no dictation.
QString ReadAuthorOfFile(const QString& fileName);

} // namespace DssCryptUi
