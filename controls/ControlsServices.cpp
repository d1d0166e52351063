#include "controls/ControlsServices.h"

#include "controls/CFileDialogEx.h"
#include "controls/CRegistryPlacementStore.h"
#include "controls/DesktopWindows.h"
#include "platform/ServiceRoot.h"

namespace controls {

void installDefaults(platform::ServiceRoot& root)
{
    root.install<CPlacementStore>(std::make_unique<CRegistryPlacementStore>());
    root.installValue<CFileDialogEx::Runner>(CFileDialogEx::RunChooser);
    // Without one installed, the windows are those of Qt's own X11 connection.
    root.optional<DesktopWindows>();
}

} // namespace controls
