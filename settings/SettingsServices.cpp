/*
 * Registers the dialog-based absence question in the service root and hands over its ownership.
 */
#include "settings/SettingsServices.h"

#include "platform/ServiceRoot.h"
#include "settings/CAbsenceQuestDlg.h"

#include <memory>

namespace settings {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<users::IAbsenceQuestion>(std::make_unique<DialogAbsenceQuestion>());
}

} // namespace settings
