#pragma once
// The front door to the dialogs about dictations that the libraries above show: the folder chooser, the
// password and encrypt-on-demand dialogs, the dictation name edit, the protocol list, the chooser prompt
// and the save-as/convert dialog. Each asks the user through the GUI bridge.
#include "dialogs/CDProtocolList.h"
#include "dialogs/CDlgCryptOnDemand.h"
#include "dialogs/CDlgGetPath.h"
#include "dialogs/CDssExport.h"
#include "dialogs/CDssPassword.h"
#include "dialogs/CEditDssFileName.h"
#include "dialogs/ChooserPrompt.h"
#include "dialogs/IProtocolList.h"
