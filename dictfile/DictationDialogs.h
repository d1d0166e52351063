#pragma once
// The front door to the dialogs about dictations that the libraries above show: the folder chooser, the
// password and encrypt-on-demand dialogs, the dictation name edit, the protocol list, the chooser prompt
// and the save-as/convert dialog. Each asks the user through the GUI bridge.
#include "dialogs/CDProtocolList.h"
#include "dialogs/CDlgGetPath.h"
#include "dialogs/CDssExport.h"
#include "dialogs/CDssPassword.h"
#include "dialogs/CEditDssFileName.h"
#include "dialogs/ChooserPrompt.h"
#include "dialogs/IProtocolList.h"

#include <QString>

namespace DssDialogs {

// How the encrypt-on-demand question is offered: for one file, for several in one state, or for several
// in mixed states.
enum class CryptFiles { One = 0, SameState = 1, Mixed = 2 };
// Asks whether to leave, encrypt or decrypt the dictation: -1 cancelled, 0 leave, 1 encrypt, 2 decrypt;
// forAll set true for an answer for all remaining files.
int AskCryptOnDemand(const QString& fileName, bool& forAll, CryptFiles files);

} // namespace DssDialogs
