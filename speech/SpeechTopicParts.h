#pragma once
// Pieces the speech settings topics share: the folder choice of a server's folders and the controls
// switched on and off together.
#include <QString>

#include <initializer_list>

class CButtonEx;
class QWidget;

namespace speech {

// Asks for a folder, starting at folder. The chosen path without one trailing separator must be a folder
// with the access (Utils::IsValidDirectory: 4 read, 6 read and write); otherwise error 10369 with the
// details 11091 is shown and folder stays. True when folder took the chosen path.
bool ChooseServerFolder(QString& folder, int accessMode);

// The browse buttons show the folder icon at 16 by 16.
void SetBrowseIcon(CButtonEx& button);

void ShowControls(const QWidget* window, std::initializer_list<int> ids, bool shown);
void EnableControls(const QWidget* window, std::initializer_list<int> ids, bool enabled);

} // namespace speech
