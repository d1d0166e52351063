#pragma once
// The one way a job reaches the user: the caller supplies it (programs the message box and dialogs on
// the GUI bridge, tests an answering sink), so a job in a library never opens a box or a dialog itself.
// Answers are the message codes of platform/MessageCodes.h; anything but the one asked for is a no.
#include <QString>
#include <QtGlobal>

class ICryptUserData; // declared by the dictation files' library

class IAskUser
{
public:
    virtual ~IAskUser() = default;
    // A message or question: style as CGErrBox's (kind and buttons), the string of the language module
    // with this id and one insert (%1, none when empty).
    virtual int Message(long style, unsigned stringId, const QString& insert) = 0;
    // The same with details the user can open (one line per file concerned). An interface that shows
    // no details shows the message alone.
    virtual int Detailed(long style, unsigned stringId, const QString& insert, const QString& details)
    {
        Q_UNUSED(details);
        return Message(style, stringId, insert);
    }
    // The same with a text of the caller's, shown as it stands.
    virtual int Text(long style, const QString& text) = 0;
    // The password of a dictation file; newPassword asks for one to encrypt with (entered twice).
    // IDOK with password set, anything else leaves it empty.
    virtual int Password(QString& password, const QString& file, bool newPassword, ICryptUserData* user) = 0;
};

namespace AskUser {
// The process's message box (CGErrBox); it has no password dialog and answers those IDCANCEL.
IAskUser& MessageBoxOnly();
// Installs the process's asking interface in the service root (null removes it); the caller keeps it.
void Set(IAskUser* ask);
// The installed one, else MessageBoxOnly().
IAskUser& Get();
// The caller's interface when it gave one, else the process's.
IAskUser& Of(IAskUser* supplied);
} // namespace AskUser
