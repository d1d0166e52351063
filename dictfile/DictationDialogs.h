#pragma once
// The front door to the dialogs about dictations that the libraries above show: the folder chooser, the
// password and encrypt-on-demand dialogs, the dictation name edit, the protocol list, the chooser prompt
// and the save-as/convert dialog. Each asks the user through the GUI bridge.
#include "dictfile/dialogs/CDProtocolList.h"
#include "dictfile/dialogs/CDlgCryptOnDemand.h"
#include "dictfile/dialogs/CDlgGetPath.h"
#include "dictfile/dialogs/CDssExport.h"
#include "dictfile/dialogs/CDssPassword.h"
#include "dictfile/dialogs/CEditDssFileName.h"
#include "dictfile/dialogs/ChooserPrompt.h"
#include "dictfile/dialogs/IProtocolList.h"
