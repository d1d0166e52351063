#pragma once
// What the settings-topics library installs in the service root: the absence question of the send-target
// check (CAbsenceQuestDlg). The topics reach their records through the user container; their hosts live in
// controls/topics/, below every library whose topics derive from them.
namespace platform {
class ServiceRoot;
}

namespace settings {
void installDefaults(platform::ServiceRoot& root);
} // namespace settings
